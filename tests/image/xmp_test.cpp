// XMP in photos: what the reveal shows of a packet wherever it sits, what location-only cleaning
// leaves of it, and packets that are broken or built to hurt the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "engine/engine.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/xmp_reader.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qi = quietfile::engine::image;
namespace qm = quietfile::engine::metadata;
using namespace qftest;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// One packet with a value in every revealed place; the location values are the ones that
// location-only cleaning must take out.
const std::string RICH_PACKET =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
    "    xmlns:exifEX=\"http://cipa.jp/exif/1.0/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
    "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
    "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\"\n"
    "    xmlns:stRef=\"http://ns.adobe.com/xap/1.0/sType/ResourceRef#\"\n"
    "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
    "xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\"\n"
    "    xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\" "
    "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\"\n"
    "    xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"\n"
    "    xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\"\n"
    "    xmp:CreatorTool=\"Darkroom 7\" xmp:CreateDate=\"2026-03-04T05:06:07\"\n"
    "    photoshop:City=\"Oslo\" exif:GPSLatitude=\"59,54.9N\" exif:GPSLongitude=\"10,45.5W\"\n"
    "    tiff:Make=\"Nikon\" aux:SerialNumber=\"AUX-77\">\n"
    "   <dc:creator><rdf:Seq><rdf:li>Ann Lee</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>\n"
    "   <dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">(c) Ann &amp; Bo "
    "&#x263A;</rdf:li></rdf:Alt></dc:rights>\n"
    "   <exifEX:BodySerialNumber>SN-4242</exifEX:BodySerialNumber>\n"
    "   <exif:GPSAltitude>1234/10</exif:GPSAltitude>\n"
    "   <exif:GPSHPositioningError>5/1</exif:GPSHPositioningError>\n"
    "   <exif:GPSMapDatum>WGS-84</exif:GPSMapDatum>\n"
    "   <photoshop:State>Viken</photoshop:State>\n"
    "   <Iptc4xmpCore:Location>Aker Brygge</Iptc4xmpCore:Location>\n"
    "   <Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li rdf:parseType=\"Resource\">\n"
    "     "
    "<Iptc4xmpExt:City>Bergen</Iptc4xmpExt:City><Iptc4xmpExt:WorldRegion>Europe</Iptc4xmpExt:WorldRegion>\n"
    "    </rdf:li></rdf:Bag></Iptc4xmpExt:LocationShown>\n"
    "   <xmpMM:History><rdf:Seq><rdf:li stEvt:action=\"saved\" stEvt:softwareAgent=\"Darkroom 7\"/></rdf:Seq>"
    "</xmpMM:History>\n"
    "   <xmpMM:DerivedFrom stRef:documentID=\"xmp.did:parent\"/>\n"
    "   <xmpMM:DocumentID>xmp.did:1234</xmpMM:DocumentID>\n"
    "   <crs:Version>15.1</crs:Version>\n"
    "   <lr:hierarchicalSubject><rdf:Bag><rdf:li>Trips|Fjords</rdf:li></rdf:Bag></lr:hierarchicalSubject>\n"
    "   <xmpRights:UsageTerms><rdf:Alt><rdf:li xml:lang=\"x-default\">Ask first</rdf:li></rdf:Alt>"
    "</xmpRights:UsageTerms>\n"
    "   <photoshop:AuthorsPosition>Staff</photoshop:AuthorsPosition>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

// Each entry is a whole row, group, key and value joined by "|", as rows() builds it. The
// coordinates are degrees plus minutes over 60: 59,54.9N gives 59 + 54.9/60 = 59.91500, and
// 10,45.5W gives 10.75833 with a minus for west. 1234/10 is a fraction, hence 123.4 m. City
// appears twice because one value is an attribute (Oslo) and the other sits inside the
// LocationShown structure (Bergen), so both forms have to be found.
const std::vector<std::string> RICH_LOCATION = {
    "Location|City|Oslo",
    "Location|GPS coordinates|59.91500, -10.75833",
    "Location|Altitude|123.4 m",
    "Location|GPS accuracy|5 m",
    "Location|GPS data|GPSMapDatum: WGS-84",
    "Location|State / province|Viken",
    "Location|Sub-location|Aker Brygge",
    "Location|City|Bergen",
    "Location|World region|Europe",
};
// Values that must show in the reveal and still show after location-only cleaning. Items of a list
// are joined with ", ", as in "Ann Lee, Bo", and &#x263A; comes out as its three UTF-8 bytes. The
// two serial numbers come from different namespaces, one an attribute and one an element. The
// keyword "Trips|Fjords" holds the separator itself, which does no harm because rows are compared
// whole and not split again.
const std::vector<std::string> RICH_KEPT = {
    "Device|XMP creator tool|Darkroom 7",
    "Timestamps|Created|2026-03-04T05:06:07",
    "Device|Camera make|Nikon",
    "Device|Camera serial number|AUX-77",
    "Identity|XMP creator|Ann Lee, Bo",
    "Identity|Copyright|(c) Ann & Bo \xE2\x98\xBA",
    "Device|Camera serial number|SN-4242",
    "History|Editing history|saved, Darkroom 7",
    "History|Derived from|xmp.did:parent",
    "History|Document ID|xmp.did:1234",
    "Device|Camera Raw version|15.1",
    "Other|Keywords|Trips|Fjords",
    "Identity|Usage terms|Ask first",
    "Identity|Creator title|Staff",
};
// Text of the location values, none of which may be left anywhere in a location-only copy.
const std::vector<std::string> RICH_LOCATION_TEXT = {"Oslo",  "59,54.9N", "10,45.5W",    "1234/10", "WGS-84",
                                                     "Viken", "Bergen",   "Aker Brygge", "Europe"};

