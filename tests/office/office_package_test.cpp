// Reading and rewriting whole packages, built here member by member.
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/formats/office/office.h"
#include "tests/support/clean_to.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::clean_to;
using quietfile::testing::read_bytes;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;
using quietfile::testing::write_text;

namespace {

// Writes small Office packages to a temporary folder, runs them through the inspector and the
// scrubber, and reads the results back. Checks work on three levels: the fields reported, the
// members and XML that survive, and the ZIP records themselves, with Python's zipfile as a second
// reader. The helpers build content types, relationships and core properties, so a test states
// only what matters to it. Later tests alter finished archives byte by byte, or build a compound
// file by hand, to reach the refusal paths. Default options mean everything mode; "gps_only"
// leaves properties and records alone.
constexpr const char* DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
// Ends in a slash because a type name such as "comments" is appended directly to it.
constexpr const char* R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Passing false stores the data uncompressed. Tests use that to prove a rewrite keeps a member's
// method: 0 for stored, 8 for deflated.
qe::PackageMember member(std::string name, std::string data, bool deflate = true) {
    qe::PackageMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    m.deflate = deflate;
    return m;
}

// An empty list gives a bare root element. The Word test compares a rewritten part with rels({})
// byte for byte, so a change to the declaration or namespace here changes that expectation too.
std::string rels(const std::vector<std::string>& items) {
    std::string s = std::string(DECL) + "<Relationships xmlns=\"" + RELS_NS + "\">";
    for (const auto& i : items) s += i;
    return s + "</Relationships>";
}

std::string rel(const std::string& id, const std::string& type, const std::string& target,
                bool external = false) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" +
           (external ? " TargetMode=\"External\"" : "") + "/>";
}

// Part names are passed as member names, without a leading slash; the slash that PartName needs is
// added here.
std::string types(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::string s = std::string(DECL) +
                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" "
                    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    for (const auto& [part, type] : overrides)
        s += "<Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/>";
    return s + "</Types>";
}

// The subject holds only whitespace on purpose. The Excel test expects the title "Budget" in its
// findings and no subject, so a blank property must not be reported.
std::string core(const std::string& creator, const std::string& last_by) {
    return std::string(DECL) +
           "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
           "<dc:title>Budget</dc:title><dc:subject> \n </dc:subject><dc:creator>" +
           creator + "</dc:creator><cp:lastModifiedBy>" + last_by +
           "</cp:lastModifiedBy><cp:revision>7</cp:revision>"
           "<dcterms:modified>2026-03-04T05:06:07Z</dcterms:modified></cp:coreProperties>";
}

// Using operator[] on this map makes an empty entry for a missing name, and a check that some text
// is not found would then pass for nothing. Check the member list or contains() first. For a
// repeated name emplace keeps the first entry.
std::map<std::string, qe::PackageEntry> by_name(const std::vector<qe::PackageEntry>& entries) {
    std::map<std::string, qe::PackageEntry> m;
    for (const auto& e : entries) m.emplace(e.entry.name, e);
    return m;
}

// Keeps the order of the archive, so comparing the result with a list checks the members' order as
// well as their presence.
std::vector<std::string> names_of(const std::vector<qe::PackageEntry>& entries) {
    std::vector<std::string> v;
    for (const auto& e : entries) v.push_back(e.entry.name);
    return v;
}

// Flattens a field to "group/key=value", for example "Identity/Author=Ann Lee". The sensitive flag
// is left out, so a test that needs it has to look at the field itself.
std::vector<std::string> keys_of(const std::vector<qe::Field>& fields) {
    std::vector<std::string> v;
    for (const auto& f : fields) v.push_back(f.group + "/" + f.key + "=" + f.value);
    return v;
}

// Every value of an attribute in a text, in order.
std::vector<std::string> attr_values(const std::string& xml, const std::string& attr) {
    std::vector<std::string> out;
    // The leading space and the "=" pin the whole attribute name: searching for Target does not
    // hit TargetMode.
    std::string key = " " + attr + "=\"";
    for (auto p = xml.find(key); p != std::string::npos; p = xml.find(key, p + 1)) {
        auto v = p + key.size();
        out.push_back(xml.substr(v, xml.find('"', v) - v));
    }
    return out;
}

// The package declares nothing that is not there: every override names a member and every
// internal relationship targets one.
void expect_no_dangling(const std::vector<qe::PackageEntry>& entries) {
    auto m = by_name(entries);
    // A failed ASSERT returns from this helper only, and the calling test carries on. It is needed
    // here because the lookup below would otherwise quietly create an empty entry and find no
    // overrides to check.
    ASSERT_TRUE(m.contains("[Content_Types].xml"));
    for (const auto& part : attr_values(m["[Content_Types].xml"].data, "PartName"))
        EXPECT_TRUE(m.contains(part.substr(1))) << "override of missing " << part;
    for (const auto& [name, e] : m) {
        // Only relationship parts are scanned. Their own names matter as well, since
        // resolve_rel_target derives the base folder from them.
        if (!name.ends_with(".rels")) continue;
        std::string xml = e.data;
        // The space after the tag name keeps the search from matching the root element,
        // <Relationships>.
        for (auto p = xml.find("<Relationship "); p != std::string::npos;
             p = xml.find("<Relationship ", p + 1)) {
            std::string tag = xml.substr(p, xml.find('>', p) - p);
            // External targets are addresses outside the package and have no member to be found.
            if (tag.find("TargetMode=\"External\"") != std::string::npos) continue;
            // A relationship without a Target makes at(0) throw, which fails the test instead of
            // passing over the broken entry.
            std::string target = attr_values(tag, "Target").at(0);
            std::string resolved = qe::resolve_rel_target(name, target);
            EXPECT_TRUE(m.contains(resolved)) << name << " points at missing " << resolved;
        }
    }
}

