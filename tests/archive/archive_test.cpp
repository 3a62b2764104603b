// ZIP and TAR archives written by Python's zipfile and tarfile, revealed and cleaned, and the
// clean copies read back by those same independent readers: every member's findings are shown
// under its path, the copy lists the same names in the same order, the members the table reads
// come out clean as each format is judged on its own, the others byte for byte, and the
// archive's own comments, times, owners, extra fields and pax records are gone. Hostile archives
// are refused before anything is unpacked.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "engine/engine.h"
#include "engine/formats/archive/archive.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/formats/office/office.h"
#include "engine/io/path_text.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using nlohmann::json;
using quietfile::testing::read_bytes;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
fs::path script() { return quietfile::testing::source_dir() / "tests/archive/archives.py"; }

// The sources and hostile archives, built once for every test.
class Archives : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fs::path members = dir_->path() / "members";
        fs::create_directories(members);
        qe::ExifBuilder exif;
        exif.gps_position(48.8584, 2.2945).ascii(qe::ExifBuilder::Dir::Primary, 0x013B, "Jane Roe");
        write_bytes(members / "photo.jpg", qe::make_jpeg(32, 24, 30, 120, 200, &exif));
        qe::_make_min_docx(members / "memo.docx", "Jane Roe", "John Doe");
        std::string out;
        ASSERT_EQ(
            run_command("python3 " + q(script()) + " build " + q(members) + " " + q(dir_->path()), &out), 0)
            << out;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path path(const std::string& name) { return dir_->path() / name; }

    // The copy as Python reads it, its members unpacked into `into` by index.
    static json read_copy(const fs::path& copy, const fs::path& into) {
        std::string out;
        EXPECT_EQ(run_command("python3 " + q(script()) + " read " + q(copy) + " " + q(into), &out), 0) << out;
        return json::parse(out, nullptr, false);
    }

    static TempDir* dir_;
};
TempDir* Archives::dir_ = nullptr;

qe::ScrubResult scrub(const fs::path& src, const fs::path& out_dir, const std::string& mode = "everything") {
    fs::create_directories(out_dir);
    qe::ScrubOptions opts;
    opts.mode = mode;
    opts.out_dir = out_dir.string();
    return qe::scrub(src, opts);
}

bool has(const std::vector<qe::Field>& fields, const std::string& member, const std::string& key) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const qe::Field& f) { return f.member == member && f.key == key; });
}

const std::string LONG_PHOTO = "trip/" + [] {
    std::string s;
    for (int i = 0; i < 8; ++i) s += "long-folder-name/";
    return s;
}() + "photo copy.jpg";

const std::vector<std::string> NAMES = {"trip/photo.jpg", "trip/notes.txt", "docs/memo.docx",
                                        "bin/data.bin",   "run.sh",         LONG_PHOTO};

}  // namespace

