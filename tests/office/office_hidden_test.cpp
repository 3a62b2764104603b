// The package's hidden items, one planted per case in a small Word package: each is revealed,
// gone from the clean copy, and the copy still opens with nothing left pointing at what went.
#include <algorithm>
#include <map>

#include <gtest/gtest.h>
#include <webp/encode.h>

#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/formats/office/office.h"
#include "tests/support/clean_to.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::clean_to;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// Builds small Word packages in memory, plants hidden items in them, and checks what the office
// inspector reports before cleaning and what is left afterwards. A Plant holds the additions,
// word_package merges them into a fixed base package, and a Case pairs a Plant with the findings,
// the vanished text and the surviving text it expects. The table test writes each case to a
// temporary directory, inspects it, scrubs it, checks that the copy is consistent, and inspects
// again. The other tests cover embedded files, location-only cleaning, kept links and the small
// text classifiers. Packages are read back as a map from member name to data, so most checks are
// plain substring searches.
constexpr const char* DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
// A plain pointer, so callers wrap it in std::string before adding a suffix; adding a literal to
// it directly would not compile.
constexpr const char* R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Starts with a space so it can follow an element name directly, as in "<w:document" + NAMESPACES.
constexpr const char* NAMESPACES =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// Values are pasted in without XML escaping, so an argument holding a quote, an ampersand or "<"
// would spoil the markup. With external set, the TargetMode attribute marks a target outside the
// package, which expect_opens then does not look for among the members.
std::string rel(const std::string& id, const std::string& type, const std::string& target,
                bool external = false) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" +
           (external ? " TargetMode=\"External\"" : "") + "/>";
}

std::string rels(const std::vector<std::string>& items) {
    std::string s = std::string(DECL) +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& i : items) s += i;
    return s + "</Relationships>";
}

// The creator given here is what the inspector can report as an author. word_package always passes
// "Ann Lee", so every planted package carries that name in its properties besides whatever the
// case adds.
std::string core(const std::string& creator) {
    return std::string(DECL) +
           "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>" +
           creator + "</dc:creator></cp:coreProperties>";
}

// What a case adds to the base package.
struct Plant {
    // Every field has a default initializer, so a case names just the ones it needs. Designated
    // initializers must follow the declaration order, so moving a field here breaks the cases that
    // set it together with its neighbours.
    std::string body{};                  // inside w:body, before the section properties
    std::string section{};               // inside w:sectPr
    std::string settings{};              // inside w:settings
    std::vector<std::string> rels{};     // of the document part
    std::vector<std::string> package{};  // of the package
    // Pairs of part name and content type. The part name has no leading slash, because
    // word_package adds it.
    std::vector<std::pair<std::string, std::string>> overrides{};
    // Added after the base members. A part that others refer to also needs its relationship in
    // rels or package, or in a .rels member planted here.
    std::vector<qe::PackageMember> members{};
};

// Sets the name and the data and leaves the rest of PackageMember at its defaults.
qe::PackageMember member(std::string name, std::string data) {
    qe::PackageMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    return m;
}

// Merges a Plant into a minimal document: content types, package relationships, a one-paragraph
// body, settings and core properties. The planted settings go between w:zoom and w:defaultTabStop,
// so a case can check that its neighbours close up once the planted element is removed.
std::vector<qe::PackageMember> word_package(const Plant& p) {
    std::string types = std::string(DECL) +
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
                        "<Override PartName=\"/word/document.xml\" ContentType=\"main\"/>"
                        "<Override PartName=\"/word/settings.xml\" ContentType=\"settings\"/>";
    for (const auto& [part, type] : p.overrides)
        types += "<Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/>";
    types += "</Types>";
    // rId1 and rId2 are taken here and rIdS in the document's relationships, so planted
    // relationships must use other ids; ids have to be unique within one relationships part.
    std::vector<std::string> root = {rel("rId1", std::string(R) + "officeDocument", "word/document.xml"),
                                     rel("rId2",
                                         "http://schemas.openxmlformats.org/package/2006/relationships/"
                                         "metadata/core-properties",
                                         "docProps/core.xml")};
    root.insert(root.end(), p.package.begin(), p.package.end());
    std::vector<std::string> doc = {rel("rIdS", std::string(R) + "settings", "settings.xml")};
    doc.insert(doc.end(), p.rels.begin(), p.rels.end());
    std::vector<qe::PackageMember> out = {
        member("[Content_Types].xml", types),
        member("_rels/.rels", rels(root)),
        member("word/document.xml", std::string(DECL) + "<w:document" + NAMESPACES +
                                        "><w:body><w:p><w:r><w:t>Body text.</w:t></w:r></w:p>" + p.body +
                                        "<w:sectPr>" + p.section + "</w:sectPr></w:body></w:document>"),
        member("word/_rels/document.xml.rels", rels(doc)),
        member("word/settings.xml", std::string(DECL) + "<w:settings" + NAMESPACES +
                                        "><w:zoom w:percent=\"100\"/>" + p.settings +
                                        "<w:defaultTabStop w:val=\"720\"/></w:settings>"),
        member("docProps/core.xml", core("Ann Lee")),
    };
    out.insert(out.end(), p.members.begin(), p.members.end());
    return out;
}