// An independent reader opens the archive and checks every member's checksum.
void expect_valid_zip(const std::filesystem::path& p) {
#ifdef _WIN32
    // Skipping returns from this helper alone, so the rest of the calling test still runs on
    // Windows.
    GTEST_SKIP() << "the independent reader is the Linux host's python3";
#endif
    std::string out;
    // testzip() returns None when every checksum matches, so the script prints "ok"; otherwise it
    // prints the first bad member's name. The path stands in single quotes for the shell and must
    // not contain one itself.
    int rc = run_command(
        "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
        "bad=z.testzip(); print(bad or 'ok')\" '" +
            p.string() + "' 2>&1",
        &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "ok\n");
}

// Takes a copy of the member and returns it changed, so it can wrap member() inside an initializer
// list. The time and date are raw DOS fields, which lets a test store values that are no calendar
// date.
qe::PackageMember timed(qe::PackageMember m, std::uint16_t time, std::uint16_t date, std::uint8_t os,
                        std::uint32_t attrs) {
    m.dos_time = time;
    m.dos_date = date;
    m.made_by_os = os;
    m.external_attributes = attrs;
    return m;
}

}  // namespace

TEST(OfficeWord, FixtureRevealAndRewrite) {
    TempDir dir;
    auto src = dir / "review.docx";
    // The two flags add comments and tracked changes, in that order; both appear at the end of the
    // findings below.
    qe::_make_min_docx(src, "Ann Lee", "Bo Chan", true, true);
    auto before = qe::_inspect_office(src);
    // The comparison covers order too: core properties first, then the application ones, then what
    // was found in the body and the comment parts.
    EXPECT_EQ(keys_of(before),
              (std::vector<std::string>{
                  "Identity/Author=Ann Lee", "Identity/Last saved by=Bo Chan", "History/Revision number=3",
                  "Timestamps/Created=2026-01-01T00:00:00Z", "Identity/Company=ostrel LLC",
                  "Device/Application=Microsoft Office Word", "History/Comments=this file contains comments",
                  "History/Tracked changes=this file has tracked changes"}));

    auto out = dir / "out.docx";
    write_text(out, "");
    clean_to(qe::_scrub_office, src, out, {});
    expect_valid_zip(out);
    // The source is read again as well, because the stored bytes of untouched members are compared
    // with it further down.
    auto s = qe::read_package(src), o = qe::read_package(out);
    // Only the comments part is missing. The list is checked before the lookups by name below,
    // which would otherwise pass on a member that is not there.
    EXPECT_EQ(names_of(o), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels",
                                                     "word/document.xml", "word/_rels/document.xml.rels",
                                                     "docProps/core.xml", "docProps/app.xml"}));
    expect_no_dangling(o);
    auto m = by_name(o), sm = by_name(s);
    const std::string& body = m["word/document.xml"].data;
    EXPECT_NE(body.find("kept text"), std::string::npos);
    EXPECT_EQ(body.find("deleted text"), std::string::npos);
    EXPECT_EQ(body.find("<w:ins"), std::string::npos);
    EXPECT_EQ(body.find("<w:del"), std::string::npos);
    EXPECT_EQ(body.find("comment"), std::string::npos);
    // The range markers are gone from around the flagged text, and the run that held the comment
    // reference remains as an empty run.
    EXPECT_NE(body.find("<w:r><w:t>flagged</w:t></w:r><w:r></w:r>"), std::string::npos);
    // Everything mode keeps no property: the parts stay, as the package declares them.
    for (const char* gone : {"creator", "lastModifiedBy", "revision", "created", "2026"})
        EXPECT_EQ(m["docProps/core.xml"].data.find(gone), std::string::npos) << gone;
    EXPECT_NE(m["docProps/core.xml"].data.find("coreProperties"), std::string::npos);
    for (const char* gone : {"Company", "Application", "ostrel"})
        EXPECT_EQ(m["docProps/app.xml"].data.find(gone), std::string::npos) << gone;
    // The document's only relationship led to the comments part, so an empty list is what remains.
    // The part itself is not dropped.
    EXPECT_EQ(m["word/_rels/document.xml.rels"].data, rels({}));
    EXPECT_EQ(m["[Content_Types].xml"].data.find("comments"), std::string::npos);

    // Untouched members keep their stored bytes and method; every member carries the one fixed time.
    EXPECT_EQ(m["_rels/.rels"].raw, sm["_rels/.rels"].raw);
    for (const auto& e : o) {
        EXPECT_EQ(e.entry.dos_time, qe::FIXED_DOS_TIME) << e.entry.name;
        EXPECT_EQ(e.entry.dos_date, qe::FIXED_DOS_DATE) << e.entry.name;
        EXPECT_EQ(e.entry.method, 8) << e.entry.name;
    }

    // Running the inspector over the output ties both halves together: whatever it can report, the
    // scrubber must have removed.
    EXPECT_TRUE(qe::_inspect_office(out).empty())
        << ::testing::PrintToString(keys_of(qe::_inspect_office(out)));
}