TEST_F(Archives, RevealListsTheArchivesTracesAndEachMembersFindingsUnderItsPath) {
    struct Case {
        const char* file;
        std::vector<std::pair<std::string, std::string>> present;  // (member, key); "" is the archive
    } cases[] = {
        {"holiday.zip",
         {{"", "Archive comment"},
          {"", "Time zone"},
          {"trip/photo.jpg", "GPS coordinates"},
          {"trip/photo.jpg", "Comment"},
          {"trip/photo.jpg", "Modified (local time)"},
          {"trip/photo.jpg", "Modified"},
          {"trip/photo.jpg", "Owner ID"},
          {"docs/memo.docx", "Author"},
          {LONG_PHOTO, "GPS coordinates"},
          {"inner.zip/inner/photo.jpg", "GPS coordinates"}}},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const char* tar :
         {"holiday.tar", "holiday.tar.gz", "holiday.tar.xz", "holiday.tar.bz2", "holiday.tgz"})
        all.push_back({tar,
                       {{"trip/photo.jpg", "GPS coordinates"},
                        {"trip/photo.jpg", "Owner"},
                        {"trip/photo.jpg", "Group"},
                        {"trip/photo.jpg", "Owner ID"},
                        {"trip/photo.jpg", "Modified"},
                        {"trip/photo.jpg", "Accessed"},
                        {"trip/photo.jpg", "Changed"},
                        {"trip/photo.jpg", "Downloaded from"},
                        {"trip/photo.jpg", "Quarantine record"},
                        {"docs/memo.docx", "Author"},
                        {LONG_PHOTO, "GPS coordinates"}}});
    all.push_back({"holiday-gnu.tar",
                   {{"trip/photo.jpg", "GPS coordinates"},
                    {"trip/photo.jpg", "Owner"},
                    {LONG_PHOTO, "GPS coordinates"}}});
    for (auto& c : all) {
        SCOPED_TRACE(c.file);
        auto r = qe::inspect(path(c.file));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.category, "archive");
        for (auto& [member, key] : c.present)
            EXPECT_TRUE(has(r.fields, member, key)) << member << ": " << key;
        // The zone is what the local and the UTC times of one member differ by.
        for (auto& f : r.fields)
            if (f.key == "Time zone") {
                EXPECT_EQ(f.value, "UTC+02:00");
            }
        // A member the table does not read brings only the archive's records about it.
        for (auto& f : r.fields)
            if (f.member == "trip/notes.txt") {
                EXPECT_NE(f.group, "Location");
            }
    }
}

