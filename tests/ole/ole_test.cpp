// Older Office files built here as compound files: what each kind reveals, that the clean copy
// keeps its size and every stream but the blanked values byte for byte, that Python's olefile
// still reads it, and that broken or hostile containers end in a clear refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/formats/ole/ole.h"
#include "engine/formats/ole/property_set.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace ole = quietfile::engine::ole;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using quietfile::testing::read_bytes;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

const std::string SUMMARY(ole::SUMMARY_STREAM);
const std::string DOC_SUMMARY(ole::DOC_SUMMARY_STREAM);
// 2019-05-04 10:20:30 UTC as a FILETIME.
constexpr std::uint64_t CREATED = 132014388300000000ull;

// Searches raw bytes, so it also sees text lying outside the streams. A needle given as a plain
// literal ends at its first zero byte; pass a string_view with a length to look for zeros. Keep
// needles ASCII: where char is signed, a needle byte above 0x7F is negative and matches no
// uint8_t.
bool contains(const Bytes& hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Widens one byte to one UTF-16 unit, low byte first and with no terminator: "Jo" becomes 4A 00 6F
// 00. This holds for ASCII; a multi-byte UTF-8 character would come out as several units.
Bytes utf16(std::string_view s) {
    Bytes b;
    for (char c : s) {
        b.push_back(std::uint8_t(c));
        b.push_back(0);
    }
    return b;
}

void le16(Bytes& b, std::uint16_t v) { qe::put_le(b, v, 2); }
void le32(Bytes& b, std::uint32_t v) { qe::put_le(b, v, 4); }

// Because 31 is odd, the bytes run through all 256 values before repeating; seed 3 gives 3, 34,
// 65. Two different seeds below 256 differ at every position, so a comparison notices if one
// stream's data ends up in another.
Bytes pattern(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 31 + seed);
    return b;
}

// The property sets every fixture carries: people, a company, a custom field and a date.
std::vector<ole::StreamSpec> property_sets(const std::string& prefix = "") {
    // The numbers are property ids, and the first test expects them back as Title (2), Author (4),
    // Template (7), Last saved by (8), Application (18), Manager (14) and Company (15). The last
    // pair is the custom property's name and value. A prefix such as "ObjectPool/_1398/" puts both
    // streams inside a nested storage.
    return {{prefix + SUMMARY, ole::summary_stream({{2, "Quarterly plan"},
                                                    {4, "Jane Roe"},
                                                    {7, "C:\\Users\\jroe\\Templates\\Memo.dot"},
                                                    {8, "John Doe"},
                                                    {18, "Microsoft Office Word"}},
                                                   CREATED)},
            {prefix + DOC_SUMMARY, ole::doc_summary_stream({{14, "Mary Major"}, {15, "Roe & Partners"}},
                                                           "Client", "Acme Secret Project")}};
}

