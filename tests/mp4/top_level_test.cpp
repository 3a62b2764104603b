// Top-level XMP and metadata boxes, Mac Roman user-data text, header dates and the streamed
// clean copy.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstring>

#include "engine/engine.h"
#include "engine/formats/mp4/mp4.h"
#include "engine/formats/mp4/mp4_reader.h"
#include "engine/formats/mp4/mp4_scrub.h"
#include "engine/io/fileio.h"
#include "tests/mp4/mp4_fixture.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using mp4test::box;
using mp4test::box64;
using mp4test::Bytes;
using mp4test::cat;
using mp4test::text;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;
using namespace std::string_view_literals;

namespace {

using Rows = std::vector<std::string>;

// Flattens each field to "group|key|value", for example "Device|Device make|Apple". A whole
// inspection can then be compared as one list, and a mismatch prints readable rows. The order of
// the fields is kept, so a test that does not care about order has to sort both sides.
Rows rows(const std::vector<qe::Field>& fields) {
    Rows out;
    for (auto& f : fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

// Takes its list by value and sorts that copy, so shared constants such as PACKET_ROWS can be
// passed in without being changed.
Rows sorted(Rows r) {
    std::sort(r.begin(), r.end());
    return r;
}

// Sorted without repeats: what inspect shows of these rows once it has dropped duplicates.
Rows distinct(Rows r) {
    // std::unique only drops neighbours that are equal, so the rows must be sorted first for
    // repeats from different boxes to meet.
    r = sorted(std::move(r));
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
}

// Appends without looking for repeats. The clip's rows and PACKET_ROWS both hold "Device|Device
// make|Apple", so a joined list can carry a row twice until distinct() collapses it.
Rows join(Rows a, const Rows& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A box turned into a free box of the same size: type "free", size fields kept, zero payload.
Bytes freed(const Bytes& b) {
    Bytes out = b;
    // A 32-bit size of 1 means that the real size follows the type as a 64-bit number, so the
    // header is 4 + 4 + 8 = 16 bytes instead of 8. The box must be at least as long as its header,
    // or the fill below would start past the end.
    std::size_t header = qe::be32_at(b, 0) == 1 ? 16 : 8;
    std::memcpy(out.data() + 4, "free", 4);
    std::fill(out.begin() + std::ptrdiff_t(header), out.end(), 0);
    return out;
}

// The cleaner edits its buffer in place. Taking the box by value gives the caller a cleaned copy,
// with the original still at hand for building the source file. The size does not change, so the
// result can stand in the same place in an expected file.
Bytes cleaned_moov(Bytes moov, bool gps_only = false) {
    qe::_scrub_moov(moov, gps_only);
    return moov;
}

// One user-data text run with the given language code.
Bytes run(std::string_view bytes, std::uint16_t language) {
    // The layout is a 16-bit text length, a 16-bit language code, then the text. The length counts
    // the text alone and not the four bytes before it: run("Jos\x8E", 0) starts with 0, 4, 0, 0.
    // Text over 65,535 bytes would not fit the length field.
    Bytes out;
    qe::put_be16(out, std::uint16_t(bytes.size()));
    qe::put_be16(out, language);
    qe::put(out, bytes);
    return out;
}

// Mixes the forms a property can take: attributes in double and in single quotes, plain elements,
// and a list item with an escaped ampersand. It also holds coordinates, which decides its fate in
// location-only mode.
constexpr std::string_view PACKET =
    R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
    R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="")"
    R"( xmp:CreatorTool="Clips 3.1" xmp:CreateDate='2024-05-31T11:33:20Z' tiff:Make="Apple")"
    R"( tiff:Model="iPhone 15"><exif:GPSLatitudeRef>N</exif:GPSLatitudeRef>)"
    R"(<exif:GPSLatitude>38,37.62N</exif:GPSLatitude><exif:GPSLongitude>90,11.964W</exif:GPSLongitude>)"
    R"(<dc:creator><rdf:Seq><rdf:li xml:lang="x-default">Jane &amp; Joe Roe</rdf:li></rdf:Seq></dc:creator>)"
    R"(<xmp:ModifyDate>2024-06-01T08:00:00Z</xmp:ModifyDate></rdf:Description></rdf:RDF></x:xmpmeta>)"
    R"(<?xpacket end="w"?>)";

// Latitude and longitude come out joined in a single row, the separate GPSLatitudeRef gets no row
// of its own, and "&amp;" is shown as "&". The tests compare these rows without regard to order.
const Rows PACKET_ROWS = {
    "Location|GPS coordinates|38,37.62N, 90,11.964W",
    "Identity|XMP creator|Jane & Joe Roe",
    "Device|XMP creator tool|Clips 3.1",
    "Device|Device make|Apple",
    "Device|Device model|iPhone 15",
    "Timestamps|Created|2024-05-31T11:33:20Z",
    "Timestamps|Modified|2024-06-01T08:00:00Z",
};

// Checks membership only: extra rows in `all` are accepted, repeats are not counted, and an empty
// `some` passes.
bool contains(const Rows& all, const Rows& some) {
    return std::all_of(some.begin(), some.end(),
                       [&](auto& r) { return std::find(all.begin(), all.end(), r) != all.end(); });
}

}  // namespace

// Builds the source file and its expected copy side by side from the same list of boxes, then
// checks the rows shown before cleaning, the exact bytes of the copy, and that inspecting the copy
// shows nothing.
TEST(Mp4TopLevel, XmpAndMetadataBoxesAreRevealedAndBlankedInPlace) {
    TempDir dir;
    Bytes media = mp4test::mdat_payload();
    Bytes mdat = box("mdat", media);
    Bytes moov = mp4test::clip_moov({});
    Bytes xmp = mp4test::xmp_box(PACKET);
    Bytes itunes = mp4test::mdir_meta({{"\xA9nam", "Beach day"}, {"aART", "Jane Roe"}});
    // Takes the item list without its 8-byte header and wraps it again with a 16-byte one. The
    // payload is the same, so any difference in the result comes from the header size.
    Bytes itunes64 = box64("meta", Bytes(itunes.begin() + 8, itunes.end()));
    Bytes keyed = mp4test::mdta_meta({"com.apple.quicktime.location.ISO6709", "com.apple.quicktime.software"},
                                     {{1, "+48.8577+002.2950/"}, {2, "Editor 9"}});
    // A uuid box of another kind stays as it is.
    Bytes other_uuid = box("uuid", cat({Bytes(16, 0x42), text("not xmp")}));
    // What the default clip's movie box yields by itself. Each case adds its top-level rows to
    // these.
    const Rows clip_rows = {"Location|GPS location|+38.6270-090.1994/", "Device|Device make|Apple",
                            "Timestamps|Creation date|2024-05-31 11:33:20 UTC"};
    // The cases put the metadata boxes both before and after the media data. Sample tables in the
    // movie box refer to media by absolute file offset, so a box ahead of "mdat" must keep its
    // exact size when it is blanked.
    struct Case {
        const char* name;
        std::vector<Bytes> boxes;          // top-level boxes in order
        std::vector<std::size_t> blanked;  // indices of the boxes that become free boxes
        Rows revealed;                     // beyond the clip's own rows
    } cases[] = {
        {"after-media.mp4",
         {mp4test::ftyp(), moov, mdat, xmp, itunes},
         {3, 4},
         join(PACKET_ROWS, {"Other|Title|Beach day", "Identity|Author / artist|Jane Roe"})},
        {"before-media.m4b",
         {mp4test::ftyp(), xmp, keyed, mdat, moov},
         {1, 2},
         join(PACKET_ROWS, {"Location|GPS location|+48.8577+002.2950/", "Device|Software|Editor 9"})},
        {"large-header.3gp",
         {mp4test::ftyp(), moov, itunes64, other_uuid, mdat},
         {2},
         {"Other|Title|Beach day", "Identity|Author / artist|Jane Roe"}},
        {"plain.3g2", {mp4test::ftyp(), moov, other_uuid, mdat}, {}, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file, expected;
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            qe::put(file, c.boxes[i]);
            bool blank = std::find(c.blanked.begin(), c.blanked.end(), i) != c.blanked.end();
            // The movie box is recognised by its bytes and not listed in `blanked`, because it is
            // cleaned inside and remains a "moov" box. The listed boxes become free boxes as a
            // whole, and the rest are copied as they are.
            qe::put(expected, c.boxes[i] == moov ? cleaned_moov(moov)
                              : blank            ? freed(c.boxes[i])
                                                 : c.boxes[i]);
        }
        write_bytes(dir / c.name, file);
        auto before = qe::inspect(dir / c.name);
        ASSERT_TRUE(before.ok) << before.message;
        // The XMP make repeats the user data's and is shown once.
        EXPECT_EQ(sorted(rows(before.fields)), distinct(join(clip_rows, c.revealed)));

        auto r = qe::scrub(dir / c.name);
        ASSERT_TRUE(r.ok) << r.message;
        Bytes out = read_bytes(r.out_path);
        EXPECT_EQ(out.size(), file.size());
        EXPECT_EQ(out, expected);
        EXPECT_NE(mp4test::find(out, mdat), std::string::npos);  // the media bytes, unchanged
        auto after = qe::inspect(r.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        // An empty list covers both places at once: the top-level boxes and the user data and
        // header dates inside the movie box.
        EXPECT_EQ(rows(after.fields), Rows{});
    }
}

// XMP is handled as a unit, so a packet with coordinates is freed whole and loses its creator and
// device rows too, while one without them stays byte for byte. Item lists are handled item by
// item, so a title next to a location survives.
TEST(Mp4TopLevel, LocationOnlyModeRemovesTopLevelLocationAlone) {
    TempDir dir;
    Bytes moov = mp4test::clip_moov({});
    Bytes mdat = box("mdat", mp4test::mdat_payload());
    Bytes xmp_gps = mp4test::xmp_box(PACKET);
    Bytes xmp_plain =
        mp4test::xmp_box(R"(<x:xmpmeta><rdf:Description xmp:CreatorTool="Clips"/></x:xmpmeta>)");
    Bytes itunes = mp4test::mdir_meta({{"\xA9xyz", "+1+2/"}, {"\xA9nam", "Beach day"}});
    Bytes keyed = mp4test::mdta_meta({"com.apple.quicktime.location.ISO6709", "com.apple.quicktime.make"},
                                     {{1, "+1+2/"}, {2, "Apple"}});
    auto gps_freed = [](Bytes meta, const Bytes& item) {
        // The 8 skips the box's own header, so the walk begins at the payload. As this expectation
        // comes from the cleaner itself, the search below separately confirms that the location
        // item really became a free box of the same size.
        qe::_scrub_meta_inplace(meta, 8, meta.size(), 0, true);
        EXPECT_NE(mp4test::find(meta, freed(item)), std::string::npos);
        return meta;
    };
    Bytes xyz_item = box("\xA9xyz", mp4test::data_box(1, text("+1+2/")));
    // In a keyed list the type field of an item holds the number of its key, here 1, instead of
    // four letters. The size is 8 header bytes plus a 21-byte data box, 16 bytes of fields and the
    // 5 characters of "+1+2/", which makes 29.
    Bytes key1_item = cat({Bytes{0, 0, 0, 29, 0, 0, 0, 1}, mp4test::data_box(1, text("+1+2/"))});
    struct Case {
        const char* name;
        Bytes top;
        Bytes cleaned;
        // Rows that must survive. The keyed case lists none, since its make "Apple" gives the same
        // row as the clip's own make and its survival would not show here. The byte comparison
        // covers it.
        Rows kept;
    } cases[] = {
        {"xmp with gps", xmp_gps, freed(xmp_gps), {}},
        {"xmp without location", xmp_plain, xmp_plain, {"Device|XMP creator tool|Clips"}},
        {"itunes list", itunes, gps_freed(itunes, xyz_item), {"Other|Title|Beach day"}},
        {"keyed list", keyed, gps_freed(keyed, key1_item), {}},
    };
    qe::ScrubOptions gps;
    gps.mode = "gps_only";
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = cat({mp4test::ftyp(), moov, mdat, c.top});
        write_bytes(dir / "a.mp4", file);
        auto r = qe::scrub(dir / "a.mp4", gps);
        ASSERT_TRUE(r.ok) << r.message;
        // The movie box is cleaned in location-only mode as well, so its make and creation date
        // are expected to remain beside the top-level box under test.
        EXPECT_EQ(read_bytes(r.out_path), cat({mp4test::ftyp(), cleaned_moov(moov, true), mdat, c.cleaned}));
        auto after = qe::inspect(r.out_path);
        ASSERT_TRUE(after.ok) << after.message;
        Rows got = rows(after.fields);
        // rfind with position 0 can only match at the start of the row, so this tests for the
        // group prefix and ignores the word elsewhere in a value.
        for (auto& row : got) EXPECT_NE(row.rfind("Location|", 0), 0u) << row;
        EXPECT_TRUE(contains(got, c.kept)) << ::testing::PrintToString(got);
        // Each case reuses the name "a.mp4", so the copy is removed before the next round writes
        // its own.
        fs::remove(r.out_path);
    }
}

TEST(Mp4TopLevel, XmpPropertyForms) {
    namespace md = qe::metadata;
    // Runs the whole chain from packet text to one value: parse, collect the properties, then look
    // one up by namespace and local name. The prefix used in the packet is not part of the
    // question.
    auto value = [](const std::string& packet, std::string_view uri, std::string_view local) {
        return qe::xmp_property(md::xmp_properties(md::parse_xml(packet)), uri, local);
    };
    // Only the last packet declares a prefix. The others show that the usual prefixes resolve
    // without a declaration, and the last that a declaration overrides this: "tiff" bound to
    // "urn:other" is no longer the TIFF namespace. In the references case, "&#233;" becomes C3 A9
    // and "&#x20AC;" becomes E2 82 AC, while the unknown "&bogus;" stays as written.
    struct Case {
        const char* name;
        std::string packet;
        std::string_view uri;
        const char* local;
        const char* value;
    } cases[] = {
        {"element", "<rdf:Description><tiff:Make> Canon </tiff:Make></rdf:Description>", md::NS_TIFF, "Make",
         "Canon"},
        {"attribute, double quotes", R"(<rdf:Description tiff:Make="Canon"/>)", md::NS_TIFF, "Make", "Canon"},
        {"attribute, single quotes, spaced", "<rdf:Description\ttiff:Make = 'Nikon'/>", md::NS_TIFF, "Make",
         "Nikon"},
        {"a longer name is another property",
         R"(<rdf:Description exif:GPSLatitudeRef="N" exif:GPSLatitude="1,2N"/>)", md::NS_EXIF, "GPSLatitude",
         "1,2N"},
        {"first list item",
         "<dc:creator><rdf:Bag><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Bag></dc:creator>", md::NS_DC,
         "creator", "A"},
        {"list item with attributes",
         R"(<dc:creator><rdf:Seq><rdf:li a="1">A</rdf:li></rdf:Seq></dc:creator>)", md::NS_DC, "creator",
         "A"},
        {"no item inside the element", "<dc:creator></dc:creator><rdf:li>later</rdf:li>", md::NS_DC,
         "creator", ""},
        {"references", "<tiff:Make>&lt;&#233;&#x20AC;&quot;&bogus;&amp;</tiff:Make>", md::NS_TIFF, "Make",
         "<\xC3\xA9\xE2\x82\xAC\"&bogus;&"},
        {"empty element, then a real one", "<tiff:Make/><tiff:Make>v</tiff:Make>", md::NS_TIFF, "Make", "v"},
        {"end tag and text mentions are not values", "tiff:Make </tiff:Make> tiff:Make", md::NS_TIFF, "Make",
         ""},
        {"unterminated attribute", R"(<rdf:Description tiff:Make="never closed)", md::NS_TIFF, "Make", ""},
        {"name at the very end", "<tiff:Make", md::NS_TIFF, "Make", ""},
        {"a cut packet shows what it holds", "<tiff:Make>text without end", md::NS_TIFF, "Make",
         "text without end"},
        {"another namespace", "<tiff:Model>v</tiff:Model>", md::NS_TIFF, "Make", ""},
        {"prefix declared otherwise", R"(<rdf:Description xmlns:tiff="urn:other" tiff:Make="v"/>)",
         md::NS_TIFF, "Make", ""},
    };
    for (auto& c : cases) EXPECT_EQ(value(c.packet, c.uri, c.local), c.value) << c.name;
}

// The language code selects the encoding. In these cases 0x3FF still means Mac Roman and 0x400
// already means UTF-8, but a byte-order mark at the start of the text overrides the code and is
// itself dropped.
TEST(Mp4TopLevel, UserDataTextInMacRoman) {
    // `bytes` is a std::string and not a C string because the UTF-16 case contains a zero byte.
    // That case passes its length of 4 explicitly, as the text would otherwise end after the mark.
    struct Case {
        const char* name;
        std::string bytes;
        std::uint16_t language;
        std::string text;
    } cases[] = {
        {"Mac Roman, English", "Caf\x8E \xA9 \xDB\xA5", 0, "Caf\xC3\xA9 \xC2\xA9 \xE2\x82\xAC\xE2\x80\xA2"},
        {"Mac Roman, last Mac code", "\x80\xFF", 0x3FF, "\xC3\x84\xCB\x87"},
        {"Mac Roman, Apple logo", "\xF0", 0, "\xEF\xA3\xBF"},
        {"ISO code: UTF-8", "Caf\xC3\xA9", 0x400, "Caf\xC3\xA9"},
        {"ISO code: invalid UTF-8 replaced", "Caf\x8E", 0x55C4, "Caf\xEF\xBF\xBD"},
        {"UTF-8 mark under a Mac code",
         "\xEF\xBB\xBF"
         "Caf\xC3\xA9",
         0, "Caf\xC3\xA9"},
        {"UTF-16 mark under a Mac code", std::string("\xFE\xFF\x00\xC9", 4), 0, "\xC3\x89"},
    };
    for (auto& c : cases) EXPECT_EQ(qe::decode_udta_run(qe::as_bytes(c.bytes), c.language), c.text) << c.name;
    // Every byte of the upper half maps to a character of its own.
    std::vector<std::string> seen;
    // The counter is an int because an 8-bit one would wrap from 0xFF to 0 and the loop would
    // never end.
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::uint8_t byte = std::uint8_t(b);
        std::string t = qe::decode_mac_roman(qe::ByteSpan(&byte, 1));
        // A character outside ASCII takes at least two bytes in UTF-8, so a shorter result would
        // mean that the byte was dropped or mapped to an ASCII character.
        EXPECT_GE(t.size(), 2u) << b;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), t), seen.end()) << b;
        seen.push_back(t);
    }

    // End to end: a QuickTime title and artist written in Mac Roman are shown as UTF-8 and go.
    TempDir dir;
    // The artist atom holds two runs with different language codes, so each run must be decoded by
    // its own code and gives its own row. "ART" is a separate literal because A is a hexadecimal
    // digit and would otherwise be read as part of the \xA9 escape.
    Bytes udta = box("udta", cat({box("\xA9nam", run("Caf\x8E \xD2Noir\xD3", 0)),
                                  box("\xA9"
                                      "ART",
                                      cat({run("Jos\x8E", 0), run("Zo\xC3\xAB", 0x55C4)}))}));
    Bytes mdat = box("mdat", mp4test::mdat_payload());
    // A movie header time of zero gives no date row, which leaves only the title and artist rows
    // to expect.
    Bytes file = cat({mp4test::ftyp(), box("moov", cat({mp4test::mvhd(0), udta})), mdat});
    write_bytes(dir / "a.mov", file);
    auto before = qe::inspect(dir / "a.mov");
    ASSERT_TRUE(before.ok) << before.message;
    // The title bytes D2 and D3 are curly quotes in Mac Roman, so they appear as E2 80 9C and E2
    // 80 9D, and 8E becomes C3 A9.
    EXPECT_EQ(sorted(rows(before.fields)),
              sorted({"Other|Title|Caf\xC3\xA9 \xE2\x80\x9CNoir\xE2\x80\x9D",
                      "Identity|Author / artist|Jos\xC3\xA9", "Identity|Author / artist|Zo\xC3\xAB"}));
    auto r = qe::scrub(dir / "a.mov");
    ASSERT_TRUE(r.ok) << r.message;
    Bytes out = read_bytes(r.out_path);
    EXPECT_EQ(out.size(), file.size());
    EXPECT_NE(mp4test::find(out, mdat), std::string::npos);
    EXPECT_EQ(qe::inspect(r.out_path).fields.size(), 0u);
}

