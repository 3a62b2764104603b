// Clean copies of photos: what goes, what stays, and that the pixels do not change.
#include <gtest/gtest.h>

#include <cstring>

#include <turbojpeg.h>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "engine/metadata/blocks.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using namespace qftest;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// What one run of clean() yields. After a refused clean, bytes and rows stay empty, so a test that
// expects no rows fails through the check inside clean() and not through its own.
struct Cleaned {
    qe::ScrubResult result;
    Bytes bytes;
    std::vector<std::string> rows;  // findings of the clean copy
};

// Makes a full round trip: writes the photo, scrubs it into "out", reads the copy back, checks
// that the source bytes are untouched, then inspects the copy as a file of its own. The rows
// therefore come from a fresh read of the copy and not from what the scrub reported.
Cleaned clean(const TempDir& dir, const std::string& name, const Bytes& data,
              const std::string& mode = "everything", bool keep_profile = true) {
    write_bytes(dir / name, data);
    qe::ScrubOptions o;
    o.mode = mode;
    o.keep_profile = keep_profile;
    o.out_dir = (dir / "out").string();
    std::filesystem::create_directories(dir / "out");
    Cleaned c;
    c.result = qe::scrub(dir / name, o);
    EXPECT_TRUE(c.result.ok) << name << ": " << c.result.message;
    // Without this return the code would go on to read a copy that was not made; the expectation
    // above has already recorded the failure.
    if (!c.result.ok) return c;
    c.bytes = read_bytes(c.result.out_path);
    // The bytes are in memory by now, and removing the copy lets a later clean of the same name,
    // as in the loops below, start without an earlier copy in "out".
    std::filesystem::remove(c.result.out_path);
    EXPECT_EQ(read_bytes(dir / name), data) << "the source changed";
    // The extension stays at the end of the name, and the prefix keeps this file apart from the
    // name the scrub itself uses.
    write_bytes(dir / "out" / ("check-" + name), c.bytes);
    auto r = qe::inspect(dir / "out" / ("check-" + name));
    EXPECT_TRUE(r.ok) << r.message;
    for (auto& f : r.fields) c.rows.push_back(f.group + "|" + f.key + "|" + f.value);
    return c;
}

// EXIF with an entry for several finding groups: make 271, model 272, artist 315, date taken
// 36867, a position and an altitude of 100/1. The location-only test needs both kinds, those that
// must go and those that must stay.
ExifBuilder camera_exif(int orientation = 1) {
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, "Apple")
        .ascii(Dir::Primary, 272, "iPhone")
        .ascii(Dir::Primary, 315, "Ann Lee")
        .ascii(Dir::Exif, 36867, "2026:01:02 03:04:05")
        .gps_position(38.61667, -90.18333)
        .rationals(Dir::Gps, 6, {{100, 1}});
    // Orientation 1 is upright and leaves the tag out altogether; another value, such as 6, adds
    // tag 274.
    if (orientation != 1) e.shorts(Dir::Primary, 274, {std::uint16_t(orientation)});
    // Something after the GPS directory that must survive where it is (a maker note).
    e.undefined(Dir::Exif, 37500, qe::as_bytes("MAKERNOTE-DATA-0123456789"));
    return e;
}

// The explicit length 14 is needed because the literal contains a NUL: 12 bytes of
// "ICC_PROFILE\0", then chunk number 1 of 1. The 200 letters are no real profile; the tests just
// look at whether the segment is carried over.
const std::string ICC_PAYLOAD = std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(200, 'p');

// The EXIF segment goes in ahead of the extras. The location-only test relies on that order when
// it compares the maker note's position in the file, because a shrinking APP13 segment then lies
// behind it.
Bytes photo(int w, int h, const ExifBuilder& exif, std::vector<std::pair<std::uint8_t, Bytes>> extra = {}) {
    auto jpeg = qe::encode_jpeg_rgb(pattern_rgb(w, h), w, h, 85, true);
    std::vector<std::pair<std::uint8_t, Bytes>> segs{{0xE1, exif.app1()}};
    segs.insert(segs.end(), extra.begin(), extra.end());
    return qe::jpeg_insert_segments(jpeg, segs);
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}
// Finds a key whatever its group and value. The bars on both sides stop "City" from matching a
// longer key that merely contains it.
bool has_key(const std::vector<std::string>& v, const std::string& key) {
    return std::any_of(v.begin(), v.end(),
                       [&](auto& r) { return r.find("|" + key + "|") != std::string::npos; });
}

}  // namespace

