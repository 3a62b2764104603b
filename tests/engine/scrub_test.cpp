// The scrub driver with injected handlers and a stand-in inspection, so the naming, placing,
// counting and failure paths are checked without any format reader.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "engine/engine.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using quietfile::testing::list_dir;
using quietfile::testing::read_text;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// A stand-in reader: every line "Group=value" of the file is one finding in that group.
qe::InspectResult fake_inspect(const fs::path& p) {
    qe::InspectResult r;
    // Path and name are filled in before the file is opened, so a failed result still says which
    // file it was about.
    r.path = p.string();
    r.name = p.filename().string();
    std::ifstream in(p);
    if (!in) {
        r.message = "gone";
        return r;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Only the first '=' splits, and a line without one is no finding. The lone newline that
        // drop_group writes for an emptied file therefore counts as zero findings.
        auto eq = line.find('=');
        if (eq != std::string::npos)
            r.fields.push_back(qe::_field(line.substr(0, eq), "Label", line.substr(eq + 1)));
    }
    r.ok = true;
    return r;
}

// A handler that writes the source's lines without those of one group.
qe::HandlerFn drop_group(std::string group) {
    // The group is captured by value because the returned handler outlives this call. Matching on
    // group plus "=" at the line's start keeps a longer group name with the same beginning.
    return [group](const fs::path& src, const fs::path& out, const qe::ScrubOptions&) {
        std::ifstream in(src);
        std::string text, line;
        while (std::getline(in, line))
            if (line.rfind(group + "=", 0) != 0) text += line + "\n";
        // Writing nothing is a failure to the driver, as the "empty file" case below shows, so a
        // copy with every line dropped still gets one byte.
        if (text.empty()) text = "\n";
        write_text(out, text);
    };
}

// Runs the real driver with both ends replaced: the handler makes the copy, and fake_inspect reads
// the source before it and the copy after it.
qe::ScrubResult run(const fs::path& p, const qe::ScrubOptions& o,
                    const qe::HandlerFn& h = drop_group("Location")) {
    return qe::scrub_with(p, o, h, fake_inspect);
}

// Three findings, of which Location is the sensitive one the default handler drops: 3 before, 2
// after, 1 removed.
const char* SOURCE = "Location=52.1, 4.3\nDevice=Canon\nOther=x\n";

// A read failure as the system reports it (EIO; on Windows ERROR_READ_FAULT).
#ifdef _WIN32
constexpr int IO_ERROR = 30;
#else
// Neither the disk-full nor the permission code, so it reaches the driver's general message, which
// quotes the system's own text.
constexpr int IO_ERROR = EIO;
#endif