// If two members share a name, the later one wins. Callers index the map with [], which yields an
// empty string for a missing member, so a check that text is absent also passes when the whole
// member is gone.
std::map<std::string, std::string> contents(const std::filesystem::path& p) {
    std::map<std::string, std::string> m;
    for (const auto& e : qe::read_package(p)) m[e.entry.name] = e.data;
    return m;
}

// Flattens each finding to "group/key=value", such as "Identity/Author=Nested Author", the form in
// which Case::revealed is written.
std::vector<std::string> keys_of(const std::vector<qe::Field>& fields) {
    std::vector<std::string> v;
    for (const auto& f : fields) v.push_back(f.group + "/" + f.key + "=" + f.value);
    return v;
}

// A text scan rather than a parse: it finds double-quoted attributes preceded by a space and
// returns their values without decoding entities. The leading space keeps "Id" from matching the
// end of a longer name, and the trailing =" keeps "Target" from matching "TargetMode".
std::vector<std::string> attr_values(const std::string& xml, const std::string& attr) {
    std::vector<std::string> out;
    std::string key = " " + attr + "=\"";
    for (auto p = xml.find(key); p != std::string::npos; p = xml.find(key, p + 1)) {
        auto v = p + key.size();
        out.push_back(xml.substr(v, xml.find('"', v) - v));
    }
    return out;
}

// The copy opens: an independent reader checks every member's checksum and parses every XML
// member, and nothing declares or points at a member that is not there.
void expect_opens(const std::filesystem::path& p) {
#ifdef _WIN32
    // GTEST_SKIP returns from this helper alone; the calling test carries on with its own checks
    // but is reported as skipped.
    GTEST_SKIP() << "the independent reader is the Linux host's python3";
#endif
    std::string out;
    // testzip gives the name of the first member with a bad checksum or None, so "ok" is printed
    // when none is bad. Malformed XML raises an exception, which shows as a non-zero exit code
    // with the traceback captured through 2>&1. The path sits in single quotes because case names
    // contain spaces; a name with a single quote would end the argument early.
    int rc = run_command(
        "python3 -c \"import sys,zipfile,xml.dom.minidom as d; z=zipfile.ZipFile(sys.argv[1]); "
        "bad=z.testzip(); [d.parseString(z.read(n)) for n in z.namelist() if n.endswith(('.xml','.rels'))]; "
        "print(bad or 'ok')\" '" +
            p.string() + "' 2>&1",
        &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "ok\n");
    auto m = contents(p);
    // Part names start with a slash and member names do not, so "/word/document.xml" is looked up
    // as "word/document.xml".
    for (const auto& part : attr_values(m["[Content_Types].xml"], "PartName"))
        EXPECT_TRUE(m.contains(part.substr(1))) << "override of missing " << part;
    for (const auto& [name, xml] : m) {
        if (!name.ends_with(".rels")) continue;
        for (auto at = xml.find("<Relationship "); at != std::string::npos;
             at = xml.find("<Relationship ", at + 1)) {
            // Cuts out one element up to its closing bracket, so the Target and TargetMode read
            // below belong to this relationship and not to the next one.
            std::string tag = xml.substr(at, xml.find('>', at) - at);
            if (tag.find("TargetMode=\"External\"") != std::string::npos) continue;
            // Targets are relative to the part that owns the relationships: "settings.xml" in
            // word/_rels/document.xml.rels means word/settings.xml. A relationship without a
            // Target makes at(0) throw, which fails the test.
            std::string resolved = qe::resolve_rel_target(name, attr_values(tag, "Target").at(0));
            EXPECT_TRUE(m.contains(resolved)) << name << " points at missing " << resolved;
            // The part the relationships belong to may use the id; every id it uses is declared.
        }
        // Works back from a relationships member to its owner: "word/_rels/document.xml.rels"
        // loses ".rels", then "_rels/", and becomes "word/document.xml". The package's own
        // "_rels/.rels" ends up as an empty name, which is no member, so it is passed over below.
        std::string owner = name;
        owner.erase(owner.size() - 5);
        auto slash = owner.rfind("_rels/");
        if (slash == std::string::npos) continue;
        owner.erase(slash, 6);
        if (!m.contains(owner)) continue;
        // Catches a scrub that drops a relationship but leaves the element using it, such as a
        // w:printerSettings whose r:id no longer resolves. The owner is known to be in the map
        // here, so indexing adds no entry during the loop.
        for (const auto& id : attr_values(m[owner], "r:id"))
            EXPECT_NE(xml.find("Id=\"" + id + "\""), std::string::npos) << owner << " uses undeclared " << id;
    }
}