TEST(OfficeWord, ThroughTheScrubDriver) {
    TempDir dir;
    auto src = qe::_make_min_docx(dir / "memo.docx", "Ann Lee", "Someone Else");
    // Goes through the public entry point, which picks the output name itself and counts what was
    // removed; the other Word tests call _scrub_office directly.
    auto r = qe::scrub(src);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.out_name, "memo (scrubbed).docx");
    // Every property goes: author, last editor, company, revision, created and application.
    EXPECT_EQ(r.removed, 6);
    EXPECT_EQ(r.kept, 0);
    // The counts are separate: five of the six removed properties are flagged as sensitive.
    EXPECT_EQ(r.sensitive_removed, 5);
    auto again = qe::inspect(r.out_path);
    ASSERT_TRUE(again.ok);
    for (const auto& f : again.fields) EXPECT_NE(f.group, "Identity") << f.key;
}

TEST(OfficeWord, OptionSwitches) {
    TempDir dir;
    auto src = qe::_make_min_docx(dir / "r.docx", "A", "B", true, true);
    auto s = by_name(qe::read_package(src));

    // Neither switch: the body, the declarations and the relationships go through as stored.
    auto none = dir / "none.docx";
    qe::ScrubOptions keep;
    // Only this switch is set, and the body must still come through with its tracked changes,
    // whereas the default options in the fixture test above accept them.
    keep.remove_comments = false;
    clean_to(qe::_scrub_office, src, none, keep);
    auto n = by_name(qe::read_package(none));
    for (const char* name : {"word/document.xml", "[Content_Types].xml", "_rels/.rels",
                             "word/_rels/document.xml.rels", "word/comments.xml"}) {
        ASSERT_TRUE(n.contains(name)) << name;
        // Comparing raw compares the compressed bytes, so a member that was unpacked and packed
        // again to the same text could still fail.
        EXPECT_EQ(n[name].raw, s[name].raw) << name;
    }
    // Keeping comments does not keep the author. The search includes the start tag because a lone
    // "A" would occur elsewhere in the XML.
    EXPECT_EQ(n["docProps/core.xml"].data.find("<dc:creator>A<"), std::string::npos);

    // Changes accepted, comments kept.
    auto changes = dir / "changes.docx";
    qe::ScrubOptions accept;
    accept.remove_comments = false;
    accept.accept_changes = true;
    clean_to(qe::_scrub_office, src, changes, accept);
    auto c = by_name(qe::read_package(changes));
    EXPECT_TRUE(c.contains("word/comments.xml"));
    // No part was removed from the document's relationships, so the list must be copied as stored
    // even though the body next to it was rewritten.
    EXPECT_EQ(c["word/_rels/document.xml.rels"].raw, s["word/_rels/document.xml.rels"].raw);
    const std::string& body = c["word/document.xml"].data;
    EXPECT_NE(body.find("<w:commentReference w:id=\"1\"/>"), std::string::npos);
    EXPECT_EQ(body.find("deleted text"), std::string::npos);
    EXPECT_EQ(body.find("<w:ins"), std::string::npos);
}