TEST(Mp4TopLevel, HeaderDatesAreShownOnceAndCleared) {
    // MP4 header times count seconds from the start of 1904. This value still fits the 32-bit
    // fields of a version 0 header.
    const std::uint64_t T = 3'800'000'000ull;  // 2024-05-31 11:33:20 UTC
    const std::uint64_t DAY = 86'400;
    // Larger than 32 bits can hold, so the case that uses it needs a version 1 header with its
    // 64-bit times.
    const std::uint64_t Y2100 = 6'185'289'600ull;  // 2100-01-01 00:00:00 UTC
    // The track header lies directly in "trak" and the media header one level down in "mdia", so
    // both levels must be walked to find all the dates.
    auto trak = [](const Bytes& tkhd, const Bytes& mdhd) {
        return box("trak", cat({tkhd, box("mdia", cat({mdhd, box("hdlr", Bytes(24, 0))}))}));
    };
    // A time equal to one already shown adds no row, whichever header or role it comes from: in
    // the third case the media header's modification time T repeats the movie's creation date.
    // Media header times carry the "Track" labels. The upper limit is exclusive, so Y2100 is
    // hidden and Y2100 - 1 is shown. The short track header has 4 + 15 = 19 payload bytes, one
    // less than two 64-bit times need.
    struct Case {
        const char* name;
        Bytes moov_payload;
        Rows rows;
    } cases[] = {
        {"movie v0, modified later",
         mp4test::mvhd(T, 0, T + DAY),
         {"Timestamps|Creation date|2024-05-31 11:33:20 UTC",
          "Timestamps|Modification date|2024-06-01 11:33:20 UTC"}},
        {"movie v1, track v1 and media v0 repeat it",
         cat({mp4test::mvhd(T, 1, T),
              trak(mp4test::header_box("tkhd", 1, T, T, 72), mp4test::header_box("mdhd", 0, T, T))}),
         {"Timestamps|Creation date|2024-05-31 11:33:20 UTC"}},
        {"track and media times of their own",
         cat({mp4test::mvhd(T), trak(mp4test::header_box("tkhd", 0, T + DAY, T + 2 * DAY, 72),
                                     mp4test::header_box("mdhd", 1, T + 3 * DAY, T))}),
         {"Timestamps|Creation date|2024-05-31 11:33:20 UTC",
          "Timestamps|Track creation date|2024-06-01 11:33:20 UTC",
          "Timestamps|Track modification date|2024-06-02 11:33:20 UTC",
          "Timestamps|Track creation date|2024-06-03 11:33:20 UTC"}},
        {"zero, before 1971 and from 2100 on are not shown",
         cat({mp4test::mvhd(0, 0, 1'000'000'000ull),
              trak(mp4test::header_box("tkhd", 1, Y2100, Y2100 - 1, 72),
                   mp4test::header_box("mdhd", 0, 0, 0))}),
         {"Timestamps|Track modification date|2099-12-31 23:59:59 UTC"}},
        {"a header too short for its times",
         cat({mp4test::mvhd(0), trak(box("tkhd", cat({Bytes{1, 0, 0, 0}, Bytes(15, 0x22)})),
                                     mp4test::header_box("mdhd", 0, T, T, 7))}),
         {}},
    };
    TempDir dir;
    Bytes mdat = box("mdat", mp4test::mdat_payload());
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared without sorting, so the order counts too: movie header first, then track
        // header, then media header. This call reads the box from memory, while the steps below go
        // through a file.
        EXPECT_EQ(rows(qe::inspect_moov(box("moov", c.moov_payload))), c.rows);

        Bytes file = cat({mp4test::ftyp(), box("moov", c.moov_payload), mdat});
        write_bytes(dir / "a.mp4", file);
        qe::ScrubOptions gps;
        gps.mode = "gps_only";
        auto kept = qe::scrub(dir / "a.mp4", gps);
        ASSERT_TRUE(kept.ok) << kept.message;
        // None of these movie boxes holds a location, so the copy must equal the source in every
        // byte.
        EXPECT_EQ(read_bytes(kept.out_path), file);  // location-only mode keeps the dates
        fs::remove(kept.out_path);
        auto r = qe::scrub(dir / "a.mp4");
        ASSERT_TRUE(r.ok) << r.message;
        Bytes out = read_bytes(r.out_path);
        EXPECT_EQ(out.size(), file.size());
        EXPECT_NE(mp4test::find(out, mdat), std::string::npos);
        EXPECT_EQ(rows(qe::inspect(r.out_path).fields), Rows{});
        fs::remove(r.out_path);
    }
}