// A Word document's header with its string tables in the table stream "1Table".
struct WordTables {
    // fib becomes the WordDocument stream and table the 1Table stream. They must be stored as a
    // pair, since fib holds byte offsets into table.
    Bytes fib, table;
};
// Writes the string tables first, noting where each one starts and how long it is, then builds the
// header and stores those positions in its array of offset and length pairs. saved_by alternates a
// person and a path, so two saves take four strings.
WordTables word_tables(std::vector<std::string> saved_by, std::vector<std::string> change_authors,
                       std::vector<std::string> comment_authors, bool encrypted = false) {
    WordTables w;
    Bytes& t = w.table;
    // Puts the first string table at offset 64 instead of 0, so a reader that ignored the stored
    // offset would meet pattern bytes and not names.
    t = pattern(64, 3);  // other tables come first in a real file
    std::vector<std::pair<std::size_t, std::pair<std::uint32_t, std::uint32_t>>> pairs;
    // Appends one table: the 0xFFFF mark, the string count, a zero, then each string after its
    // length. {"Unknown", "Ann Lee"} takes 6 + 16 + 16 = 38 bytes. An empty list still writes the
    // 6-byte head, so its recorded length is 6, not 0.
    auto sttb = [&](std::size_t index, const std::vector<std::string>& strings) {
        std::uint32_t fc = std::uint32_t(t.size());
        le16(t, 0xFFFF);
        le16(t, std::uint16_t(strings.size()));
        le16(t, 0);
        for (auto& s : strings) {
            // The length counts characters, not bytes: "Ann Lee" stores 7 and is followed by 14
            // bytes.
            le16(t, std::uint16_t(s.size()));
            qe::put(t, utf16(s));
        }
        // Must come after the strings are written, because the length is the growth of the table
        // since fc was taken.
        pairs.push_back({index, {fc, std::uint32_t(t.size() - fc)}});
    };
    sttb(71, saved_by);
    sttb(51, change_authors);
    // Comment authors have no head and no count, just strings each after its length. The recorded
    // byte length alone tells where they end: 16 for "Bo Chan", 0 for an empty list.
    std::uint32_t fc = std::uint32_t(t.size());
    for (auto& s : comment_authors) {
        le16(t, std::uint16_t(s.size()));
        qe::put(t, utf16(s));
    }
    pairs.push_back({36, {fc, std::uint32_t(t.size() - fc)}});

    Bytes& f = w.fib;
    // Room for 93 pairs of 8 bytes from offset 154, 898 bytes in all. Pairs that are not filled
    // below stay zero, meaning offset 0 and length 0.
    f.assign(154 + 8 * 93, 0);
    qe::put16_at(f, 0, 0xA5EC, true);
    qe::put16_at(f, 2, 0x00C1, true);
    // 0x0100 is the one header bit that depends on the encrypted argument; the value is 0x0300
    // with it and 0x0200 without.
    qe::put16_at(f, 0x0A, std::uint16_t(0x0200 | (encrypted ? 0x0100 : 0)), true);
    // These three counts lead from one block to the next: 14 two-byte values from 34 end at 62, 22
    // four-byte values from 64 end at 152, and 93 pairs start at 154. Changing a count moves
    // whatever follows it, so the fixed offsets here would have to change as well.
    qe::put16_at(f, 32, 14, true);
    qe::put16_at(f, 62, 22, true);
    qe::put16_at(f, 152, 93, true);
    // Pair i lies at 154 + 8 * i, with the offset first and the length 4 bytes later. Index 36
    // lands at 442, 51 at 562 and 71 at 722, all inside the 898-byte header.
    for (auto& [i, p] : pairs) {
        qe::put32_at(f, 154 + 8 * i, p.first, true);
        qe::put32_at(f, 154 + 8 * i + 4, p.second, true);
    }
    // The text follows the header; long enough to live in ordinary sectors.
    Bytes text = pattern(6000, 9);
    f.insert(f.end(), text.begin(), text.end());
    return w;
}

// Writes a run of records, each a 16-bit id, a 16-bit body length and the body. A walker steps
// from one to the next by the length, so a length that disagrees with its body would hide all the
// records after it.
Bytes workbook(std::string_view user, bool password = false) {
    Bytes w;
    le16(w, 0x0809);
    le16(w, 16);
    qe::put(w, pattern(16, 1));
    // The 0x002F record goes ahead of the user name record, and its presence is all that separates
    // a protected fixture from an open one. The rest of the workbook is left readable.
    if (password) {
        le16(w, 0x002F);
        le16(w, 6);
        qe::put(w, pattern(6, 2));
    }
    le16(w, 0x005C);
    le16(w, 112);
    // The body has a fixed 112 bytes: a 16-bit name length, a zero byte, the name, then spaces.
    // "jroe" fills 7 bytes and leaves 105 spaces. A name over 109 bytes would be cut by resize
    // while its stored length stayed larger.
    Bytes rec;
    le16(rec, std::uint16_t(user.size()));
    rec.push_back(0);
    qe::put(rec, user);
    rec.resize(112, ' ');
    qe::put(w, rec);
    // An empty record closes the run. The pattern bytes after it do not follow the id and length
    // layout, so a walk has to stop here.
    le16(w, 0x000A);
    le16(w, 0);
    qe::put(w, pattern(5000, 4));  // the sheets
    return w;
}