TEST(OfficeExcel, CommentsPersonsCustomAndHyperlink) {
    const std::string ws = std::string(R) + "worksheet";
    // Parts to be removed are declared in three relationship files: the custom properties at the
    // root, the persons list at the workbook and both comment parts at the sheet. The sheet's file
    // also holds two that must stay, the drawing and an external link whose address contains
    // "comments" and "people".
    std::vector<qe::PackageMember> members = {
        member("[Content_Types].xml",
               types({{"xl/workbook.xml", "wb"},
                      {"xl/worksheets/sheet1.xml", "ws"},
                      {"xl/comments1.xml",
                       "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"},
                      {"xl/threadedComments/threadedComment1.xml", "tc"},
                      {"xl/persons/person.xml", "person"},
                      {"docProps/core.xml", "core"},
                      {"docProps/custom.xml", "custom"}})),
        member("_rels/.rels",
               rels({rel("rId1", std::string(R) + "officeDocument", "xl/workbook.xml"),
                     rel("rId2",
                         "http://schemas.openxmlformats.org/package/2006/relationships/"
                         "metadata/core-properties",
                         "docProps/core.xml"),
                     rel("rId3", std::string(R) + "custom-properties", "docProps/custom.xml")})),
        member("xl/workbook.xml",
               std::string(DECL) + "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"),
        member("xl/_rels/workbook.xml.rels",
               rels({rel("rId1", ws, "worksheets/sheet1.xml"),
                     rel("rId9", "http://schemas.microsoft.com/office/2017/10/relationships/person",
                         "persons/person.xml")})),
        member("xl/worksheets/sheet1.xml",
               std::string(DECL) + "<worksheet><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId3\"/></hyperlinks>"
                                   "<legacyDrawing r:id=\"rId2\"/></worksheet>"),
        member(
            "xl/worksheets/_rels/sheet1.xml.rels",
            rels({rel("rId1", std::string(R) + "comments", "../comments1.xml"),
                  rel("rId2", std::string(R) + "vmlDrawing", "../drawings/vmlDrawing1.vml"),
                  rel("rId3", std::string(R) + "hyperlink", "https://example.com/team/comments/people", true),
                  rel("rId4", "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
                      "../threadedComments/threadedComment1.xml")})),
        member("xl/comments1.xml",
               std::string(DECL) + "<comments><authors><author>Ann Lee</author></authors></comments>"),
        member("xl/threadedComments/threadedComment1.xml", std::string(DECL) + "<ThreadedComments/>"),
        member("xl/persons/person.xml",
               std::string(DECL) + "<personList><person displayName=\"Ann Lee\"/></personList>"),
        member("xl/drawings/vmlDrawing1.vml", "<xml/>"),
        member("docProps/core.xml", core("Ann Lee", "Bo Chan")),
        member("docProps/custom.xml",
               std::string(DECL) + "<Properties><property name=\"Client\"/></Properties>"),
        member("xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'x'), false),
    };
    TempDir dir;
    auto src = dir / "book.xlsx";
    qe::write_package(src, members);
    auto before = keys_of(qe::_inspect_office(src));
    // "Ann Lee" stands in the comments part and in the persons part, yet is listed once as a
    // comment author.
    EXPECT_EQ(before,
              (std::vector<std::string>{
                  "Identity/Author=Ann Lee", "Identity/Last saved by=Bo Chan", "History/Revision number=7",
                  "Timestamps/Modified=2026-03-04T05:06:07Z", "Other/Title=Budget",
                  "Other/Custom properties=present", "History/Comments=this file contains comments",
                  "Identity/Comment author=Ann Lee"}));
    auto fields = qe::_inspect_office(src);
    // The search goes through the fields themselves because keys_of drops the sensitive flag
    // checked below. The ASSERT after it keeps a missing field from being dereferenced.
    auto custom =
        std::find_if(fields.begin(), fields.end(), [](auto& f) { return f.key == "Custom properties"; });
    ASSERT_NE(custom, fields.end());
    EXPECT_FALSE(custom->sensitive);

    auto out = dir / "clean.xlsx";
    clean_to(qe::_scrub_office, src, out, {});
    expect_valid_zip(out);
    auto o = qe::read_package(out);
    // Five parts are gone: both comment parts, the persons list, the custom properties and nothing
    // of the drawing; the fifth check, the picture, stays in last place.
    EXPECT_EQ(names_of(o),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                        "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                        "xl/worksheets/_rels/sheet1.xml.rels", "xl/drawings/vmlDrawing1.vml",
                                        "docProps/core.xml", "xl/media/image1.png"}));
    expect_no_dangling(o);
    auto m = by_name(o);
    const std::string& sheet_rels = m["xl/worksheets/_rels/sheet1.xml.rels"].data;
    EXPECT_NE(sheet_rels.find("https://example.com/team/comments/people"), std::string::npos);
    EXPECT_NE(sheet_rels.find("vmlDrawing1.vml"), std::string::npos);
    EXPECT_EQ(m["xl/_rels/workbook.xml.rels"].data.find("person"), std::string::npos);
    EXPECT_EQ(m["_rels/.rels"].data.find("custom"), std::string::npos);
    // The picture was written uncompressed and must stay so, since the rewrite copies it with its
    // method.
    EXPECT_EQ(m["xl/media/image1.png"].entry.method, 0);
    EXPECT_TRUE(qe::_inspect_office(out).empty());

    // With comments kept the custom part still goes, and nothing declares it.
    auto kept = dir / "kept.xlsx";
    qe::ScrubOptions keep;
    keep.remove_comments = false;
    clean_to(qe::_scrub_office, src, kept, keep);
    auto k = qe::read_package(kept);
    // Custom properties are removed whether or not comments are, so their override and root
    // relationship have to go in this mode too.
    expect_no_dangling(k);
    auto km = by_name(k);
    EXPECT_FALSE(km.contains("docProps/custom.xml"));
    EXPECT_TRUE(km.contains("xl/persons/person.xml"));
    // With comments kept, nothing the sheet refers to is removed, and its relationship list has to
    // be identical to the source's.
    EXPECT_EQ(km["xl/worksheets/_rels/sheet1.xml.rels"].data,
              by_name(qe::read_package(src))["xl/worksheets/_rels/sheet1.xml.rels"].data);
}

