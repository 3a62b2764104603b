// The durable-file steps on their own: taken names are refused whatever holds them, links are
// never followed, and write failures are told apart the way the messages need.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include "engine/io/durable.h"
#include "engine/io/fileio.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using quietfile::testing::read_text;
using quietfile::testing::symlinks_available;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// What can already hold a name: a file, a link to a file outside, a link to nothing, a folder.
enum class Holder { file, link, dangling_link, folder };

// Puts one kind of holder at name before a claim is tried. outside is an existing file in another
// folder; the live link leads to it, while the dangling one leads to a sibling "nothing" that is
// not created, so a check that follows links would take that name for free.
void occupy(const fs::path& name, Holder holder, const fs::path& outside) {
    switch (holder) {
        case Holder::file:
            write_text(name, "theirs");
            break;
        case Holder::link:
            fs::create_symlink(outside, name);
            break;
        case Holder::dangling_link:
            fs::create_symlink(outside.parent_path() / "nothing", name);
            break;
        case Holder::folder:
            fs::create_directory(name);
            break;
    }
}

// Written out by hand: a new Holder needs an entry here as well as a case in occupy, or the loop
// below passes without trying it.
constexpr Holder HOLDERS[] = {Holder::file, Holder::link, Holder::dangling_link, Holder::folder};

}  // namespace

TEST(DurableNames, TakenNamesAreRefusedAndLeftAsTheyWere) {
    for (Holder holder : HOLDERS) {
        SCOPED_TRACE(int(holder));
        if ((holder == Holder::link || holder == Holder::dangling_link) && !symlinks_available()) continue;
        TempDir dir, outside;
        fs::path victim = outside / "victim";
        write_text(victim, "keep me");
        fs::path taken = dir / "taken";
        occupy(taken, holder, victim);
        // symlink_status looks at the entry itself. A status call would follow the link and report
        // a regular file for the live one and not_found for the dangling one, so a link swapped
        // for a file could pass unnoticed.
        auto before = fs::symlink_status(taken).type();

        try {
            qe::create_new_file(taken);
            ADD_FAILURE() << "a taken name was claimed";
        } catch (const std::system_error& e) {
            // Comparing with std::errc goes through the error condition, so the system's own code
            // for a taken name matches on Windows as well as on POSIX.
            EXPECT_EQ(e.code(), std::errc::file_exists) << e.what();
        }

        fs::path mine = dir / "mine";
        write_text(mine, "ours");
        EXPECT_FALSE(qe::rename_noreplace(mine, taken));
        EXPECT_EQ(read_text(mine), "ours");
        EXPECT_EQ(fs::symlink_status(taken).type(), before);
        EXPECT_EQ(read_text(victim), "keep me");
        if (holder == Holder::file) {
            EXPECT_EQ(read_text(taken), "theirs");
        }
    }
}

TEST(DurableNames, FreeNamesAreClaimedAndMovedInto) {
    TempDir dir;
    fs::path fresh = dir / "fresh";
    qe::create_new_file(fresh);
    EXPECT_EQ(fs::file_size(fresh), 0u);
#ifdef _WIN32
    // Windows keeps one permission bit, read-only, and a new file is writable.
    EXPECT_NE(fs::status(fresh).permissions() & fs::perms::owner_write, fs::perms::none);
#else
    // Equality, not a mask test: the mode must be exactly 0600, so a group or other bit left on
    // would fail.
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif

    write_text(fresh, "ours");
    EXPECT_TRUE(qe::rename_noreplace(fresh, dir / "moved"));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(read_text(dir / "moved"), "ours");
}