// Puts the printer name at the start of a zero-filled block as two-byte little-endian characters:
// each ASCII character goes to an even offset and the odd byte stays zero. At most 32 characters,
// 64 bytes, are written. The 17 characters of "\\print01\Floor 3" fill offsets 0 to 33.
std::string devmode(const std::string& printer) {
    std::string d(220, '\0');
    for (std::size_t i = 0; i < printer.size() && i < 32; ++i) d[2 * i] = printer[i];
    return d;
}

// Carries both an artist name and a position, so one picture can show an identity finding and a
// location finding, and location-only cleaning can be seen to take one and leave the other.
std::string photo_with_metadata() {
    qe::ExifBuilder exif;
    exif.ascii(qe::ExifBuilder::Dir::Primary, 0x013B, "Ann Lee").gps_position(48.8583, 2.2945);
    auto jpeg = qe::make_jpeg(16, 16, 200, 40, 40, &exif);
    return std::string(jpeg.begin(), jpeg.end());
}

// A lossless WebP picture with an EXIF chunk naming its author and place.
std::string webp_with_metadata() {
    std::vector<std::uint8_t> px(16 * 16 * 4, 0x80);
    std::uint8_t* coded = nullptr;
    // The encoder allocates the output buffer, so it is copied into vp8l before WebPFree releases
    // it.
    std::size_t n = WebPEncodeLosslessRGBA(px.data(), 16, 16, 16 * 4, &coded);
    // The encoder's VP8L chunk, after "RIFF", its size and "WEBP".
    std::string vp8l(reinterpret_cast<const char*>(coded) + 12, n - 12);
    WebPFree(coded);
    qe::ExifBuilder exif;
    exif.ascii(qe::ExifBuilder::Dir::Primary, 0x013B, "Ann Lee").gps_position(48.8583, 2.2945);
    auto tiff = exif.tiff();
    // RIFF sizes are four bytes, lowest byte first: 10 becomes 0A 00 00 00.
    auto le32 = [](std::size_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // The extended header has to come first. Its flag byte 08 announces the EXIF chunk, and the
    // canvas width and height are stored minus one, so 0F stands for 16. The explicit length 10 is
    // needed because the literal contains zero bytes and would otherwise end at the first one.
    std::string body = "VP8X" + le32(10) + std::string("\x08\0\0\0\x0F\0\0\x0F\0\0", 10) + vp8l + "EXIF" +
                       le32(tiff.size()) + std::string(tiff.begin(), tiff.end());
    // RIFF chunks are padded to an even length, while the size field written above keeps the
    // unpadded length.
    if (tiff.size() % 2) body += '\0';
    // The outer size covers the four bytes of "WEBP" and the body, but not "RIFF" or the size
    // field itself.
    return "RIFF" + le32(body.size() + 4) + "WEBP" + body;
}

// Goes through a temporary file because the package writer takes a path, and returns the bytes for
// use as a member of an outer package. The inner package has no workbook part: content types, one
// relationship and the core properties are enough to carry an author.
std::string nested_sheet(const std::string& creator) {
    TempDir dir;
    auto p = dir / "inner.xlsx";
    qe::write_package(
        p, {member("[Content_Types].xml",
                   std::string(DECL) +
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"),
            member("_rels/.rels", rels({rel("rId1",
                                            "http://schemas.openxmlformats.org/package/2006/relationships/"
                                            "metadata/core-properties",
                                            "docProps/core.xml")})),
            member("docProps/core.xml", core(creator))});
    auto b = quietfile::testing::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Used both in the planted markup and in the expected finding, so the two cannot drift apart.
const std::string DOCPR_PATH = "C:\\Users\\ann.lee\\Pictures\\beach.jpg";

struct Case {
    // Also becomes the file name in the test, so it must be unique in the table and valid as a
    // file name.
    const char* name;
    Plant plant;
    // Written as keys_of prints them. Each must appear for the source and must no longer appear
    // for the copy; an empty list checks neither.
    std::vector<std::string> revealed;                      // findings the source shows
    // Searched for, case-sensitively, in member names as well as in their raw data. An empty
    // string turns the search off.
    std::string gone;                                       // text that no member of the copy holds
    // Matched as exact substrings, so the text also fixes the attribute order and the spacing of
    // the cleaned markup.
    std::vector<std::pair<std::string, std::string>> kept;  // (member, text) still in the copy
};

std::vector<Case> cases() {
    std::string hyperlink = std::string(R) + "hyperlink";
    std::vector<Case> v;
    // The settings hold three elements but two different ids, since w:rsidRoot repeats the first,
    // and the finding says 2. In the copy w:defaultTabStop directly follows w:zoom, which shows
    // that the whole w:rsids element went and not just its entries.
    v.push_back({"revision session ids",
                 {.body = "<w:p w:rsidR=\"00A1B2C3\" w:rsidRDefault=\"00A1B2C3\" w:rsidP=\"00D4\"><w:r "
                          "w:rsidRPr=\"00D4\"><w:t>Second.</w:t></w:r></w:p>",
                  .section = "<w:pgSz w:w=\"12240\"/>",
                  .settings = "<w:rsids><w:rsidRoot w:val=\"00A1B2C3\"/><w:rsid w:val=\"00A1B2C3\"/>"
                              "<w:rsid w:val=\"00D4\"/></w:rsids>"},
                 {"History/Revision session ids=2"},
                 "rsid",
                 {{"word/document.xml", "<w:p><w:r><w:t>Second.</w:t></w:r></w:p>"},
                  {"word/settings.xml", "<w:zoom w:percent=\"100\"/><w:defaultTabStop"}}});
    // With no list in the settings there is nothing to count, so the finding reads "present" while
    // the attributes are removed all the same.
    v.push_back(
        {"session ids on the markup only",
         {.body = "<w:tbl><w:tr w:rsidTr=\"0011\"><w:tc><w:p w:rsidDel=\"0011\"/></w:tc></w:tr></w:tbl>",
          .section = "",
          .settings = ""},
         {"History/Revision session ids=present"},
         "rsid",
         {{"word/document.xml", "<w:tr><w:tc><w:p/></w:tc></w:tr>"}}});
    // The word "thumbnail" occurs in the member name, the content type override and the
    // relationship, so the search for it proves that all three went.
    v.push_back(
        {"thumbnail",
         {.package = {rel("rIdT",
                          "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
                          "docProps/thumbnail.jpeg")},
          .overrides = {{"docProps/thumbnail.jpeg", "image/jpeg"}},
          .members = {member("docProps/thumbnail.jpeg", photo_with_metadata())}},
         {"Other/Document thumbnail=present"},
         "thumbnail",
         {}});
    // A chain: the document points at item1.xml, whose own relationships point at itemProps1.xml,
    // which has an override. Removing just the first link would leave "customXml" in a member name
    // or a declaration.
    v.push_back(
        {"custom XML parts",
         {.rels = {rel("rIdC", std::string(R) + "customXml", "../customXml/item1.xml")},
          .overrides = {{"customXml/itemProps1.xml", "props"}},
          .members = {member("customXml/item1.xml",
                             std::string(DECL) + "<dms><owner>ann.lee@example.com</owner></dms>"),
                      member("customXml/itemProps1.xml",
                             std::string(DECL) + "<ds:datastoreItem xmlns:ds=\"urn:ds\" ds:itemID=\"x\"/>"),
                      member("customXml/_rels/item1.xml.rels",
                             rels({rel("rId1", std::string(R) + "customXmlProps", "itemProps1.xml")}))}},
         {"Other/Custom XML data=present"},
         "customXml",
         {}});
    // In a document the reference is an element of its own, so the whole w:printerSettings element
    // goes and the section properties are left empty.
    v.push_back(
        {"printer settings",
         {.section = "<w:printerSettings r:id=\"rIdP\"/>",
          .rels = {rel("rIdP", std::string(R) + "printerSettings", "printerSettings/printerSettings1.bin")},
          .overrides = {{"word/printerSettings/printerSettings1.bin", "printer"}},
          .members = {member("word/printerSettings/printerSettings1.bin", devmode("\\\\print01\\Floor 3"))}},
         {"Device/Printer=\\\\print01\\Floor 3"},
         "printerSettings",
         {{"word/document.xml", "<w:sectPr></w:sectPr>"}}});
    // In a sheet the reference is an attribute of pageSetup, which also holds the user's page
    // layout. Here the r:id alone goes and the orientation stays.
    v.push_back(
        {"printer settings of a sheet",
         {.members = {member("xl/worksheets/sheet1.xml",
                             std::string(DECL) +
                                 "<worksheet xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                 "relationships\"><pageSetup orientation=\"portrait\" r:id=\"rId1\"/>"
                                 "</worksheet>"),
                      member("xl/worksheets/_rels/sheet1.xml.rels",
                             rels({rel("rId1", std::string(R) + "printerSettings",
                                       "../printerSettings/printerSettings1.bin")})),
                      member("xl/printerSettings/printerSettings1.bin", devmode("HP LaserJet 4"))}},
         {"Device/Printer=HP LaserJet 4"},
         "printerSettings",
         {{"xl/worksheets/sheet1.xml", "<pageSetup orientation=\"portrait\"/>"}}});
    // A full path under a user folder is an Identity finding, a bare file name falls under Other.
    // Names are replaced by a running number, not by the element's id: the second becomes "Picture
    // 2" though its id is 0. Descriptions and titles that hold a file name are emptied, and the
    // chart's ordinary name and description stay.
    v.push_back(
        {"picture names",
         {.body = "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"" + DOCPR_PATH + "\" descr=\"" +
                  DOCPR_PATH +
                  "\" title=\"beach.jpg\"/><a:graphic><a:graphicData><pic:pic><pic:nvPicPr><pic:cNvPr "
                  "id=\"0\" name=\"beach.jpg\"/></pic:nvPicPr></pic:pic></a:graphicData></a:graphic>"
                  "</wp:inline></w:drawing></w:r></w:p>"
                  "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"2\" name=\"Chart 2\" descr=\"Sales by "
                  "month\"/></wp:inline></w:drawing></w:r></w:p>"},
         {"Identity/Picture file name=" + DOCPR_PATH, "Other/Picture file name=beach.jpg"},
         "beach",
         {{"word/document.xml", "<wp:docPr id=\"1\" name=\"Picture 1\" descr=\"\" title=\"\"/>"},
          {"word/document.xml", "<pic:cNvPr id=\"0\" name=\"Picture 2\"/>"},
          {"word/document.xml", "<wp:docPr id=\"2\" name=\"Chart 2\" descr=\"Sales by month\"/>"}}});
    // The relationship stays with an empty Target, because the hyperlink in the body still uses
    // rIdL and would otherwise name an undeclared id. The finding shows the path with %20 decoded,
    // while the web link keeps its own %20 exactly as written.
    v.push_back(
        {"linked local file",
         {.body = "<w:p><w:hyperlink r:id=\"rIdL\"><w:r><w:t>the report</w:t></w:r></w:hyperlink>"
                  "<w:hyperlink r:id=\"rIdW\"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p>",
          .rels = {rel("rIdL", hyperlink, "file:///C:\\Documents%20and%20Settings\\ann\\report.xlsx", true),
                   rel("rIdW", hyperlink, "https://example.com/a%20b", true)}},
         {"Identity/Linked file=file:///C:\\Documents and Settings\\ann\\report.xlsx"},
         "Documents",
         {{"word/_rels/document.xml.rels", "Id=\"rIdL\" Type=\"" + hyperlink + "\" Target=\"\""},
          {"word/_rels/document.xml.rels", "https://example.com/a%20b"},
          {"word/document.xml", "<w:t>the report</w:t>"}}});
    // "Ann Lee" is both the picture's artist and the package's creator, so the search covers the
    // picture and docProps/core.xml together.
    v.push_back({"embedded picture metadata",
                 {.rels = {rel("rIdI", std::string(R) + "image", "media/image1.jpeg")},
                  .members = {member("word/media/image1.jpeg", photo_with_metadata())}},
                 {},
                 "Ann Lee",
                 {}});
    // The outer inspection reports the author of the inner package. With no text to search for,
    // the proof of removal is that this finding is missing from the second inspection.
    v.push_back({"embedded workbook",
                 {.rels = {rel("rIdE", std::string(R) + "package", "embeddings/Sheet1.xlsx")},
                  .members = {member("word/embeddings/Sheet1.xlsx", nested_sheet("Nested Author"))}},
                 {"Identity/Author=Nested Author"},
                 "",
                 {}});
    v.push_back({"track changes switched on",
                 {.settings = "<w:trackRevisions/>"},
                 {"History/Track changes=switched on"},
                 "trackRevisions",
                 {}});
    // The control repeats a document property in the body, so its displayed text is emptied while
    // the control and the ordinary run after it stay.
    v.push_back(
        {"content control bound to the author",
         {.body = "<w:p><w:sdt><w:sdtPr><w:alias w:val=\"Author\"/><w:dataBinding "
                  "w:xpath=\"/ns1:coreProperties[1]/ns0:creator[1]\" "
                  "w:storeItemID=\"{6C3C8BC8-F283-45AE-878A-BAB7291924A1}\"/></w:sdtPr><w:sdtContent><w:r>"
                  "<w:t>This is the Author</w:t></w:r></w:sdtContent></w:sdt><w:r><w:t>Body "
                  "text</w:t></w:r></w:p>"},
         {},
         "This is the Author",
         {{"word/document.xml", "<w:sdtContent><w:r><w:t></w:t></w:r></w:sdtContent>"},
          {"word/document.xml", "<w:t>Body text</w:t>"}}});
    // No insertions or deletions here, so the finding has to come from the move marks alone.
    // Cleaning accepts the move: the old place goes with its text, and the new place loses its
    // wrapper but keeps its run.
    v.push_back(
        {"moved text only",
         {.body = "<w:p><w:moveFrom w:id=\"1\" w:author=\"Bo\"><w:r><w:t>old place</w:t></w:r></w:moveFrom>"
                  "<w:moveTo w:id=\"2\" w:author=\"Bo\"><w:r><w:t>moved</w:t></w:r></w:moveTo></w:p>"},
         {"History/Tracked changes=this file has tracked changes"},
         "old place",
         {{"word/document.xml", "<w:p><w:r><w:t>moved</w:t></w:r></w:p>"}}});
    return v;
}

// For checks where the kind of finding matters and its exact value does not.
bool has_group(const std::vector<qe::Field>& fields, std::string_view group) {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.group == group; });
}

}  // namespace

