// Card previews.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using namespace qftest;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

std::pair<int, int> thumb_size(const std::filesystem::path& p) {
    auto t = qe::preview(p);
    // {0, 0} stands for no preview or one that is not PNG, so either fails the size comparison
    // instead of reading an empty result.
    if (!t || t->mime != "image/png") return {0, 0};
    return png_size(t->bytes);
}

}  // namespace

TEST(Thumbnail, SizesAndOrientation) {
    TempDir dir;
    write_bytes(dir / "big.jpg", qe::make_jpeg(4000, 3000, 200, 100, 50));
    // The longer side comes down to 176 and the other follows: 3000 * 176 / 4000 = 132.
    EXPECT_EQ(thumb_size(dir / "big.jpg"), std::make_pair(176, 132));
    write_bytes(dir / "small.png", make_png(100, 50));
    // Both sides are already within 176, so the picture keeps its size and is not enlarged.
    EXPECT_EQ(thumb_size(dir / "small.png"), std::make_pair(100, 50));
    ExifBuilder e;
    e.shorts(Dir::Primary, 274, {6});
    write_bytes(dir / "side.jpg", qe::make_jpeg(400, 200, 1, 2, 3, &e));
    // Orientation 6 turns the picture a quarter, so 400 x 200 is shown as 200 x 400 and then
    // shrinks to 88 x 176.
    EXPECT_EQ(thumb_size(dir / "side.jpg"), std::make_pair(88, 176));
    write_bytes(dir / "anim.gif", make_gif(30, 20, 3));
    EXPECT_EQ(thumb_size(dir / "anim.gif"), std::make_pair(30, 20));
    write_bytes(dir / "scan.tif", make_tiff(300, 150, ExifBuilder{}));
    EXPECT_EQ(thumb_size(dir / "scan.tif"), std::make_pair(176, 88));
}

TEST(Thumbnail, ByContentNoneForOtherFilesOrFailures) {
    TempDir dir;
    // A picture gets its preview whatever its name, as it is read whatever its name.
    auto png = make_png(10, 10);
    for (auto name : {"a.pdf", "a.mp3", "a.xyz"}) {
        write_bytes(dir / name, png);
        EXPECT_EQ(thumb_size(dir / name), std::make_pair(10, 10)) << name;
    }
    write_bytes(dir / "doc.pdf", qe::Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'});
    EXPECT_FALSE(qe::preview(dir / "doc.pdf"));
    // A JPEG start and one empty segment, with no picture to decode.
    write_bytes(dir / "bad.jpg", qe::Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 2});
    EXPECT_FALSE(qe::preview(dir / "bad.jpg"));
    // A path with no file gives an empty result too, not an exception.
    EXPECT_FALSE(qe::preview(dir / "missing.png"));
}
