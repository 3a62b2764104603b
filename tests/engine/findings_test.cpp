/*
 * Checks the steps that turn raw metadata into what the reveal shows, from single values up to a
 * whole result. Sizes, categories and values are turned into text on their own; fields built with
 * _field then go through _dedupe, whose ordered output _group_counts tallies, while _summarize
 * picks one sentence for a list of fields. The Inspect tests run the public entry point on real
 * paths, each in its own temporary folder. The other tests work on values in memory.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

// Units step by 1024, and a whole number is shown without a decimal. The unit is chosen before
// rounding: 1048575 is one byte short of 1 MB, so it stays in KB and rounds up to 1024. TB is the
// last unit, so 2^51 bytes read as 2048 TB.
TEST(HumanSize, UnitsAndRounding) {
    struct Case {
        std::uint64_t n;
        const char* text;
    } cases[] = {{0, "0 B"},           {1023, "1023 B"},  {1024, "1 KB"},       {1536, "1.5 KB"},
                 {1048575, "1024 KB"}, {5242880, "5 MB"}, {1ull << 40, "1 TB"}, {1ull << 51, "2048 TB"}};
    for (auto& c : cases) EXPECT_EQ(qe::human_size(c.n), c.text) << c.n;
}

// Only the last part of a path counts, in any letter case, and a leading dot starts a name, not an
// extension: ".mp3" and ".tar.gz" have none.
TEST(CategoryFor, ExtensionsAndDotfiles) {
    struct Case {
        const char* name;
        const char* category;
    } cases[] = {{"PHOTO.JPG", "image"},
                 {".mp3", "unknown"},
                 {"clip.M4A", "av"},
                 {"song.aac", "av"},
                 {"notes.xyz", "unknown"},
                 {"README", "unknown"},
                 {"a.b.pdf", "pdf"},
                 {"x.DOCM", "office"},
                 {"a.heif", "image"},
                 {"a.", "unknown"},
                 {"dir.jpg/file", "unknown"},
                 {"3d.MPO", "image"},
                 // A compressed TAR's two extensions count as one; a lone compression layer is none.
                 {"b.TAR.GZ", "archive"},
                 {"b.tar.bz2", "archive"},
                 {"notes.gz", "unknown"},
                 {".tar.gz", "unknown"}};
    for (auto& c : cases) EXPECT_EQ(qe::category_for(c.name), c.category) << c.name;
    // Pins the size of the whole table, so adding or removing an extension means changing this
    // number too.
    EXPECT_EQ(qe::supported_exts_sorted().size(), 75u);
}

TEST(Fmt, ValueKinds) {
    EXPECT_EQ(qe::_fmt(qe::Value()), "");
    // The lengths are given because a string built from a plain literal would end at its first
    // NUL. A NUL inside the text becomes a space, and those at the ends are trimmed away.
    EXPECT_EQ(qe::_fmt(qe::Value(std::string("\0\0  \0", 5))), "");
    EXPECT_EQ(qe::_fmt(qe::Value(std::string("Ca\0non", 6))), "Ca non");
    // FF cannot occur in UTF-8, so it turns into the replacement character, EF BF BD. The literal
    // is split because the "c" would otherwise be read as part of the hex escape.
    EXPECT_EQ(qe::_fmt(qe::Value::bytes("ab\xff"
                                        "c")),
              "ab\xEF\xBF\xBD"
              "c");
    // Blank items are dropped, but the others keep their own spaces: "a" and " b " join to "a,  b
    // ", with the trailing space left in place.
    EXPECT_EQ(qe::_fmt(qe::Value(std::vector<std::string>{"a", "  ", "", " b "})), "a,  b ");
    EXPECT_EQ(qe::_fmt(qe::Value(42)), "42");
    EXPECT_EQ(qe::_fmt(qe::Value("\xC2\xA0 text\t\n")), "text");
    EXPECT_FALSE(qe::_nonempty(qe::Value(" \t")));
}

TEST(Field, LongValuesAreCappedAtACharacterBoundary) {
    // The cap counts bytes while the note counts characters. In the last row the value has cap + 3
    // bytes but cap + 1 characters. The note is added after the cut, so a shown value can be
    // longer than the cap.
    const std::size_t cap = qe::MAX_VALUE_BYTES;
    std::string euro = "\xE2\x82\xAC";  // three bytes, one character
    struct Case {
        const char* name;
        std::string value, shown;
    } cases[] = {
        {"at the cap", std::string(cap, 'a'), std::string(cap, 'a')},
        {"one over", std::string(cap + 1, 'a'),
         std::string(cap, 'a') + "… (" + std::to_string(cap + 1) + " characters)"},
        // The cut would split the euro sign at the cap: it goes whole, and it counts once.
        {"character across the cap", std::string(cap - 1, 'a') + euro + "b",
         std::string(cap - 1, 'a') + "… (" + std::to_string(cap + 1) + " characters)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qe::_field("Identity", "Author", c.value).value, c.shown);
    }
}

TEST(Dedupe, DropsRepeatsAndOrdersByGroup) {
    std::vector<qe::Field> in = {
        qe::_field("Other", "Note", "x"),
        qe::_field("Identity", "Copyright", "ACME"),
        qe::_field("Identity", "Copyright", "ACME"),
        qe::_field("Device", "Software", "A"),
        qe::_field("Device", "Software", "B"),
        qe::_field("Location", "GPS coordinates", " "),
        qe::_field("History", "Downloaded from", "https://x"),
    };
    auto out = qe::_dedupe(in);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].key, "Copyright");
    EXPECT_EQ(out[1].value, "A");
    EXPECT_EQ(out[2].value, "B");
    EXPECT_EQ(out[3].group, "History");
    EXPECT_EQ(out[4].group, "Other");
    // No flag was passed to _field, so these values come from the group.
    EXPECT_TRUE(out[0].sensitive);
    EXPECT_FALSE(out[4].sensitive);
    auto groups = qe::_group_counts(out);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[1], (std::pair<std::string, int>{"Device", 2}));
}

TEST(Summarize, FirstMatchingRule) {
    using F = std::vector<qe::Field>;
    EXPECT_EQ(qe::_summarize({}), "Nothing hidden here — this file carries no metadata.");
    // Location decides the sentence even though the Device field comes first in the list.
    EXPECT_EQ(qe::_summarize(F{qe::_field("Device", "Camera make", "C"), qe::_field("Location", "GPS", "1")}),
              "This file knows where it was — it carries GPS location.");
    EXPECT_EQ(qe::_summarize(F{qe::_field("History", "Downloaded from", "u")}),
              "This file still holds its edit history.");
    EXPECT_EQ(qe::_summarize(F{qe::_field("Timestamps", "Created", "1")}),
              "1 hidden field — nothing sensitive.");
    EXPECT_EQ(qe::_summarize(
                  F{qe::_field("Timestamps", "Created", "1"), qe::_field("Timestamps", "Modified", "2")}),
              "2 hidden fields — nothing sensitive.");
}

TEST(Inspect, MissingFolderAndUnknownType) {
    TempDir d;
    auto r = qe::inspect(d.path());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              "That isn't a regular file (such as a device or a pipe), so Quietfile can't read it.");
    EXPECT_EQ(r.size, 0u);
    r = qe::inspect(d / "gone.jpg");
    EXPECT_EQ(r.message, "That file isn't there anymore.");
    // The category comes from the name alone, so it is filled in even when there is no file to
    // open.
    EXPECT_EQ(r.category, "image");

    write_text(d / "notes.xyz", "hello");
    r = qe::inspect(d / "notes.xyz");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.category, "unknown");
    EXPECT_EQ(r.size, 5u);
    EXPECT_EQ(r.message, "Quietfile can't read metadata from this type yet.");
    auto j = qe::to_json(r);
    EXPECT_FALSE(j.contains("groups"));
    EXPECT_EQ(j["message"], r.message);
}

TEST(Inspect, NormalisesThePath) {
    TempDir d;
    std::filesystem::create_directory(d / "sub");
    write_text(d / "notes.xyz", "x");
    auto r = qe::inspect((d / "sub" / ".." / "." / "notes.xyz").string());
    EXPECT_EQ(r.path, (d / "notes.xyz").string());
    EXPECT_EQ(r.name, "notes.xyz");
}

// Holds MAX_FINDINGS + 7 distinct fields, with the sensitive groups put in last, so a cap applied
// before the ordering would lose them.
TEST(Dedupe, CapKeepsTheSensitiveGroupsAndTheFirstOfEachRepeat) {
    std::vector<qe::Field> in;
    for (std::size_t i = 0; i < qe::MAX_FINDINGS + 5; ++i)
        in.push_back(qe::_field("Other", "Note", std::to_string(i)));
    in.push_back(qe::_field("Other", "Note", "0"));  // a repeat, not a new field
    in.push_back(qe::_field("Location", "GPS coordinates", "1, 2"));
    in.push_back(qe::_field("Device", "Camera make", "C", false));
    in.push_back(qe::_field("Device", "Camera make", "C", true));  // same text: the first one stays
    auto out = qe::_dedupe(in);
    ASSERT_EQ(out.size(), qe::MAX_FINDINGS);
    EXPECT_EQ(out[0].group, "Location");
    EXPECT_EQ(out[1].group, "Device");
    EXPECT_FALSE(out[1].sensitive);
    EXPECT_EQ(out[2].value, "0");
    // Location and Device take two places, which leaves MAX_FINDINGS - 2 for the notes; they count
    // from 0, so the last one kept is MAX_FINDINGS - 3.
    EXPECT_EQ(out.back().value, std::to_string(qe::MAX_FINDINGS - 3));
}