// Inspecting the source first matters: without it, a planted item that the inspector never
// recognised would pass the later check that it is no longer revealed.
TEST(OfficeHiddenItems, RevealedRemovedAndTheCopyOpens) {
    TempDir dir;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto src = dir / (std::string(c.name) + ".docx");
        qe::write_package(src, word_package(c.plant));
        auto before = keys_of(qe::_inspect_office(src));
        for (const auto& want : c.revealed)
            EXPECT_NE(std::find(before.begin(), before.end(), want), before.end())
                << want << " not in " << ::testing::PrintToString(before);

        auto out = dir / (std::string(c.name) + " clean.docx");
        clean_to(qe::_scrub_office, src, out, {});
        expect_opens(out);
        auto m = contents(out);
        if (!c.gone.empty())
            for (const auto& [name, data] : m) {
                EXPECT_EQ(name.find(c.gone), std::string::npos) << name;
                EXPECT_EQ(data.find(c.gone), std::string::npos) << name;
            }
        // A missing member reads as an empty string here, so it fails this expectation instead of
        // throwing.
        for (const auto& [name, text] : c.kept)
            EXPECT_NE(m[name].find(text), std::string::npos) << name << ": " << m[name];
        auto after = keys_of(qe::_inspect_office(out));
        for (const auto& want : c.revealed)
            EXPECT_EQ(std::find(after.begin(), after.end(), want), after.end()) << want << " still revealed";
    }
}

