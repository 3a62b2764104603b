// The decode memory a picture's header declares, and decode checks that stay within a bound
// when a few bytes declare a huge picture.
#include <gtest/gtest.h>

#include "engine/core/work_budget.h"
#include "engine/engine.h"
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/limits.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qi = quietfile::engine::image;
using namespace qftest;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

constexpr std::uint64_t MIB = 1ull << 20;

Bytes gif_header(int w, int h) {
    Bytes g{'G', 'I', 'F', '8', '9', 'a'};
    g.insert(g.end(),
             {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8), 0, 0, 0, ';'});
    return g;
}

// A WebP file of one chunk whose header states w × h: an extended header, or a lossless or
// lossy picture's own.
Bytes webp_header(const std::string& type, int w, int h) {
    Bytes p;
    if (type == "VP8X") {
        p = {0x10, 0, 0, 0};
        for (int v : {w - 1, h - 1})
            p.insert(p.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
    } else if (type == "VP8L") {
        std::uint32_t bits = std::uint32_t(w - 1) | std::uint32_t(h - 1) << 14;
        p = {0x2F, std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
             std::uint8_t(bits >> 24)};
    } else {
        p = {0x10,
             0,
             0,
             0x9D,
             0x01,
             0x2A,
             std::uint8_t(w),
             std::uint8_t(w >> 8),
             std::uint8_t(h),
             std::uint8_t(h >> 8)};
    }
    Bytes f{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    qe::put(f, type);
    qe::put_le(f, p.size(), 4);
    qe::put(f, p);
    f.resize(f.size() + 64, 0);
    f[4] = std::uint8_t(f.size() - 8);
    return f;
}

TEST(DeclaredDecode, FollowsWhatTheHeaderDeclares) {
    TempDir dir;
    Bytes png = make_png_claiming(4000, 3000);
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t expected;
    } cases[] = {
        {"claim.png", png, 4000ull * 3000 * 3},
        // Beyond the pixel limit a decode is refused before it allocates, so the estimate stops there.
        {"huge.png", make_png_claiming(30000, 30000), qi::MAX_PIXELS * 3},
        {"screen.gif", gif_header(640, 480), 640ull * 480 * 5},
        {"page.tif", make_tiff(300, 200, ExifBuilder{}), 300ull * 200 * 3},
        // A baseline JPEG is walked, and decoded only at an eighth of each side for its preview.
        {"photo.jpg", qe::make_jpeg(640, 480, 10, 20, 30), 640ull * 480 * 3 / 64},
        // A lossless WebP is decoded whole; a simple lossy one a few rows at a time.
        {"canvas.webp", webp_header("VP8X", 4000, 3000), 4000ull * 3000 * 4},
        {"lossless.webp", webp_header("VP8L", 1000, 700), 1000ull * 700 * 4},
        {"lossy.webp", webp_header("VP8 ", 1600, 1200), 1600ull * 1200 * 4 / 16},
        {"cut.png", Bytes(png.begin(), png.begin() + 20), 0},
        {"notes.txt", Bytes{'h', 'e', 'l', 'l', 'o'}, 0},
    };
    for (const auto& c : cases) {
        auto path = dir.path() / c.name;
        write_bytes(path, c.file);
        EXPECT_EQ(qe::declared_decode_bytes(path), c.expected) << c.name;
    }
    EXPECT_EQ(qe::declared_decode_bytes(dir.path() / "missing.png"), 0u);
}

// A read streams the rows of a PNG that is not interlaced, so the command line's reads of such
// pictures run side by side; an interlaced one, a clean (which may turn the picture) and a JPEG's
// read still count the whole decode they may make.
TEST(DeclaredDecode, AReadCountsOnlyWhatItHolds) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t read, clean;
    } cases[] = {
        {"rows.png", make_png_claiming(12000, 12000), 12000ull * 2 * 8, 12000ull * 12000 * 3},
        {"interlaced.png", make_png_claiming(12000, 12000, true), 12000ull * 12000 * 3, 12000ull * 12000 * 3},
        {"photo.jpg", qe::make_jpeg(640, 480, 10, 20, 30), 640ull * 480 * 3 / 64, 640ull * 480 * 3 / 64},
    };
    for (const auto& c : cases) {
        auto path = dir.path() / c.name;
        write_bytes(path, c.file);
        EXPECT_EQ(qe::declared_read_bytes(path), c.read) << c.name;
        EXPECT_EQ(qe::declared_decode_bytes(path), c.clean) << c.name;
    }
    // In the budget: the streamed read costs the least any picture does, the clean what it declares.
    using qe::WorkKind;
    const std::string rows = (dir.path() / "rows.png").string();
    const std::string interlaced = (dir.path() / "interlaced.png").string();
    EXPECT_EQ(qe::expected_work_bytes(rows, WorkKind::read), 8 * MIB);
    const std::uint64_t file_and_copy = 2 * cases[0].file.size();
    EXPECT_EQ(qe::expected_work_bytes(rows, WorkKind::clean), 12000ull * 12000 * 3 + file_and_copy);
    EXPECT_EQ(qe::expected_work_bytes(interlaced, WorkKind::read), 12000ull * 12000 * 3 + file_and_copy);
    // A PNG whose header cannot be read keeps the estimate from its size.
    write_bytes(dir.path() / "cut.png", Bytes(MIB, 0));
    EXPECT_EQ(qe::expected_work_bytes((dir.path() / "cut.png").string(), WorkKind::read), 16 * MIB);
}

// The read estimate above holds: a PNG of a few dozen bytes declaring 196 megapixels (588 MB of RGB) is
// checked a row at a time; one declaring more is refused outright.
TEST(DeclaredDecode, CheckOfHugeDeclaredPngStaysBounded) {
    for (int side : {14000, 30000}) {
        Bytes png = make_png_claiming(side, side);
        ASSERT_LT(png.size(), 100u);
        auto grew = peak_growth([&] { EXPECT_THROW(qi::check_png(png), qi::DecodeError) << side; });
        if (!grew) GTEST_SKIP() << "peak memory cannot be measured here";
        EXPECT_LT(*grew, 32 * MIB) << side;
    }
}

}  // namespace