void set_mtime(const fs::path& p, std::time_t t) {
    // The file clock may count from another epoch than the system clock, so the time is converted
    // rather than its count copied.
    fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

#ifndef _WIN32
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    // lstat does not follow links, so a link left where a regular file belongs is reported as a
    // link.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

// A read-only view of a folder, made with a read-only bind mount (permission bits do not stop
// root, which the tests run as).
class ReadOnlyView {
  public:
    ReadOnlyView(const fs::path& src, const fs::path& at) : at_(at) {
        fs::create_directory(at);
        // Linux ignores the read-only flag on the call that creates a bind mount, so the mount is
        // made first and turned read-only by a second call.
        if (::mount(src.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error_ = std::string("bind mount: ") + std::strerror(errno);
            return;
        }
        // Set before the remount is tried: if that fails, the bind mount exists all the same and
        // the destructor must still detach it.
        mounted_ = true;
        if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            error_ = std::string("read-only remount: ") + std::strerror(errno);
    }
    ~ReadOnlyView() {
        // A lazy detach takes the mount out of the tree at once, even if something still holds a
        // file open under it.
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    // Empty when both mount calls worked. The constructor does not throw, so a test must check
    // this before relying on the view.
    const std::string& error() const { return error_; }

  private:
    fs::path at_;
    bool mounted_ = false;
    std::string error_;
};
#endif

}  // namespace

TEST(ScrubNames, CleanCopyNameSkipsEveryExistingEntry) {
    // Anything that holds a name makes it taken. The dangling link is the hard case: a check that
    // follows links finds no file there and would call the name free.
    enum Kind { File, Folder, DanglingLink };
    struct Case {
        const char* source;
        std::vector<std::pair<const char*, Kind>> existing;
        const char* expected;
    } cases[] = {
        {"photo.jpg", {}, "photo (scrubbed).jpg"},
        {"photo.jpg", {{"photo (scrubbed).jpg", File}}, "photo (scrubbed 2).jpg"},
        {"photo.jpg", {{"photo (scrubbed).jpg", Folder}}, "photo (scrubbed 2).jpg"},
        {"photo.jpg",
         {{"photo (scrubbed).jpg", DanglingLink}, {"photo (scrubbed 2).jpg", File}},
         "photo (scrubbed 3).jpg"},
        {"IMG_1.JPG", {}, "IMG_1 (scrubbed).JPG"},
        {"report.final.pdf", {}, "report.final (scrubbed).pdf"},
        {"a (scrubbed).jpg", {{"a (scrubbed) (scrubbed).jpg", File}}, "a (scrubbed) (scrubbed 2).jpg"},
    };
    // The number goes up until a name is free: with a link at "(scrubbed)" and a file at
    // "(scrubbed 2)" the copy becomes "(scrubbed 3)". The mark goes before the last extension,
    // hence "report.final (scrubbed).pdf", and a mark already in the source's name is treated as
    // plain text and gets a second one.
    for (auto& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir dir;
        fs::path src = dir / c.source;
        write_text(src, SOURCE);
        // Starts with the source and the new copy; the loop adds what was there before, which
        // makes this the folder's complete listing afterwards.
        std::vector<std::string> expected_names = {c.source, c.expected};
        for (auto& [name, kind] : c.existing) {
            expected_names.push_back(name);
            if (kind == File) write_text(dir / name, "theirs");
            if (kind == Folder) fs::create_directory(dir / name);
            if (kind == DanglingLink) {
                // Where there are no links, a file holds the name instead.
                if (quietfile::testing::symlinks_available())
                    fs::create_symlink(dir / "nowhere", dir / name);
                else
                    write_text(dir / name, "theirs");
            }
        }
        auto r = run(src, {});
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.out_name, c.expected);
        EXPECT_EQ(r.out_path, (dir / c.expected).string());
        EXPECT_FALSE(r.in_place);
        EXPECT_EQ(read_text(src), SOURCE);
        EXPECT_EQ(read_text(dir / c.expected), "Device=Canon\nOther=x\n");
        for (auto& [name, kind] : c.existing) {
            // Only files have text to compare. For folders and links the listing below shows that
            // the name is still present.
            if (kind == File) {
                EXPECT_EQ(read_text(dir / name), "theirs");
            }
        }
        std::sort(expected_names.begin(), expected_names.end());
        EXPECT_EQ(list_dir(dir.path()), expected_names);  // no temporary file left
    }
}

TEST(ScrubNames, TwiceGivesNumberedCopyAndSourceStays) {
    TempDir dir;
    write_text(dir / "photo.jpg", SOURCE);
    EXPECT_EQ(run(dir / "photo.jpg", {}).out_name, "photo (scrubbed).jpg");
    EXPECT_EQ(run(dir / "photo.jpg", {}).out_name, "photo (scrubbed 2).jpg");
    EXPECT_EQ(read_text(dir / "photo.jpg"), SOURCE);
    // "(scrubbed 2)" comes first because a space sorts before ')'.
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"photo (scrubbed 2).jpg", "photo (scrubbed).jpg", "photo.jpg"}));
}