TEST(Mp4TopLevel, CopyNeverHoldsTheOriginalMetadata) {
    // The copy is cut off by the file-size limit just after the movie box, as a crash or a full
    // disk would leave it: what was written is already clean.
    TempDir dir;
    Bytes moov = mp4test::clip_moov({});
    // Far more media than the limit below allows, so the copy is certain to fail while it is
    // writing "mdat".
    Bytes media(200'000);
    for (std::size_t i = 0; i < media.size(); ++i) media[i] = std::uint8_t(i * 7);
    Bytes head = cat({mp4test::ftyp(), moov});
    write_bytes(dir / "a.mp4", cat({head, box("mdat", media)}));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write that crosses the
    // limit fails with an error instead, and its text "File too large" appears in the message
    // checked below.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Leaves room for the file type box, the movie box and 100 bytes more. Only the soft limit is
    // lowered: the hard limit stays, so the old value can be set again without privileges.
    small.rlim_cur = head.size() + 100;
    std::string message;
    {
        qe::OutputFile out(dir / "out.mp4");
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        try {
            qe::_scrub_mp4(dir / "a.mp4", out, {});
        } catch (const qe::ScrubError& e) {
            message = e.what();
        }
        // The limit holds for the whole process, so it is lifted as soon as the copy has failed,
        // before anything else needs to write a file.
        setrlimit(RLIMIT_FSIZE, &old);
        // The partial file is still on disk after this call and is read back below. The closing
        // brace ends the life of `out` before that read.
        out.close(false);
    }
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(message, "Quietfile couldn't copy this media file (File too large).");
    Bytes partial = read_bytes(dir / "out.mp4");
    // Has to stop the test on failure, because the next check takes iterators up to head.size()
    // and would run past the end of a shorter file.
    ASSERT_GE(partial.size(), head.size());
    EXPECT_EQ(Bytes(partial.begin(), partial.begin() + std::ptrdiff_t(head.size())),
              cat({mp4test::ftyp(), cleaned_moov(moov)}));
    // Searches everything that was written, including the bytes after the movie box, for the start
    // of the clip's coordinates.
    EXPECT_EQ(mp4test::find(partial, text("+38.6270")), std::string::npos);
}

TEST(Mp4TopLevel, OutputOverAnExistingFileStartsEmpty) {
    // The streamed copy appends; an output opened over an older file must not keep its tail.
    TempDir dir;
    // Much longer than the three bytes written later. Without truncation on opening, 4,997 bytes
    // of 0xEE would remain behind "abc".
    write_bytes(dir / "out.mp4", Bytes(5000, 0xEE));
    {
        qe::OutputFile out(dir / "out.mp4");
        EXPECT_EQ(out.size(), 0u);
        out.write(text("abc"));
        out.close(false);
    }
    EXPECT_EQ(read_bytes(dir / "out.mp4"), text("abc"));
}

TEST(Mp4TopLevel, MalformedBoxesEndTheirWalkQuietly) {
    TempDir dir;
    Bytes moov = mp4test::clip_moov({});
    Bytes mdat = box("mdat", mp4test::mdat_payload());
    // A top-level XMP box claiming more bytes than the file holds.
    Bytes cut_xmp = mp4test::xmp_box(PACKET);
    qe::Bytes size_field;
    qe::put_be32(size_field, std::uint32_t(cut_xmp.size() + 1000));
    // Overwrites the first four bytes, the box's big-endian size field, with a size 1,000 larger
    // than the box. As this box comes last in its file, the claim reaches past the end.
    std::copy(size_field.begin(), size_field.end(), cut_xmp.begin());
    // A top-level metadata box whose second item runs past its list.
    Bytes broken_item;
    // Eight bytes that claim to be 500. The complete title in front of it must still be shown, and
    // in full cleaning the whole metadata box is freed, broken item included.
    qe::put_be32(broken_item, 500);
    qe::put(broken_item, "aART");
    // The handler type stands at offset 8 of the payload, after two 4-byte fields. "mdir" marks
    // the list as iTunes-style items with four-letter names.
    Bytes hdlr = cat({Bytes(8, 0), text("mdir"), Bytes(12, 0)});
    Bytes cut_meta = box(
        "meta", cat({Bytes(4, 0), box("hdlr", hdlr),
                     box("ilst", cat({box("\xA9nam", mp4test::data_box(1, text("Beach"))), broken_item}))}));
    // An XMP packet cut inside a value, after a complete one.
    Bytes cut_packet = mp4test::xmp_box(R"(<d tiff:Make="Apple" tiff:Model="iPh)");
    const Rows clip_rows = {"Location|GPS location|+38.6270-090.1994/", "Device|Device make|Apple",
                            "Timestamps|Creation date|2024-05-31 11:33:20 UTC"};
    // The cut packet adds no rows to the clip's: its complete make repeats "Apple", which is
    // already shown, and the unterminated model yields no value. Its box has a correct size, so it
    // is still freed as a whole.
    struct Case {
        const char* name;
        Bytes file;
        Rows rows;
        Bytes expected;
    } cases[] = {
        {"top-level box past the end", cat({mp4test::ftyp(), moov, mdat, cut_xmp}), clip_rows,
         cat({mp4test::ftyp(), cleaned_moov(moov), mdat, cut_xmp})},
        {"metadata item past its list", cat({mp4test::ftyp(), cut_meta, moov, mdat}),
         join(clip_rows, {"Other|Title|Beach"}),
         cat({mp4test::ftyp(), freed(cut_meta), cleaned_moov(moov), mdat})},
        {"packet cut inside a value", cat({mp4test::ftyp(), moov, cut_packet, mdat}), clip_rows,
         cat({mp4test::ftyp(), cleaned_moov(moov), freed(cut_packet), mdat})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "a.mp4", c.file);
        auto before = qe::inspect(dir / "a.mp4");
        ASSERT_TRUE(before.ok) << before.message;
        // Sorted on both sides, so this test does not fix whether top-level rows come before or
        // after those of the movie box.
        EXPECT_EQ(sorted(rows(before.fields)), sorted(c.rows));
        auto r = qe::scrub(dir / "a.mp4");
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(read_bytes(r.out_path), c.expected);
        fs::remove(r.out_path);
    }
}
