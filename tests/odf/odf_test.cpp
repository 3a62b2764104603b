// OpenDocument and EPUB packages built here: what the reveal finds, what the clean copy keeps,
// and that the copy is still a package its readers open.
#include <algorithm>
#include <chrono>
#include <map>

#include <gtest/gtest.h>

#include "engine/core/registry.h"
#include "engine/engine.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/formats/odf/odf.h"
#include "engine/formats/office/office.h"
#include "tests/odf/odf_fixtures.h"
#include "tests/support/clean_to.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using quietfile::testing::clean_to;
using quietfile::testing::run_command;
using quietfile::testing::TempDir;
using quietfile::testing::write_text;

namespace {

// Flattens each field to one "group/key=value" string and keeps the order, so comparing whole
// vectors checks order and extra fields as well as values.
std::vector<std::string> keys_of(const std::vector<qe::Field>& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.group + "/" + f.key + "=" + f.value);
    return out;
}

// Changes A to Z alone, whatever the locale: 'B' (66) becomes 'b' (98), and bytes of multi-byte
// characters pass through untouched.
std::string ascii_lower_copy(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
    return s;
}

// Copies the entries into a map sorted by name, so package order is lost and a repeated name keeps
// its last entry. Looking up an absent name with [] adds an empty entry, which is why tests that
// compare data also compare sizes or check contains.
std::map<std::string, qe::PackageEntry> by_name(const std::vector<qe::PackageEntry>& entries) {
    std::map<std::string, qe::PackageEntry> m;
    for (const auto& e : entries) m[e.entry.name] = e;
    return m;
}

// Every member's unpacked bytes, one after another: what a search of the copy sees.
std::string all_text(const std::filesystem::path& p) {
    // Names are included so that a search also catches a leftover folder such as "Thumbnails/",
    // and the line breaks keep the end of one member from joining the start of the next.
    std::string s;
    for (const auto& e : qe::read_package(p)) s += e.entry.name + "\n" + e.data + "\n";
    return s;
}

// One picture holds both a place and an artist, so a test can tell the location-only mode, which
// must leave the artist, from a full clean, which must remove both.
std::string photo_with_metadata() {
    qe::ExifBuilder exif;
    exif.ascii(qe::ExifBuilder::Dir::Primary, 0x013B, "Photo Artist").gps_position(48.8583, 2.2945);
    auto jpeg = qe::make_jpeg(16, 16, 200, 40, 40, &exif);
    return std::string(jpeg.begin(), jpeg.end());
}

// Turns an entry that was read into one that can be written. Method 0 means stored, so a stored
// mimetype stays stored, and the times are carried over, so a rebuilt package differs only where a
// test edits it.
qe::PackageMember as_member(const qe::PackageEntry& e) {
    qe::PackageMember m;
    m.name = e.entry.name;
    m.data = e.data;
    m.deflate = e.entry.method != 0;
    m.dos_time = e.entry.dos_time;
    m.dos_date = e.entry.dos_date;
    return m;
}

// The fixture with more members: a photo with a location and an artist, and an embedded
// object with its own properties, both declared in the manifest.
std::filesystem::path rich_odt(const std::filesystem::path& p) {
    // The members are read into memory before the package is written again to the same path.
    qe::odf::make_min_odt(p);
    std::vector<qe::PackageMember> members;
    for (const auto& e : qe::read_package(p)) members.push_back(as_member(e));
    auto manifest = std::find_if(members.begin(), members.end(),
                                 [](auto& m) { return m.name == "META-INF/manifest.xml"; });
    // This reference and the iterators into members hold only until the vector grows, so the edits
    // to existing members come before the insert further down.
    std::string& xml = manifest->data;
    xml.insert(
        xml.find("</manifest:manifest>"),
        "<manifest:file-entry manifest:full-path=\"Pictures/photo.jpg\" manifest:media-type=\"image/jpeg\"/>"
        "<manifest:file-entry manifest:full-path=\"Object 1/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.chart\"/>"
        "<manifest:file-entry manifest:full-path=\"Object 1/meta.xml\" manifest:media-type=\"text/xml\"/>");
    qe::PackageMember photo;
    photo.name = "Pictures/photo.jpg";
    photo.data = photo_with_metadata();
    photo.deflate = false;
    qe::PackageMember object_meta;
    object_meta.name = "Object 1/meta.xml";
    object_meta.data =
        "<?xml version=\"1.0\"?><office:document-meta "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"><office:meta>"
        "<meta:generator>ChartTool/9</meta:generator></office:meta></office:document-meta>";
    // A place typed in as a custom property, so location removal is tested on the document's own
    // properties as well as on the picture.
    auto meta = std::find_if(members.begin(), members.end(), [](auto& m) { return m.name == "meta.xml"; });
    meta->data.insert(meta->data.find("</office:meta>"),
                      "<meta:user-defined meta:name=\"Location\">Rue Cler 12, Paris</meta:user-defined>");
    // Going in before the last member leaves the mimetype at the front, where the format requires
    // it.
    members.insert(members.end() - 1, {photo, object_meta});
    qe::write_package(p, members);
    return p;
}