TEST(ScrubInPlace, TwiceKeepsBackupsWithTimesAndIgnoresOutDir) {
    TempDir dir, elsewhere;
    fs::path src = dir / "photo.jpg";
    write_text(src, SOURCE);
#ifndef _WIN32
    ::chmod(src.c_str(), 0640);
#endif
    const auto day = std::chrono::hours(24);
    // Far enough back that a backup stamped with the time of the run cannot match by chance.
    const auto first_time = fs::last_write_time(src) - 400 * day;
    fs::last_write_time(src, first_time);
    qe::ScrubOptions o;
    o.in_place = true;
    // A destination that in-place cleaning must ignore; the last check finds it empty.
    o.out_dir = elsewhere.path().string();

    auto r1 = run(src, o);
    ASSERT_TRUE(r1.ok) << r1.message;
    EXPECT_TRUE(r1.in_place);
    EXPECT_EQ(r1.out_path, src.string());
    EXPECT_EQ(r1.backup_name, "photo (original).jpg");
    EXPECT_EQ(r1.backup_path, (dir / "photo (original).jpg").string());
    EXPECT_EQ(read_text(dir / "photo (original).jpg"), SOURCE);
    EXPECT_EQ(read_text(src), "Device=Canon\nOther=x\n");
    EXPECT_EQ(fs::last_write_time(dir / "photo (original).jpg"), first_time);
#ifndef _WIN32
    struct stat b {};
    ASSERT_EQ(::stat((dir / "photo (original).jpg").c_str(), &b), 0);
    // The mask drops the file type and leaves the permission bits. 0640 is not what a new file
    // gets under the common umask of 022, which is 0644, so a match means the bits were carried
    // over.
    EXPECT_EQ(b.st_mode & 07777, 0640u);
    EXPECT_EQ(mode_of(src) & 07777, 0640u);
#endif

    const auto second_time = first_time + 100 * day;
    // The second source gets a time of its own, 300 days back against 400 for the first, so each
    // backup can be matched to the file it was made from.
    fs::last_write_time(src, second_time);
    // This run starts from the already cleaned file: its backup holds the Device and Other lines,
    // and dropping Device leaves "Other=x".
    auto r2 = run(src, o, drop_group("Device"));
    ASSERT_TRUE(r2.ok) << r2.message;
    EXPECT_EQ(r2.backup_name, "photo (original 2).jpg");
    // The first backup is the sole copy of the Location line by now, so the second run must number
    // its own backup instead of reusing the name.
    EXPECT_EQ(read_text(dir / "photo (original).jpg"), SOURCE);
    EXPECT_EQ(read_text(dir / "photo (original 2).jpg"), "Device=Canon\nOther=x\n");
    EXPECT_EQ(read_text(src), "Other=x\n");
    EXPECT_EQ(fs::last_write_time(dir / "photo (original 2).jpg"), second_time);

    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"photo (original 2).jpg", "photo (original).jpg", "photo.jpg"}));
    EXPECT_TRUE(list_dir(elsewhere.path()).empty());
}

TEST(ScrubCounts, NetDifferencesNeverNegative) {
    struct Case {
        const char* name;
        qe::HandlerFn handler;
        int before, after, removed, sensitive_removed;
    } cases[] = {
        {"removes", drop_group("Location"), 3, 2, 1, 1},
        {"adds",
         [](const fs::path& s, const fs::path& out, const qe::ScrubOptions&) {
             write_text(out, read_text(s) + "Identity=Me\nDevice=Phone\n");
         },
         3, 5, 0, 0},
    };
    // The counts are net. The "adds" handler goes from 3 findings to 5, and 3 - 5 is reported as 0
    // removed, not -2; its Location line stays, so no sensitive finding is removed either.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_text(dir / "a.pdf", SOURCE);
        auto r = run(dir / "a.pdf", {}, c.handler);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.before, c.before);
        EXPECT_EQ(r.after, c.after);
        // kept counts what the copy holds, including findings the source never had.
        EXPECT_EQ(r.kept, c.after);
        EXPECT_EQ(r.removed, c.removed);
        EXPECT_EQ(r.sensitive_removed, c.sensitive_removed);
        EXPECT_EQ(r.size, fs::file_size(r.out_path));
    }
}