// The user name appears twice, once in single bytes and once in UTF-16, so a cleaner has to blank
// both copies.
Bytes current_user(std::string_view user) {
    Bytes c;
    le16(c, 0);
    le16(c, 0x0FF6);
    // Length of everything after this 8-byte head: 20 fixed bytes, the name, a 4-byte value and
    // the name in UTF-16. For "jroe" that is 20 + 4 + 4 + 8 = 36.
    le32(c, std::uint32_t(20 + user.size() + 4 + 2 * user.size()));
    le32(c, 0x14);
    le32(c, 0xE391C05F);
    le32(c, 0);
    le16(c, std::uint16_t(user.size()));
    le16(c, 0x03F4);
    c.push_back(3);
    c.push_back(0);
    le16(c, 0);
    qe::put(c, user);
    le32(c, 8);
    qe::put(c, utf16(user));
    return c;
}

// Takes a by value, so the caller's list is left alone. Order is kept, and repeated paths are not
// merged.
std::vector<ole::StreamSpec> with(std::vector<ole::StreamSpec> a, const std::vector<ole::StreamSpec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Key and value must match exactly in the same field. A key may occur more than once: the workbook
// fixture yields "Last saved by" as both "John Doe" and "jroe", so looking at the first match
// alone would not do.
bool has(const std::vector<qe::Field>& fields, std::string_view key, std::string_view value) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](auto& f) { return f.key == key && f.value == value; });
}

// Prints the sorted stream names on the first line and the metadata on the second; the test cuts
// at the first newline, so keep that order. The Python code sits in double quotes and the path in
// single quotes, so neither may contain its own kind of quote. Errors join the output so that a
// failed assertion shows them.
std::string olefile_script(const fs::path& p) {
    return "/usr/bin/python3 -c \"import olefile,sys\n"
           "o=olefile.OleFileIO(sys.argv[1])\n"
           "m=o.get_metadata()\n"
           "print(sorted('/'.join(e) for e in o.listdir()))\n"
           "print(repr(m.author), repr(m.last_saved_by), repr(m.company), m.create_time)\n\" '" +
           p.string() + "' 2>&1";
}

bool olefile_present() { return run_command("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") == 0; }

// One row of the table that the first two tests loop over. The paths in unchanged must also occur
// in streams, because the test looks them up and dereferences the result without checking it.
struct Kind {
    const char* ext;
    std::vector<ole::StreamSpec> streams;
    std::vector<std::pair<std::string, std::string>> revealed;  // beside the property sets'
    std::vector<std::string> unchanged;                         // streams kept byte for byte
};

// The .doc row has a second pair of property sets in a nested storage, so cleaning only the top
// level would leave names behind. Its 5000-byte and 300-byte streams fall on either side of the
// format's 4096-byte limit for small streams. "Workbook" and "Current User" are absent from the
// unchanged lists because the user name inside them gets blanked.
std::vector<Kind> kinds() {
    return {
        {".doc",
         with(property_sets("ObjectPool/_1398/"),
              with(property_sets(), {{"WordDocument", pattern(5000, 7)}, {"1Table", pattern(300, 8)}})),
         {},
         {"WordDocument", "1Table"}},
        {".xls", with(property_sets(), {{"Workbook", workbook("jroe")}}), {{"Last saved by", "jroe"}}, {}},
        {".ppt",
         with(property_sets(),
              {{"PowerPoint Document", pattern(4500, 5)}, {"Current User", current_user("jroe")}}),
         {{"Last saved by", "jroe"}},
         {"PowerPoint Document"}},
    };
}

}  // namespace

