// The decode memory a picture's header declares, and decode checks that stay within a bound
// when a few bytes declare a huge picture.
#include <gtest/gtest.h>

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

// A PNG of a few dozen bytes declaring 196 megapixels (588 MB of RGB) is checked a row at a
// time; one declaring more is refused outright.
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