TEST(ScrubFailures, PreflightWritesNothing) {
    struct Case {
        const char* name;
        bool exists;
        bool readable;
        const char* message;
    } cases[] = {
        {"gone.jpg", false, true, "That file isn't there anymore."},
        {"notes.xyz", true, true, "Quietfile can't clean this type yet."},
        {"bad.jpg", true, false, "This photo is damaged."},
    };
    // Each row fails at a different check: the file is absent, its extension is not one the engine
    // cleans although it reads well, or the reader refuses it.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.exists) write_text(dir / c.name, SOURCE);
        bool called = false;
        auto inspector = [&](const fs::path& p) {
            auto r = fake_inspect(p);
            if (!c.readable) {
                // fake_inspect has just read the file with success, so the whole result is reset
                // to the default before the message is set.
                r = {};
                r.message = "This photo is damaged.";
            }
            return r;
        };
        auto r = qe::scrub_with(
            dir / c.name, {},
            [&](const fs::path&, const fs::path&, const qe::ScrubOptions&) { called = true; }, inspector);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        // No code: choosing another folder would not help with these failures, unlike the
        // destination ones below.
        EXPECT_TRUE(r.code.empty());
        // A refusal has to come before the handler runs, which is why no output can exist.
        EXPECT_FALSE(called);
        EXPECT_EQ(list_dir(dir.path()).size(), c.exists ? 1u : 0u);
    }
}

TEST(ScrubFailures, HandlerFailuresLeaveOnlyTheSource) {
    // Builds a handler that fails halfway: it writes part of the copy before it throws, so there
    // is a temporary file for the driver to clear away.
    auto writes_then = [](std::function<void()> fail) -> qe::HandlerFn {
        return [fail](const fs::path&, const fs::path& out, const qe::ScrubOptions&) {
            write_text(out, "partial");
            fail();
        };
    };
    struct Case {
        const char* name;
        qe::HandlerFn handler;
        std::string message;
    } cases[] = {
        {"empty file", [](const fs::path&, const fs::path&, const qe::ScrubOptions&) {},
         "Quietfile couldn't write the cleaned file."},
        {"removed its output",
         [](const fs::path&, const fs::path& out, const qe::ScrubOptions&) { fs::remove(out); },
         "Quietfile couldn't write the cleaned file."},
        {"ScrubError", writes_then([] { throw qe::ScrubError("This PDF is encrypted."); }),
         "This PDF is encrypted."},
        {"disk full", writes_then([] { throw std::system_error(ENOSPC, std::generic_category(), "write"); }),
         "Your disk is full — free up some space and try again."},
        {"access denied", writes_then([] {
             throw fs::filesystem_error("open", std::error_code(EACCES, std::generic_category()));
         }),
         "Quietfile doesn't have permission to save here. Try choosing a different folder to save the clean "
         "copy."},
        {"other I/O error",
         writes_then([] { throw std::system_error(IO_ERROR, std::system_category(), "read"); }),
         "Quietfile couldn't save the cleaned file (" + std::system_category().message(IO_ERROR) + ")."},
        {"anything else", writes_then([] { throw std::runtime_error("bad table"); }),
         "Scrub failed: bad table"},
    };
    // The driver turns the exception's type and code into the message: a ScrubError's text is
    // shown as it is, ENOSPC and EACCES get their own sentences, other system errors are quoted in
    // brackets, and the rest follow "Scrub failed:". The first two rows throw nothing and are
    // caught by the missing or empty output.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_text(dir / "a.docx", SOURCE);
        auto r = run(dir / "a.docx", {}, c.handler);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.code.empty());
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.docx"});
        EXPECT_EQ(read_text(dir / "a.docx"), SOURCE);
    }
}

// Named as missing, with the code that makes the window ask for another folder.
TEST(ScrubDestination, MissingOutDirIsNamedAsMissingWithAbsoluteDir) {
    TempDir dir;
    write_text(dir / "a.jpg", SOURCE);
    qe::ScrubOptions o;
    // A relative path, to show that the dir handed back is made absolute against the current
    // folder.
    o.out_dir = "no-such-folder-here";
    auto r = run(dir / "a.jpg", o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "dest_readonly");
    EXPECT_EQ(r.dir, (fs::current_path() / "no-such-folder-here").string());
    EXPECT_EQ(r.message,
              "That folder doesn't exist, so Quietfile can't save the clean copy there. Choose another "
              "folder to save it in.");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.jpg"});
    // A missing destination is reported, not created.
    EXPECT_FALSE(fs::exists(fs::current_path() / "no-such-folder-here"));
}