#ifdef _WIN32
TEST(DurableStamps, OutputTakesOnlyReadOnlyAndBackupAlsoTheTimes) {
    TempDir dir;
    fs::path src = dir / "src";
    write_text(src, "source");
    // Whole seconds: NTFS keeps times in steps of 100 ns.
    auto old_time = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
                    std::chrono::hours(24 * 400);
    fs::last_write_time(src, old_time);
    fs::permissions(src, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    qe::FileStamp stamp = qe::stamp_of(src);
    EXPECT_EQ(stamp.mode & 0222, 0u);

    fs::path out = dir / "out", backup = dir / "backup";
    write_text(out, "clean");
    write_text(backup, "copy");
    // Stamps go on after the text is written; a later write would move the time again, and a
    // read-only file would refuse it.
    qe::finish_output(out, stamp);
    qe::stamp_backup(backup, stamp);
    for (const fs::path& p : {out, backup}) {
        SCOPED_TRACE(p.filename().string());
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::owner_write, fs::perms::none);
    }
    EXPECT_NE(fs::last_write_time(out), old_time);
    EXPECT_EQ(fs::last_write_time(backup), old_time);

    // A writable source leaves the output writable.
    fs::path out2 = dir / "out2";
    write_text(out2, "clean");
    fs::permissions(src, fs::perms::owner_write, fs::perm_options::add);
    qe::finish_output(out2, qe::stamp_of(src));
    EXPECT_NE(fs::status(out2).permissions() & fs::perms::owner_write, fs::perms::none);
    // Windows can refuse to delete a read-only file, so the write bit is put back before the
    // folder is cleared away.
    for (const fs::path& p : {out, backup}) fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
}
#else
TEST(DurableStamps, OutputTakesOnlyTheBitsAndBackupAlsoTheTimes) {
    TempDir dir;
    fs::path src = dir / "src";
    write_text(src, "source");
    // 0640 is neither the 0600 of a newly claimed file nor the 0644 that a common umask gives, so
    // a match points to the stamp.
    fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(src, old_time);
    qe::FileStamp stamp = qe::stamp_of(src);

    fs::path out = dir / "out", backup = dir / "backup";
    write_text(out, "clean");
    write_text(backup, "copy");
    qe::finish_output(out, stamp);
    qe::stamp_backup(backup, stamp);

    for (const fs::path& p : {out, backup}) {
        SCOPED_TRACE(p.filename().string());
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    // out was written moments ago, so it is about 400 days newer than old_time unless
    // finish_output copied the time.
    EXPECT_NE(fs::last_write_time(out), old_time);
    EXPECT_EQ(fs::last_write_time(backup), old_time);

    // Neither follows a link placed at the name.
    fs::path victim = dir / "victim", link = dir / "link";
    write_text(victim, "keep me");
    fs::permissions(victim, fs::perms::owner_all);
    fs::create_symlink(victim, link);
    // link leads to an existing file with mode 0700 and a recent time. The stamp holds 0640 and
    // the old time, so a call that went through the link would show in both checks below.
    EXPECT_THROW(qe::finish_output(link, stamp), std::system_error);
    EXPECT_THROW(qe::stamp_backup(link, stamp), std::system_error);
    EXPECT_NE(fs::last_write_time(victim), old_time);
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all, fs::perms::owner_all);
}
#endif

TEST(DurableNames, ThreadTagsDifferBetweenThreads) {
    std::set<std::string> tags{qe::process_thread_tag()};
    // The set drops equal tags, so a size of 2 means the tags differ. Joining at once keeps the
    // two threads from using the set together.
    std::thread([&] { tags.insert(qe::process_thread_tag()); }).join();
    EXPECT_EQ(tags.size(), 2u);
}

TEST(DurableErrors, WriteFailuresAreToldApart) {
    struct Case {
        std::error_code code;
        qe::WriteFailure kind;
    };
    // The category counts as much as the number: on Windows, 5 is access denied in system_category
    // and gives no_permission, while EIO, also 5, in generic_category gives other.
    const Case cases[] = {
        {{EACCES, std::generic_category()}, qe::WriteFailure::no_permission},
        {{EPERM, std::generic_category()}, qe::WriteFailure::no_permission},
        {{ENOSPC, std::generic_category()}, qe::WriteFailure::disk_full},
#ifdef _WIN32
        // The system's own codes, as the Win32 calls report them.
        {{5 /* ERROR_ACCESS_DENIED */, std::system_category()}, qe::WriteFailure::no_permission},
        {{19 /* ERROR_WRITE_PROTECT */, std::system_category()}, qe::WriteFailure::no_permission},
        {{112 /* ERROR_DISK_FULL */, std::system_category()}, qe::WriteFailure::disk_full},
        {{39 /* ERROR_HANDLE_DISK_FULL */, std::system_category()}, qe::WriteFailure::disk_full},
        {{1295 /* ERROR_DISK_QUOTA_EXCEEDED */, std::system_category()}, qe::WriteFailure::disk_full},
        {{2 /* ERROR_FILE_NOT_FOUND */, std::system_category()}, qe::WriteFailure::other},
#else
        {{EROFS, std::system_category()}, qe::WriteFailure::no_permission},
        {{EDQUOT, std::generic_category()}, qe::WriteFailure::disk_full},
#endif
        {{EFBIG, std::generic_category()}, qe::WriteFailure::other},
        {{EIO, std::generic_category()}, qe::WriteFailure::other},
        {{int(std::io_errc::stream), std::iostream_category()}, qe::WriteFailure::other},
    };
    for (const auto& c : cases) EXPECT_EQ(qe::classify_write_error(c.code), c.kind) << c.code.message();
}

TEST(PatchFile, ChangesBytesInPlaceAndRefusesALink) {
    TempDir dir;
    fs::path p = dir / "f";
    write_text(p, "abcdef");
    {
        qe::PatchFile f(p);
        EXPECT_EQ(f.size(), 6u);
        char got[4] = {};
        // Four bytes are asked for at offset 4 of a 6-byte file. Only 6 - 4 = 2 remain, so a read
        // over the end gives a short count and does not throw.
        EXPECT_EQ(f.read_at(4, got, sizeof got), 2u);
        EXPECT_EQ(std::string(got, 2), "ef");
        // The bytes at offsets 2 and 3 change, "cd" to "XY", and the size stays 6. The scope then
        // ends f's life before the text is read back.
        f.write_at(2, "XY", 2);
    }
    EXPECT_EQ(read_text(p), "abXYef");

    EXPECT_THROW(qe::PatchFile{dir / "missing"}, std::system_error);
    if (!symlinks_available()) return;
    fs::path link = dir / "link";
    fs::create_symlink(p, link);
    EXPECT_THROW(qe::PatchFile{link}, std::system_error);
}