// Inspects the source, scrubs it, then checks the copy three ways: raw bytes, a second inspection,
// and a stream by stream comparison with the source. A last scrub of the copy must give the same
// bytes again.
TEST(OleFiles, EachKindRevealsItsPropertiesAndTheCopyKeepsEverythingElse) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.ext);
        TempDir dir;
        fs::path src = dir / (std::string("file") + k.ext);
        Bytes source = ole::write_compound(k.streams);
        write_bytes(src, source);

        auto r = qe::inspect(src);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.category, "office");
        for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"Author", "Jane Roe"},
                 {"Last saved by", "John Doe"},
                 {"Company", "Roe & Partners"},
                 {"Manager", "Mary Major"},
                 {"Template", "C:\\Users\\jroe\\Templates\\Memo.dot"},
                 {"Application", "Microsoft Office Word"},
                 {"Title", "Quarterly plan"},
                 {"Created", "2019-05-04 10:20:30 UTC"},
                 {"Custom properties", "present"}})
            EXPECT_TRUE(has(r.fields, key, value)) << key;
        for (auto& [key, value] : k.revealed) EXPECT_TRUE(has(r.fields, key, value)) << key;
        // Without this, the later check that sensitive_removed equals sensitive_count could pass
        // with both at zero.
        EXPECT_GT(r.sensitive_count, 0);

        auto s = qe::scrub(src);
        ASSERT_TRUE(s.ok) << s.message;
        Bytes copy = read_bytes(s.out_path);
        ASSERT_EQ(copy.size(), source.size());
        // Searches the whole container, not just the values a reader would return, so text left in
        // unused space also fails. "jroe" covers the template path as well as the user names in
        // the .xls and .ppt rows.
        for (const char* gone : {"Jane Roe", "John Doe", "Roe & Partners", "Mary Major", "jroe",
                                 "Acme Secret", "Client", "Quarterly", "Microsoft Office Word"})
            EXPECT_FALSE(contains(copy, gone)) << gone;
        // The length of 8 is needed because the text contains zero bytes; without it the view
        // would stop after "j" and look for that single letter.
        EXPECT_FALSE(contains(copy, std::string_view("j\0r\0o\0e\0", 8)));
        auto after = qe::inspect(s.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        EXPECT_EQ(after.sensitive_count, 0) << qe::to_json(after).dump();
        EXPECT_FALSE(has(after.fields, "Custom properties", "present"));
        EXPECT_EQ(s.sensitive_removed, r.sensitive_count);
        EXPECT_EQ(s.kept, 0);

        // Same directory, same chains: the untouched streams read back byte for byte.
        ole::Compound a(ole::memory_reader(source), source.size()), b(ole::memory_reader(copy), copy.size());
        // Fatal on purpose, since the loop below indexes b by a's count.
        ASSERT_EQ(a.entries().size(), b.entries().size());
        for (std::size_t i = 0; i < a.entries().size(); ++i) {
            EXPECT_EQ(a.entries()[i].path, b.entries()[i].path);
            EXPECT_EQ(a.entries()[i].size, b.entries()[i].size);
            // An equal start sector shows that a stream was edited in place and not moved.
            EXPECT_EQ(a.entries()[i].start, b.entries()[i].start);
        }
        for (const std::string& name : k.unchanged)
            EXPECT_EQ(*a.read(*a.find(name), 1 << 20), *b.read(*b.find(name), 1 << 20)) << name;

        // Cleaning the copy again changes nothing.
        auto again = qe::scrub(s.out_path);
        ASSERT_TRUE(again.ok) << again.message;
        EXPECT_EQ(read_bytes(again.out_path), copy);
    }
}

// Python's olefile, an independent reader, lists the same streams in the copy and finds the
// properties gone.
TEST(OleFiles, OlefileReadsTheCopies) {
    if (!olefile_present()) GTEST_SKIP() << "python3-olefile not installed";
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.ext);
        TempDir dir;
        fs::path src = dir / (std::string("file") + k.ext);
        write_bytes(src, ole::write_compound(k.streams));
        auto s = qe::scrub(src);
        ASSERT_TRUE(s.ok) << s.message;
        std::string before_listing, after_listing;
        ASSERT_EQ(run_command(olefile_script(src), &before_listing), 0) << before_listing;
        ASSERT_EQ(run_command(olefile_script(s.out_path), &after_listing), 0) << after_listing;
        // These three checks show that olefile can see the values in the source; otherwise their
        // absence from the copy would prove nothing.
        EXPECT_NE(before_listing.find("b'Jane Roe'"), std::string::npos) << before_listing;
        EXPECT_NE(before_listing.find("b'Roe & Partners'"), std::string::npos) << before_listing;
        EXPECT_NE(before_listing.find("2019-05-04 10:20:30"), std::string::npos) << before_listing;
        // Compares just the first line, the stream names. The second line has to differ, because
        // it holds the properties.
        EXPECT_EQ(before_listing.substr(0, before_listing.find('\n')),
                  after_listing.substr(0, after_listing.find('\n')));
        EXPECT_EQ(after_listing.find("Roe"), std::string::npos) << after_listing;
        EXPECT_EQ(after_listing.find("2019"), std::string::npos) << after_listing;
    }
}