TEST(ImageScrubJpeg, EverythingIsLosslessAndBare) {
    TempDir dir;
    auto app13 = qe::make_photoshop_iptc({{90, "Paris"}, {80, "Ann"}});
    Bytes icc(ICC_PAYLOAD.begin(), ICC_PAYLOAD.end());
    auto src = photo(64, 48, camera_exif(),
                     {{0xE2, icc},
                      {0xED, app13},
                      {0xE1, qe::make_xmp_app1("<dc:creator><rdf:li>A</rdf:li>")},
                      {0xFE, Bytes{'h', 'i'}}});
    // An MPO-style second picture after the first EOI is not carried over.
    auto second = photo(16, 16, camera_exif());
    // The second picture is appended after the first one's end marker, with camera EXIF of its
    // own, so a cleaner that copied the tail would carry a position along.
    auto mpo = src;
    mpo.insert(mpo.end(), second.begin(), second.end());
    auto c = clean(dir, "a.jpg", mpo);
    EXPECT_TRUE(c.rows.empty());
    // What the scrub reports as removed must equal what it found beforehand, which ties the report
    // to the empty rows checked above.
    EXPECT_EQ(c.result.removed, c.result.before);
    // Decoded pixels are compared with src, the first picture alone. Equality here means the
    // compressed data was copied and not encoded again.
    EXPECT_EQ(jpeg_pixels(c.bytes), jpeg_pixels(src));
    auto markers = jpeg_markers(c.bytes);
    // Allowed are APP0, APP2 for the profile, and 0xC0 to 0xDF, which covers frame headers,
    // tables, scans and the start and end markers. EXIF or XMP (0xE1), Photoshop (0xED) and
    // comments (0xFE) fall outside.
    for (int m : markers) EXPECT_TRUE(m == 0xE0 || m == 0xE2 || (m >= 0xC0 && m <= 0xDF)) << std::hex << m;
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE2), 1);
    // The last two bytes must be the end marker FF D9, so nothing trails the picture.
    EXPECT_EQ(c.bytes.end()[-2], 0xFF);
    EXPECT_EQ(c.bytes.end()[-1], 0xD9);
    // Measured against src and not against the longer mpo, so dropping the second picture is not
    // enough to pass.
    EXPECT_LT(c.bytes.size(), src.size());
    // A progressive picture: every scan and the tables between them come along.
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    auto rgb = pattern_rgb(40, 24);
    // With a null buffer and size 0 TurboJPEG allocates the output itself, hence tjFree after the
    // bytes are copied. The assertion stops the test before a failed call's buffer is used.
    ASSERT_EQ(
        tjCompress2(tj, rgb.data(), 40, 0, 24, TJPF_RGB, &buf, &size, TJSAMP_420, 80, TJFLAG_PROGRESSIVE), 0);
    Bytes progressive(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    progressive = qe::jpeg_insert_segments(progressive, {{0xE1, camera_exif().app1()}});
    auto p = clean(dir, "p.jpg", progressive);
    EXPECT_TRUE(p.rows.empty());
    EXPECT_EQ(jpeg_pixels(p.bytes), jpeg_pixels(progressive));
    auto pm = jpeg_markers(p.bytes);
    // 0xC2 is the progressive frame header; finding it shows the picture was not turned into a
    // baseline one.
    EXPECT_NE(std::find(pm.begin(), pm.end(), 0xC2), pm.end());

    // The same source with keep_profile off: the APP2 segment that had to stay above must now be
    // gone.
    auto bare = clean(dir, "b.jpg", src, "everything", /*keep_profile=*/false);
    auto bm = jpeg_markers(bare.bytes);
    EXPECT_EQ(std::count(bm.begin(), bm.end(), 0xE2), 0);
}