// Flattens each finding to one string so that a test can compare group, key and value in a single
// step. Order and duplicates are kept, which ValuesAndEdits relies on when it compares the full
// list.
std::vector<std::string> rows(const std::vector<qe::Field>& fields) {
    std::vector<std::string> out;
    for (auto& f : fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

// Exact match on the whole row, not on a part of it. Neither position nor repeats matter here, so
// extra findings do not make a check fail.
bool has(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Plain byte search, whatever the file format. It can miss text that is compressed, split between
// two segments or stored in another encoding, so tests that meet those cases also check the rows
// or search for something else.
bool contains(const Bytes& b, std::string_view s) {
    return std::search(b.begin(), b.end(), s.begin(), s.end()) != b.end();
}

// Goes through a real file because the engine takes a path. A failed inspection is recorded but
// does not stop the test; the caller then goes on with whatever fields came back.
std::vector<std::string> inspect_rows(const TempDir& dir, const std::string& name, const Bytes& data) {
    write_bytes(dir / name, data);
    auto r = qe::inspect(dir / name);
    EXPECT_TRUE(r.ok) << name << ": " << r.message;
    return rows(r.fields);
}

// Result of one scrub: the bytes of the copy and the rows that a new inspection of those bytes
// shows. Both are empty when the scrub failed.
struct Cleaned {
    Bytes bytes;
    std::vector<std::string> rows;
};

// Scrubs the data in the given mode and reads the result back as a new file, so the rows tell what
// a later reader would find in the copy and not what the scrub reported about itself. The "check-"
// prefix keeps that second file apart from the source in the same directory.
Cleaned clean(const TempDir& dir, const std::string& name, const Bytes& data, const std::string& mode) {
    write_bytes(dir / name, data);
    qe::ScrubOptions o;
    o.mode = mode;
    o.out_dir = (dir / "out").string();
    std::filesystem::create_directories(dir / "out");
    auto r = qe::scrub(dir / name, o);
    EXPECT_TRUE(r.ok) << name << " " << mode << ": " << r.message;
    Cleaned c;
    // The failure is already recorded above. Returning here avoids reading an output that may not
    // exist.
    if (!r.ok) return c;
    c.bytes = read_bytes(r.out_path);
    // The same name is scrubbed more than once, for instance with "gps_only" and then
    // "everything". Removing the copy leaves the output directory free of it before the next run.
    std::filesystem::remove(r.out_path);
    c.rows = inspect_rows(dir, "check-" + name, c.bytes);
    return c;
}

// Most significant byte first, so 0x01020304 becomes 01 02 03 04. Photoshop resource sizes and the
// length and offset of an extended XMP part are stored in this order.
Bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// One Photoshop image resource: signature, id, empty name, size, data and its pad.
Bytes psd_resource(std::uint16_t id, std::string_view data) {
    // The two zeros after the id are the empty name: a length byte of 0 and the pad that makes the
    // name field even.
    Bytes r{'8', 'B', 'I', 'M', std::uint8_t(id >> 8), std::uint8_t(id), 0, 0};
    auto n = be32(std::uint32_t(data.size()));
    r.insert(r.end(), n.begin(), n.end());
    r.insert(r.end(), data.begin(), data.end());
    // The size field holds the length without the pad, while the next resource begins at an even
    // offset. With 5 bytes of data the resource takes 12 + 5 + 1 = 18 bytes and its size field
    // says 5.
    if (data.size() % 2) r.push_back(0);
    return r;
}

// In a JPEG the resources follow the Photoshop signature inside the APP13 segment. The TIFF case
// passes psd_resource() to the tag directly, without this signature.
Bytes app13_with(const Bytes& resources) {
    Bytes p(qm::PHOTOSHOP_SIGNATURE.begin(), qm::PHOTOSHOP_SIGNATURE.end());
    p.insert(p.end(), resources.begin(), resources.end());
    return p;
}

// Each pair is the second byte of the marker (0xE1 for APP1, 0xED for APP13) and the payload
// without its length field. That field has 16 bits and counts itself, so a payload must stay
// within 65533 bytes.
Bytes jpeg_with(const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    return qe::make_jpeg(16, 16, 40, 80, 120, nullptr, 90, segments);
}

// Stores the value as UNDEFINED bytes in the primary directory. Tag 700 carries an XMP packet and
// tag 34377 carries Photoshop resources.
Bytes tiff_with_tag(std::uint16_t tag, const Bytes& value) {
    ExifBuilder e;
    e.undefined(Dir::Primary, tag, value);
    return make_tiff(16, 16, e);
}

// An APP1 extension part of extended XMP.
Bytes extension_part(const std::string& guid, const std::string& whole, std::size_t from, std::size_t size) {
    // The length is given because the signature ends in a NUL: 34 characters and the NUL make 35.
    // Built from the bare literal, the view would stop before the NUL and the header would be one
    // byte short.
    std::string_view header("http://ns.adobe.com/xmp/extension/\0", 35);
    Bytes p(header.begin(), header.end());
    p.insert(p.end(), guid.begin(), guid.end());
    auto full = be32(std::uint32_t(whole.size())), off = be32(std::uint32_t(from));
    p.insert(p.end(), full.begin(), full.end());
    p.insert(p.end(), off.begin(), off.end());
    // The part follows 75 bytes of header: 35 of signature, 32 of GUID, 4 of full length and 4 of
    // offset. The full length is that of the whole extension and not of this part. from + size
    // must not exceed whole.size(), as nothing here checks it.
    p.insert(p.end(), whole.begin() + std::ptrdiff_t(from), whole.begin() + std::ptrdiff_t(from + size));
    return p;
}

}  // namespace

// Every still-image place of a packet: the reveal shows each planted value under its group, the
// location-only copy keeps every other value and no location, and the full clean keeps no XMP.
TEST(ImageXmp, EveryContainerRevealsAndCleans) {
    TempDir dir;
    const std::string& x = RICH_PACKET;
    struct Case {
        const char* name;
        const char* file;
        Bytes data;
        bool same_size;  // the location-only copy is exactly as long as the source
    };
    // Variant of the XMP signature with a space before the NUL, 30 bytes in all. The explicit
    // length keeps that NUL in the string.
    std::string spaced_header("http://ns.adobe.com/xap/1.0/ \0", 30);
    Bytes spaced(spaced_header.begin(), spaced_header.end());
    spaced.insert(spaced.end(), x.begin(), x.end());
    // Each entry puts the same packet in another place, so the expectations in the loop below hold
    // for all of them. Where same_size is true the edit has to fit the room the packet had. The
    // compressed iTXt is exempt because the size of deflated data depends on its content, and the
    // tEXt case is exempt as well.
    std::vector<Case> cases = {
        {"jpeg app1", "a.jpg", jpeg_with({{0xE1, qe::make_xmp_app1(x)}}), true},
        {"jpeg header with a space", "b.jpg", jpeg_with({{0xE1, spaced}}), true},
        {"jpeg photoshop resource", "c.jpg", jpeg_with({{0xED, app13_with(psd_resource(0x0424, x))}}), true},
        {"png itxt", "d.png", make_png(8, 8, {{"iTXt", png_itxt_chunk("XML:com.adobe.xmp", x, false)}}),
         true},
        {"png compressed itxt", "e.png",
         make_png(8, 8, {}, {{"iTXt", png_itxt_chunk("XML:com.adobe.xmp", x, true)}}), false},
        {"png text", "f.png", make_png(8, 8, {{"tEXt", png_text_chunk("XML:com.adobe.xmp", x)}}), false},
        {"gif application extension", "g.gif", make_gif(6, 4, 2, "", x), true},
        {"tiff tag", "h.tif", tiff_with_tag(700, Bytes(x.begin(), x.end())), true},
        {"tiff photoshop resource", "i.tif", tiff_with_tag(34377, psd_resource(0x0424, x)), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto revealed = inspect_rows(dir, c.file, c.data);
        for (auto& row : RICH_LOCATION) EXPECT_TRUE(has(revealed, row)) << row;
        for (auto& row : RICH_KEPT) EXPECT_TRUE(has(revealed, row)) << row;

        auto gps = clean(dir, c.file, c.data, "gps_only");
        for (auto& row : RICH_KEPT) EXPECT_TRUE(has(gps.rows, row)) << row;
        // rfind with position 0 can match at the very start of the row alone, so this is a "starts
        // with" test. A row such as "Other|Title|Location|x" gives npos and passes, while
        // "Location|City|Oslo" gives 0 and fails.
        for (auto& row : gps.rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << row;
        // Searches the raw file too, since text could remain in a place that the inspection does
        // not show.
        for (auto& text : RICH_LOCATION_TEXT) EXPECT_FALSE(contains(gps.bytes, text)) << text;
        if (c.same_size) {
            EXPECT_EQ(gps.bytes.size(), c.data.size());
        }

        auto all = clean(dir, c.file, c.data, "everything");
        // The rows are compared with RICH_KEPT because a complete clean may still leave findings
        // that do not come from the packet. For a compressed chunk this check matters more than
        // the byte search below, which cannot look inside it.
        for (auto& row : all.rows)
            EXPECT_EQ(std::find(RICH_KEPT.begin(), RICH_KEPT.end(), row), RICH_KEPT.end()) << row;
        EXPECT_FALSE(contains(all.bytes, "xmpmeta"));
    }
}

// Namespaces are matched by URI, so a packet with prefixes of its own reads and cleans the same;
// well-known prefixes that a fragment leaves undeclared still count.
TEST(ImageXmp, PrefixesResolveByNamespace) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string packet;
        std::vector<std::string> location, kept;
    };
    // In the first packet 48,51,30S is degrees, minutes and seconds: 48 + 51/60 + 30/3600 =
    // 48.85833, negative for south, while the plain decimal 2.5 is taken as it is. In the last one
    // the namespace is unknown, so GpsLatitude and RelativeAltitude count as location by their
    // names. They appear as raw GPS data with the sign kept, not as coordinates.
    std::vector<Case> cases = {
        {"own prefixes",
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><r:RDF xmlns:r='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<r:Description xmlns:ps='http://ns.adobe.com/photoshop/1.0/' "
         "xmlns:g='http://ns.adobe.com/exif/1.0/'"
         " xmlns:d='http://purl.org/dc/elements/1.1/' g:GPSLatitude='48,51,30S' g:GPSLongitude='2.5'>"
         "<ps:City>Paris</ps:City><d:creator><r:Seq><r:li>Cy</r:li></r:Seq></d:creator>"
         "</r:Description></r:RDF></x:xmpmeta>",
         {"Location|City|Paris", "Location|GPS coordinates|-48.85833, 2.50000"},
         {"Identity|XMP creator|Cy"}},
        {"a known prefix bound to another namespace is not that schema",
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description"
         " xmlns:photoshop='urn:other' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
         "<photoshop:Credit>not shown</photoshop:Credit><dc:title>T</dc:title></rdf:Description></rdf:RDF>",
         {},
         {"Other|Title|T"}},
        {"undeclared prefixes in a fragment",
         "<photoshop:Country>Peru</photoshop:Country><tiff:Model>Z9</tiff:Model>",
         {"Location|Country|Peru"},
         {"Device|Camera model|Z9"}},
        {"a drone's own GPS names",
         "<rdf:Description xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:drone='urn:drone'"
         " drone:GpsLatitude='+22.5' drone:RelativeAltitude='+80.1' drone:Model='M3'/>",
         {"Location|GPS data|GpsLatitude: +22.5", "Location|GPS data|RelativeAltitude: +80.1"},
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = jpeg_with({{0xE1, qe::make_xmp_app1(c.packet)}});
        auto revealed = inspect_rows(dir, "p.jpg", src);
        for (auto& row : c.location) EXPECT_TRUE(has(revealed, row)) << row;
        for (auto& row : c.kept) EXPECT_TRUE(has(revealed, row)) << row;
        // This row would appear if the photoshop prefix were trusted without looking at the URI it
        // is bound to. The check runs for every case, though the second packet alone contains the
        // text.
        EXPECT_FALSE(has(revealed, "Identity|Credit|not shown"));
        auto gps = clean(dir, "p.jpg", src, "gps_only");
        for (auto& row : c.kept) EXPECT_TRUE(has(gps.rows, row)) << row;
        for (auto& row : gps.rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << row;
    }
}

// Extended XMP: the parts are joined by GUID and offset (in any order) and read with the main
// packet; location-only cleaning edits the joined packet and writes it back over the parts.
TEST(ImageXmp, ExtendedXmpInJpeg) {
    TempDir dir;
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    // HasExtendedXMP is the link between the two halves: its value names the GUID of the parts
    // that belong to this packet. Parts with another GUID are not part of it.
    std::string main =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:xmpNote='http://ns.adobe.com/xmp/note/' xmpNote:HasExtendedXMP='" +
        guid + "' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Cam'/></rdf:RDF></x:xmpmeta>";
    std::string ext =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'"
        " xmlns:dc='http://purl.org/dc/elements/1.1/'><photoshop:City>Lima</photoshop:City>"
        "<dc:rights>Mine</dc:rights></rdf:Description></rdf:RDF></x:xmpmeta>";
    // With the cut two characters into the value, the first part ends in "Li" and the second
    // begins with "ma". The city can be found only if the parts are joined before they are read.
    std::size_t half = ext.find("Lima") + 2;  // the value is cut in two between the parts
    // The second half comes first in the file, so joining by file order would give broken XML. The
    // last segment has a GUID that the main packet does not name; its text is 36 characters long,
    // so that one part is its whole extension.
    auto src = jpeg_with({{0xE1, qe::make_xmp_app1(main)},
                          {0xE1, extension_part(guid, ext, half, ext.size() - half)},
                          {0xE1, extension_part(guid, ext, 0, half)},
                          {0xE1, extension_part("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                "<photoshop:City>Old</photoshop:City>", 0, 36)}});
    auto revealed = inspect_rows(dir, "e.jpg", src);
    for (auto& row : {"Location|City|Lima", "Identity|Copyright|Mine", "Device|XMP creator tool|Cam"})
        EXPECT_TRUE(has(revealed, row)) << row;

    auto gps = clean(dir, "e.jpg", src, "gps_only");
    for (auto& row : {"Identity|Copyright|Mine", "Device|XMP creator tool|Cam"})
        EXPECT_TRUE(has(gps.rows, row)) << row;
    // Looks for the property name and not for "Lima", because the value lies across two segments
    // and a byte search would miss it even if it were still there. The name also covers the city
    // in the unrelated extension.
    EXPECT_FALSE(contains(gps.bytes, "photoshop:City"));
    for (auto& row : gps.rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << row;
    // The edited parts keep their sizes; the stale part of another extension, with a city, goes.
    auto stale =
        extension_part("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "<photoshop:City>Old</photoshop:City>", 0, 36);
    // The 4 is what a JPEG segment adds to its payload: two bytes of marker and two of length. Any
    // other difference in size would mean that an edited segment grew or shrank.
    EXPECT_EQ(gps.bytes.size(), src.size() - stale.size() - 4);
    // The edited extension is named by the digest of its new content, in the parts and in the
    // main packet, so that readers still join it.
    std::vector<Bytes> payloads;
    // These spans refer to the buffers held in payloads. They are filled after the walk has
    // finished, and payloads must stay unchanged while they are in use.
    std::vector<ByteSpan> app1;
    // Walks the segments of the cleaned JPEG from offset 2, just after the start marker. It stops
    // at 0xDA, the start of scan, because compressed picture data follows there and has no segment
    // lengths to step over.
    for (std::size_t p = 2; p + 4 <= gps.bytes.size() && gps.bytes[p] == 0xFF && gps.bytes[p + 1] != 0xDA;) {
        std::size_t len = std::size_t(gps.bytes[p + 2]) << 8 | gps.bytes[p + 3];
        // The stored length includes its own two bytes but not the marker. A payload therefore
        // runs from p + 4 to p + 2 + len, and the next marker stands at p + 2 + len.
        if (gps.bytes[p + 1] == 0xE1)
            payloads.emplace_back(gps.bytes.begin() + p + 4, gps.bytes.begin() + p + 2 + len);
        p += 2 + len;
    }
    for (auto& p : payloads) app1.push_back(p);
    // The main packet and the two parts of its extension; the unrelated part is gone. This has to
    // stop the test on failure, since app1[0] is read next and taken to be the main packet, as in
    // the source.
    ASSERT_EQ(app1.size(), 3u);
    auto main_clean = qm::jpeg_xmp_packet(app1[0]);
    ASSERT_TRUE(main_clean);
    std::string fresh = qm::xmp_extension_guid(*main_clean);
    EXPECT_NE(fresh, guid);
    // Joining by the new GUID succeeds only if the main packet and both part headers were changed
    // together. The joined size equals that of the source extension because the edit fills the
    // freed room, and the digest of the joined bytes has to give the same name again.
    auto joined = qm::assemble_xmp_extension(app1, fresh);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->size(), ext.size());
    EXPECT_EQ(qm::xmp_extension_guid_for(*joined), fresh);

    // An empty extension joins to nothing.
    auto empty_part = extension_part(guid, "", 0, 0);
    // An extension of length zero is complete with its one empty part, so the result holds a value
    // that is empty. That is a different answer from having no value, which is why both are
    // checked.
    auto empty = qm::assemble_xmp_extension({empty_part}, guid);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // A part missing: what is there cannot be checked whole, so the extension goes.
    auto broken = jpeg_with(
        {{0xE1, qe::make_xmp_app1(main)}, {0xE1, extension_part(guid, ext, half, ext.size() - half)}});
    auto b = clean(dir, "b.jpg", broken, "gps_only");
    EXPECT_FALSE(contains(b.bytes, "http://ns.adobe.com/xmp/extension/"));
    EXPECT_TRUE(has(b.rows, "Device|XMP creator tool|Cam"));
}

// The reader's own rules: entities, value forms, coordinates, and the size kept by an edit.
TEST(ImageXmp, ValuesAndEdits) {
    // The name is the MD5 digest in upper-case hex. The empty input and "abc" fit in one padded
    // 64-byte block; 1000 bytes make 15 full blocks and 40 bytes more, which exercises the loop
    // over blocks as well as the padding.
    EXPECT_EQ(qm::xmp_extension_guid_for({}), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(qm::xmp_extension_guid_for(qe::as_bytes("abc")), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(qm::xmp_extension_guid_for(Bytes(1000, 'x')), "398533D48111E9F664B1F64CB10C4B63");
    struct Case {
        const char* packet;
        std::vector<std::string> want;
    };
    // These fragments declare no namespaces, so the well-known prefixes apply. &#65; and &#x42;
    // become A and B, while an unknown entity and an "&amp" without its semicolon stay as written.
    // An empty list item adds no separator: "a, b". One bad coordinate means no pair can be
    // formed, so both are shown raw. 20/2 with an altitude reference of 1 is 10 m below sea level.
    // CDATA inside an element is literal text, so "<raw>" is not a tag.
    const Case cases[] = {
        {"<dc:title><rdf:Alt><rdf:li>&lt;A&gt; &#65;&#x42; &unknown; &amp</rdf:li></rdf:Alt></dc:title>",
         {"Other|Title|<A> AB &unknown; &amp"}},
        {"<xmpRights:Marked>True</xmpRights:Marked><xmpRights:WebStatement>https://ann.example/terms"
         "</xmpRights:WebStatement>",
         {"Identity|Rights information|True", "Identity|Rights information|https://ann.example/terms"}},
        {"<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li/><rdf:li>b</rdf:li></rdf:Bag></dc:subject>",
         {"Other|Keywords|a, b"}},
        {"<exif:GPSLatitude>12,30N</exif:GPSLatitude><exif:GPSLongitude>bad</exif:GPSLongitude>",
         {"Location|GPS data|GPSLatitude: 12,30N", "Location|GPS data|GPSLongitude: bad"}},
        {"<exif:GPSAltitude>20/2</exif:GPSAltitude><exif:GPSAltitudeRef>1</exif:GPSAltitudeRef>",
         {"Location|Altitude|-10 m"}},
        {"<![CDATA[ignored]]><xmp:ModifyDate><![CDATA[2026 <raw>]]></xmp:ModifyDate><!-- a note -->",
         {"Timestamps|Modified|2026 <raw>"}},
    };
    for (auto& c : cases) {
        std::vector<qe::Field> out;
        qm::xmp_findings(qe::as_bytes(c.packet), out);
        // Compares the entire list, so a surplus row or a different order fails as well.
        EXPECT_EQ(rows(out), c.want) << c.packet;
    }

    // Element by element: what is not location stays byte for byte, in place, and the freed room
    // is white space inside the packet wrapper.
    std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description"
        " xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' photoshop:City='Oslo' "
        "photoshop:Credit='Ann'>\n"
        "  <photoshop:Country>Norway</photoshop:Country>\n  <photoshop:Source>Agency</photoshop:Source>\n"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    auto cleaned = qm::xmp_without_location(qe::as_bytes(packet));
    ASSERT_EQ(cleaned.edit, qm::XmpEdit::Edited);
    std::string text(cleaned.packet.begin(), cleaned.packet.end());
    std::string want =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description"
        " xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' photoshop:Credit='Ann'>\n"
        "  <photoshop:Source>Agency</photoshop:Source>\n</rdf:Description></rdf:RDF></x:xmpmeta>";
    // The 19 is the length of the closing "<?xpacket end='w'?>". The space count is then exactly
    // what was removed: 22 bytes for the City attribute with its space and 48 for the Country line
    // with its indent and newline, 70 in all. The packet keeps its length and the closing
    // instruction its offset.
    want += std::string(packet.size() - want.size() - 19, ' ') + "<?xpacket end='w'?>";
    EXPECT_EQ(text, want);
    // A packet without location is left alone, and the cleaned one has nothing more to remove.
    EXPECT_EQ(qm::xmp_without_location(cleaned.packet).edit, qm::XmpEdit::Unchanged);
}

// Broken and hostile packets: nothing crashes or runs long, nothing that may hold location is
// kept, and an unreadable packet without location words is left as it is.
TEST(ImageXmp, HostilePackets) {
    // Holds a NUL, so its length must come from sizeof less the final terminator, as the case
    // below does; a string built from the bare pointer would end after one character. The first
    // character reference has 40 bits, more than a code point can have, and the last names code
    // point 0.
    static constexpr char NOISE[] = "<\0\xFF<<>>='\"</>&#xFFFFFFFFFF;&#0;<?";
    std::string deep;
    // None of these elements is closed. A reader that called itself once per level could run out
    // of stack here. The city comes after them, so giving up on the depth must lead to Drop and
    // not to Unchanged.
    for (int i = 0; i < 100000; ++i) deep += "<a:b>";
    deep += "<photoshop:City>Deep</photoshop:City>";
    std::string many_ns = "<rdf:Description";
    // Each declaration is one more binding to search when a prefix is resolved. The city stands
    // behind all 5000, so a reader that stops collecting them must still treat the packet as one
    // that may hold location.
    for (int i = 0; i < 5000; ++i)
        many_ns += " xmlns:n" + std::to_string(i) + "='u" + std::to_string(i) + "'";
    many_ns += "><photoshop:City>Here</photoshop:City></rdf:Description>";
    std::string many_attrs = "<rdf:Description xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'";
    // The location attribute is the last of 300001 further attributes, so a limit on their number
    // is reached before it is seen. The expected result is Drop for that reason.
    for (int i = 0; i < 300000; ++i) many_attrs += " a:x" + std::to_string(i) + "='1'";
    many_attrs += " exif:GPSLatitude='1'/>";
    std::string utf16;
    // Adding a zero after each character gives little-endian UTF-16 without a byte-order mark.
    // This works because the text is pure ASCII.
    for (char c : std::string("<x:xmpmeta><photoshop:City>Oslo</photoshop:City></x:xmpmeta>")) {
        utf16 += c;
        utf16 += '\0';
    }
    struct Case {
        const char* name;
        std::string packet;
        qm::XmpEdit edit;
    };
    // Drop means that the packet cannot be edited reliably and may hold location; Unchanged means
    // that there was nothing to take out. The two unterminated elements show the difference: one
    // with a city is dropped, one with only a creator stays. The 8 MiB values are well formed, so
    // size by itself is no reason to drop and they are Edited.
    std::vector<Case> cases = {
        {"unterminated element", "<x:xmpmeta><photoshop:City>Oslo", qm::XmpEdit::Drop},
        {"unterminated attribute", "<rdf:Description photoshop:City='Oslo", qm::XmpEdit::Drop},
        {"unterminated, no location", "<dc:creator><rdf:li>Xa", qm::XmpEdit::Unchanged},
        {"stray end tag", "</rdf:li><exif:GPSLatitude>1</exif:GPSLatitude>", qm::XmpEdit::Drop},
        {"document type", "<!DOCTYPE x [<!ENTITY e 'gps'>]><dc:title>&e;</dc:title>", qm::XmpEdit::Drop},
        {"deep nesting", deep, qm::XmpEdit::Drop},
        {"namespace flood", many_ns, qm::XmpEdit::Drop},
        {"attribute flood", many_attrs, qm::XmpEdit::Drop},
        {"huge attribute", "<rdf:Description exif:GPSLatitude='" + std::string(8 << 20, '9') + "'/>",
         qm::XmpEdit::Edited},
        {"huge text",
         "<dc:title>" + std::string(8 << 20, 'a') + "</dc:title><photoshop:City>X</photoshop:City>",
         qm::XmpEdit::Edited},
        {"utf-16", utf16, qm::XmpEdit::Drop},
        {"binary noise", std::string(NOISE, sizeof NOISE - 1), qm::XmpEdit::Unchanged},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock covers the reveal, the cleaning, the second pass and the in-place variant
        // together. The limit is far above normal run time, so it fails on work that grows out of
        // proportion to the input and not on a slow machine.
        auto start = std::chrono::steady_clock::now();
        std::vector<qe::Field> out;
        qm::xmp_findings(qe::as_bytes(c.packet), out);
        // Long values are cut for display. The 64 bytes above the limit leave room for text put
        // around a value, such as the property name in "GPSLatitude: 12,30N".
        for (auto& f : out) EXPECT_LE(f.value.size(), qm::MAX_XMP_VALUE + 64);
        auto cleaned = qm::xmp_without_location(qe::as_bytes(c.packet));
        EXPECT_EQ(cleaned.edit, c.edit);
        if (cleaned.edit == qm::XmpEdit::Edited) {
            EXPECT_EQ(cleaned.packet.size(), c.packet.size());
            EXPECT_EQ(qm::xmp_without_location(cleaned.packet).edit, qm::XmpEdit::Unchanged);
        }
        // The in-place variant works on a copy and may not change its length, even for a packet
        // that is dropped, because the bytes around it in a file would move. It returns true for
        // both Edited and Dropped outcomes, and false when the packet was left alone.
        Bytes in_place(c.packet.begin(), c.packet.end());
        EXPECT_EQ(qm::xmp_clean_in_place(in_place), c.edit != qm::XmpEdit::Unchanged);
        EXPECT_EQ(in_place.size(), c.packet.size());
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0);
    }
    // A dropped packet kept in place reads as empty.
    Bytes dropped(std::string_view("<photoshop:City>Oslo").begin(),
                  std::string_view("<photoshop:City>Oslo").end());
    dropped.resize(60, ' ');
    ASSERT_TRUE(qm::xmp_clean_in_place(dropped));
    EXPECT_FALSE(contains(dropped, "Oslo"));
    EXPECT_EQ(qm::xmp_without_location(dropped).edit, qm::XmpEdit::Unchanged);
}

// A GIF's XMP extension without the trailer XMP writers add: a decoder reads the packet's own
// bytes as sub-block lengths, so an edit in place would move the blocks after it. Location-only
// cleaning then drops the extension whole, and the picture stays as it was.
TEST(ImageXmp, GifPacketWithoutTrailerGoesWhole) {
    TempDir dir;
    // Padded so that, read as sub-blocks, the packet ends where the terminator follows.
    std::string packet;
    // Follows the packet as a GIF decoder would, each byte read as a length to jump over. The last
    // jump can pass the end of RICH_PACKET by 0 to 255 bytes, and padding by that same number
    // makes it land exactly on the end, so 256 tries are enough. A jump over "e" (101) that starts
    // 10 bytes before the end passes it by 1 + 101 - 10 = 92.
    for (int pad = 0; pad < 256 && packet.empty(); ++pad) {
        std::string p = RICH_PACKET + std::string(std::size_t(pad), ' ');
        std::size_t at = 0;
        while (at < p.size()) at += 1 + static_cast<unsigned char>(p[at]);
        if (at == p.size()) packet = p;
    }
    ASSERT_FALSE(packet.empty());
    Bytes gif = make_gif(6, 4, 1);
    auto layout = qi::walk_gif(gif);
    ASSERT_TRUE(layout);
    // Extension introducer, application label and the length of the 11-character name that
    // follows. The packet comes next with no sub-block lengths of its own, then the single zero
    // that ends the chain.
    Bytes ext{0x21, 0xFF, 11};
    for (char c : std::string("XMP DataXMP")) ext.push_back(std::uint8_t(c));
    ext.insert(ext.end(), packet.begin(), packet.end());
    ext.push_back(0);
    gif.insert(gif.begin() + std::ptrdiff_t(layout->header_end), ext.begin(), ext.end());
    // The insertion moved every block behind the header, so offsets in the first layout no longer
    // fit and the file is walked again.
    auto with_xmp = qi::walk_gif(gif);
    ASSERT_TRUE(with_xmp);
    // Returns the bytes of the first image block, or nothing if there is none. The check that
    // picture is not empty keeps the comparison at the end from succeeding on two empty results.
    auto image_of = [](const Bytes& g, const qi::GifLayout& l) {
        for (auto& b : l.blocks)
            if (b.kind == qi::GifBlock::Image)
                return Bytes(g.begin() + std::ptrdiff_t(b.start), g.begin() + std::ptrdiff_t(b.end));
        return Bytes{};
    };
    const Bytes picture = image_of(gif, *with_xmp);
    ASSERT_FALSE(picture.empty());

    auto revealed = inspect_rows(dir, "t.gif", gif);
    for (auto& row : RICH_LOCATION) EXPECT_TRUE(has(revealed, row)) << row;

    auto gps = clean(dir, "t.gif", gif, "gps_only");
    for (auto& row : gps.rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << row;
    for (auto& text : RICH_LOCATION_TEXT) EXPECT_FALSE(contains(gps.bytes, text)) << text;
    auto copy = qi::walk_gif(gps.bytes);
    ASSERT_TRUE(copy);
    EXPECT_EQ(image_of(gps.bytes, *copy), picture);
}

namespace {

// `utf8` (characters of the basic plane) in UTF-16 or UTF-32 of either byte order, with or
// without a byte-order mark.
std::string encode_units(const std::string& utf8, int width, bool little, bool bom) {
    std::vector<std::uint32_t> cps;
    if (bom) cps.push_back(0xFEFF);
    // Decodes sequences of up to three bytes. The input must be well formed, since neither the
    // lead byte nor the end of the string is checked. next() moves i onto each continuation byte,
    // and the loop then steps past the last one. For C3 B8 the result is (0x03 << 6) | 0x38 =
    // 0xF8.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        auto next = [&] { return static_cast<unsigned char>(utf8[++i]) & 0x3Fu; };
        if (c < 0x80) {
            cps.push_back(c);
        } else if (c < 0xE0) {
            cps.push_back(((c & 0x1Fu) << 6) | next());
        } else {
            // The two next() calls stand in separate statements so that their order is fixed. EF
            // BB BF gives 0xF000 | 0xEC0 | 0x3F = 0xFEFF.
            std::uint32_t cp = (c & 0x0Fu) << 12;
            cp |= next() << 6;
            cps.push_back(cp | next());
        }
    }
    std::string out;
    // One unit is written per code point and no surrogate pairs are made, which is why UTF-16
    // output is limited to the basic plane. "<" is 0x3C: with width 2 it becomes 00 3C in
    // big-endian order and 3C 00 in little-endian.
    for (auto cp : cps)
        for (int b = 0; b < width; ++b) {
            int shift = little ? 8 * b : 8 * (width - 1 - b);
            out.push_back(char((cp >> shift) & 0xFF));
        }
    return out;
}

}  // namespace

// Packets in UTF-16 and UTF-32 (told by their byte-order mark, or by the NULs around their first
// "<") reveal what a UTF-8 one does, and a location-only copy keeps no location from them.
TEST(ImageXmp, Utf16AndUtf32Packets) {
    TempDir dir;
    const std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
        " photoshop:City=\"Troms\xC3\xB8\" photoshop:State=\"Troms\" photoshop:Country=\"Norway\""
        " photoshop:CaptionWriter=\"Kari\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    const std::vector<std::string> location = {"Location|City|Troms\xC3\xB8",
                                               "Location|State / province|Troms", "Location|Country|Norway"};
    const std::string writer = "Identity|Caption writer|Kari";
    struct Case {
        const char* name;
        int width;
        bool little, bom;
    } cases[] = {
        {"UTF-16 big-endian, marked", 2, false, true},    {"UTF-16 little-endian, marked", 2, true, true},
        {"UTF-16 big-endian, unmarked", 2, false, false}, {"UTF-16 little-endian, unmarked", 2, true, false},
        {"UTF-32 big-endian, marked", 4, false, true},    {"UTF-32 little-endian, unmarked", 4, true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string units = encode_units(packet, c.width, c.little, c.bom);
        // The conversion takes off a leading byte-order mark and must give back the exact source
        // text. The same character inside the begin attribute is content and stays.
        ASSERT_EQ(qm::xmp_utf8(qe::as_bytes(units)), packet);
        auto src = jpeg_with({{0xE1, qe::make_xmp_app1(units)}});
        auto revealed = inspect_rows(dir, "u.jpg", src);
        for (auto& row : location) EXPECT_TRUE(has(revealed, row)) << row;
        EXPECT_TRUE(has(revealed, writer));

        auto gps = clean(dir, "u.jpg", src, "gps_only");
        for (auto& row : gps.rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << row;
        // The text has to be searched in the encoding of the packet, as its UTF-8 form would not
        // occur there even if the country were left. The needle carries no byte-order mark,
        // because that stands at the start of a packet and would prevent a match.
        EXPECT_FALSE(contains(gps.bytes, encode_units("Norway", c.width, c.little, false)));
    }

    // Without location the packet stays as it is in a location-only copy.
    std::string plain = encode_units(
        "<x:xmpmeta><rdf:RDF><rdf:Description photoshop:CaptionWriter=\"Kari\"/></rdf:RDF></x:xmpmeta>", 2,
        false, true);
    auto src = jpeg_with({{0xE1, qe::make_xmp_app1(plain)}});
    auto gps = clean(dir, "p.jpg", src, "gps_only");
    EXPECT_TRUE(has(gps.rows, writer));
    auto units = qe::as_bytes(plain);
    // Searches for the whole encoded packet, mark included. A version converted to UTF-8 would
    // show the same row above but fail here.
    EXPECT_NE(std::search(gps.bytes.begin(), gps.bytes.end(), units.begin(), units.end()), gps.bytes.end());
}
