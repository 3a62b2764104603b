// Hostile photos: headers that size huge buffers, strip layouts that a copy must keep, GPS values
// that point outside their directory, and files with very many findings.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <chrono>
#include <cstring>

#include "engine/engine.h"
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/open.h"
#include "engine/metadata/tiff_ifd.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qi = quietfile::engine::image;
namespace qm = quietfile::engine::metadata;
using namespace qftest;
using quietfile::testing::SANITIZED;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// A little-endian classic TIFF laid out by hand: every structure goes at the offset given.
class RawTiff {
  public:
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, field;  // the value itself when it fits in four bytes, else its offset
    };
    explicit RawTiff(std::uint32_t first_ifd) {
        put(0, Bytes{'I', 'I', 42, 0});
        put32(4, first_ifd);
    }
    RawTiff& ifd(std::uint32_t at, std::vector<Entry> entries, std::uint32_t next = 0) {
        put16(at, std::uint16_t(entries.size()));
        std::uint32_t p = at + 2;
        for (auto& e : entries) {
            put16(p, e.tag);
            put16(p + 2, e.type);
            put32(p + 4, e.count);
            put32(p + 8, e.field);
            p += 12;
        }
        put32(p, next);
        return *this;
    }
    RawTiff& put(std::uint32_t at, const Bytes& b) {
        if (data.size() < at + b.size()) data.resize(at + b.size());
        std::memcpy(data.data() + at, b.data(), b.size());
        return *this;
    }
    RawTiff& put16(std::uint32_t at, std::uint16_t v) {
        return put(at, Bytes{std::uint8_t(v), std::uint8_t(v >> 8)});
    }
    RawTiff& put32(std::uint32_t at, std::uint32_t v) {
        return put(
            at, Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    }
    Bytes data;
};

constexpr std::uint16_t SHORT = 3, LONG = 4, ASCII = 2, RATIONAL = 5;

RawTiff::Entry s(std::uint16_t tag, std::uint16_t v) { return {tag, SHORT, 1, v}; }
RawTiff::Entry l(std::uint16_t tag, std::uint32_t v) { return {tag, LONG, 1, v}; }

// One uncompressed page of `spp` samples of `bits` bits in one strip of `strip_bytes` at 512.
Bytes one_strip_tiff(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bits,
                     std::uint32_t strip_bytes) {
    RawTiff t(8);
    t.ifd(8, {l(256, w), l(257, h), s(258, bits), s(259, 1), s(262, spp >= 3 ? 2 : 1), l(273, 512),
              s(277, spp), l(278, h), l(279, strip_bytes)});
    t.put(512, Bytes(strip_bytes, 0x55));
    return t.data;
}

long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

TEST(TiffLimits, HeaderSizedBuffersAreRefusedBeforeAllocation) {
    struct Case {
        const char* what;
        Bytes tiff;
        const char* reason;
    };
    RawTiff huge_tile(8);
    huge_tile.ifd(8, {l(256, 8192), l(257, 8192), s(258, 16), s(259, 1), s(262, 2), s(277, 4), l(322, 8192),
                      l(323, 8192), l(324, 512), l(325, 16)});
    huge_tile.put(512, Bytes(16, 0));
    Case cases[] = {
        // 65535 × 65535 samples of 8 bits: a 4.3 GB scanline under a 59-megapixel picture.
        {"samples 65535", one_strip_tiff(65535, 900, 65535, 8, 62),
         "65535 samples per pixel are not supported"},
        {"samples 9", one_strip_tiff(16, 16, 9, 8, 16 * 16 * 9), "9 samples per pixel are not supported"},
        {"bits 128", one_strip_tiff(16, 16, 1, 128, 16), "128 bits per sample are not supported"},
        // Within the pixel cap, but one row of 8 samples of 64 bits is 12.8 GB.
        {"row", one_strip_tiff(200'000'000, 1, 8, 64, 16), "the rows are too wide"},
        // 8192 × 8192 tiles of four 16-bit samples: 512 MB each.
        {"tile", huge_tile.data, "the tiles are too large"},
    };
    TempDir dir;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "hostile.tif", c.tiff);
        long rss_before = peak_rss_kb();
        auto start = std::chrono::steady_clock::now();
        auto r = qe::inspect(dir / "hostile.tif");
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
        EXPECT_LT(secs, 1.0);
        EXPECT_LT(peak_rss_kb() - rss_before, 64 * 1024) << "kB more at peak";
        EXPECT_THROW(qi::preview_tiff(c.tiff, 88), qi::DecodeError);
    }
    // Eight samples is a photo layout that still opens.
    write_bytes(dir / "eight.tif", one_strip_tiff(4, 4, 8, 8, 4 * 4 * 8));
    auto r = qe::inspect(dir / "eight.tif");
    EXPECT_TRUE(r.ok) << r.message;
}