TEST(OleFiles, LocationOnlyLeavesTheFileAsItIs) {
    TempDir dir;
    fs::path src = dir / "memo.doc";
    // The fixture holds names and dates but no location, so a location-only scrub has nothing to
    // remove and must still succeed and write an identical copy.
    Bytes source = ole::write_compound(with(property_sets(), {{"WordDocument", pattern(700, 1)}}));
    write_bytes(src, source);
    qe::ScrubOptions opts;
    opts.mode = "gps_only";
    auto s = qe::scrub(src, opts);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(read_bytes(s.out_path), source);
}

TEST(OleFiles, WordTablesAreRevealedAndTheCardSaysTheyStay) {
    TempDir dir;
    fs::path src = dir / "review.doc";
    WordTables w = word_tables(
        {"Jane Roe", "C:\\Users\\jroe\\Documents\\review.doc", "John Doe", "\\\\server\\share\\review.doc"},
        {"Unknown", "Ann Lee"}, {"Bo Chan"});
    write_bytes(src,
                ole::write_compound(with(property_sets(), {{"WordDocument", w.fib}, {"1Table", w.table}})));

    auto r = qe::inspect(src);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Saved by", "Jane Roe"));
    EXPECT_TRUE(has(r.fields, "Saved by", "John Doe"));
    EXPECT_TRUE(has(r.fields, "Saved to", "C:\\Users\\jroe\\Documents\\review.doc"));
    EXPECT_TRUE(has(r.fields, "Change author", "Ann Lee"));
    EXPECT_TRUE(has(r.fields, "Comment author", "Bo Chan"));
    // The note is expected before cleaning too, so the user learns in advance that the names in
    // Word's own tables will stay.
    EXPECT_TRUE(has(r.fields, "Names kept", std::string(qe::NAMES_KEPT_NOTE)));

    // The property sets go; the table's names stay, are still shown, and still count as sensitive.
    auto s = qe::scrub(src);
    ASSERT_TRUE(s.ok) << s.message;
    auto after = qe::inspect(s.out_path);
    ASSERT_TRUE(after.ok);
    EXPECT_FALSE(has(after.fields, "Company", "Roe & Partners"));
    EXPECT_TRUE(has(after.fields, "Change author", "Ann Lee"));
    EXPECT_TRUE(has(after.fields, "Names kept", std::string(qe::NAMES_KEPT_NOTE)));
    EXPECT_GT(after.sensitive_count, 0);
    EXPECT_GT(s.sensitive_removed, 0);

    // A document whose tables hold no names needs no note.
    fs::path plain = dir / "plain.doc";
    // The tables are still there but empty, with lengths 6, 6 and 0, so the note must depend on
    // names found and not on the tables being present.
    WordTables none = word_tables({}, {}, {});
    write_bytes(plain, ole::write_compound(
                           with(property_sets(), {{"WordDocument", none.fib}, {"1Table", none.table}})));
    auto p = qe::inspect(plain);
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(
        std::any_of(p.fields.begin(), p.fields.end(), [](auto& f) { return f.key == "Names kept"; }));
}

