// Photos whose structure is out of the ordinary: damaged pictures, data after the picture and
// the videos phones append to their photos.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/open.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using namespace qftest;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// The findings of a file; of a clean copy whose picture is its source's, as the scrub driver
// reads it back (without decoding) when `copy`.
std::vector<std::string> rows_of(const std::filesystem::path& p, bool copy = false) {
    auto r = copy ? qe::inspect_copy(p) : qe::inspect(p);
    EXPECT_TRUE(r.ok) << r.message;
    std::vector<std::string> out;
    for (auto& f : r.fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

bool has_row(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

bool contains(const Bytes& b, std::string_view s) {
    return std::search(b.begin(), b.end(), s.begin(), s.end()) != b.end();
}

// A photo with a GPS position and an author in EXIF and a City in IPTC.
Bytes located_photo(int w = 64, int h = 48) {
    ExifBuilder e;
    e.ascii(Dir::Primary, 315, "Ann Lee").gps_position(47.6, -122.3);
    auto jpeg = qe::encode_jpeg_rgb(pattern_rgb(w, h), w, h, 85, true);
    return qe::jpeg_insert_segments(jpeg, {{0xE1, e.app1()}, {0xED, qe::make_photoshop_iptc({{90, "Seattle"}})}});
}

// Offset of the first byte after a JPEG's first SOS header.
std::size_t scan_start(const Bytes& jpeg) {
    for (std::size_t i = 2; i + 4 <= jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    return 0;
}

const std::string GPS_ROW = "Location|GPS coordinates|47.60000, -122.30000";
const std::string CITY_ROW = "Location|City|Seattle";
const std::string AUTHOR_ROW = "Identity|Author / artist|Ann Lee";
const std::string DAMAGED_ROW =
    "Other|Picture|" + std::string(quietfile::engine::image::DAMAGED_PICTURE);

}  // namespace

// A photo whose picture does not decode still shows its metadata, and its clean copy keeps the
// picture's coded bytes exactly, cut short where the source is.
TEST(PhotoDamaged, MetadataIsRevealedAndRemovedWithThePictureKept) {
    TempDir dir;
    Bytes whole = located_photo();
    std::size_t scan = scan_start(whole);
    ASSERT_GT(scan, 0u);
    // The headers up to the scan (a three-component scan header is 14 bytes), then the end.
    Bytes no_scan(whole.begin(), whole.begin() + std::ptrdiff_t(scan - 14));
    ASSERT_EQ(whole[scan - 14 + 1], 0xDA);
    no_scan.insert(no_scan.end(), {0xFF, 0xD9});
    Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(scan + (whole.size() - scan) / 2));
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {{"no-scan.jpg", no_scan}, {"cut.jpg", cut}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / c.name, c.data);
        auto before = rows_of(dir / c.name);
        EXPECT_TRUE(has_row(before, GPS_ROW));
        EXPECT_TRUE(has_row(before, CITY_ROW));
        EXPECT_TRUE(has_row(before, DAMAGED_ROW));
        for (std::string mode : {"everything", "gps_only"}) {
            SCOPED_TRACE(mode);
            qe::ScrubOptions o;
            o.mode = mode;
            auto r = qe::scrub(dir / c.name, o);
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_EQ(r.note, qe::NOTE_DAMAGED_KEPT);
            Bytes copy = read_bytes(r.out_path);
            EXPECT_FALSE(contains(copy, "Seattle"));
            auto after = rows_of(r.out_path, true);
            EXPECT_FALSE(has_row(after, GPS_ROW));
            EXPECT_FALSE(has_row(after, CITY_ROW));
            EXPECT_EQ(has_row(after, AUTHOR_ROW), mode == "gps_only");
            // The coded picture is the source's: its frame and tables, and everything from the
            // scan on (the cut one ends with the file, with no end marker added).
            std::size_t tail = c.data.size() - std::min(scan, c.data.size());
            if (tail > 0) {
                ASSERT_GE(copy.size(), tail);
                EXPECT_TRUE(std::equal(copy.end() - std::ptrdiff_t(tail), copy.end(),
                                       c.data.end() - std::ptrdiff_t(tail)));
            }
            std::filesystem::remove(r.out_path);
        }
    }
}

// A picture that is not damaged but unknown is still unreadable, and a damaged photo whose
// clean copy would need its picture rewritten is refused as before.
TEST(PhotoDamaged, NothingToRevealOrNoExactCopyIsRefused) {
    TempDir dir;
    Bytes bare = qe::encode_jpeg_rgb(pattern_rgb(32, 32), 32, 32, 85, true);
    std::size_t scan = scan_start(bare);
    Bytes cut(bare.begin(), bare.begin() + std::ptrdiff_t(scan + 20));
    write_bytes(dir / "bare-cut.jpg", cut);
    auto r = qe::inspect(dir / "bare-cut.jpg");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("couldn't read this image"), std::string::npos) << r.message;

    // A PNG's clean copy is written anew, so a damaged one is not copied.
    Bytes png = make_png(8, 8, {{"tEXt", png_text_chunk("Author", "Ann Lee")}});
    Bytes broken = png;
    // Spoil the image data: the first byte after IDAT's type.
    auto at = std::search(broken.begin(), broken.end(), std::begin("IDAT"), std::begin("IDAT") + 4);
    ASSERT_NE(at, broken.end());
    at[4] ^= 0xFF;
    at[5] ^= 0xFF;
    write_bytes(dir / "broken.png", broken);
    auto seen = qe::inspect(dir / "broken.png");
    ASSERT_TRUE(seen.ok) << seen.message;
    auto s = qe::scrub(dir / "broken.png");
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("couldn't read this image"), std::string::npos) << s.message;
}
