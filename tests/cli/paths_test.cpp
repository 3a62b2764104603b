// The command line on the paths a Windows user has and Linux has not: folders past MAX_PATH,
// names in the \\?\ form, files with the Hidden attribute, one file named in two letter cases,
// and AVIF photos, which need the AV1 decoder the Windows build carries. Linux has none of these
// faults to show, and its photo tests read AVIF already.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/io/path_text.h"
#include "tests/support/support.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace fs = std::filesystem;
using nlohmann::json;
using quietfile::engine::utf8_of;
using quietfile::testing::quietfile_binary;
using quietfile::testing::run_program;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// A 16 by 16 AVIF still picture (AV1 in a HEIF container) without metadata.
const std::vector<std::uint8_t> AVIF = {
    0x00, 0x00, 0x00, 0x20, 0x66, 0x74, 0x79, 0x70, 0x61, 0x76, 0x69, 0x66, 0x00, 0x00, 0x00, 0x00, 0x61,
    0x76, 0x69, 0x66, 0x6d, 0x69, 0x66, 0x31, 0x6d, 0x69, 0x61, 0x66, 0x4d, 0x41, 0x31, 0x42, 0x00, 0x00,
    0x00, 0xf9, 0x6d, 0x65, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2f, 0x68, 0x64, 0x6c,
    0x72, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x69, 0x63, 0x74, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x69, 0x63, 0x74, 0x75, 0x72, 0x65, 0x48, 0x61,
    0x6e, 0x64, 0x6c, 0x65, 0x72, 0x00, 0x00, 0x00, 0x00, 0x0e, 0x70, 0x69, 0x74, 0x6d, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1e, 0x69, 0x6c, 0x6f, 0x63, 0x00, 0x00, 0x00, 0x00, 0x44, 0x00,
    0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x21, 0x00, 0x00, 0x00, 0x1d, 0x00,
    0x00, 0x00, 0x28, 0x69, 0x69, 0x6e, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1a,
    0x69, 0x6e, 0x66, 0x65, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x61, 0x76, 0x30, 0x31, 0x43,
    0x6f, 0x6c, 0x6f, 0x72, 0x00, 0x00, 0x00, 0x00, 0x6a, 0x69, 0x70, 0x72, 0x70, 0x00, 0x00, 0x00, 0x4b,
    0x69, 0x70, 0x63, 0x6f, 0x00, 0x00, 0x00, 0x14, 0x69, 0x73, 0x70, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x70, 0x69, 0x78, 0x69, 0x00, 0x00,
    0x00, 0x00, 0x03, 0x08, 0x08, 0x08, 0x00, 0x00, 0x00, 0x0c, 0x61, 0x76, 0x31, 0x43, 0x81, 0x00, 0x0c,
    0x00, 0x00, 0x00, 0x00, 0x13, 0x63, 0x6f, 0x6c, 0x72, 0x6e, 0x63, 0x6c, 0x78, 0x00, 0x02, 0x00, 0x02,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x17, 0x69, 0x70, 0x6d, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x02, 0x83, 0x04, 0x00, 0x00, 0x00, 0x25, 0x6d, 0x64, 0x61, 0x74,
    0x0a, 0x06, 0x18, 0x0c, 0xff, 0xdb, 0x00, 0x80, 0x32, 0x13, 0x18, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00,
    0x00, 0x00, 0xa9, 0x8e, 0x6c, 0xb6, 0xaa, 0xb1, 0xc6, 0xb6, 0x85, 0x40,
};

// Puts the program's own path first, then `args`, and parses what the run printed. With exceptions
// off, output that is not JSON becomes a discarded value instead of a throw, and names_of turns
// that into a readable mismatch. The result of run_program is dropped, so a run is judged by its
// records and the files it leaves.
json run_json(const std::vector<std::string>& args) {
    std::vector<std::string> argv{utf8_of(quietfile_binary())};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    run_program(argv, &out, {});
    return json::parse(out, nullptr, /*allow_exceptions=*/false);
}

// One string for each record, in order, with " (failed)" added where `ok` is false or absent. A
// single comparison with the plain names thus checks the count, the order and the success of the
// records. A value that is not an array gives a marker no expected list holds.
std::vector<std::string> names_of(const json& records) {
    std::vector<std::string> out;
    if (!records.is_array()) return {"(not a JSON array)"};
    for (auto& r : records) out.push_back(r.value("name", "") + (r.value("ok", false) ? "" : " (failed)"));
    return out;
}

}  // namespace

// No output folder is passed, so the copy is looked for beside the source, with " (scrubbed)"
// before the extension.
TEST(CliPaths, AvifPhotosAreReadAndCleaned) {
    TempDir dir;
    write_bytes(dir / "p.avif", AVIF);
    auto inspected = run_json({"inspect", "--json", utf8_of(dir / "p.avif")});
    ASSERT_EQ(names_of(inspected), std::vector<std::string>{"p.avif"}) << inspected.dump();
    auto scrubbed = run_json({"scrub", "--json", utf8_of(dir / "p.avif")});
    // Stops here on an empty array: indexing past the end of a json array that is not const adds a
    // null, and value() throws on a null.
    ASSERT_EQ(scrubbed.size(), 1u);
    EXPECT_TRUE(scrubbed[0].value("ok", false)) << scrubbed.dump();
    EXPECT_TRUE(fs::is_regular_file(dir / "p (scrubbed).avif"));
}