TEST(TiffDecodeCheck, UncompressedStripShorterThanItsRowsIsDamaged) {
    // 110 × 2 grey pixels need 220 bytes; the strip at offset 0 says it has 8, and the file has
    // 220 bytes from there. A copy takes the byte count at its word and could not be decoded.
    struct Case {
        std::uint32_t offset, count;
        bool readable;
    } cases[] = {{0, 8, false}, {0, 220, true}, {300, 220, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.count);
        RawTiff t(8);
        t.ifd(8, {l(256, 110), l(257, 2), s(258, 8), s(259, 1), s(262, 1), l(273, c.offset), s(277, 1),
                  l(278, 2), l(279, c.count)});
        t.put(300, Bytes(220, 0x55));
        if (c.readable) {
            auto copy = qi::scrub_tiff(qi::open_image_bytes(t.data, false), qe::ScrubOptions{});
            EXPECT_NO_THROW(qi::open_image_bytes(copy, false));
        } else {
            EXPECT_THROW(qi::open_image_bytes(t.data, false), qe::Unreadable);
        }
    }
}

TEST(TiffStripCopy, SeparatePlanesAndOversizedRowsPerStripDecodeToTheSamePixels) {
    // RGB 4 × 13 in separate planes. The strip tables have 39 entries (13 per plane); with
    // RowsPerStrip 2^31 + 1 a plane is one strip, so the first three entries are the planes.
    struct Case {
        const char* what;
        std::uint32_t rows_per_strip;
    } cases[] = {{"rows per strip above the height", 2147483649u}, {"one row per strip", 1}};
    const std::uint32_t w = 4, h = 13, planes = 3, n = h * planes;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t strips = c.rows_per_strip == 1 ? n : planes;
        const std::uint32_t strip_bytes = c.rows_per_strip == 1 ? w : w * h;
        const std::uint32_t offs = 200, counts = offs + 4 * n, bits = counts + 4 * n, pixels = 600;
        RawTiff t(8);
        t.ifd(8, {l(256, w),
                  l(257, h),
                  {258, SHORT, 3, bits},
                  s(259, 1),
                  s(262, 2),
                  {273, LONG, n, offs},
                  s(277, 3),
                  l(278, c.rows_per_strip),
                  {279, LONG, n, counts},
                  s(284, 2)});
        for (std::uint32_t i = 0; i < n; ++i) {
            t.put32(offs + 4 * i, pixels + (i < strips ? i : 0) * strip_bytes);
            t.put32(counts + 4 * i, i < strips ? strip_bytes : w);
        }
        t.put(bits, Bytes{8, 0, 8, 0, 8, 0});
        Bytes px(w * h * planes);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 7);
        t.put(pixels, px);

        auto src = qi::open_image_bytes(t.data, false);
        auto copy = qi::scrub_tiff(src, qe::ScrubOptions{});
        EXPECT_NO_THROW(qi::open_image_bytes(copy, false));
        auto before = tiff_pixels(t.data, 0);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(tiff_pixels(copy, 0), before);
    }
}

