// Links and our own temporary files in the folders the engine walks and writes to: a link in a
// walked folder is never followed, a link named directly stands for its target and is never
// replaced, and a killed run's temporary file is neither taken for a user's file nor kept.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/walk.h"
#include "engine/engine.h"
#include "engine/io/durable.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using quietfile::testing::list_dir;
using quietfile::testing::read_text;
using quietfile::testing::symlinks_available;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// A stand-in reader: every line "Group=value" is one finding.
qe::InspectResult lines(const fs::path& p) {
    // ok is set after the whole file has been read, so a file that cannot be opened goes back with
    // the default result.
    qe::InspectResult r;
    std::ifstream in(p);
    if (!in) return r;
    std::string line;
    // Splits at the first '=', so "Location=52.1, 4.3" becomes group "Location" with value "52.1,
    // 4.3"; a line without '=' adds no finding.
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos)
            r.fields.push_back(qe::_field(line.substr(0, eq), "Label", line.substr(eq + 1)));
    r.ok = true;
    return r;
}

// Writes the source without its Location lines.
void drop_location(const fs::path& src, const fs::path& out, const qe::ScrubOptions&) {
    std::ifstream in(src);
    std::string text, line;
    // Each kept line gets its newline back, since getline strips it.
    while (std::getline(in, line))
        if (line.rfind("Location=", 0) != 0) text += line + "\n";
    // A source of nothing but Location lines would leave no text. One newline is written instead,
    // because the driver reports a handler that writes nothing as a failed write.
    write_text(out, text.empty() ? "\n" : text);
}

// One line that drop_location removes and one that it leaves: a cleaned file reads
// "Identity=Me\n", and an untouched one still equals this whole text.
const char* PRIVATE = "Location=52.1, 4.3\nIdentity=Me\n";

// Returns the files in the order the walk reports them, relative to dir and with forward slashes,
// so the expected lists are the same on Windows.
std::vector<std::string> walked(const fs::path& dir) {
    std::vector<std::string> names;
    qe::walk_folder(dir, [&](const fs::path& f) {
        names.push_back(fs::relative(f, dir).generic_string());
        return true;
    });
    return names;
}

}  // namespace

TEST(WalkLinks, LinksInAWalkedFolderAreNeitherReadNorReplaced) {
    if (!symlinks_available()) GTEST_SKIP() << "no symbolic links here";
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "replace original" : "clean copies");
        TempDir shared, pictures;
        fs::path secret = pictures / "private.jpg";
        write_text(secret, PRIVATE);
        // The linked folder holds a file of its own, so a walk that entered the link would report
        // "album/b.jpg".
        fs::create_directory(pictures / "album");
        write_text(pictures / "album" / "b.jpg", PRIVATE);
        write_text(shared / "a.jpg", "Device=Canon\n");
        fs::create_symlink(secret, shared / "photo.jpg");
        fs::create_directory_symlink(pictures / "album", shared / "album");

        // The list is complete before the first scrub, so copies and backups made in the loop
        // below are not picked up as sources.
        std::vector<std::string> files = walked(shared.path());
        EXPECT_EQ(files, std::vector<std::string>{"a.jpg"});
        qe::ScrubOptions o;
        o.in_place = in_place;
        for (auto& f : files) EXPECT_TRUE(qe::scrub_with(shared / f, o, drop_location, lines).ok);

        EXPECT_EQ(read_text(secret), PRIVATE);
        // No "(scrubbed)" or "(original)" file may appear beside the link's target either.
        EXPECT_EQ(list_dir(pictures.path()), (std::vector<std::string>{"album", "private.jpg"}));
        EXPECT_TRUE(fs::is_symlink(shared / "photo.jpg"));
        // Both lists are in byte order: a space sorts before '.', which puts "a (original).jpg"
        // ahead of "a.jpg".
        std::vector<std::string> expected =
            in_place ? std::vector<std::string>{"a (original).jpg", "a.jpg", "album", "photo.jpg"}
                     : std::vector<std::string>{"a (scrubbed).jpg", "a.jpg", "album", "photo.jpg"};
        EXPECT_EQ(list_dir(shared.path()), expected);
    }
}