#ifndef _WIN32
TEST(ScrubDestination, ReadOnlySourceFolder) {
    TempDir base, elsewhere;
    fs::create_directory(base / "src");
    write_text(base / "src" / "a.jpg", SOURCE);
    // Declared after base, so it is destroyed first and the mount is gone before base's own
    // destructor runs.
    ReadOnlyView view(base / "src", base / "ro");
    if (!view.error().empty()) GTEST_SKIP() << "cannot make a read-only mount: " << view.error();
    // The same file is reachable through "src", which stays writable; only the path through the
    // mount is read-only.
    fs::path src = base / "ro" / "a.jpg";

    auto r = run(src, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "dest_readonly");
    EXPECT_EQ(r.dir, (base / "ro").string());
    EXPECT_EQ(r.message,
              "This folder is read-only, so Quietfile can't save the clean copy there. Choose another "
              "folder to save it in.");

    qe::ScrubOptions in_place;
    in_place.in_place = true;
    in_place.out_dir = elsewhere.path().string();
    // In-place cleaning must write beside the source, so the writable out_dir given here does not
    // rescue it.
    EXPECT_EQ(run(src, in_place).code, "dest_readonly");

    // The caller's answer: another folder.
    qe::ScrubOptions o;
    o.out_dir = elsewhere.path().string();
    auto ok = run(src, o);
    ASSERT_TRUE(ok.ok) << ok.message;
    EXPECT_EQ(ok.out_path, (elsewhere / "a (scrubbed).jpg").string());
    // Listed through the writable path: neither failed attempt left anything in the folder behind
    // the mount.
    EXPECT_EQ(list_dir(base / "src"), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(list_dir(elsewhere.path()), std::vector<std::string>{"a (scrubbed).jpg"});
}

TEST(ScrubFiles, CleanCopyTakesSourceBitsAndNeverFollowsALinkAtTheTempName) {
    // One mode shuts out others and the second shuts out the group, so a copy created with one
    // fixed mode would fail at least one round.
    for (mode_t mode : {mode_t(0640), mode_t(0604)}) {
        SCOPED_TRACE(mode);
        TempDir dir, outside;
        fs::path src = dir / "a.jpg";
        write_text(src, SOURCE);
        ::chmod(src.c_str(), mode);
        fs::path victim = outside / "victim";
        write_text(victim, "keep me");
        // _tmp_path gives the name the driver will use for its temporary file, and a link is
        // planted there first. Opening that name through the link would overwrite the victim.
        fs::create_symlink(victim, qe::_tmp_path(dir.path(), src));

        auto r = run(src, {});
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(read_text(victim), "keep me");
        EXPECT_TRUE(S_ISREG(mode_of(r.out_path)));
        EXPECT_EQ(mode_of(r.out_path) & 07777, mode);
        // The planted link is gone as well; it neither blocked the run nor ended up as the copy.
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a (scrubbed).jpg", "a.jpg"}));
    }
}
#endif

TEST(ScrubFiles, NameTakenDuringTheHandlerIsNeverOverwritten) {
    TempDir dir;
    fs::path src = dir / "photo.jpg";
    write_text(src, SOURCE);
    // The free name is taken while the handler runs, after any check made beforehand. Placing the
    // copy must therefore notice a taken name itself and move on to the next number.
    auto racing = [&](const fs::path& s, const fs::path& out, const qe::ScrubOptions& o) {
        write_text(dir / "photo (scrubbed).jpg", "another program");
        drop_group("Location")(s, out, o);
    };
    auto r = run(src, {}, racing);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.out_name, "photo (scrubbed 2).jpg");
    EXPECT_EQ(read_text(dir / "photo (scrubbed).jpg"), "another program");
    EXPECT_EQ(read_text(dir / "photo (scrubbed 2).jpg"), "Device=Canon\nOther=x\n");
}