namespace {

// Windows takes a name with this prefix as it stands, without normalizing it, so `p` must be
// absolute and use backslashes. The result is UTF-8 for the command line; the test's own file
// calls add the same prefix to the wide path.
std::string verbatim(const fs::path& p) { return "\\\\?\\" + utf8_of(p); }

}  // namespace

// Each way of naming files gives the same records, from the same bytes on disk.
TEST(CliPaths, LongAndVerbatimPathsAndLetterCase) {
    TempDir dir;
    // Six folders of 45 characters: their path passes MAX_PATH (260) wherever the temporary folder is.
    fs::path deep = dir.path();
    // 'a' to 'f' gives six folders, each adding 45 characters and a separator: 6 * 46 = 276, over
    // 260 before the temporary folder's own length is counted.
    for (char c = 'a'; c < 'g'; ++c) deep /= std::string(45, c);
    std::error_code ec;
    // The prefix lifts the MAX_PATH limit for the test's own calls, which could otherwise fail
    // while setting up. `deep` itself stays without it, because the cases must hand the program
    // the plain form.
    fs::create_directories(fs::path(L"\\\\?\\" + deep.native()), ec);
    ASSERT_FALSE(ec) << ec.message();
    // Were the path short, the cases below would pass without trying what they name.
    ASSERT_GT(deep.native().size(), std::size_t(MAX_PATH));
    write_bytes(fs::path(L"\\\\?\\" + (deep / "deep.avif").native()), AVIF);
    write_bytes(dir / "Photo.avif", AVIF);

    // `args` follow "inspect --json", and `names` is what names_of must give for the records that
    // come back.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> names;
    };
    // The last two cases name one file twice and expect one record, under the name in the spelling
    // given first: "Photo.avif", not "PHOTO.AVIF" or "photo.avif".
    const Case cases[] = {
        {"a walk into a folder past MAX_PATH", {utf8_of(deep)}, {"deep.avif"}},
        {"a file past MAX_PATH named directly", {utf8_of(deep / "deep.avif")}, {"deep.avif"}},
        {"a file in the \\\\?\\ form", {verbatim(dir / "Photo.avif")}, {"Photo.avif"}},
        {"a folder in the \\\\?\\ form", {verbatim(deep)}, {"deep.avif"}},
        {"one file in two letter cases",
         {utf8_of(dir / "Photo.avif"), utf8_of(dir / "PHOTO.AVIF")},
         {"Photo.avif"}},
        {"one file plain and in the \\\\?\\ form",
         {utf8_of(dir / "Photo.avif"), verbatim(dir / "photo.avif")},
         {"Photo.avif"}},
    };
    // These runs come before any scrub, while the folders still hold just the two photos written
    // above.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"inspect", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto records = run_json(args);
        EXPECT_EQ(names_of(records), c.names) << records.dump();
    }

    // A clean copy beside a file past MAX_PATH and beside a \\?\ name.
    for (auto& given : {utf8_of(deep / "deep.avif"), verbatim(dir / "Photo.avif")}) {
        SCOPED_TRACE(given);
        auto scrubbed = run_json({"scrub", "--json", given});
        ASSERT_EQ(scrubbed.size(), 1u);
        EXPECT_TRUE(scrubbed[0].value("ok", false)) << scrubbed.dump();
    }
    // Looked up through the prefix because this path is past MAX_PATH too. The other copy was
    // asked for by a prefixed name and is found by its plain one.
    EXPECT_TRUE(fs::is_regular_file(fs::path(L"\\\\?\\" + (deep / "deep (scrubbed).avif").native())));
    EXPECT_TRUE(fs::is_regular_file(dir / "Photo (scrubbed).avif"));
    // The outermost 'a' folder holds the other five, so removing it by its prefixed name clears
    // the whole long tree before `dir` goes out of scope. With `ec`, a failed removal does not
    // throw.
    fs::remove_all(fs::path(L"\\\\?\\" + (dir.path() / std::string(45, 'a')).native()), ec);
}

// inside.avif does not carry the attribute itself; only its folder does. The walk must therefore
// stay out of hidden folders as well as pass over hidden files.
TEST(CliPaths, WalkSkipsFilesWithTheHiddenAttribute) {
    TempDir dir;
    write_bytes(dir / "shown.avif", AVIF);
    write_bytes(dir / "hidden.avif", AVIF);
    fs::create_directory(dir / "hidden folder");
    write_bytes(dir / "hidden folder" / "inside.avif", AVIF);
    for (auto* name : {L"hidden.avif", L"hidden folder"}) {
        fs::path p = dir.path() / name;
        // Adds the bit to the attributes already set instead of replacing them. The test ends if
        // that fails, since the walk would then rightly list the entry.
        ASSERT_TRUE(SetFileAttributesW(p.c_str(), GetFileAttributesW(p.c_str()) | FILE_ATTRIBUTE_HIDDEN));
    }
    EXPECT_EQ(names_of(run_json({"inspect", "--json", utf8_of(dir.path())})),
              std::vector<std::string>{"shown.avif"});
    // Named directly, a hidden file is taken as any file named is.
    EXPECT_EQ(names_of(run_json({"inspect", "--json", utf8_of(dir / "hidden.avif")})),
              std::vector<std::string>{"hidden.avif"});
}

#endif