TEST(ImageScrubJpeg, OrientationIsAppliedToThePixels) {
    TempDir dir;
    // 64 × 48 is whole MCUs at 4:2:0: the turn is a lossless transform. The colour profile
    // stays on both roads.
    Bytes icc(ICC_PAYLOAD.begin(), ICC_PAYLOAD.end());
    // An MCU at 4:2:0 is 16 × 16 pixels, so 64 × 48 is 4 × 3 whole ones. Orientation 6 is a
    // quarter turn, which swaps the sides to 48 × 64.
    auto exact = clean(dir, "e.jpg", photo(64, 48, camera_exif(6), {{0xE2, icc}}));
    auto em = jpeg_markers(exact.bytes);
    EXPECT_EQ(std::count(em.begin(), em.end(), 0xE2), 1);
    int w = 0, h = 0, sub = -1;
    jpeg_pixels(exact.bytes, &w, &h, &sub);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 64);
    // 2 is TJSAMP_420, so the turn kept the chroma subsampling; sub starts at -1 so that a value
    // left unset cannot pass.
    EXPECT_EQ(sub, 2);
    EXPECT_TRUE(exact.rows.empty());
    // 50 × 30 is not: the picture stays as stored, with its profile, and a bare orientation tag
    // shows it upright.
    auto src = photo(50, 30, camera_exif(6), {{0xE2, icc}});
    // 50 is 3 × 16 + 2 and 30 is 16 + 14, so both sides end in a partial MCU.
    auto kept = clean(dir, "t.jpg", src);
    auto km = jpeg_markers(kept.bytes);
    EXPECT_EQ(std::count(km.begin(), km.end(), 0xE2), 1);
    // The one APP1 segment left is the orientation tag, and the empty rows below show that it does
    // not count as a finding.
    EXPECT_EQ(std::count(km.begin(), km.end(), 0xE1), 1);
    jpeg_pixels(kept.bytes, &w, &h, &sub);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(jpeg_pixels(kept.bytes), jpeg_pixels(src));
    EXPECT_TRUE(kept.rows.empty());
}

TEST(ImageScrubJpeg, GpsOnlyKeepsEverythingButLocation) {
    TempDir dir;
    auto app13 =
        qe::make_photoshop_iptc({{90, "Paris"}, {80, "Ann"}, {101, "France"}, {26, "FRA"}, {100, "FR"}});
    auto src = photo(64, 48, camera_exif(6), {{0xED, app13}, {0xE1, qe::make_xmp_app1("<x>no place</x>")}});
    auto c = clean(dir, "g.jpg", src, "gps_only");
    for (auto& row :
         {"Device|Camera make|Apple", "Device|Camera model|iPhone", "Identity|Author / artist|Ann Lee",
          "Timestamps|Date taken|2026:01:02 03:04:05", "Identity|Creator (IPTC by-line)|Ann"})
        EXPECT_TRUE(has(c.rows, row)) << row;
    for (auto& key : {"GPS coordinates", "Altitude", "City", "Country"})
        EXPECT_FALSE(has_key(c.rows, key)) << key;
    // Pixels are not turned and not re-coded; the EXIF segment keeps its length so every
    // offset in it (the maker note's included) stays valid.
    EXPECT_EQ(jpeg_pixels(c.bytes), jpeg_pixels(src));
    // The Photoshop segment is the only part that may shrink, by exactly what iptc_filter_location
    // takes out of it; the rest of the file has to keep its length.
    EXPECT_EQ(c.bytes.size(),
              src.size() - (app13.size() - qe::metadata::iptc_filter_location(app13)->size()));
    // Gives the offset of the text, or the size of the buffer when it is absent, which is why the
    // checks below compare with size().
    auto find = [](const Bytes& b, std::string_view s) {
        return std::search(b.begin(), b.end(), s.begin(), s.end()) - b.begin();
    };
    EXPECT_EQ(find(c.bytes, "MAKERNOTE-DATA"), find(src, "MAKERNOTE-DATA"));
    EXPECT_NE(find(c.bytes, "<x>no place</x>"), std::ptrdiff_t(c.bytes.size()));

    // A packet loses its location properties and keeps its segment; one that cannot be read
    // whole goes. A Photoshop segment with nothing left goes too.
    for (auto [packet, xmp_kept] :
         {std::pair<std::string, bool>{"<exif:GPSLatitude>1</exif:GPSLatitude>", true},
          {"<photoshop:City>Oslo</photoshop:City>", true},
          {"<photoshop:City>Oslo", false}}) {
        // This block holds nothing but a city and a country, so filtering leaves it empty and the
        // APP13 count must drop to 0.
        auto only_loc = qe::make_photoshop_iptc({{90, "Paris"}, {101, "France"}});
        auto s2 = photo(32, 32, camera_exif(), {{0xED, only_loc}, {0xE1, qe::make_xmp_app1(packet)}});
        auto c2 = clean(dir, "h.jpg", s2, "gps_only");
        auto m = jpeg_markers(c2.bytes);
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xED), 0) << packet;
        // One APP1 segment is the EXIF block, which stays in all three cases; the second is the
        // XMP segment, present when the packet could be read whole.
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xE1), xmp_kept ? 2 : 1) << packet;
        EXPECT_EQ(find(c2.bytes, packet), std::ptrdiff_t(c2.bytes.size())) << packet;
    }
}