TEST(OfficeHiddenItems, EmbeddedPictureAndWorkbookAreCleanedInPlace) {
    TempDir dir;
    auto picture = photo_with_metadata();
    // No relationship points at the workbook here, unlike in the table's case, and it must be
    // cleaned nonetheless.
    Plant p{.rels = {rel("rIdI", std::string(R) + "image", "media/image1.jpeg")},
            .members = {member("word/media/image1.jpeg", picture),
                        member("word/embeddings/Sheet1.xlsx", nested_sheet("Nested Author"))}};
    auto src = dir / "mixed.docx";
    qe::write_package(src, word_package(p));
    auto before = qe::_inspect_office(src);
    EXPECT_TRUE(has_group(before, qe::GROUP_LOCATION)) << ::testing::PrintToString(keys_of(before));

    auto out = dir / "mixed clean.docx";
    clean_to(qe::_scrub_office, src, out, {});
    auto after = qe::_inspect_office(out);
    EXPECT_FALSE(has_group(after, qe::GROUP_LOCATION)) << ::testing::PrintToString(keys_of(after));
    EXPECT_FALSE(has_group(after, qe::GROUP_IDENTITY)) << ::testing::PrintToString(keys_of(after));

    auto m = contents(out);
    const std::string& clean_picture = m["word/media/image1.jpeg"];
    // Stops the test if the picture is missing or nearly empty; otherwise sos would call substr
    // with npos and throw.
    ASSERT_GT(clean_picture.size(), 100u);
    EXPECT_LT(clean_picture.size(), picture.size());
    // The picture is the same picture: its entropy-coded data is carried over untouched.
    auto sos = [](const std::string& j) { return j.substr(j.find("\xFF\xDA")); };
    EXPECT_EQ(sos(clean_picture), sos(picture));

    auto inner = dir / "inner.xlsx";
    quietfile::testing::write_bytes(
        inner, {m["word/embeddings/Sheet1.xlsx"].begin(), m["word/embeddings/Sheet1.xlsx"].end()});
    expect_opens(inner);
    // Holds whether the creator element or the whole properties member was removed.
    EXPECT_EQ(contents(inner)["docProps/core.xml"].find("creator"), std::string::npos);

    // Only GPS removal asked: the package's own items and the picture's artist stay.
    auto gps = dir / "gps.docx";
    qe::ScrubOptions gps_only;
    gps_only.mode = "gps_only";
    clean_to(qe::_scrub_office, src, gps, gps_only);
    // Checked before the comparison because two missing members would both read as empty strings
    // and compare equal.
    EXPECT_TRUE(contents(gps).contains("word/embeddings/Sheet1.xlsx"));
    EXPECT_EQ(contents(gps)["word/embeddings/Sheet1.xlsx"], contents(src)["word/embeddings/Sheet1.xlsx"]);
    // The picture's position goes all the same, its coded data kept.
    auto kept = qe::_inspect_office(gps);
    EXPECT_FALSE(has_group(kept, qe::GROUP_LOCATION)) << ::testing::PrintToString(keys_of(kept));
    EXPECT_EQ(contents(gps)["docProps/core.xml"], contents(src)["docProps/core.xml"]);
    // Copied to a string because contents returns a temporary map; a reference into it would
    // dangle after this line.
    const std::string gps_picture = contents(gps)["word/media/image1.jpeg"];
    EXPECT_NE(gps_picture.find("Ann Lee"), std::string::npos);
    EXPECT_EQ(sos(gps_picture), sos(picture));
}

