// What inspection reveals from photos, and which photos it refuses.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "engine/metadata/tiff_ifd.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using namespace qftest;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// Flattens findings to "group|key|value" in the order they were reported, so one vector comparison
// checks the text, the order and the absence of extra rows.
std::vector<std::string> rows(const std::vector<qe::Field>& fields) {
    std::vector<std::string> out;
    for (auto& f : fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

// Goes through a file on disk, because the name counts too: an extension that disagrees with the
// content is itself a finding. A refusal is a non-fatal failure here, so the caller's comparison
// still runs on whatever fields came back.
std::vector<std::string> inspect_rows(const TempDir& dir, const std::string& name, const Bytes& data) {
    write_bytes(dir / name, data);
    auto r = qe::inspect(dir / name);
    EXPECT_TRUE(r.ok) << r.message;
    return rows(r.fields);
}

// Matches a whole row, not a part of one, for tests that care about a single finding and not the
// full list.
bool has(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace

// The tags go in with the camera make first, yet it is expected after the location and author
// rows. This holds the result to the group order Location, Identity, Device, Timestamps, Other,
// whatever the order in the file.
TEST(ImageInspect, ExifGpsTiffAndExifTags) {
    TempDir dir;
    ExifBuilder exif;
    exif.ascii(Dir::Primary, 271, "Apple")
        .ascii(Dir::Primary, 272, "iPhone 15")
        .ascii(Dir::Primary, 315, "Ann Lee")
        .ascii(Dir::Primary, 306, "2026:01:02 03:04:05")
        .ascii(Dir::Exif, 36867, "2026:01:02 03:04:05")
        .ascii(Dir::Exif, 42037, "LS123")
        .undefined(Dir::Exif, 37510, qe::as_bytes(std::string_view("\0\0\0\0\0\0\0\0hello", 13)))
        .ascii(Dir::Gps, 1, "N")
        .rationals(Dir::Gps, 2, {{38, 1}, {37, 1}, {0, 1}})
        .ascii(Dir::Gps, 3, "W")
        .rationals(Dir::Gps, 4, {{90, 1}, {11, 1}, {0, 1}})
        .rationals(Dir::Gps, 6, {{1234, 10}})
        .rationals(Dir::Gps, 17, {{1234567, 1}})
        .ascii(Dir::Gps, 29, "2026:01:02");
    // Degrees and minutes become decimal degrees: 38 + 37/60 = 38.61667, and 90 + 11/60 =
    // 90.18333, made negative by "W". Altitude 1234/10 gives 123.4. The direction 1234567 is far
    // outside a circle but is still shown, rounded to six significant digits. The user comment
    // loses its eight-byte character-code prefix, here all zeros, and keeps "hello".
    auto r = inspect_rows(dir, "a.jpg", qe::make_jpeg(48, 32, 120, 60, 200, &exif));
    std::vector<std::string> want = {"Location|GPS coordinates|38.61667, -90.18333",
                                     "Location|Altitude|123.4 m",
                                     "Location|Compass direction|1.23457e+06",
                                     "Identity|Author / artist|Ann Lee",
                                     "Device|Camera make|Apple",
                                     "Device|Camera model|iPhone 15",
                                     "Device|Lens serial number|LS123",
                                     "Timestamps|GPS date|2026:01:02",
                                     "Timestamps|File date|2026:01:02 03:04:05",
                                     "Timestamps|Date taken|2026:01:02 03:04:05",
                                     "Other|User comment|hello"};
    EXPECT_EQ(r, want);
    // Little-endian blocks read the same.
    auto le = exif.app1(true);
    // The block is spliced as an APP1 segment into a picture of another size and colour. The rows
    // must still be identical, since they come from the metadata and not from the pixels.
    auto r2 =
        inspect_rows(dir, "b.jpg", qe::jpeg_insert_segments(qe::make_jpeg(16, 16, 1, 2, 3), {{0xE1, le}}));
    EXPECT_EQ(r2, want);
}

TEST(ImageInspect, GpsEdgeCases) {
    TempDir dir;
    // `build` fills a fresh builder and `want` is the complete list of rows, so a case also fails
    // when inspection reports something extra.
    struct Case {
        const char* name;
        std::function<void(ExifBuilder&)> build;
        std::vector<std::string> want;
    } cases[] = {
        {"latitude only",
         [](ExifBuilder& e) {
             // A latitude without a longitude is no position, so no coordinates row appears. The
             // altitude does not depend on the pair and is still reported.
             e.ascii(Dir::Gps, 1, "N").rationals(Dir::Gps, 2, {{10, 1}}).rationals(Dir::Gps, 6, {{5, 1}});
         },
         {"Location|Altitude|5 m"}},
        {"lower-case south, missing east",
         [](ExifBuilder& e) {
             // The reference letter is matched without regard to case: 10 + 30/60 = 10.5 becomes
             // -10.50000 for "s". With no east or west letter the longitude stays positive, and
             // missing minutes or seconds count as nothing.
             e.ascii(Dir::Gps, 1, "s")
                 .rationals(Dir::Gps, 2, {{10, 1}, {30, 1}})
                 .rationals(Dir::Gps, 4, {{20, 1}});
         },
         {"Location|GPS coordinates|-10.50000, 20.00000"}},
        {"zero denominator",
         [](ExifBuilder& e) {
             // A zero denominator makes the value unusable instead of dividing by it. The bad
             // latitude also takes the valid longitude with it, and the altitude is dropped, which
             // leaves no rows.
             e.rationals(Dir::Gps, 2, {{10, 0}})
                 .rationals(Dir::Gps, 4, {{20, 1}})
                 .rationals(Dir::Gps, 6, {{1, 0}});
         },
         {}},
        {"comment that is only its prefix",
         [](ExifBuilder& e) {
             // The length is given because the literal holds zero bytes, at which a plain
             // string_view would stop. Nothing follows the eight-byte prefix, so there must be no
             // comment row, while the camera make shows that the rest was still read.
             e.undefined(Dir::Exif, 37510, qe::as_bytes(std::string_view("ASCII\0\0\0", 8)));
             e.ascii(Dir::Primary, 271, "X");
         },
         {"Device|Camera make|X"}},
        {"unicode comment",
         [](ExifBuilder& e) {
             // After the eight-byte prefix come h, 0, i, 0: two-byte characters with the low byte
             // first, read as "hi".
             e.undefined(Dir::Exif, 37510, qe::as_bytes(std::string_view("UNICODE\0h\0i\0", 12)));
         },
         {"Other|User comment|hi"}},
    };
    for (auto& c : cases) {
        ExifBuilder e;
        c.build(e);
        e.ascii(Dir::Primary, 305, "");  // keeps the primary directory non-empty
        EXPECT_EQ(inspect_rows(dir, "g.jpg", qe::make_jpeg(16, 16, 0, 0, 0, &e)), c.want) << c.name;
    }
}

TEST(ImageInspect, IptcAndXmpInJpeg) {
    TempDir dir;
    ExifBuilder exif;
    exif.ascii(Dir::Primary, 33432, "(c) Ann");
    // The two keywords (dataset 25) are separated by other datasets, yet must come out joined in
    // file order as "sea, sun".
    auto app13 =
        qe::make_photoshop_iptc({{25, "sea"}, {90, "Paris"}, {80, "Ann Lee"}, {25, "sun"}, {116, "(c) Ann"}});
    // One packet covers both XMP forms: the tool as an attribute, the creator as a list item
    // nested over several lines. The item has an attribute of its own and an escaped ampersand,
    // which must be decoded to "Bo & Co".
    std::string xmp =
        "<x:xmpmeta><rdf:RDF><rdf:Description xmp:CreatorTool=\"Editor 2\">\n<dc:creator>\n <rdf:Seq>\n"
        "  <rdf:li xml:lang=\"x\">Bo &amp; "
        "Co</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
    auto r = inspect_rows(
        dir, "i.jpg",
        qe::make_jpeg(16, 16, 0, 0, 0, &exif, 90, {{0xED, app13}, {0xE1, qe::make_xmp_app1(xmp)}}));
    std::vector<std::string> want = {"Location|City|Paris",
                                     "Identity|Copyright|(c) Ann",
                                     "Identity|Creator (IPTC by-line)|Ann Lee",
                                     "Identity|XMP creator|Bo & Co",
                                     "Device|XMP creator tool|Editor 2",
                                     "Other|Keywords|sea, sun"};
    EXPECT_EQ(r, want);
    // Without the XMP segment the picture still has the IPTC city. No GPS tags are set, so the
    // city alone is enough to bring up the location summary.
    write_bytes(dir / "i.jpg", qe::make_jpeg(16, 16, 0, 0, 0, &exif, 90, {{0xED, app13}}));
    EXPECT_EQ(qe::inspect(dir / "i.jpg").summary, "This file knows where it was — it carries GPS location.");
    // Element form wins over the attribute; it must close on the same line.
    std::string tool = "<xmp:CreatorTool>A\nB</xmp:CreatorTool><xmp:CreatorTool>Cam 1</xmp:CreatorTool>";
    // The first element has a line break in its value and is passed over, so the second one
    // supplies the tool name.
    EXPECT_TRUE(
        has(inspect_rows(dir, "t.jpg",
                         qe::make_jpeg(16, 16, 0, 0, 0, nullptr, 90, {{0xE1, qe::make_xmp_app1(tool)}})),
            "Device|XMP creator tool|Cam 1"));
}

TEST(ImageInspect, PngTextAndExif) {
    TempDir dir;
    ExifBuilder exif;
    exif.ascii(Dir::Primary, 315, "Ann Lee");
    // The author is in both the eXIf chunk and a text chunk but is expected once. The other chunks
    // cover a lower-case keyword, compressed text, UTF-8 that must pass through unchanged, and XMP
    // carried in an iTXt chunk, whose creator is found although its outer element is never closed.
    auto png =
        make_png(8, 8, {{"eXIf", exif.tiff()}, {"tEXt", png_text_chunk("Author", "Ann Lee")}},
                 {{"tEXt", png_text_chunk("Creation Time", "2026-01-02")},
                  {"tEXt", png_text_chunk("comment", "lower case too")},
                  {"zTXt", png_ztxt_chunk("Description", "squeezed")},
                  {"iTXt", png_itxt_chunk("Title", "Caf\xC3\xA9", true)},
                  {"iTXt", png_itxt_chunk("XML:com.adobe.xmp", "<dc:creator><rdf:li>Xa</rdf:li>", false)}});
    auto r = inspect_rows(dir, "p.png", png);
    std::vector<std::string> want = {"Identity|Author / artist|Ann Lee", "Identity|XMP creator|Xa",
                                     "Timestamps|File date|2026-01-02",  "Other|User comment|lower case too",
                                     "Other|Caption|squeezed",           "Other|Title|Caf\xC3\xA9"};
    EXPECT_EQ(r, want);
}

TEST(ImageInspect, TiffGifAndFormatFromContent) {
    TempDir dir;
    ExifBuilder exif;
    exif.ascii(Dir::Primary, 271, "Scanner Co")
        .ascii(Dir::Gps, 1, "N")
        .rationals(Dir::Gps, 2, {{1, 1}})
        .rationals(Dir::Gps, 4, {{2, 1}});
    // One bare IPTC dataset without the Photoshop wrapper used in JPEG: marker 0x1C, record 2,
    // dataset 90 (city), the two-byte length 4, then four letters. Changing the name means
    // changing the length as well.
    Bytes iptc{0x1C, 2, 90, 0, 4, 'R', 'o', 'm', 'e'};
    exif.undefined(Dir::Primary, 33723, iptc);
    // Tags 33723 and 700 are where a TIFF keeps IPTC and XMP. The XMP here is a lone element with
    // no enclosing packet.
    exif.undefined(Dir::Primary, 700, qe::as_bytes("<xmp:CreatorTool>Scan</xmp:CreatorTool>"));
    auto r = inspect_rows(dir, "s.tif", make_tiff(16, 16, exif));
    EXPECT_EQ(r, (std::vector<std::string>{"Location|GPS coordinates|1.00000, 2.00000", "Location|City|Rome",
                                           "Device|Camera make|Scanner Co", "Device|XMP creator tool|Scan"}));
    auto g =
        inspect_rows(dir, "a.gif", make_gif(4, 4, 2, "note", "<dc:creator><rdf:li>Gi</rdf:li></dc:creator>"));
    EXPECT_EQ(g, (std::vector<std::string>{"Identity|XMP creator|Gi", "Other|Comment|note"}));
    // A PNG named .jpg is read as PNG, and the reveal says so.
    auto p =
        inspect_rows(dir, "really-png.jpg", make_png(4, 4, {{"tEXt", png_text_chunk("Software", "Paint")}}));
    EXPECT_EQ(p, (std::vector<std::string>{"Device|Software|Paint",
                                           "Other|File type|The file is a PNG picture named .jpg"}));
}

TEST(ImageInspect, RefusedFiles) {
    TempDir dir;
    auto jpeg = qe::make_jpeg(64, 64, 10, 20, 30);
    // A PNG ends in a 12-byte IEND chunk, so the cut of 20 bytes made below also reaches into the
    // chunk before it.
    auto png = make_png(16, 16);
    auto gif = make_gif(8, 8, 1);
    auto tiff = make_tiff(16, 16, ExifBuilder{}, 1, true);
    // A PNG header that claims 40000 × 40000 pixels in a file of a few bytes.
    auto huge = make_png_claiming(40000, 40000);
    // Two kinds of refusal are told apart: "couldn't open" for content that is no known picture
    // format, and "couldn't read" for a known format that is damaged or too large. Where the
    // expected text stops at the bracket, the reason that follows is left free.
    struct Case {
        const char* name;
        Bytes data;
        std::string message_start;
    } cases[] = {
        {"notes.png", Bytes{'h', 'e', 'l', 'l', 'o'}, "Quietfile couldn't open this image."},
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3),
         "Quietfile couldn't read this image ("},
        {"cut.png", Bytes(png.begin(), png.begin() + png.size() - 20),
         "Quietfile couldn't read this image ("},
        {"cut.gif", Bytes(gif.begin(), gif.begin() + gif.size() - 8), "Quietfile couldn't read this image ("},
        {"cut.tif", Bytes(tiff.begin(), tiff.begin() + 300), "Quietfile couldn't read this image ("},
        {"huge.png", huge, "Quietfile couldn't read this image (the picture is 40000 × 40000 pixels"},
    };
    for (auto& c : cases) {
        write_bytes(dir / c.name, c.data);
        auto r = qe::inspect(dir / c.name);
        EXPECT_FALSE(r.ok) << c.name;
        // substr returns what there is when the message is shorter than the expected start, so a
        // short or empty message fails the comparison and does not throw.
        EXPECT_EQ(r.message.substr(0, c.message_start.size()), c.message_start)
            << c.name << ": " << r.message;
    }
}

TEST(ImageInspect, HeicWithoutLibheifIsRefused) {
    // The HEIF answer is settled once per process, so the refusal is checked in a child process.
    TempDir dir;
    // The content is 64 zero bytes with no HEIF signature, so the answer has to come from the file
    // name.
    write_bytes(dir / "p.heic", Bytes(64, 0));
    std::string out;
    // The variable is set for this one command, so HEIF support in the test process stays as it
    // is. The verdict rests on the printed output.
    std::string cmd = "QUIETFILE_DISABLE_HEIF=1 '" + quietfile::testing::quietfile_binary().string() +
                      "' inspect --json '" + (dir / "p.heic").string() + "'";
    quietfile::testing::run_command(cmd, &out);
    EXPECT_NE(out.find("This copy of Quietfile can't read HEIC or AVIF photos."), std::string::npos) << out;
}

TEST(ImageInspect, HostileBytesNeverCrash) {
    TempDir dir;
    // One format's bytes under another's name, and a TIFF whose directories point at themselves.
    Bytes loop{'M', 'M', 0, 42,   0,    0, 0, 8, 0, 2, 0x87, 0x69, 0, 4, 0, 0, 0, 1, 0,
               0,   0,   8, 0x88, 0x25, 0, 4, 0, 0, 0, 1,    0,    0, 0, 8, 0, 0, 0, 8};
    for (auto& [name, data] : std::vector<std::pair<std::string, Bytes>>{
             {"a.gif", make_png(4, 4)},
             {"b.png", make_gif(4, 4, 1)},
             {"c.tif", loop},
             {"d.jpg",
              qe::make_jpeg(8, 8, 0, 0, 0, nullptr, 90,
                            {{0xE1, Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1}}})}}) {
        write_bytes(dir / name, data);
        auto res = qe::inspect(dir / name);
        // Either outcome is allowed for these files, but a refusal must come with a message.
        EXPECT_FALSE(res.message.empty() && !res.ok) << name;
    }
    // The directory at offset 8 names itself as its Exif directory, its GPS directory and its
    // successor. A walk that simply followed the pointers would not end, so the result must stay
    // small.
    EXPECT_LE(qe::metadata::walk_all_ifds(loop), 3u);
}