TEST(OfficePowerPoint, CommentsAndAuthorList) {
    // In a presentation the slide points at its comments through "../comments/comment1.xml" and
    // the presentation part points at the author list. Two relationship files therefore need
    // editing for one feature.
    std::vector<qe::PackageMember> members = {
        member("[Content_Types].xml", types({{"ppt/presentation.xml", "p"},
                                             {"ppt/slides/slide1.xml", "s"},
                                             {"ppt/comments/comment1.xml", "c"},
                                             {"ppt/commentAuthors.xml", "a"}})),
        member("_rels/.rels", rels({rel("rId1", std::string(R) + "officeDocument", "ppt/presentation.xml")})),
        member("ppt/presentation.xml", std::string(DECL) + "<p:presentation/>"),
        member("ppt/_rels/presentation.xml.rels",
               rels({rel("rId1", std::string(R) + "slide", "slides/slide1.xml"),
                     rel("rId7", std::string(R) + "commentAuthors", "commentAuthors.xml")})),
        member("ppt/slides/slide1.xml", std::string(DECL) + "<p:sld/>"),
        member("ppt/slides/_rels/slide1.xml.rels",
               rels({rel("rId2", std::string(R) + "comments", "../comments/comment1.xml")})),
        member("ppt/comments/comment1.xml", std::string(DECL) + "<p:cmLst/>"),
        member("ppt/commentAuthors.xml",
               std::string(DECL) + "<p:cmAuthorLst><p:cmAuthor name=\"Ann Lee\"/></p:cmAuthorLst>"),
    };
    TempDir dir;
    auto src = dir / "deck.pptx";
    qe::write_package(src, members);
    // The package has no property parts at all, so the findings come from the comment parts alone,
    // and their absence must not be an error.
    EXPECT_EQ(keys_of(qe::_inspect_office(src)),
              (std::vector<std::string>{"History/Comments=this file contains comments",
                                        "Identity/Comment author=Ann Lee"}));
    auto out = dir / "clean.pptx";
    clean_to(qe::_scrub_office, src, out, {});
    auto o = qe::read_package(out);
    expect_no_dangling(o);
    // The slide's relationship file stays although its only entry is gone.
    EXPECT_EQ(names_of(o),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml",
                                        "ppt/_rels/presentation.xml.rels", "ppt/slides/slide1.xml",
                                        "ppt/slides/_rels/slide1.xml.rels"}));
    EXPECT_TRUE(qe::_inspect_office(out).empty());
}

// Runs one package through two modes. Location-only has to reproduce each record, and everything
// mode resets the time but still keeps the file attributes.
TEST(OfficePackage, KeepsEntryRecords) {
    // Stored and deflated members, an out-of-range DOS date, Unix and DOS attributes.
    std::vector<qe::PackageMember> members = {
        timed(member("[Content_Types].xml", types({})), 0x0000, 0x0000, 0, 0x20),
        timed(member("docProps/core.xml", core("A", "B"), false), 0xBF7D, 0x5A8C, 3, 0100644u << 16),
        timed(member("word/vbaProject.bin", std::string(5000, '\x01')), 0x1234, 0x4A21, 3, 0100600u << 16),
        timed(member("word/media/", ""), 0, 0x5C21, 3, (040755u << 16) | 0x10),
    };
    TempDir dir;
    auto src = dir / "m.docm";
    qe::write_package(src, members);
    // Location-only mode keeps the members' records; everything mode gives them one time.
    auto out = dir / "o.docm";
    qe::ScrubOptions gps_only;
    gps_only.mode = "gps_only";
    clean_to(qe::_scrub_office, src, out, gps_only);
    expect_valid_zip(out);
    auto everything = dir / "e.docm";
    clean_to(qe::_scrub_office, src, everything, {});
    expect_valid_zip(everything);
    for (const auto& e : qe::read_package(everything)) {
        EXPECT_EQ(e.entry.dos_time, qe::FIXED_DOS_TIME) << e.entry.name;
        EXPECT_EQ(e.entry.dos_date, qe::FIXED_DOS_DATE) << e.entry.name;
        // Attributes are looked up by name in the source, so this holds even if a mode were to
        // change the order of members.
        EXPECT_EQ(e.entry.external_attributes,
                  by_name(qe::read_package(src))[e.entry.name].entry.external_attributes);
    }
    auto s = qe::read_package(src), o = qe::read_package(out);
    // The loop below indexes both lists by position, so their sizes have to agree first.
    ASSERT_EQ(o.size(), s.size());
    // A zero DOS date has month 0 and day 0, which a conversion to calendar time and back could
    // not reproduce.
    EXPECT_EQ(s[0].entry.dos_date, 0);  // stored as given, not normalised through a calendar
    for (std::size_t i = 0; i < o.size(); ++i) {
        const auto& a = s[i].entry;
        const auto& b = o[i].entry;
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.dos_time, a.dos_time) << a.name;
        EXPECT_EQ(b.dos_date, a.dos_date) << a.name;
        EXPECT_EQ(b.method, a.method) << a.name;
        EXPECT_EQ(b.made_by_os, a.made_by_os) << a.name;
        EXPECT_EQ(b.external_attributes, a.external_attributes) << a.name;
    }
    // Location only leaves the properties as they were, stored as they were.
    EXPECT_EQ(o[1].entry.method, 0);
    EXPECT_EQ(o[1].data, s[1].data);
    EXPECT_EQ(o[2].raw, s[2].raw);
}