// Location only keeps what the comments option would take in everything mode: the comments,
// their authors and the document's properties.
TEST(OfficeHiddenItems, LocationOnlyKeepsCommentsAndProperties) {
    TempDir dir;
    const std::string comments = std::string(DECL) + "<w:comments" + NAMESPACES +
                                 "><w:comment w:id=\"0\" w:author=\"Rev Iewer\"><w:p><w:r><w:t>Check"
                                 "</w:t></w:r></w:p></w:comment></w:comments>";
    Plant p{.rels = {rel("rIdC", std::string(R) + "comments", "comments.xml")},
            .overrides = {{"word/comments.xml", "comments"}},
            .members = {member("word/comments.xml", comments),
                        member("docProps/custom.xml", std::string(DECL) + "<Properties/>")}};
    auto src = dir / "reviewed.docx";
    qe::write_package(src, word_package(p));
    auto gps = dir / "gps.docx";
    qe::ScrubOptions gps_only;
    gps_only.mode = "gps_only";
    clean_to(qe::_scrub_office, src, gps, gps_only);
    auto before = contents(src);
    // Compares whole maps, so any added, dropped or altered member fails. The package holds no
    // location, which leaves this mode nothing to change.
    EXPECT_EQ(contents(gps), before);
}

// A WebP picture goes through the photo cleaner as the other formats do: its EXIF chunk goes
// and its coded picture stays.
TEST(OfficeHiddenItems, EmbeddedWebpPictureIsCleaned) {
    TempDir dir;
    auto picture = webp_with_metadata();
    Plant p{.rels = {rel("rIdI", std::string(R) + "image", "media/image1.webp")},
            .members = {member("word/media/image1.webp", picture)}};
    auto src = dir / "webp.docx";
    qe::write_package(src, word_package(p));
    auto before = qe::_inspect_office(src);
    EXPECT_TRUE(has_group(before, qe::GROUP_LOCATION)) << ::testing::PrintToString(keys_of(before));

    auto out = dir / "webp clean.docx";
    clean_to(qe::_scrub_office, src, out, {});
    auto after = qe::_inspect_office(out);
    EXPECT_FALSE(has_group(after, qe::GROUP_LOCATION)) << ::testing::PrintToString(keys_of(after));
    EXPECT_FALSE(has_group(after, qe::GROUP_IDENTITY)) << ::testing::PrintToString(keys_of(after));
    const std::string clean = contents(out)["word/media/image1.webp"];
    EXPECT_EQ(clean.find("Ann Lee"), std::string::npos);
    EXPECT_EQ(clean.find("EXIF"), std::string::npos);
    // The VP8L chunk comes along as it was.
    auto vp8l = picture.substr(picture.find("VP8L"), picture.find("EXIF") - picture.find("VP8L"));
    EXPECT_NE(clean.find(vp8l), std::string::npos);
}