TEST(ImageScrubPng, EverythingCopiesOnlyDisplayChunks) {
    TempDir dir;
    ExifBuilder exif = camera_exif();
    // An iCCP chunk is laid out like zTXt: a name, a NUL, a method byte, then zlib data. That is
    // why the text helper can build it.
    Bytes iccp = png_ztxt_chunk("icc", std::string(100, 'x'));
    auto src = make_png(20, 10,
                        {{"iCCP", iccp},
                         {"gAMA", {0, 0, 0xB1, 0x8F}},
                         {"eXIf", exif.tiff()},
                         {"acTL", {0, 0, 0, 1, 0, 0, 0, 0}},
                         {"tEXt", png_text_chunk("Author", "Ann")}},
                        {{"tEXt", png_text_chunk("Comment", "after the data")}, {"pHYs", Bytes(9, 1)}}, 6);
    auto c = clean(dir, "p.png", src);
    EXPECT_TRUE(c.rows.empty());
    // The pHYs chunk goes along with EXIF and both texts, while acTL stays. The list also fixes
    // the order of the chunks that remain.
    EXPECT_EQ(png_chunk_types(c.bytes),
              (std::vector<std::string>{"IHDR", "iCCP", "gAMA", "acTL", "IDAT", "IEND"}));
    EXPECT_EQ(png_pixels(c.bytes), png_pixels(src));
    auto bare = clean(dir, "q.png", src, "everything", false);
    EXPECT_EQ(png_chunk_types(bare.bytes),
              (std::vector<std::string>{"IHDR", "gAMA", "acTL", "IDAT", "IEND"}));
}

TEST(ImageScrubPng, OrientationIsAppliedWithoutChangingThePixelFormat) {
    TempDir dir;
    ExifBuilder e;
    e.shorts(Dir::Primary, 274, {6});
    auto src = make_png(20, 10, {{"eXIf", e.tiff()}, {"gAMA", {0, 0, 0xB1, 0x8F}}});
    auto c = clean(dir, "o.png", src);
    EXPECT_EQ(png_size(c.bytes), std::make_pair(10, 20));
    EXPECT_EQ(png_chunk_types(c.bytes), (std::vector<std::string>{"IHDR", "gAMA", "IDAT", "IEND"}));
    // IHDR data starts at 16, after the 8-byte signature and the chunk's length and type; width
    // and height take 8 more, which puts the bit depth at 24 and the colour type at 25.
    EXPECT_EQ(c.bytes[24], 8);  // bit depth
    EXPECT_EQ(c.bytes[25], 2);  // colour type
    auto a = png_pixels(src), b = png_pixels(c.bytes);
    ASSERT_EQ(a.size(), b.size());
    // Pixels are 4 bytes each and the rows are now 10 wide instead of 20. Output (0, 0), for
    // example, comes from source (0, 9), the lower left corner.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)  // output (x, y) comes from source (y, 9 - x)
            ASSERT_EQ(std::memcmp(&b[(y * 10 + x) * 4], &a[((9 - x) * 20 + y) * 4], 4), 0) << x << "," << y;
}

