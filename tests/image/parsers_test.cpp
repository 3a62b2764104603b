// Byte rules of the segment and dataset routines, and the in-place GPS removal.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/tiff_ifd.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using namespace qftest;

namespace {

Bytes resource(std::uint16_t id, const Bytes& name_field, const Bytes& data, bool pad = true) {
    Bytes b{'8', 'B', 'I', 'M', std::uint8_t(id >> 8), std::uint8_t(id)};
    b.insert(b.end(), name_field.begin(), name_field.end());
    std::uint32_t n = std::uint32_t(data.size());
    b.insert(b.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    b.insert(b.end(), data.begin(), data.end());
    if (pad && n % 2) b.push_back(0);
    return b;
}

Bytes ds(std::uint8_t rec, std::uint8_t num, const std::string& v) {
    Bytes b(5 + v.size());
    b[0] = 0x1C;
    b[1] = rec;
    b[2] = num;
    b[3] = std::uint8_t(v.size() >> 8);
    b[4] = std::uint8_t(v.size());
    std::copy(v.begin(), v.end(), b.begin() + 5);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes SIG(qe::metadata::PHOTOSHOP_SIGNATURE.begin(), qe::metadata::PHOTOSHOP_SIGNATURE.end());

}  // namespace

TEST(IptcFilter, DatasetsAndResources) {
    // Location datasets of record 2 go; the same numbers in another record stay.
    auto iptc =
        cat({ds(2, 80, "Ann"), ds(2, 90, "Paris"), ds(1, 90, "\x1b%G"), ds(2, 27, "Louvre"), ds(2, 25, "k")});
    EXPECT_EQ(qe::metadata::iptc_filter_datasets(iptc),
              cat({ds(2, 80, "Ann"), ds(1, 90, "\x1b%G"), ds(2, 25, "k")}));
    // A dataset with an extended length ends the copy; so does one that runs past the end.
    Bytes extended{0x1C, 2, 80, 0x80, 4, 0, 0, 0, 1, 'x'};
    EXPECT_EQ(qe::metadata::iptc_filter_datasets(cat({ds(2, 25, "a"), extended, ds(2, 25, "b")})),
              ds(2, 25, "a"));
    auto cut = ds(2, 25, "abcdef");
    cut.resize(8);
    EXPECT_TRUE(qe::metadata::iptc_filter_datasets(cut).empty());

    // A resource with an odd-sized payload and a non-empty name keeps its name field and pads.
    Bytes name{3, 'a', 'b', 'c'};
    auto thumb = resource(0x0409, name, Bytes{1, 2, 3});
    auto app13 = cat({SIG, thumb, resource(0x0404, {0, 0}, cat({ds(2, 90, "Paris"), ds(2, 80, "Bo")}))});
    auto filtered = qe::metadata::iptc_filter_location(app13);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(*filtered, cat({SIG, thumb, resource(0x0404, {0, 0}, ds(2, 80, "Bo"))}));
    // Nothing left: no segment at all.
    EXPECT_FALSE(
        qe::metadata::iptc_filter_location(cat({SIG, resource(0x0404, {0, 0}, ds(2, 101, "France"))})));
    EXPECT_FALSE(qe::metadata::iptc_filter_location(Bytes{'n', 'o'}));
    // Blocks after a malformed one are lost.
    auto broken = cat({SIG, thumb, Bytes{'X', 'B', 'I', 'M', 0, 0, 0, 0, 0, 0, 0, 0},
                       resource(0x0404, {0, 0}, ds(2, 80, "Bo"))});
    EXPECT_EQ(*qe::metadata::iptc_filter_location(broken), cat({SIG, thumb}));
}

TEST(JpegSegments, App13AndInsertion) {
    quietfile::testing::TempDir dir;
    auto app13 = qe::make_photoshop_iptc({{80, "Ann"}});
    auto jpeg = qe::make_jpeg(16, 16, 1, 2, 3, nullptr, 90, {{0xE1, Bytes{'E', 'x', 'i', 'f', 0, 0}}});
    quietfile::testing::write_bytes(dir / "a.jpg", jpeg);
    EXPECT_FALSE(qe::_jpeg_app13(dir / "a.jpg"));
    // Inserted after the leading APP0/APP1 run, in the order given; an oversize payload is skipped.
    qe::_jpeg_insert_segments(dir / "a.jpg", {{0xED, app13}, {0xE1, Bytes(70000, 'x')}, {0xEE, Bytes{'A'}}});
    auto out = quietfile::testing::read_bytes(dir / "a.jpg");
    EXPECT_EQ(jpeg_markers(out).at(2), 0xED);
    EXPECT_EQ(jpeg_markers(out).at(3), 0xEE);
    EXPECT_EQ(out.size(), jpeg.size() + app13.size() + 4 + 5);
    EXPECT_EQ(qe::_jpeg_app13(dir / "a.jpg"), app13);
    // A file that is not a JPEG is left as it is.
    quietfile::testing::write_bytes(dir / "b.jpg", Bytes{'x', 'y'});
    qe::_jpeg_insert_segments(dir / "b.jpg", {{0xED, app13}});
    EXPECT_EQ(quietfile::testing::read_bytes(dir / "b.jpg"), (Bytes{'x', 'y'}));
}

TEST(TiffIfd, GpsRemovalInPlace) {
    for (bool le : {false, true}) {
        ExifBuilder e;
        e.ascii(Dir::Primary, 271, "Make")
            .ascii(Dir::Primary, 65000, "after the pointer")
            .ascii(Dir::Exif, 36867, "2026")
            .gps_position(10, 20);
        auto tiff = e.tiff(le);
        auto before = tiff;
        ASSERT_TRUE(qe::metadata::remove_gps_in_place(tiff));
        EXPECT_EQ(tiff.size(), before.size());
        auto tree = qe::metadata::read_exif_tree(tiff);
        ASSERT_TRUE(tree.ifd0);
        EXPECT_EQ(tree.ifd0->entries.size(), 3u);
        EXPECT_EQ(qe::metadata::tiff_text(*tree.ifd0->find(65000)), "after the pointer");
        EXPECT_FALSE(tree.gps);
        ASSERT_TRUE(tree.exif);
        EXPECT_EQ(qe::metadata::tiff_text(*tree.exif->find(36867)), "2026");
        EXPECT_FALSE(qe::metadata::remove_gps_in_place(tiff));
        // The latitude's rationals (10/1, 0/1, 0/1000) are zeroed with the directory.
        Bytes lat = le ? Bytes{10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xE8, 3, 0, 0}
                       : Bytes{0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 0xE8};
        EXPECT_NE(std::search(before.begin(), before.end(), lat.begin(), lat.end()), before.end());
        EXPECT_EQ(std::search(tiff.begin(), tiff.end(), lat.begin(), lat.end()), tiff.end());
    }
}

TEST(TiffIfd, LoopsAndDepthEndTheWalk) {
    // Directory 8 points to itself as its next directory and through both sub-directory tags.
    Bytes loop{'M', 'M', 0, 42,   0,    0, 0, 8, 0, 2, 0x87, 0x69, 0, 4, 0, 0, 0, 1, 0,
               0,   0,   8, 0x88, 0x25, 0, 4, 0, 0, 0, 1,    0,    0, 0, 8, 0, 0, 0, 8};
    EXPECT_EQ(qe::metadata::walk_all_ifds(loop), 1u);
    auto tree = qe::metadata::read_exif_tree(loop);
    EXPECT_TRUE(tree.ifd0);
    EXPECT_FALSE(tree.exif);
    EXPECT_FALSE(tree.gps);
    EXPECT_TRUE(qe::metadata::remove_gps_in_place(loop));
    // A primary directory whose next-directory offset is cut off by the end of the data.
    Bytes cut{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x88, 0x25, 0, 4, 0, 0, 0, 1, 0, 0, 0, 30};
    EXPECT_TRUE(qe::metadata::remove_gps_in_place(cut));
    EXPECT_EQ(cut.size(), 22u);
    EXPECT_EQ(cut[9], 0);
}