TEST(OleFiles, ProtectedFilesKeepTheProtectedMessage) {
    const std::string message = "This Office file is password-protected; Quietfile can't clean it.";
    // The flag is set but the tables remain plain text, so the refusal has to come from the header
    // bit and not from a failure to read names.
    WordTables enc = word_tables({"Jane Roe", "C:\\x.doc"}, {}, {}, true);
    // Each case marks protection its own way: a header bit, a workbook record, or the two stream
    // names of an encrypted package. Inspect and scrub must give the same message for all three.
    struct Case {
        const char* name;
        std::vector<ole::StreamSpec> streams;
    } cases[] = {
        {"word.doc", with(property_sets(), {{"WordDocument", enc.fib}, {"1Table", enc.table}})},
        {"sheet.xls", with(property_sets(), {{"Workbook", workbook("jroe", true)}})},
        {"package.docx", {{"EncryptionInfo", pattern(200, 1)}, {"EncryptedPackage", pattern(5000, 2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path src = dir / c.name;
        write_bytes(src, ole::write_compound(c.streams));
        auto r = qe::inspect(src);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, message);
        auto s = qe::scrub(src);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.message, message);
    }
}

TEST(OleFiles, KindIsToldByTheStreamsAndOtherCompoundFilesAreNotOffice) {
    TempDir dir;
    fs::path named_xls = dir / "letter.xls";
    write_bytes(named_xls, ole::write_compound(with(property_sets(), {{"WordDocument", pattern(600, 1)}})));
    auto r = qe::inspect(named_xls);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "File type", "The file is a Word 97–2003 document named .xls"));

    // An installer database or a mail message is a compound file too, but no document.
    fs::path other = dir / "setup.doc";
    // Property sets alone do not make a document, and the .doc extension does not help: without a
    // known main stream the file is refused.
    write_bytes(other, ole::write_compound(with(property_sets(), {{"SomethingElse", pattern(600, 1)}})));
    auto o = qe::inspect(other);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, "Quietfile can't read metadata from this type yet.");
    EXPECT_FALSE(qe::scrub(other).ok);
}

// Hostile containers: each damage is refused by the reader, the file reveals a clear message
// and nothing hangs or reads out of bounds.
TEST(OleFiles, BrokenContainersAreRefused) {
    Bytes base = ole::write_compound(with(property_sets(), {{"WordDocument", pattern(5000, 1)}}));
    // The writer's layout: the FAT in sector 0 (offset 512), the directory from sector 1.
    const std::size_t FAT = 512, DIR = 1024;
    std::uint32_t dir_start = qe::le32_at(base, 48);
    // Sector n starts at (n + 1) * 512, so the fixed DIR offset of 1024 is right only while the
    // directory starts in sector 1. If the writer's layout changes, this stops the test before it
    // damages the wrong bytes.
    ASSERT_EQ(dir_start, 1u);
    // damage edits a fresh copy of base, and error is a part of the expected exception text. For
    // the chain loop, the table entry for sector 1, at 512 + 4 = 516, is set to 1, so the sector
    // follows itself. For the directory cycle, record 1, at 1024 + 128, gets its own number in the
    // sibling link at offset 72.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* error;
    } cases[] = {
        {"directory chain loops", [&](Bytes& b) { qe::put32_at(b, FAT + 4 * dir_start, dir_start, true); },
         "chain loops"},
        {"directory starts out of range", [](Bytes& b) { qe::put32_at(b, 48, 0x00FFFFFF, true); },
         "sector out of range"},
        {"huge FAT count", [](Bytes& b) { qe::put32_at(b, 44, 0x7FFFFFFF, true); }, "larger than the file"},
        {"huge DIFAT count", [](Bytes& b) { qe::put32_at(b, 72, 0x7FFFFFFF, true); }, "too many DIFAT"},
        {"directory cycle", [&](Bytes& b) { qe::put32_at(b, DIR + 128 + 72, 1, true); }, "directory cycle"},
        {"stream larger than the file",
         [&](Bytes& b) {
             // The large stream's size, wherever its record lies.
             for (std::size_t r = DIR; r + 128 <= DIR + 512 * 2; r += 128)
                 if (qe::le32_at(b, r + 120) == 5000) qe::put32_at(b, r + 120, 0x7FFFFFFF, true);
         },
         "stream larger than the file"},
        {"truncated", [](Bytes& b) { b.resize(300); }, "no compound-file header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = base;
        c.damage(b);
        try {
            ole::Plan plan = ole::analyse(ole::memory_reader(b), b.size(), ole::Mode::everything);
            // A damaged directory is found when it is read, a damaged stream when it is.
            FAIL() << "read " << plan.fields.size() << " fields";
        } catch (const ole::CfbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        // The same bytes go through the file interface, where the error must come back as a failed
        // result with a message and not as an exception.
        TempDir dir;
        write_bytes(dir / "bad.doc", b);
        auto r = qe::inspect(dir / "bad.doc");
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.message.empty());
    }
}