namespace {

// An OLE compound file of 512-byte sectors: the header, one FAT sector (sector 0), the directory
// in sector 1 holding entries of these names, and sector 2 holding `stray` where a directory
// entry's name would be, outside the directory's chain.
std::string compound_file(const std::vector<std::string>& entries, const std::string& stray = {}) {
    // One 512-byte header and three sectors, all zeros at first. Sector n starts at 512 * (n + 1),
    // so the directory in sector 1 is at 1024 and sector 2 is at 1536.
    std::string f(512 * 4, '\0');
    // Compound files are little-endian, and writing byte by byte gives the same result on every
    // host.
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        f[at] = char(v & 0xFF);
        f[at + 1] = char(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) f[at + k] = char((v >> (8 * k)) & 0xFF);
    };
    f.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    put16(26, 3);       // major version
    put16(28, 0xFFFE);  // byte order
    put16(30, 9);       // 512-byte sectors
    put32(44, 1);       // FAT sectors
    put32(48, 1);       // first directory sector
    put32(76, 0);       // the FAT is sector 0
    // The header has 109 slots for FAT sector numbers. Only slot 0 is used, and the others must
    // read as free, because a zero would name sector 0 again.
    for (int k = 1; k < 109; ++k) put32(76 + 4 * k, 0xFFFFFFFF);
    std::size_t fat = 512;
    put32(fat + 0, 0xFFFFFFFD);  // the FAT itself
    put32(fat + 4, 0xFFFFFFFE);  // the directory ends in its first sector
    // Sector 2 is the end of its own chain and no entry leads to it, so a reader that follows the
    // directory from sector 1 does not arrive there.
    put32(fat + 8, 0xFFFFFFFE);
    auto entry = [&](std::size_t at, const std::string& name) {
        // Names are UTF-16, and the zero high bytes are already in the buffer, so this works for
        // ASCII names only.
        for (std::size_t i = 0; i < name.size(); ++i) f[at + 2 * i] = name[i];
        // The length is in bytes and includes the two-byte terminator: "1Table" has 6 characters
        // and gives 14.
        put16(at + 64, std::uint16_t(2 * name.size() + 2));
        f[at + 66] = 2;  // stream
    };
    entry(1024, "Root Entry");
    // A sector holds four 128-byte entries and the root takes the first, leaving room for three
    // names at 1152, 1280 and 1408. Further names are ignored.
    for (std::size_t i = 0; i < entries.size() && i < 3; ++i) entry(1024 + 128 * (i + 1), entries[i]);
    if (!stray.empty()) entry(1536, stray);
    return f;
}

}  // namespace