TEST(ImageScrubPng, TurnedPaletteKeepsItsBitDepth) {
    // 5 × 3 pixels at 2 bits per palette index, orientation 8: indices are unpacked, turned and
    // packed again, and the palette and transparency come along.
    TempDir dir;
    const int w = 5, h = 3;
    auto index = [](int x, int y) { return (x + 2 * y) % 4; };
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        std::uint8_t acc = 0;
        // Five 2-bit indices need 10 bits, so a row takes two bytes and x runs to 8 to fill the
        // second with zeros. Row 0 has indices 0, 1, 2, 3, 0 and packs to 0x1B, 0x00.
        for (int x = 0; x < 8; ++x) {
            acc = std::uint8_t(acc << 2 | (x < w ? index(x, y) : 0));
            if (x % 4 == 3) {
                raw.push_back(acc);
                acc = 0;
            }
        }
    }
    ExifBuilder e;
    e.shorts(Dir::Primary, 274, {8});
    // IHDR says bit depth 2 and colour type 3, a palette of four colours. The single tRNS byte
    // makes entry 0 transparent, so losing that chunk would show in the pixel comparison.
    auto src = png_from_chunks({{"IHDR", {0, 0, 0, w, 0, 0, 0, h, 2, 3, 0, 0, 0}},
                                {"PLTE", {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
                                {"tRNS", {0}},
                                {"eXIf", e.tiff()},
                                {"IDAT", zlib_compress(raw)},
                                {"IEND", {}}});
    auto c = clean(dir, "pal.png", src);
    EXPECT_EQ(png_chunk_types(c.bytes), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(png_size(c.bytes), std::make_pair(h, w));
    EXPECT_EQ(c.bytes[24], 2);
    EXPECT_EQ(c.bytes[25], 3);
    auto a = png_pixels(src), b = png_pixels(c.bytes);
    ASSERT_EQ(a.size(), b.size());
    // Output (0, 0) comes from source (4, 0), the upper right corner. The clean copy is h wide, so
    // its row step is 3 where the source's is 5.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x)  // orientation 8: output (x, y) comes from source (w - 1 - y, x)
            EXPECT_EQ(std::memcmp(&b[(y * h + x) * 4], &a[(x * w + (w - 1 - y)) * 4], 4), 0) << x << "," << y;
}

TEST(ImageScrubPng, GpsOnlyEditsExifAndKeepsText) {
    TempDir dir;
    auto src = make_png(
        8, 8, {{"eXIf", camera_exif().tiff()}, {"tEXt", png_text_chunk("Author", "Ann")}},
        {{"tEXt", png_text_chunk("Creation Time", "2026")},
         {"iTXt", png_itxt_chunk("XML:com.adobe.xmp", "<exif:GPSAltitude>1</exif:GPSAltitude>", true)}});
    auto c = clean(dir, "p.png", src, "gps_only");
    EXPECT_TRUE(has(c.rows, "Identity|Author / artist|Ann Lee"));
    EXPECT_TRUE(has(c.rows, "Timestamps|File date|2026"));
    EXPECT_TRUE(has(c.rows, "Device|Camera make|Apple"));
    EXPECT_FALSE(has_key(c.rows, "GPS coordinates"));
    // The sequence is that of the source: the XMP text keeps its chunk although its packet named
    // an altitude.
    EXPECT_EQ(png_chunk_types(c.bytes),
              (std::vector<std::string>{"IHDR", "eXIf", "tEXt", "IDAT", "tEXt", "iTXt", "IEND"}));
    EXPECT_EQ(png_pixels(c.bytes), png_pixels(src));  // libpng also checks the recomputed CRC
}

TEST(ImageScrubGif, EverythingKeepsAnimationOnly) {
    TempDir dir;
    auto src = make_gif(6, 4, 3, "secret comment", "<dc:creator><rdf:li>Gi</rdf:li></dc:creator>");
    auto c = clean(dir, "a.gif", src);
    EXPECT_TRUE(c.rows.empty());
    std::string s(c.bytes.begin(), c.bytes.end());
    // NETSCAPE2.0 marks the extension that makes the animation loop; it has to outlive the comment
    // and the XMP block.
    EXPECT_NE(s.find("NETSCAPE2.0"), std::string::npos);
    EXPECT_EQ(s.find("secret comment"), std::string::npos);
    EXPECT_EQ(s.find("XMP DataXMP"), std::string::npos);
    // Every frame and its delay is still there: the clean copy is the source minus two blocks.
    auto frames = [](const Bytes& b) {
        // Counts graphic control blocks by their bytes 21 F9 04, then skips the flags byte and
        // wants a low delay byte of 10, a tenth of a second.
        int n = 0;
        for (std::size_t i = 0; i + 3 < b.size(); ++i)
            n += b[i] == 0x21 && b[i + 1] == 0xF9 && b[i + 2] == 4 && b[i + 4] == 10;
        return n;
    };
    EXPECT_EQ(frames(c.bytes), 3);
    auto same = clean(dir, "b.gif", src, "gps_only");
    EXPECT_EQ(same.bytes, src);
}

TEST(ImageScrubTiff, EverythingAndGpsOnly) {
    TempDir dir;
    ExifBuilder exif = camera_exif();
    // One IPTC dataset by hand: marker 0x1C, record 2, number 90 for the city, a two-byte length
    // of 4, then the name.
    Bytes iptc{0x1C, 2, 90, 0, 4, 'R', 'o', 'm', 'e'};
    exif.undefined(Dir::Primary, 33723, iptc);
    for (bool lzw : {false, true}) {
        auto src = make_tiff(24, 20, exif, 2, lzw);
        auto c = clean(dir, "s.tif", src);
        EXPECT_TRUE(c.rows.empty());
        for (int page : {0, 1}) {
            auto a = tiff_pixels(c.bytes, page), b = tiff_pixels(src, page);
            // Two empty results would compare equal, so the pages must first prove to have
            // decoded.
            EXPECT_FALSE(a.empty());
            EXPECT_EQ(a, b) << "page " << page << " lzw " << lzw;
        }
        auto g = clean(dir, "g.tif", src, "gps_only");
        // An unchanged size fits edits made in place, which leave the offsets to strips and
        // directories valid.
        EXPECT_EQ(g.bytes.size(), src.size());
        EXPECT_FALSE(has(g.rows, "Location|City|Rome"));
        EXPECT_TRUE(has(g.rows, "Device|Camera make|Apple"));
        EXPECT_TRUE(has(g.rows, "Timestamps|Date taken|2026:01:02 03:04:05"));
        EXPECT_FALSE(has_key(g.rows, "GPS coordinates"));
        EXPECT_EQ(tiff_pixels(g.bytes, 1), tiff_pixels(src, 1));
    }
}

TEST(ImageScrub, PngNamedJpgStaysPng) {
    TempDir dir;
    // The format is taken from the bytes, yet the copy keeps the extension the user gave the file.
    auto c = clean(dir, "picture.jpg", make_png(4, 4, {{"tEXt", png_text_chunk("Author", "A")}}));
    EXPECT_EQ(c.result.out_name, "picture (scrubbed).jpg");
    EXPECT_EQ(png_chunk_types(c.bytes).front(), "IHDR");
}

TEST(ImageScrubTiff, EmptyStripIsWrittenWithoutData) {
    // Found by fuzzing: a page whose strip byte count is missing gives an empty strip, which the
    // writer received with no buffer.
    TempDir dir;
    auto tiff = base64_decode(
        "TU0AKgAAAAgACgEAAAMAAAABAAQAAAEBAAMAAAABAgABAAACAAMAAAADAAAAhgEDAAMAAAABAAEAAAEGAAMAAAABAAIAAAERAAQA"
        "AAABAAAAjAEP"
        "AAIAAAAEQ2FtAAEVAAMAAAABAAMAAAEWAAMAAAABAAIAAAEXAAQAAAAAAAABGAAAAAAACAAIAAgAAQIDBAUGBwgJCgsMDQ4PEBES"
        "ExQVFhc=");
    write_bytes(dir / "e.tif", tiff);
    // Called directly because clean() demands success, while here a refusal is acceptable too. A
    // copy that is made must be readable, and a refusal must come with a message.
    auto r = qe::scrub(dir / "e.tif");
    if (r.ok)
        EXPECT_TRUE(qe::inspect(r.out_path).ok);
    else
        EXPECT_FALSE(r.message.empty());
}