TEST_F(Archives, CleanCopyKeepsNamesOrderAndUnreadMembersAndCleansTheRest) {
    Bytes photo = read_bytes(dir_->path() / "members/photo.jpg");
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    std::string notes;
    for (int i = 0; i < 20; ++i) notes += "Met Jane at the station.\n";
    Bytes blob;
    for (int k = 0; k < 40; ++k)
        for (int b = 0; b < 256; ++b) blob.push_back(std::uint8_t(b));
    // The members no format reads, as the source holds them.
    const std::map<std::string, Bytes> members = {
        {"trip/notes.txt", text(notes)}, {"bin/data.bin", blob}, {"run.sh", text("#!/bin/sh\necho hi\n")}};
    for (const char* file : {"holiday.zip", "holiday.tar", "holiday.tar.gz", "holiday.tar.xz",
                             "holiday.tar.bz2", "holiday.tgz", "holiday-gnu.tar"}) {
        SCOPED_TRACE(file);
        fs::path out = path(std::string("out-") + file);
        auto s = scrub(path(file), out);
        ASSERT_TRUE(s.ok) << s.message;
        // The copy keeps the compound extension and the source's compression layer.
        auto [stem, ext] = qe::split_stem_ext(path(file));
        EXPECT_EQ(s.out_name, stem + " (scrubbed)" + ext);
        Bytes src = read_bytes(path(file)), copy = read_bytes(s.out_path);
        ASSERT_GE(copy.size(), 6u);
        EXPECT_EQ(qe::archive::layer_of(copy), qe::archive::layer_of(src));

        // The archive's own records hold nothing sensitive, and no member a place or a name;
        // what the Office cleaner keeps of a document (its application) may stay.
        auto after = qe::inspect(s.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        for (auto& f : after.fields) {
            if (f.member.empty()) {
                EXPECT_FALSE(f.sensitive) << f.key << " = " << f.value;
            }
            EXPECT_NE(f.group, "Location") << f.member << ": " << f.key;
            EXPECT_NE(f.group, "Identity") << f.member << ": " << f.key;
        }

        fs::path unpacked = out / "unpacked";
        json j = read_copy(s.out_path, unpacked);
        ASSERT_TRUE(j.is_object());
        std::vector<std::string> names;
        for (auto& m : j["members"]) names.push_back(m["name"]);
        std::vector<std::string> expected = NAMES;
        if (j["kind"] == "zip") {
            expected.push_back("inner.zip");
        } else {
            expected.push_back("trip/latest.jpg");
        }
        EXPECT_EQ(names, expected);

        json source = read_copy(path(file), out / "source");
        for (std::size_t i = 0; i < names.size(); ++i) {
            const json& m = j["members"][i];
            SCOPED_TRACE(names[i]);
            fs::path member = unpacked / std::to_string(i);
            if (j["kind"] == "zip") {
                EXPECT_EQ(m["date_time"], json::array({1980, 1, 1, 0, 0, 0}));
                EXPECT_EQ(m["extra"], "");
                EXPECT_EQ(m["comment"], "");
                // Execute bits survive; the rest is the plain file's 0644.
                EXPECT_EQ(m["mode"], names[i] == "run.sh" ? 0100755 : 0100644);
                EXPECT_EQ(m["compress_type"], i % 2 == 0 ? 8 : 0);
            } else {
                EXPECT_EQ(m["uname"], "");
                EXPECT_EQ(m["gname"], "");
                EXPECT_EQ(m["uid"], 0);
                EXPECT_EQ(m["gid"], 0);
                EXPECT_EQ(m["mtime"], qe::archive::FIXED_TAR_MTIME);
                for (auto& [k, v] : m["pax"].items()) EXPECT_EQ(k, "path") << v;
                if (names[i] == "trip/latest.jpg") {
                    EXPECT_EQ(m["type"], "2");
                    EXPECT_EQ(m["linkname"], "photo.jpg");
                    continue;
                }
            }
            // Each member judged as its format is judged on its own.
            fs::path named =
                out / ("member-" + std::to_string(i) + qe::extension_of(qe::path_from_utf8(names[i])));
            fs::copy_file(member, named, fs::copy_options::overwrite_existing);
            if (!members.count(names[i])) {
                auto own = qe::inspect(named);
                ASSERT_TRUE(own.ok) << own.message;
                for (auto& f : own.fields) {
                    // A document keeps the properties the Office cleaner keeps; no names.
                    bool kept = names[i].ends_with(".docx") && (f.group == "Device" || f.group == "History");
                    if (!kept) {
                        EXPECT_FALSE(f.sensitive) << f.member << ": " << f.key << " = " << f.value;
                    }
                }
                if (names[i].ends_with(".jpg")) {
                    // The picture's coded data is the source's, from its scan to its end.
                    Bytes clean = read_bytes(member);
                    EXPECT_LT(clean.size(), photo.size());
                    EXPECT_TRUE(std::equal(photo.end() - 200, photo.end(), clean.end() - 200));
                }
                continue;
            }
            // The others byte for byte, and a ZIP's stored bytes as they were: never packed again.
            EXPECT_EQ(read_bytes(member), members.at(names[i]));
            if (j["kind"] == "zip") {
                EXPECT_EQ(m["raw"], source["members"][i]["raw"]);
            }
        }
    }
}

TEST_F(Archives, MoreMembersThanAPlainEndRecordCountsAreKeptInOrder) {
    fs::path out = path("out-many");
    auto s = scrub(path("many.zip"), out);
    ASSERT_TRUE(s.ok) << s.message;
    json j = read_copy(s.out_path, out / "unpacked");
    ASSERT_TRUE(j.is_object());
    ASSERT_EQ(j["members"].size(), 70000u);
    for (std::size_t i : {std::size_t(0), std::size_t(65535), std::size_t(69999)}) {
        char name[32];
        std::snprintf(name, sizeof name, "f/%05zu.txt", i);
        EXPECT_EQ(j["members"][i]["name"], name);
        std::string content = std::to_string(i);
        EXPECT_EQ(read_bytes(out / "unpacked" / std::to_string(i)), Bytes(content.begin(), content.end()));
    }
}

TEST_F(Archives, LocationOnlyKeepsTheArchivesRecordsAndCleansTheMembersPlaces) {
    for (const char* file : {"holiday.zip", "holiday.tar.gz"}) {
        SCOPED_TRACE(file);
        fs::path out = path(std::string("gps-") + file);
        auto s = scrub(path(file), out, "gps_only");
        ASSERT_TRUE(s.ok) << s.message;
        auto after = qe::inspect(s.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        for (auto& f : after.fields) EXPECT_NE(f.group, "Location") << f.member << ": " << f.key;
        // Times and owners are not places: they stay.
        EXPECT_TRUE(has(after.fields, "trip/photo.jpg", "Owner ID"));
        EXPECT_TRUE(has(after.fields, "trip/photo.jpg", "Modified"));
        json j = read_copy(s.out_path, out / "unpacked");
        ASSERT_TRUE(j.is_object());
        json src = read_copy(path(file), out / "source");
        for (std::size_t i = 0; i < j["members"].size(); ++i) {
            const json& m = j["members"][i];
            const json& o = src["members"][i];
            EXPECT_EQ(m["name"], o["name"]);
            if (j["kind"] == "zip") {
                EXPECT_EQ(m["date_time"], o["date_time"]);
                EXPECT_EQ(m["extra"], o["extra"]);
                EXPECT_EQ(m["comment"], o["comment"]);
            } else {
                EXPECT_EQ(m["uname"], o["uname"]);
                EXPECT_EQ(m["mtime"], o["mtime"]);
                EXPECT_EQ(m["pax"], o["pax"]);
            }
        }
    }
}

TEST_F(Archives, HostileArchivesAreRefusedWithAClearMessageAndNothingIsWritten) {
    const std::string overlap = "This archive's entries overlap or disagree with its directory";
    const std::string outside = "This archive names files outside its own folder";
    const std::string bomb = "This archive unpacks to far more than its size";
    struct Case {
        const char* file;
        bool reveal_fails;  // the reveal refuses too; else only the clean copy
        std::string message;
    } cases[] = {
        {"overlap.zip", true, overlap},
        {"disagree.zip", true, overlap},
        {"bomb.zip", true, bomb},
        {"dotdot.zip", true, outside},
        {"absolute.zip", true, outside},
        {"drive.zip", true, outside},
        {"backslash.zip", true, outside},
        {"garbage.zip", true, "This archive is damaged or is not a ZIP archive."},
        {"encrypted.zip", false, "This archive holds encrypted files"},
        {"deep.zip", false, "This archive holds archives inside archives too deeply"},
        {"dotdot.tar", true, outside},
        {"absolute.tar", true, outside},
        {"symlink.tar", true, outside},
        {"hardlink.tar", true, outside},
        {"bomb.tar.gz", true, bomb},
        {"huge.tar", true, "This archive is too large to open"},
        {"sparse.tar", true, "This archive holds a kind of entry Quietfile can't copy safely"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = qe::inspect(path(c.file));
        if (c.reveal_fails) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
        } else {
            EXPECT_TRUE(r.ok) << r.message;
        }
        fs::path out = path(std::string("hostile-") + c.file);
        auto s = scrub(path(c.file), out);
        EXPECT_FALSE(s.ok);
        if (!c.reveal_fails) {
            EXPECT_EQ(s.message.rfind(c.message, 0), 0u) << s.message;
        }
        EXPECT_TRUE(fs::is_empty(out)) << "a copy or a member was written";
    }
    // Bytes in a comment that look like a ZIP64 locator are no locator: the archive reads and
    // cleans, and its copy reads back.
    auto look = scrub(path("lookalike.zip"), path("out-lookalike"));
    EXPECT_TRUE(look.ok) << look.message;
    // What can be read of an encrypted archive is still told: its records and how many it hides.
    auto r = qe::inspect(path("encrypted.zip"));
    EXPECT_TRUE(std::any_of(r.fields.begin(), r.fields.end(),
                            [](auto& f) { return f.key == "Encrypted files" && f.value == "1"; }));
}