TEST(OlePropertySets, MalformedOffsetsAreSkippedAndBlankingKeepsTheLength) {
    Bytes good = ole::summary_stream({{4, "Jane Roe"}, {8, "John Doe"}});
    auto reading = ole::read_property_set(good);
    ASSERT_EQ(reading.fields.size(), 2u);
    Bytes blank = ole::blank_property_set(good);
    ASSERT_EQ(blank.size(), good.size());
    EXPECT_TRUE(ole::read_property_set(blank).fields.empty());
    EXPECT_FALSE(contains(blank, "Roe"));

    // A property whose offset or length points past its section is left out, the others read.
    Bytes bad = good;
    // The section's offset stands at 44, after the 28-byte header and the 16-byte format id.
    std::size_t section = qe::le32_at(bad, 44);
    // A section opens with its size and property count, 8 bytes, then pairs of id and offset. The
    // second pair's offset is therefore at 8 + 8 + 4 = 20, written here as 12 + 8.
    std::size_t first_value = qe::le32_at(bad, section + 12 + 8);  // the author's, after the code page
    // A string value is a 4-byte type and then a 4-byte length; this overwrites the length so that
    // it reaches far past the section.
    qe::put32_at(bad, section + first_value + 4, 0x7FFFFFF0, true);
    auto partial = ole::read_property_set(bad);
    ASSERT_EQ(partial.fields.size(), 1u);
    EXPECT_EQ(partial.fields[0].value, "John Doe");
    // Blanking has to cope with the damaged property too and still return the same number of
    // bytes.
    EXPECT_EQ(ole::blank_property_set(bad).size(), bad.size());
}

// Past 109 sectors of allocation table (files over about 7 MB with 512-byte sectors) the table's sectors are
// listed in a chain of their own, which is followed, and refused when it loops.
TEST(OleFiles, LargeFilesListTheirTableInAChain) {
    // 17 MiB fills 34816 sectors. At 128 entries per table sector that takes at least 272 of them,
    // 163 more than the header's 109. A chain sector lists 127, so two are needed and the link
    // between them is exercised.
    Bytes body = pattern(17 << 20, 3);
    Bytes source = ole::write_compound(with(property_sets(), {{"WordDocument", body}}));
    ASSERT_GE(qe::le32_at(source, 72), 2u);  // sectors in the DIFAT chain

    TempDir dir;
    fs::path src = dir / "long.doc";
    write_bytes(src, source);
    auto r = qe::inspect(src);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(has(r.fields, "Author", "Jane Roe"));
    auto s = qe::scrub(src);
    ASSERT_TRUE(s.ok) << s.message;
    Bytes copy = read_bytes(s.out_path);
    ole::Compound c(ole::memory_reader(copy), copy.size());
    EXPECT_EQ(*c.read(*c.find("WordDocument"), 32 << 20), body);
    EXPECT_FALSE(contains(copy, "Jane Roe"));

    Bytes looped = source;
    // Offset 68 of the header names the first sector of the chain. Its link is the last 4 of its
    // 512 bytes, hence the 508 below.
    std::uint32_t first = qe::le32_at(looped, 68);
    // The last entry of a DIFAT sector names the next one; here, itself.
    qe::put32_at(looped, (std::size_t(first) + 1) * 512 + 508, first, true);
    EXPECT_THROW(ole::Compound(ole::memory_reader(looped), looped.size()), ole::CfbError);
}