// Python's own ZIP and XML readers, as independent judges of a copy: every member's checksum,
// "mimetype" first, stored and without extra fields, and every markup member well-formed (an
// editor writes some configuration parts empty, as the fixture does).
void expect_valid_package(const std::filesystem::path& p) {
    // In a ZIP local header, bytes 26 to 29 hold the name length and the extra-field length, so
    // the script wants 8 and 0 there and the name itself from byte 30. Empty members are skipped
    // because the XML parser rejects empty input.
    std::string script =
        "import struct,sys,zipfile,xml.dom.minidom as m\n"
        "z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None\n"
        "first=z.infolist()[0]; raw=open(sys.argv[1],'rb').read()\n"
        "assert first.filename=='mimetype' and first.compress_type==0, first\n"
        "assert raw[26:30]==b'\\x08\\x00\\x00\\x00' and raw[30:38]==b'mimetype', raw[:40]\n"
        "for i in z.infolist():\n"
        "    d=z.read(i)\n"
        "    if d and i.filename.endswith(('.xml','.opf','.ncx','.xhtml','.rdf')): m.parseString(d)\n"
        "print('ok')\n";
    TempDir dir;
    write_text(dir / "check.py", script);
    std::string out;
    // Error output is folded into out, so a Python traceback shows up in the failure message.
    EXPECT_EQ(run_command("python3 '" + (dir / "check.py").string() + "' '" + p.string() + "' 2>&1", &out), 0)
        << out;
    EXPECT_EQ(out, "ok\n");
}

// The manifest lists exactly the members the package holds (folders by a member inside them).
void expect_manifest_exact(const std::filesystem::path& p) {
    // Checks both directions: each listed path must exist, and each member that needs listing must
    // be listed. Either half alone would miss a removed part whose entry stayed behind, or a part
    // whose entry was lost.
    auto m = by_name(qe::read_package(p));
    // A fatal assertion in a helper leaves the helper only; the calling test goes on.
    ASSERT_TRUE(m.contains("META-INF/manifest.xml"));
    const std::string& xml = m["META-INF/manifest.xml"].data;
    std::vector<std::string> listed;
    const std::string key = "manifest:full-path=\"";
    // The paths are cut out as plain text, from the end of the key to the next quote:
    // manifest:full-path="Object 1/" gives Object 1/.
    for (auto at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1)) {
        auto v = at + key.size();
        listed.push_back(xml.substr(v, xml.find('"', v) - v));
    }
    for (const auto& path : listed) {
        if (path == "/") continue;
        // A folder entry need not be a member itself: "Object 1/" counts as present while "Object
        // 1/meta.xml" is in the package.
        bool present =
            m.contains(path) || (path.ends_with('/') && std::any_of(m.begin(), m.end(), [&](auto& kv) {
                                     return kv.first.starts_with(path);
                                 }));
        EXPECT_TRUE(present) << "manifest lists missing " << path;
    }
    for (const auto& [name, e] : m) {
        // The mimetype, the META-INF members and bare folder entries are not expected in the list.
        if (name == "mimetype" || name.starts_with("META-INF/") || name.ends_with('/')) continue;
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << "manifest omits " << name;
    }
}

}  // namespace