TEST(TiffGpsBlanking, OnlyTheGpsDirectorysOwnValuesAreZeroed) {
    // A 4 × 2 grey page whose strip is at 200; the GPS directory at 300 has values at offset 0
    // (the header), inside IFD0, across the start of the strip and, its only own one, at 400.
    RawTiff t(8);
    t.ifd(8, {l(256, 4), l(257, 2), s(258, 8), s(259, 1), s(262, 1), l(273, 200), s(277, 1), l(278, 2),
              l(279, 8), l(34853, 300)});
    Bytes px{11, 22, 33, 44, 55, 66, 77, 88};
    t.put(200, px);
    t.ifd(300, {{1, ASCII, 2, 'N'},
                {2, RATIONAL, 3, 0},
                {4, RATIONAL, 3, 196},
                {6, RATIONAL, 1, 10},
                {29, ASCII, 11, 400}});
    t.put(400, Bytes{'2', '0', '2', '6', ':', '0', '1', ':', '0', '1', 0});
    Bytes tiff = t.data, before = tiff;

    ASSERT_TRUE(qm::remove_gps_in_place(tiff));
    ASSERT_EQ(tiff.size(), before.size());
    EXPECT_TRUE(std::equal(tiff.begin(), tiff.begin() + 8, before.begin()));                // header
    EXPECT_TRUE(std::equal(tiff.begin() + 192, tiff.begin() + 208, before.begin() + 192));  // strip
    EXPECT_EQ(Bytes(tiff.begin() + 300, tiff.begin() + 411), Bytes(111, 0));  // GPS table, own value
    auto tree = qm::read_exif_tree(tiff);
    ASSERT_TRUE(tree.ifd0);
    EXPECT_EQ(tree.ifd0->entries.size(), 9u);
    EXPECT_FALSE(tree.gps);
    EXPECT_NO_THROW(qi::open_image_bytes(tiff, false));
    EXPECT_EQ(tiff_pixels(tiff, 0), tiff_pixels(before, 0));
    // The location-only clean copy of the file opens and keeps its pixels.
    qe::ScrubOptions gps_only;
    gps_only.mode = "gps_only";
    auto copy = qi::scrub_tiff(qi::open_image_bytes(before, false), gps_only);
    EXPECT_EQ(copy, tiff);
}

TEST(ImageCopyCheck, FormatAndPictureSizeMustMatchTheSource) {
    auto png = [](int w, int h) { return qi::open_image_bytes(make_png(w, h), false); };
    Bytes whole = make_png(4, 6), cut(whole.begin(), whole.begin() + 12);
    qe::ScrubOptions everything, gps_only;
    gps_only.mode = "gps_only";
    struct Case {
        const char* what;
        Bytes copy;
        const qe::ScrubOptions& opts;
        bool ok;
    } cases[] = {
        {"same size", make_png(4, 6), gps_only, true},
        {"turned by an orientation", make_png(6, 4), everything, true},
        {"turned without one", make_png(6, 4), gps_only, false},
        {"another size", make_png(4, 7), everything, false},
        {"another format", qe::make_jpeg(4, 6, 1, 2, 3), everything, false},
        {"no header", cut, everything, false},
    };
    auto src = png(4, 6);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ok) {
            EXPECT_NO_THROW(qi::check_clean_copy(src, c.copy, c.opts));
        } else {
            try {
                qi::check_clean_copy(src, c.copy, c.opts);
                ADD_FAILURE() << "accepted";
            } catch (const qe::ScrubError& e) {
                EXPECT_EQ(std::string(e.what()), qe::NOT_CLEANED_SAFELY);
            }
        }
    }
}

TEST(ManyFindings, DistinctPngTextChunksInspectInLinearTime) {
    // 200,000 distinct text chunks (a 5 MB file) once took minutes; the sanitizer build checks
    // a quarter of them against the same budget.
    const int n = SANITIZED ? 50'000 : 200'000;
    std::vector<PngChunkSpec> chunks;
    chunks.reserve(n);
    for (int i = 0; i < n; ++i)
        chunks.push_back({"tEXt", png_text_chunk("Comment", "note " + std::to_string(i))});
    TempDir dir;
    write_bytes(dir / "many.png", make_png(1, 1, chunks));
    auto start = std::chrono::steady_clock::now();
    auto r = qe::inspect(dir / "many.png");
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.fields.size(), qe::MAX_FINDINGS);
    EXPECT_EQ(r.fields.front().value, "note 0");
    EXPECT_LT(secs, SANITIZED ? 2.0 : 1.0);
}