TEST(OfficePackage, RefusesWhatIsNoPackage) {
    TempDir dir;
    // Ends at the opening bracket because the reason that follows differs from case to case;
    // messages are compared by their beginning only.
    constexpr const char* GENERIC = "Quietfile couldn't open this Office file (";
    constexpr const char* OLDER = "This older Office format isn't supported.";
    constexpr const char* LOCKED = "This Office file is password-protected; Quietfile can't clean it.";
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"text.docx", "just some text", GENERIC},
        {"pdf.docx", "%PDF-1.7\n1 0 obj\n<<>>\nendobj\n%%EOF\n", GENERIC},
        {"bare-magic.docx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
         OLDER},
        {"binary.doc.docx", compound_file({"WordDocument", "1Table"}), OLDER},
        {"locked.docx", compound_file({"EncryptionInfo", "EncryptedPackage"}), LOCKED},
        // The name in a sector the directory chain does not reach does not count.
        {"stray-name.docx", compound_file({"WordDocument"}, "EncryptionInfo"), OLDER},
        {"empty.docx", "", GENERIC},
    };
    // Each input goes through three entrances, namely reading from disk, reading from memory and
    // rewriting, and each must refuse it with the same opening words.
    for (const auto& c : cases) {
        auto p = dir / c.name;
        write_bytes(p, {c.bytes.begin(), c.bytes.end()});
        try {
            qe::_inspect_office(p);
            // Reached only if the call above returned without throwing.
            ADD_FAILURE() << c.name << " was read";
        } catch (const qe::Unreadable& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.name << ": " << e.what();
        }
        try {
            // Reading from memory has no file name to go by, so the verdict must come from the
            // bytes alone.
            qe::inspect_office_bytes(qe::as_bytes(c.bytes));
            ADD_FAILURE() << c.name << " was read from memory";
        } catch (const qe::Unreadable& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.name << ": " << e.what();
        }
        auto out = dir / (std::string(c.name) + ".out");
        // The output exists before the rewrite starts, so its absence afterwards shows that a
        // refused run removes it and leaves no empty file behind.
        write_text(out, "");
        try {
            clean_to(qe::_scrub_office, p, out, {});
            ADD_FAILURE() << c.name << " was rewritten";
        } catch (const qe::ScrubError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
}

namespace {

// Overwrites a 32-bit field of the central directory record of `name` in an archive's bytes.
void patch_central(std::vector<std::uint8_t>& zip, const std::string& name, std::size_t field,
                   std::uint32_t v) {
    std::string s(zip.begin(), zip.end());
    std::size_t at = s.rfind(name);  // the directory comes after the local headers
    ASSERT_NE(at, std::string::npos);
    // The fixed part of a central directory record is 46 bytes long and the name follows it
    // directly. The signature check below confirms that the name found belongs to such a record.
    std::size_t rec = at - 46;
    ASSERT_EQ(s.compare(rec, 4, "PK\x01\x02"), 0);
    // Field offsets count from the start of the record, and the value is written in little-endian
    // order as ZIP requires.
    for (int k = 0; k < 4; ++k) zip[rec + field + k] = std::uint8_t(v >> (8 * k));
}

}  // namespace

// Reading and rewriting treat a bad member differently. The inspector leaves it out and reports
// the rest, while the scrubber refuses the whole file, because a copy could not be complete.
TEST(OfficePackage, DamagedAndOversizedMembers) {
    TempDir dir;
    auto good = dir / "good.docx";
    // Without comments but with tracked changes, the body gives a finding that does not depend on
    // the core properties, which three of the cases damage.
    qe::_make_min_docx(good, "Ann Lee", "Bo Chan", false, true);
    auto bytes = read_bytes(good);

    struct Case {
        const char* name;
        const char* member;
        std::size_t field;  // 8: flags and method, 16: CRC, 24: uncompressed size
        // For the field at 8 one value covers two 16-bit fields: 0x00080001 is written as 01 00 08
        // 00, which sets the encryption flag and then method 8. In the size case, 0xF0000000
        // claims 3840 MiB, well over the 512 MiB named in the message.
        std::uint32_t value;
        const char* why;
    } cases[] = {
        {"crc.docx", "docProps/core.xml", 16, 0xDEADBEEF, "CRC"},
        {"bomb.docx", "docProps/core.xml", 24, 0xF0000000u, "512 MiB"},
        {"locked-core.docx", "docProps/core.xml", 8, 0x00080001u, "password"},  // encrypted, deflated
        {"locked-rels.docx", "_rels/.rels", 8, 0x00080001u, "password"},  // one the rewrite copies as stored
    };
    for (const auto& c : cases) {
        // Every case patches a fresh copy, so damage does not carry over to the next one.
        auto b = bytes;
        patch_central(b, c.member, c.field, c.value);
        auto p = dir / c.name;
        write_bytes(p, b);
        // The reading side skips the member and still reports the rest.
        auto keys = keys_of(qe::_inspect_office(p));
        // When the relationships are the damaged member, the core properties are still readable
        // and the author is still reported.
        bool core_broken = std::string(c.member) == "docProps/core.xml";
        EXPECT_EQ(
            std::count_if(keys.begin(), keys.end(), [](auto& k) { return k.starts_with("Identity/Author"); }),
            core_broken ? 0 : 1)
            << c.name;
        EXPECT_NE(
            std::find(keys.begin(), keys.end(), "History/Tracked changes=this file has tracked changes"),
            keys.end())
            << c.name;
        auto out = dir / (std::string(c.name) + ".out");
        write_text(out, "");
        try {
            clean_to(qe::_scrub_office, p, out, {});
            ADD_FAILURE() << c.name << " was rewritten";
        } catch (const qe::ScrubError& e) {
            std::string msg = e.what();
            EXPECT_TRUE(msg.starts_with("Quietfile couldn't rewrite this Office file (")) << msg;
            // The reason must name the actual cause, so that a wrong checksum, for instance, is
            // not reported as a password.
            EXPECT_NE(msg.find(c.why), std::string::npos) << msg;
        }
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
}

// A package with two members of one name is refused with what is wrong with it, not with the
// archive library's "File already exists".
TEST(OfficePackage, DuplicateMemberNamesAreRefused) {
    TempDir dir;
    auto good = dir / "good.docx";
    qe::_make_min_docx(good, "Ann Lee", "Bo Chan", false, false);
    auto bytes = read_bytes(good);
    std::string b(bytes.begin(), bytes.end());
    // Same length, so the local header and the central directory record stay consistent.
    const std::string from = "word/document.xml", to = "docProps/core.xml";
    int renamed = 0;
    for (auto at = b.find(from); at != std::string::npos; at = b.find(from, at + 1), ++renamed)
        b.replace(at, from.size(), to);
    // Both names are 17 characters long, so no offset or length field moves. A count other than
    // two would mean the text also occurred inside some member's data, and the archive would be
    // broken in another way.
    ASSERT_EQ(renamed, 2);  // the local header and the directory record
    auto p = dir / "twice.docx";
    write_bytes(p, {b.begin(), b.end()});
    auto out = dir / "twice.out";
    write_text(out, "");
    try {
        clean_to(qe::_scrub_office, p, out, {});
        ADD_FAILURE() << "rewritten";
    } catch (const qe::ScrubError& e) {
        // The whole message is compared here, unlike the prefix checks above, because it has no
        // varying part.
        EXPECT_STREQ(e.what(),
                     "This Office file is damaged: two of its parts have the same name, so Quietfile can't "
                     "clean it safely.");
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(OfficeWord, LargeBodyInReasonableTime) {
    // A body of several megabytes, full of comments and tracked changes.
    std::string body;
    // The shift binds tighter than the comparison, so paragraphs are added until the body reaches
    // 8 MiB.
    for (int i = 0; body.size() < 8u << 20; ++i) {
        std::string id = std::to_string(i);
        body += "<w:p><w:commentRangeStart w:id=\"" + id + "\"/><w:r><w:t>Paragraph " + id +
                " of steady text.</w:t></w:r><w:commentRangeEnd w:id=\"" + id +
                "\"/><w:r><w:commentReference w:id=\"" + id + "\"/></w:r><w:ins w:id=\"" + id +
                "\" w:author=\"R\"><w:r><w:t>added</w:t></w:r></w:ins><w:del w:id=\"" + id +
                "\" w:author=\"R\"><w:r><w:delText>removed</w:delText></w:r></w:del></w:p>";
    }
    std::string doc = std::string(DECL) + "<w:document><w:body>" + body + "</w:body></w:document>";
    // Timing starts after the text is built, so only the cleaning call is measured.
    auto t0 = std::chrono::steady_clock::now();
    std::string clean = qe::_clean_word_document(doc, true, true);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(clean.find("removed"), std::string::npos);
    EXPECT_EQ(clean.find("comment"), std::string::npos);
    // Paragraph 7 stands for the rest: its range markers are gone, the reference leaves an empty
    // run, the insertion is unwrapped and the deletion has vanished right before the paragraph's
    // end tag.
    EXPECT_NE(
        clean.find(
            "<w:r><w:t>Paragraph 7 of steady text.</w:t></w:r><w:r></w:r><w:r><w:t>added</w:t></w:r></w:p>"),
        std::string::npos);
    EXPECT_LT(secs, 10.0);
}

TEST(OfficePackage, KeepsMemberCommentsAndExtraFields) {
    // Built by another ZIP writer: member comments, extended-timestamp fields, odd times.
#ifdef _WIN32
    GTEST_SKIP() << "the other ZIP writer is the Linux host's python3";
#endif
    TempDir dir;
    auto src = dir / "py.docx", out = dir / "py-clean.docx";
    // Each member gets its own time, a comment and an extended-timestamp field. The field's
    // declared length of 5 is one flag byte plus a four-byte time.
    std::string script =
        "import struct,sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
        "for name,data,t in [('[Content_Types].xml','<Types/>',(1980,1,1,0,0,0)),\n"
        "    ('docProps/core.xml','<cp:coreProperties><dc:creator>Ann</dc:creator></cp:coreProperties>',"
        "(2024,7,31,23,59,58)),\n"
        "    ('word/styles.xml','<w:styles/>',(2003,3,3,3,3,4))]:\n"
        "    i=zipfile.ZipInfo(name,t); i.compress_type=zipfile.ZIP_DEFLATED\n"
        "    i.comment=b'note for '+name.encode(); i.extra=struct.pack('<HHBI',0x5455,5,1,1700000000)\n"
        "    z.writestr(i,data)\n"
        "z.close()\n";
    write_text(dir / "make.py", script);
    ASSERT_EQ(run_command("python3 '" + (dir / "make.py").string() + "' '" + src.string() + "'"), 0);
    qe::ScrubOptions gps_only;
    gps_only.mode = "gps_only";
    clean_to(qe::_scrub_office, src, out, gps_only);
    std::string listing;
    // Prints one line per archive with everything the directory says about its members, so two
    // archives with equal records give two equal lines.
    std::string show =
        "import sys,zipfile\n"
        "for f in sys.argv[1:]:\n"
        "    z=zipfile.ZipFile(f); assert z.testzip() is None\n"
        "    print([(i.filename,i.date_time,i.comment,i.extra.hex(),i.compress_type) for i in "
        "z.infolist()])\n";
    write_text(dir / "show.py", show);
    ASSERT_EQ(run_command("python3 '" + (dir / "show.py").string() + "' '" + src.string() + "' '" +
                              out.string() + "'",
                          &listing),
              0)
        << listing;
    auto nl = listing.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // The first line describes the source and the second the output. Subtracting two from the
    // remaining size leaves out both line breaks.
    EXPECT_EQ(listing.substr(0, nl), listing.substr(nl + 1, listing.size() - nl - 2)) << listing;

    // Everything mode: each member at the ZIP epoch, its timestamp fields gone from both of its
    // headers, its comment kept; the author is gone from the properties.
    auto all = dir / "py-all.docx";
    clean_to(qe::_scrub_office, src, all, {});
    // Python's listing shows the directory's extra field only, so the script also reads the local
    // header: name and extra lengths at offset 26, the extra data after the 30 fixed bytes and the
    // name, and the time and date at offset 10.
    std::string headers =
        "import struct,sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None\n"
        "raw=open(sys.argv[1],'rb').read()\n"
        "for i in z.infolist():\n"
        "    o=i.header_offset; n,e=struct.unpack('<HH',raw[o+26:o+30])\n"
        "    print(i.filename,i.date_time,i.comment.decode(),i.extra.hex() or '-',raw[o+30+n:o+30+n+e].hex() "
        "or '-',"
        "raw[o+10:o+14].hex())\n";
    write_text(dir / "headers.py", headers);
    std::string fixed;
    ASSERT_EQ(run_command("python3 '" + (dir / "headers.py").string() + "' '" + all.string() + "'", &fixed),
              0)
        << fixed;
    // The closing 00002100 is time 0 followed by date 0x0021 in little-endian order: year 0
    // counted from 1980, month 1, day 1. The two dashes are the empty extra fields of the
    // directory and of the local header.
    EXPECT_EQ(fixed,
              "[Content_Types].xml (1980, 1, 1, 0, 0, 0) note for [Content_Types].xml - - 00002100\n"
              "docProps/core.xml (1980, 1, 1, 0, 0, 0) note for docProps/core.xml - - 00002100\n"
              "word/styles.xml (1980, 1, 1, 0, 0, 0) note for word/styles.xml - - 00002100\n");
    EXPECT_EQ(by_name(qe::read_package(all))["docProps/core.xml"].data.find("Ann"), std::string::npos);
}