TEST(WalkLinks, ALinkNamedDirectlyIsCleanedAtItsTarget) {
    if (!symlinks_available()) GTEST_SKIP() << "no symbolic links here";
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "replace original" : "clean copy");
        // Link and target live in separate folders, so the listings show on which side the copy or
        // the backup was written.
        TempDir desk, pictures;
        fs::path secret = pictures / "private.jpg";
        write_text(secret, PRIVATE);
        fs::path link = desk / "photo.jpg";
        fs::create_symlink(secret, link);
        qe::ScrubOptions o;
        o.in_place = in_place;

        auto r = qe::scrub_with(link, o, drop_location, lines);
        ASSERT_TRUE(r.ok) << r.message;
        // PRIVATE has one Location line and the copy has none.
        EXPECT_EQ(r.sensitive_removed, 1);
        // The link is still the user's link; the work happened beside the file it names.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), secret);
        EXPECT_EQ(list_dir(desk.path()), std::vector<std::string>{"photo.jpg"});
        if (in_place) {
            // The result names the target, not the link, and the backup takes the target's stem:
            // "private (original).jpg", not "photo (original).jpg".
            EXPECT_EQ(r.out_path, secret.string());
            EXPECT_EQ(read_text(secret), "Identity=Me\n");
            EXPECT_EQ(read_text(pictures / "private (original).jpg"), PRIVATE);
        } else {
            EXPECT_EQ(r.out_path, (pictures / "private (scrubbed).jpg").string());
            EXPECT_EQ(read_text(secret), PRIVATE);
        }
    }
}

TEST(TemporaryNames, OnlyOurExactPatternIsOurs) {
    struct Case {
        const char* name;
        std::optional<unsigned long> owner;
    } cases[] = {
        {"photo.quietfile-30426-575.jpg", 30426},
        {"report.final.quietfile-7-8.pdf", 7},
        {"noext.quietfile-12-13", 12},
        {"a.quietfile-1-2.quietfile-3-4.mp4", 3},
        {"photo.quietfile-30426-575.jpg.bak", std::nullopt},
        {"photo.quietfile-notes.jpg", std::nullopt},
        {"photo.quietfile-12.jpg", std::nullopt},
        {"photo.quietfile--3.jpg", std::nullopt},
        {"photo.quietfile-99999999999-1.jpg", std::nullopt},
        {"photo (scrubbed).jpg", std::nullopt},
    };
    // The tag must stand right before the last extension, or at the end of a name without one, and
    // hold two numbers; the first is the owner. With two tags the last one counts, so the ".mp4"
    // case gives 3. The owner 99999999999 is refused for its size, being above the 32-bit limit of
    // 4294967295.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qe::temporary_name_owner(c.name), c.owner);
    }
}

TEST(TemporaryNames, LeftoversOfEndedRunsAreRemovedAndNeverWalked) {
    // No system gives a process this id (Linux stops below 2^22; Windows ids are multiples of
    // four), so it names a run that has ended; this process's own id names one that has not.
    const std::string ended = "4000000001";
    const std::string tag = qe::process_thread_tag();
    // The tag starts with the process id, up to its first '-'; the rest is not needed to tell
    // whether the run is alive.
    const std::string running = tag.substr(0, tag.find('-'));

    TempDir dir;
    // One user file, one leftover of an ended run, one temporary file of a running process, one
    // user file that merely resembles the pattern, and a folder whose name matches it exactly.
    write_text(dir / "photo.jpg", "Device=Canon\n");
    write_text(dir / ("photo.quietfile-" + ended + "-1.jpg"), "half a copy");
    write_text(dir / ("clip.quietfile-" + running + "-1.mp4"), "being written now");
    write_text(dir / "notes.quietfile-draft.jpg", "the user's");
    fs::create_directory(dir / ("folder.quietfile-" + ended + "-2.jpg"));

    // The walk skips both temporary files, whether or not their owner still runs; "draft" is not a
    // pair of numbers, so that file is reported.
    EXPECT_EQ(walked(dir.path()), (std::vector<std::string>{"notes.quietfile-draft.jpg", "photo.jpg"}));
    // Just the ended run's file goes. The running process's file must stay, as its writer still
    // needs it, and the folder stays although its name carries an ended owner.
    qe::remove_leftovers(dir.path());
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"clip.quietfile-" + running + "-1.mp4",
                                                              "folder.quietfile-" + ended + "-2.jpg",
                                                              "notes.quietfile-draft.jpg", "photo.jpg"}));
}
