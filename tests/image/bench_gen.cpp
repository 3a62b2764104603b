// Not a test: the generator behind bench/gen/photos.sh, kept here so it is built with the
// fixtures it uses. It runs only when asked for by name with QF_BENCH_OUT set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using namespace qftest;

namespace {

// A 12-megapixel picture with gradients and grain, so it codes like a photo.
std::vector<std::uint8_t> photo_pixels(int w, int h, unsigned seed) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    // The product wraps modulo 2^32 and the multiplier is odd, so different seeds start from
    // different states; seed 0 starts from 1.
    std::uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The recurrence has no outside input, so the same seed and size give the same pixels
            // on every run.
            s = s * 1664525u + 1013904223u;
            // The grain comes from the top four bits because the low bits of such a generator
            // repeat after short cycles: 0 to 15 less 8 gives -8 to 7.
            int grain = int(s >> 28) - 8;
            auto* p = &px[(std::size_t(y) * w + x) * 3];
            // With w = 4000 the ramp runs from 0 to 254, so grain can take it to -8 or 261.
            // Without the clamp the cast to a byte would wrap and turn dark pixels bright.
            p[0] = std::uint8_t(std::clamp(x * 255 / w + grain, 0, 255));
            p[1] = std::uint8_t(std::clamp(y * 255 / h + grain, 0, 255));
            // The seed slides the diagonal bands by 97 steps per picture, which keeps the files
            // from being copies of one another.
            p[2] = std::uint8_t(std::clamp(((x + y + int(seed) * 97) % 512) / 2 + grain, 0, 255));
        }
    return px;
}

}  // namespace

// GoogleTest skips names that start with DISABLED_ unless disabled tests are asked for, and the
// variable below is a second guard against writing files by accident.
TEST(BenchPhotos, DISABLED_Generate) {
    const char* out = std::getenv("QF_BENCH_OUT");
    if (!out) GTEST_SKIP() << "QF_BENCH_OUT is not set";
    // Text that is not a number makes atoi return 0, and the loop then writes no JPEGs.
    const int jpegs = std::getenv("QF_BENCH_JPEGS") ? std::atoi(std::getenv("QF_BENCH_JPEGS")) : 24;
    const int pngs = std::getenv("QF_BENCH_PNGS") ? std::atoi(std::getenv("QF_BENCH_PNGS")) : 8;
    const int w = 4000, h = 3000;
    std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description xmp:CreatorTool=\"Bench 1.0\">"
        "<dc:creator><rdf:Seq><rdf:li>Bench Person</rdf:li></rdf:Seq></dc:creator>"
        "<exif:GPSLatitude>38,37.0N</exif:GPSLatitude></rdf:Description></rdf:RDF></x:xmpmeta>";
    for (int i = 0; i < jpegs; ++i) {
        ExifBuilder e;
        // Orientation (274) is 6 for i = 3, 7, 11 and so on, and 1 otherwise, so a quarter of the
        // default 24 are stored sideways. The latitude grows by 0.001 per file.
        e.ascii(Dir::Primary, 271, "Canon")
            .ascii(Dir::Primary, 272, "EOS R5")
            .ascii(Dir::Primary, 315, "Bench Person")
            .ascii(Dir::Primary, 306, "2026:01:02 03:04:05")
            .shorts(Dir::Primary, 274, {std::uint16_t(i % 4 == 3 ? 6 : 1)})
            .ascii(Dir::Exif, 36867, "2026:01:02 03:04:05")
            .ascii(Dir::Exif, 42033, "SN12345")
            .undefined(Dir::Exif, 37500, qe::Bytes(4096, 0x5A))
            .gps_position(38.61667 + i * 0.001, -90.18333)
            .rationals(Dir::Gps, 6, {{1234, 10}});
        auto app13 =
            qe::make_photoshop_iptc({{80, "Bench Person"}, {90, "St. Louis"}, {101, "USA"}, {25, "bench"}});
        auto jpeg = qe::encode_jpeg_rgb(photo_pixels(w, h, unsigned(i)), w, h, 90, true);
        // Both the EXIF and the XMP block travel in APP1 (0xE1) and are told apart by the
        // signature at their start.
        auto full =
            qe::jpeg_insert_segments(jpeg, {{0xE1, e.app1()}, {0xED, app13}, {0xE1, qe::make_xmp_app1(xmp)}});
        quietfile::testing::write_bytes(std::string(out) + "/photo-" + std::to_string(i) + ".jpg", full);
    }
    // Nothing passed to the builders here depends on i, so the PNGs differ in name only. The eXIf
    // chunk takes the bare TIFF block, without the signature a JPEG segment needs.
    for (int i = 0; i < pngs; ++i) {
        ExifBuilder e;
        e.ascii(Dir::Primary, 315, "Bench Person").gps_position(10, 20);
        auto png = make_png(w, h, {{"eXIf", e.tiff()}, {"tEXt", png_text_chunk("Author", "Bench Person")}},
                            {{"tEXt", png_text_chunk("Creation Time", "2026-01-02")}});
        quietfile::testing::write_bytes(std::string(out) + "/shot-" + std::to_string(i) + ".png", png);
    }
}

// Phone-sized photos stored sideways or upside down whose height is not a whole number of
// MCUs, so no lossless transform turns them exactly: bench/gen/rotated.sh.
TEST(BenchPhotos, DISABLED_GenerateRotated) {
    const char* out = std::getenv("QF_BENCH_OUT");
    if (!out) GTEST_SKIP() << "QF_BENCH_OUT is not set";
    const int count = std::getenv("QF_BENCH_ROTATED") ? std::atoi(std::getenv("QF_BENCH_ROTATED")) : 12;
    const int w = 4000, h = 3000;                    // 3000 rows are 187.5 MCUs at 4:2:0
    const std::uint16_t orientations[] = {6, 3, 7};  // each needs whole MCUs down
    // Orientations are dealt out in turn, so the default 12 files hold four of each.
    for (int i = 0; i < count; ++i) {
        ExifBuilder e;
        e.ascii(Dir::Primary, 271, "Canon")
            .ascii(Dir::Primary, 272, "EOS R5")
            .shorts(Dir::Primary, 274, {orientations[i % 3]})
            .ascii(Dir::Exif, 36867, "2026:01:02 03:04:05")
            .gps_position(38.61667 + i * 0.001, -90.18333);
        auto jpeg = qe::encode_jpeg_rgb(photo_pixels(w, h, unsigned(i)), w, h, 90, true);
        quietfile::testing::write_bytes(std::string(out) + "/turned-" + std::to_string(i) + ".jpg",
                                        qe::jpeg_insert_segments(jpeg, {{0xE1, e.app1()}}));
    }
}