// Shows first that each item is revealed in the source and then that it is missing from the copy.
// Without the first half, a fixture that had lost an item would let the second half pass for
// nothing.
TEST(OdfText, RevealedThenGoneFromTheCopy) {
    TempDir dir;
    auto src = rich_odt(dir / "notes.odt");
    auto before = keys_of(qe::_inspect_odf(src));
    // What the reveal finds, in the author's words: each value is gone from the copy.
    struct Item {
        // The key is matched whole, up to the equals sign.
        const char* key;
        // The value need only occur somewhere in the field, so "48.85830" matches without spelling
        // out the full coordinates, and the two applications, one from the document and one from
        // the embedded object, each find their own field.
        const char* value;
    } removed[] = {
        {"Identity/Author", "Ann Lee"},
        {"Timestamps/Created", "2024-05-01T10:00:00"},
        {"Timestamps/Modified", "2024-05-06T07:08:09"},
        {"History/Revision number", "4"},
        {"Other/Editing time", "PT1H2M3S"},
        {"Device/Application", "LibreOffice/7.4.7.2$Linux_X86_64"},
        {"Device/Application", "ChartTool/9"},
        {"History/Template", "file:///home/ann/Templates/Letter.ott"},
        {"Other/Custom property", "Client: Ostrel LLC"},
        {"Device/Printer", "Ann's LaserJet"},
        {"Device/Printer setup", "present"},
        {"Other/Document thumbnail", "present"},
        {"History/Comments", "this file contains comments"},
        {"History/Tracked changes", "this file has tracked changes"},
        {"History/Track changes", "switched on"},
        {"Identity/Linked file", "/home/ann/Private/plan.odt"},
        {"Identity/File path in settings", "/home/ann/.config/libreoffice/4/user/config/standard.soc"},
        {"Other/Editor configuration", "present"},
        {"Location/GPS coordinates", "48.85830"},
        {"Location/Location", "Rue Cler 12, Paris"},
        {"Identity/Author / artist", "Photo Artist"},
    };
    for (const auto& item : removed) {
        auto hit = std::find_if(before.begin(), before.end(), [&](const std::string& k) {
            return k.starts_with(std::string(item.key) + "=") && k.find(item.value) != std::string::npos;
        });
        EXPECT_NE(hit, before.end()) << item.key << " " << item.value << "\n"
                                     << ::testing::PrintToString(before);
    }

    auto out = dir / "clean.odt";
    // Default options must take out comments and tracked changes as well as properties.
    clean_to(qe::_scrub_odf, src, out, {});
    expect_valid_package(out);
    expect_manifest_exact(out);
    std::string text = all_text(out);
    // Element and attribute names such as "change-id" and "tracked-changes" are searched along
    // with the words, so markers left behind without their text also fail. The short "2024-05"
    // catches both the created and the modified date.
    for (const char* gone :
         {"Ann Lee", "Ann's LaserJet", "AAAAAA==", "/home/ann", "LibreOffice/7", "ChartTool", "2024-05",
          "PT1H2M3S", "Ostrel", "Rue Cler", "deleted words", "a private remark", "change-id",
          "tracked-changes", "Thumbnails/", "Configurations2", "Photo Artist"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    // The photo's name is in the list because the picture has to stay while its artist and place
    // go.
    for (const char* kept : {"Quarterly notes", "kept text", " stays.", "https://example.org/",
                             "AddParaTableSpacing", "meta:document-statistic", "Pictures/photo.jpg"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    // Nothing sensitive is kept: the title alone stays, and nothing names a time.
    EXPECT_EQ(keys_of(qe::_inspect_odf(out)), (std::vector<std::string>{"Other/Title=Quarterly notes"}));
    // A ZIP header stamps each member with a date and time of its own, outside the XML, so the
    // copy must carry the fixed values there.
    for (const auto& e : qe::read_package(out)) {
        EXPECT_EQ(e.entry.dos_date, qe::FIXED_DOS_DATE) << e.entry.name;
        EXPECT_EQ(e.entry.dos_time, qe::FIXED_DOS_TIME) << e.entry.name;
    }
}

// In this mode the copy must equal the source byte for byte, except in the two members that hold a
// place.
TEST(OdfText, LocationOnlyKeepsEverythingButPlaces) {
    TempDir dir;
    auto src = rich_odt(dir / "notes.odt");
    auto out = dir / "gps.odt";
    qe::ScrubOptions gps;
    gps.mode = "gps_only";
    clean_to(qe::_scrub_odf, src, out, gps);
    expect_valid_package(out);
    auto s = by_name(qe::read_package(src)), o = by_name(qe::read_package(out));
    // Equal sizes come first because s[name] below adds an empty entry for a name the source
    // lacks, which would hide a difference in the counts.
    ASSERT_EQ(o.size(), s.size());
    for (const auto& [name, e] : o) {
        // The members keep their own dates here, where a full clean sets the fixed one.
        EXPECT_EQ(e.entry.dos_date, s[name].entry.dos_date) << name;
        if (name != "Pictures/photo.jpg" && name != "meta.xml") {
            EXPECT_EQ(e.data, s[name].data) << name;
        }
    }
    // The properties lose their place alone.
    std::string meta = s["meta.xml"].data;
    // Must repeat exactly the text that rich_odt inserts. If the two drift apart, find returns
    // npos and erase throws, which fails the test.
    std::string place = "<meta:user-defined meta:name=\"Location\">Rue Cler 12, Paris</meta:user-defined>";
    meta.erase(meta.find(place), place.size());
    EXPECT_EQ(o["meta.xml"].data, meta);
    auto after = keys_of(qe::_inspect_odf(out));
    EXPECT_FALSE(std::any_of(after.begin(), after.end(), [](auto& k) { return k.starts_with("Location/"); }))
        << ::testing::PrintToString(after);
    // The artist sits in the same picture metadata as the coordinates, so its survival shows that
    // only the place was cut out and not the whole block.
    EXPECT_NE(std::find(after.begin(), after.end(), "Identity/Author / artist=Photo Artist"), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "Identity/Author=Ann Lee"), after.end());
}

// Crosses the two switches. With accept_changes unset, the changes follow remove_comments, as the
// first two rows show; the last two rows set it against the comments switch to show that it then
// wins.
TEST(OdfText, CommentsAndChangesFollowTheirSwitches) {
    TempDir dir;
    auto src = qe::odf::make_min_odt(dir / "notes.odt");
    struct Case {
        bool remove_comments;
        // Three states: unset follows the comments switch, true removes the change records, false
        // keeps them.
        std::optional<bool> accept_changes;
        bool annotation_kept, changes_kept;
    } cases[] = {
        {true, std::nullopt, false, false},
        {false, std::nullopt, true, true},
        {false, true, true, false},
        {true, false, false, true},
    };
    for (const auto& c : cases) {
        auto out = dir / "out.odt";
        // The name is reused on each pass, so the old copy goes first and cannot be mistaken for a
        // new result.
        std::filesystem::remove(out);
        qe::ScrubOptions opts;
        opts.remove_comments = c.remove_comments;
        opts.accept_changes = c.accept_changes;
        clean_to(qe::_scrub_odf, src, out, opts);
        std::string content = by_name(qe::read_package(out))["content.xml"].data;
        EXPECT_EQ(content.find("a private remark") != std::string::npos, c.annotation_kept)
            << c.remove_comments;
        EXPECT_EQ(content.find("deleted words") != std::string::npos, c.changes_kept) << c.remove_comments;
        // The space after the name keeps the search to the text:change element itself; longer
        // names such as text:change-start do not match.
        EXPECT_EQ(content.find("<text:change ") != std::string::npos, c.changes_kept) << c.remove_comments;
        EXPECT_NE(content.find("kept text"), std::string::npos);
        // The path to a linked file must go whatever the two switches say.
        EXPECT_EQ(content.find("/home/ann"), std::string::npos);
        expect_valid_package(out);
    }
}

// Goes through the public scrub and inspect calls, which choose the format themselves, where most
// tests here call the OpenDocument functions directly.
TEST(OdfText, ThroughTheDriverTheCardHasNothingSensitive) {
    TempDir dir;
    auto src = qe::odf::make_min_odt(dir / "memo.odt");
    auto r = qe::scrub(src);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.out_name, "memo (scrubbed).odt");
    EXPECT_EQ(r.kept, 1);  // the title
    auto again = qe::inspect(r.out_path);
    ASSERT_TRUE(again.ok) << again.message;
    // Fields may remain on the card, as the title does; what is ruled out is a sensitive one.
    for (const auto& f : again.fields) EXPECT_FALSE(f.sensitive) << f.key;
}

// Runs one set of checks on the sheet and the slide deck. Neither fixture has a title, so after
// cleaning the reveal must come back empty, where the text document still shows one field.
TEST(OdfSpreadsheetAndPresentation, NotesChangesAndPropertiesGo) {
    TempDir dir;
    struct Case {
        std::filesystem::path file;
        // The full reveal in order, so a missing, extra or moved field fails.
        std::vector<std::string> before;
        const char* content_kept;
    } cases[] = {
        {quietfile::testing::make_ods(dir / "sheet.ods"),
         {"Identity/Author=Ann Lee", "Device/Application=LibreOffice/7.4",
          "History/Comments=this file contains comments", "Identity/Comment author=Ann Lee",
          "History/Tracked changes=this file has tracked changes", "Identity/Change author=Ann Lee"},
         "42 apples"},
        {quietfile::testing::make_odp(dir / "deck.odp"),
         {"Identity/Author=Ann Lee", "Device/Application=LibreOffice/7.4",
          "History/Comments=this file contains comments", "Identity/Comment author=Ann Lee"},
         "Slide words"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys_of(qe::_inspect_odf(c.file)), c.before) << c.file;
        // The copy keeps the source's extension: clean.ods, then clean.odp.
        auto out = dir / ("clean" + c.file.extension().string());
        clean_to(qe::_scrub_odf, c.file, out, {});
        expect_valid_package(out);
        expect_manifest_exact(out);
        std::string text = all_text(out);
        // One list serves both files, though "old figure" occurs in the sheet alone. "2024" covers
        // the dates inside the comment and the change record.
        for (const char* gone : {"Ann Lee", "check this", "old figure", "LibreOffice", "2024"})
            EXPECT_EQ(text.find(gone), std::string::npos) << c.file << " " << gone;
        EXPECT_NE(text.find(c.content_kept), std::string::npos) << c.file;
        EXPECT_TRUE(qe::_inspect_odf(out).empty())
            << ::testing::PrintToString(keys_of(qe::_inspect_odf(out)));
    }
}

// The content decides the format and the name does not: a text document called x.epub is still
// "odf", and a Word file called x.odt is still "office". The second half tests the function that
// reads the type from the leading bytes, using headers built by hand.
TEST(OdfPackage, TheFirstMemberTellsTheKind) {
    TempDir dir;
    auto odt = qe::odf::make_min_odt(dir / "a.odt");
    auto epub = qe::odf::make_min_epub(dir / "b.epub");
    auto docx = qe::_make_min_docx(dir / "c.docx");
    struct Case {
        std::filesystem::path file;
        // The name handed over with the file, chosen to disagree with its content in all rows but
        // the first.
        const char* named_as;
        std::string_view format;
    } cases[] = {
        {odt, "x.odt", "odf"},   {odt, "x.zip", "odf"},     {odt, "x.epub", "odf"},
        {epub, "x.odt", "epub"}, {docx, "x.odt", "office"},
    };
    for (const auto& c : cases) {
        auto choice = qe::format_of_file(c.file, c.named_as);
        // Stops the test here if no format was found, since the next line dereferences it.
        ASSERT_NE(choice.format, nullptr) << c.named_as;
        EXPECT_EQ(choice.format->id, c.format) << c.file << " as " << c.named_as;
    }
    // Builds a 30-byte ZIP local header followed by the name and the data. The fields these cases
    // don't need, such as flags, time and checksum, stay zero. The data is not really compressed
    // when the method is 8; only the header says so.
    auto head = [](std::string member, std::string data, std::uint16_t method) {
        std::string h = "PK\x03\x04";
        h += std::string(4, '\0');
        // The low byte of the method, at offset 8. The nine zeros after it cover its high byte,
        // the time, the date and the checksum, up to offset 17.
        h += char(method);
        h += std::string(9, '\0');
        // The packed size in four bytes, lowest first: the 20 characters of "application/epub+zip"
        // give 20, 0, 0, 0.
        for (int k = 0; k < 4; ++k) h += char((data.size() >> (8 * k)) & 0xFF);
        h += std::string(4, '\0');
        // The low byte of the name length, so names here must stay under 256 bytes. The three
        // zeros after it are its high byte and the extra-field length.
        h += char(member.size());
        h += std::string(3, '\0');
        return h + member + data;
    };
    struct Head {
        std::string bytes;
        std::string_view want;
    } heads[] = {
        {head("mimetype", "application/vnd.oasis.opendocument.spreadsheet", 0),
         "application/vnd.oasis.opendocument.spreadsheet"},
        {head("mimetype", "application/epub+zip", 0), "application/epub+zip"},
        {head("mimetype", "application/epub+zip", 8), ""},  // compressed: no package of these kinds
        {head("mimetypf", "application/epub+zip", 0), ""},
        {head("mimetype", "application/epub+zip", 0).substr(0, 45), ""},  // cut short
    };
    // The answer is the whole type or an empty string. In the cut case the full bytes would be 30
    // + 8 + 20 = 58, so stopping at 45 leaves 7 characters of the type, and a partial type must
    // not be returned.
    for (const auto& h : heads) EXPECT_EQ(qe::odf::leading_mimetype(qe::as_bytes(h.bytes)), h.want);
    // Sharing the OpenDocument prefix is not enough: a master document is turned down, while a
    // presentation template is accepted.
    EXPECT_FALSE(qe::odf::is_opendocument_type("application/vnd.oasis.opendocument.text-master"));
    EXPECT_TRUE(qe::odf::is_opendocument_type("application/vnd.oasis.opendocument.presentation-template"));
}

// Three ways to fail, each with its own message, so the user learns whether the file is locked,
// damaged or of another kind.
TEST(OdfPackage, RefusedPackages) {
    TempDir dir;
    auto mimetype = [] {
        qe::PackageMember m;
        m.name = "mimetype";
        m.data = "application/vnd.oasis.opendocument.text";
        m.deflate = false;
        return m;
    };
    auto member = [](std::string name, std::string data) {
        qe::PackageMember m;
        m.name = std::move(name);
        m.data = std::move(data);
        return m;
    };
    // The content is 64 bytes that are no XML at all. The encryption entry in the manifest has to
    // be what decides, so that the message speaks of a password and not of a broken file.
    auto encrypted = dir / "locked.odt";
    qe::write_package(encrypted,
                      {mimetype(), member("content.xml", std::string(64, '\x9c')),
                       member("META-INF/manifest.xml",
                              "<manifest:manifest><manifest:file-entry manifest:full-path=\"content.xml\">"
                              "<manifest:encryption-data/></manifest:file-entry></manifest:manifest>")});
    auto not_zip = dir / "plain.odt";
    write_text(not_zip, "just some text, no archive");
    // A readable archive with no mimetype member, to separate the wrong kind of package from a
    // file that is no archive.
    auto other_zip = dir / "other.odt";
    qe::write_package(other_zip, {member("readme.txt", "hello")});
    struct Case {
        std::filesystem::path file;
        const char* says;
    } cases[] = {
        {encrypted, "password-protected"},
        {not_zip, "couldn't open this OpenDocument file"},
        {other_zip, "isn't an OpenDocument file"},
    };
    for (const auto& c : cases) {
        try {
            qe::_inspect_odf(c.file);
            // Reached only when the reveal returns normally, which is a failure for these files.
            ADD_FAILURE() << c.file << " was read";
        } catch (const qe::Unreadable& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // The driver reports the same refusal in its result instead of throwing.
        auto r = qe::scrub(c.file);
        EXPECT_FALSE(r.ok) << c.file;
    }
}

TEST(OdfPackage, LinearOnHostileParts) {
    // Elements that never close, repeated, in every part the cleaner edits: a walk that searched
    // to the end again at each one would take quadratic time here.
    std::string notes, meta, settings, sdt;
    // Each repeat is 54 bytes, so the part is 5.4 million bytes long. Searching to the end from
    // each of 100,000 annotations would read about 2.7 million bytes a time, some 270 billion in
    // all.
    for (int i = 0; i < 100000; ++i) notes += "<office:annotation><text:tracked-changes><text:change>";
    for (int i = 0; i < 100000; ++i) meta += "<meta:initial-creator><dc:creator>";
    for (int i = 0; i < 100000; ++i) settings += "<config:config-item config:name=\"X\">";
    // Word markup, handed straight to the Office helper below and not put in the package.
    for (int i = 0; i < 100000; ++i) sdt += "<w:sdt><w:sdtPr><w:dataBinding w:xpath=\"/coreProperties\"/>";
    auto member = [](std::string name, std::string data) {
        qe::PackageMember m;
        m.name = std::move(name);
        m.data = std::move(data);
        m.deflate = name != "mimetype";
        return m;
    };
    TempDir dir;
    auto src = dir / "hostile.odt";
    qe::write_package(
        src, {member("mimetype", "application/vnd.oasis.opendocument.text"), member("content.xml", notes),
              member("meta.xml", meta), member("settings.xml", settings)});
    // The clock starts after the inputs are built, so only the reveal, the clean and the two
    // helpers are timed.
    auto t0 = std::chrono::steady_clock::now();
    (void)qe::_inspect_odf(src);
    auto out = dir / "clean.odt";
    clean_to(qe::_scrub_odf, src, out, {});
    // An element that is never closed has no end to cut at, so both helpers must give the input
    // back unchanged.
    EXPECT_EQ(qe::empty_bound_controls(sdt), sdt);
    EXPECT_EQ(qe::_strip_core(meta), meta);
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A wide margin for slow machines; quadratic work on inputs this long would still overrun it.
    EXPECT_LT(secs, 10.0);
}

// Besides removing what names people and tools, the clean has to leave a book that still holds
// together: the identifier, the navigation file, the container and the manifest items must still
// fit one another.
TEST(Epub, RevealedThenGoneAndTheBookStaysWhole) {
    TempDir dir;
    auto src = qe::odf::make_min_epub(dir / "book.epub");
    auto before = keys_of(qe::_inspect_epub(src));
    // The exact reveal in order. The ISBN is not among the fields, and the copy keeps it, since it
    // names the published book and not this file.
    EXPECT_EQ(before, (std::vector<std::string>{
                          "Other/Identifier=urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427",
                          "History/Identifier=4242",
                          "Identity/Author=Ann Lee",
                          "Identity/Contributor=Bo Chan",
                          "Identity/Publisher=Ostrel Press",
                          "Timestamps/Date=2024-05-06",
                          "Timestamps/Modified=2024-05-06T07:08:09Z",
                          "Device/Application=calibre (6.13.0)",
                          "Other/Calibre metadata=timestamp: 2024-05-06T07:08:09+00:00",
                          "Other/XMP metadata=present",
                      }));

    auto out = dir / "clean.epub";
    clean_to(qe::_scrub_epub, src, out, {});
    expect_valid_package(out);
    std::string text = all_text(out);
    // "Lee, Ann" is the sorting form of the author's name. "book.xmp" is searched by name so that
    // a reference to the removed member fails as well as the member itself.
    for (const char* gone : {"Ann Lee", "Lee, Ann", "Bo Chan", "Ostrel", "2024-05-06", "calibre", "book.xmp",
                             "1b4e28ba-2fa1-11d2-883f-0016d3cca427", "docAuthor", "4242"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    // EPUB 3 requires a modification time, so it is set to a fixed value instead of being dropped.
    for (const char* kept :
         {"A Small Book", "<dc:language>en</dc:language>", "urn:isbn:9780000000002", "The book's own words.",
          "<meta property=\"dcterms:modified\">1980-01-01T00:00:00Z</meta>"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;

    // The package's own identifier stays, with a fresh UUID, and the navigation file agrees.
    auto m = by_name(qe::read_package(out));
    const std::string& opf = m["OEBPS/content.opf"].data;
    const std::string open = "<dc:identifier id=\"bookid\">urn:uuid:";
    auto at = opf.find(open);
    ASSERT_NE(at, std::string::npos) << opf;
    // A UUID in text form is 36 characters long: 32 hex digits and 4 hyphens.
    std::string fresh = opf.substr(at + open.size(), 36);
    // Two groups of 8 and 4 digits with their hyphens fill positions 0 to 13, so position 14 is
    // the version digit; 4 marks a random UUID.
    EXPECT_EQ(fresh[14], '4');
    EXPECT_NE(m["OEBPS/toc.ncx"].data.find("content=\"urn:uuid:" + fresh + "\""), std::string::npos);
    // The container still names the package document, and every manifest item is there.
    EXPECT_NE(m["META-INF/container.xml"].data.find("OEBPS/content.opf"), std::string::npos);
    for (const char* item : {"OEBPS/toc.ncx", "OEBPS/nav.xhtml", "OEBPS/text/ch1.xhtml"})
        EXPECT_TRUE(m.contains(item));
    EXPECT_FALSE(m.contains("OEBPS/meta/book.xmp"));

    // A second copy gets another identifier: the fresh value names no one copy.
    auto again = dir / "again.epub";
    clean_to(qe::_scrub_epub, src, again, {});
    EXPECT_EQ(by_name(qe::read_package(again))["OEBPS/content.opf"].data.find(fresh), std::string::npos);
    // Both fields are still revealed, but with a fresh identifier and the fixed time, so they tell
    // nothing about the source.
    EXPECT_EQ(keys_of(qe::_inspect_epub(out)),
              (std::vector<std::string>{"Other/Identifier=urn:uuid:" + fresh,
                                        "Timestamps/Modified=1980-01-01T00:00:00Z"}));
}

TEST(Epub, TheNavigationFileAgreesWithThePackage) {
    // The navigation file may write the book's UUID without its prefix, or hold another one.
    TempDir dir;
    struct Case {
        // The value written into the navigation file in place of the package's own identifier.
        std::string ncx_uid;
        // Whether that value is the book's UUID once case and prefix are ignored: true for the
        // bare upper-case form, false for the last row, which is a different UUID.
        bool same_as_package;
    } cases[] = {
        {"1B4E28BA-2FA1-11D2-883F-0016D3CCA427", true},
        {"urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},
        {"urn:uuid:99999999-2fa1-41d2-883f-0016d3cca427", false},
    };
    for (const auto& c : cases) {
        auto src = dir / "book.epub";
        std::filesystem::remove(src);
        qe::odf::make_min_epub(src);
        std::vector<qe::PackageMember> members;
        for (const auto& e : qe::read_package(src)) {
            members.push_back(as_member(e));
            auto& data = members.back().data;
            // The closing quote and bracket tie the match to the end of the attribute, and the
            // replacement puts them back.
            const std::string uid = "urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427\"/>";
            if (e.entry.name == "OEBPS/toc.ncx") data.replace(data.find(uid), uid.size(), c.ncx_uid + "\"/>");
        }
        qe::write_package(src, members);
        auto out = dir / "clean.epub";
        std::filesystem::remove(out);
        clean_to(qe::_scrub_epub, src, out, {});
        auto m = by_name(qe::read_package(out));
        const std::string& opf = m["OEBPS/content.opf"].data;
        const std::string open = "<dc:identifier id=\"bookid\">urn:uuid:";
        std::string fresh = opf.substr(opf.find(open) + open.size(), 36);
        const std::string& ncx = m["OEBPS/toc.ncx"].data;
        std::string key = "name=\"dtb:uid\" content=\"";
        std::string uid = ncx.substr(ncx.find(key) + key.size());
        // Cuts at the closing quote, leaving the attribute's value alone.
        uid = uid.substr(0, uid.find('"'));
        // The form is kept: a bare UUID is replaced by a bare one, a prefixed one by a prefixed
        // one.
        EXPECT_EQ(uid.starts_with("urn:uuid:"), c.ncx_uid.starts_with("urn:uuid:")) << uid;
        // A value that matched the book must become the book's fresh identifier. The unrelated one
        // must not, or two different identifiers would be merged into one.
        EXPECT_EQ(uid.ends_with(fresh), c.same_as_package) << c.ncx_uid << " became " << uid;
        // Both sides are lowered because the first row is in upper case, and a lower-case leftover
        // would slip past an exact search.
        EXPECT_EQ(ascii_lower_copy(ncx).find(ascii_lower_copy(c.ncx_uid)), std::string::npos) << c.ncx_uid;
    }
}

// One EPUB may hold several package documents, and stopping at the first would leave the author in
// the others.
TEST(Epub, EveryRenditionIsCleaned) {
    // A second rendition's package document, named by the container after the first.
    TempDir dir;
    auto src = qe::odf::make_min_epub(dir / "book.epub");
    std::vector<qe::PackageMember> members;
    for (const auto& e : qe::read_package(src)) {
        members.push_back(as_member(e));
        auto& data = members.back().data;
        if (e.entry.name == "META-INF/container.xml")
            data.insert(
                data.find("</rootfiles>"),
                "<rootfile full-path=\"OEBPS/fixed.opf\" media-type=\"application/oebps-package+xml\"/>");
    }
    // A copy, not a reference, because the push_back below may move the vector's elements. The
    // next line pins the position, so a change in the fixture's order fails here and not later on.
    auto second = members[2];
    ASSERT_EQ(second.name, "OEBPS/content.opf");
    second.name = "OEBPS/fixed.opf";
    // The 7 is the length of "Bo Chan". The new name occurs only in the second document, so
    // finding it in the reveal proves that document was read.
    second.data.replace(second.data.find("Bo Chan"), 7, "Cy Diaz");
    members.push_back(second);
    qe::write_package(src, members);
    auto before = keys_of(qe::_inspect_epub(src));
    EXPECT_NE(std::find(before.begin(), before.end(), "Identity/Contributor=Cy Diaz"), before.end());

    auto out = dir / "clean.epub";
    clean_to(qe::_scrub_epub, src, out, {});
    expect_valid_package(out);
    auto m = by_name(qe::read_package(out));
    for (const char* opf : {"OEBPS/content.opf", "OEBPS/fixed.opf"}) {
        const std::string& xml = m[opf].data;
        for (const char* gone : {"Ann Lee", "Bo Chan", "Cy Diaz", "1b4e28ba"})
            EXPECT_EQ(xml.find(gone), std::string::npos) << opf << " " << gone;
    }
    // Both renditions still name one and the same fresh identifier.
    const std::string open = "<dc:identifier id=\"bookid\">urn:uuid:";
    auto id_of = [&](const std::string& xml) { return xml.substr(xml.find(open) + open.size(), 36); };
    // Giving each document its own new identifier would clean both and still split one book into
    // two.
    EXPECT_EQ(id_of(m["OEBPS/content.opf"].data), id_of(m["OEBPS/fixed.opf"].data));
}

// The same picture is cleaned twice: once for its place alone and once in full.
TEST(Epub, PicturesLoseTheirPlaceOrEverything) {
    TempDir dir;
    auto src = qe::odf::make_min_epub(dir / "book.epub");
    std::vector<qe::PackageMember> members;
    for (const auto& e : qe::read_package(src)) members.push_back(as_member(e));
    // The picture is not listed in the package document, so it has to be found among the members
    // themselves.
    qe::PackageMember photo;
    photo.name = "OEBPS/images/cover.jpg";
    photo.data = photo_with_metadata();
    members.push_back(photo);
    qe::write_package(src, members);
    auto before = keys_of(qe::_inspect_epub(src));
    EXPECT_NE(std::find(before.begin(), before.end(), "Identity/Author / artist=Photo Artist"), before.end());

    // Location only: the picture loses its place and nothing else changes.
    auto gps_copy = dir / "gps.epub";
    qe::ScrubOptions gps;
    gps.mode = "gps_only";
    clean_to(qe::_scrub_epub, src, gps_copy, gps);
    expect_valid_package(gps_copy);
    auto s = by_name(qe::read_package(src)), o = by_name(qe::read_package(gps_copy));
    ASSERT_EQ(o.size(), s.size());
    // The picture is the one member allowed to differ; the package document with its author must
    // match byte for byte.
    for (const auto& [name, e] : o)
        if (name != photo.name) {
            EXPECT_EQ(e.data, s[name].data) << name;
        }
    auto gps_after = keys_of(qe::_inspect_epub(gps_copy));
    EXPECT_FALSE(
        std::any_of(gps_after.begin(), gps_after.end(), [](auto& k) { return k.starts_with("Location/"); }));
    EXPECT_NE(std::find(gps_after.begin(), gps_after.end(), "Identity/Author=Ann Lee"), gps_after.end());

    auto all = dir / "all.epub";
    clean_to(qe::_scrub_epub, src, all, {});
    EXPECT_EQ(all_text(all).find("Photo Artist"), std::string::npos);
    // Guards against a clean that drops or empties the picture: an absent name would give an empty
    // entry here, with size 0.
    EXPECT_GT(by_name(qe::read_package(all))[photo.name].data.size(), 100u);
}