TEST(ScrubFiles, ConcurrentScrubsIntoOneFolderKeepEveryCopy) {
    // Same stem from eight folders, one destination: every scrub picks "photo (scrubbed).jpg"
    // first, and every copy must survive under its own name.
    constexpr int N = 8;
    TempDir base, out;
    std::vector<fs::path> sources;
    for (int i = 0; i < N; ++i) {
        fs::create_directory(base / std::to_string(i));
        sources.push_back(base / std::to_string(i) / "photo.jpg");
        // Each source has different text, so a lost copy shows up as a missing value and not
        // merely as a wrong file count.
        write_text(sources.back(), "Other=" + std::to_string(i) + "\n");
    }
    auto slow_copy = [](const fs::path& s, const fs::path& o, const qe::ScrubOptions&) {
        // Holds every handler for 20 ms so that the scrubs overlap and compete for the same name.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        write_text(o, read_text(s));
    };
    qe::ScrubOptions o;
    o.out_dir = out.path().string();
    // Sized before the threads start: each one writes to its own element, so the vector never
    // grows under them and needs no lock.
    std::vector<qe::ScrubResult> results(N);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it; the other references
    // stay valid until the joins below.
    for (int i = 0; i < N; ++i) threads.emplace_back([&, i] { results[i] = run(sources[i], o, slow_copy); });
    for (auto& t : threads) t.join();

    std::set<std::string> contents;
    for (auto& r : results) {
        ASSERT_TRUE(r.ok) << r.message;
        contents.insert(read_text(r.out_path));
    }
    // Eight different texts and eight entries together mean that no copy replaced another and no
    // temporary file remained.
    EXPECT_EQ(contents.size(), std::size_t(N));
    EXPECT_EQ(list_dir(out.path()).size(), std::size_t(N));
}

TEST(ScrubReadBack, CopyThatDoesNotReadBackIsAFailureAndNothingIsPutInPlace) {
    // The stand-in reader refuses a file whose first line is "broken", as a real reader refuses
    // a copy it cannot decode.
    auto strict = [](const fs::path& p) {
        auto r = fake_inspect(p);
        // The test applies to whatever is read, source or copy. SOURCE begins with "Location", so
        // it passes the first inspection and the refusal can only come from the copy.
        if (read_text(p).rfind("broken", 0) == 0) r = qe::InspectResult{};
        return r;
    };
    qe::HandlerFn broken = [](const fs::path&, const fs::path& out, const qe::ScrubOptions&) {
        write_text(out, "broken\n");
    };
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "beside the source");
        TempDir dir;
        fs::path src = dir / "photo.jpg";
        write_text(src, SOURCE);
        // A fixed time in the past, so that a source rewritten or replaced during the failed
        // attempt would show a newer one even with equal text.
        set_mtime(src, 1'000'000'000);
        qe::ScrubOptions o;
        o.in_place = in_place;
        auto r = qe::scrub_with(src, o, broken, strict);
        EXPECT_FALSE(r.ok);
        // The handler reported no error; the failure comes from reading the copy back, which has
        // to happen before a backup is made or a name is taken.
        EXPECT_EQ(r.message, qe::NOT_CLEANED_SAFELY);
        // No clean copy, no temporary file, no backup; the source untouched.
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"photo.jpg"});
        EXPECT_EQ(read_text(src), SOURCE);
        EXPECT_EQ(fs::last_write_time(src).time_since_epoch(),
                  std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1'000'000'000))
                      .time_since_epoch());
        // The same handler with a copy that reads back succeeds.
        auto ok = qe::scrub_with(src, o, drop_group("Location"), strict);
        // Same source, options and reader as above, so the refusal was due to the copy alone, and
        // the failed attempt left nothing that blocks the next one.
        EXPECT_TRUE(ok.ok) << ok.message;
    }
}