// The remove_comments option governs linked files as well: with it off, the link's target stays in
// the relationships. The server path names no user folder, so its finding is under Other and not
// Identity.
TEST(OfficeHiddenItems, LinkedFilesStayWhenCommentsAreKept) {
    TempDir dir;
    Plant p{.rels = {rel("rIdL", std::string(R) + "hyperlink", "\\\\server\\share\\plan.docx", true)}};
    auto src = dir / "link.docx";
    qe::write_package(src, word_package(p));
    auto keys = keys_of(qe::_inspect_office(src));
    EXPECT_NE(std::find(keys.begin(), keys.end(), "Other/Linked file=\\\\server\\share\\plan.docx"),
              keys.end());
    auto out = dir / "kept.docx";
    qe::ScrubOptions keep;
    keep.remove_comments = false;
    clean_to(qe::_scrub_office, src, out, keep);
    EXPECT_NE(contents(out)["word/_rels/document.xml.rels"].find("plan.docx"), std::string::npos);
}

TEST(OfficeHiddenItems, FileReferencesAndLocalTargets) {
    struct {
        const char* text;
        bool file;
    } refs[] = {
        {"C:\\Users\\ann\\x.png", true}, {"beach.JPG", true},   {"\\\\srv\\q", true}, {"/home/ann/a", true},
        {"Sales by month", false},       {"Figure 1.2", false}, {"The end.", false},  {"", false},
    };
    for (const auto& r : refs) EXPECT_EQ(qe::looks_like_file_reference(r.text), r.file) << r.text;
    struct {
        const char* target;
        bool local;
    } targets[] = {
        {"file:///C:/a.xlsx", true},
        {"C:\\a.xlsx", true},
        {"../../Users/ann/b.xlsx", true},
        {"\\\\srv\\s\\c.docx", true},
        {"https://example.com/c:d", false},
        {"mailto:ann@example.com", false},
        {"#bookmark", false},
    };
    for (const auto& t : targets) EXPECT_EQ(qe::is_local_target(t.target), t.local) << t.target;
    // The length 6 keeps the zero bytes in the string. The characters decode to "HP" and a space,
    // and the trailing space is trimmed.
    EXPECT_EQ(qe::printer_name(std::string("H\0P\0 \0", 6)), "HP");
    EXPECT_EQ(qe::printer_name(""), "");
}
