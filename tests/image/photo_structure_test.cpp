// Photos whose structure is out of the ordinary: damaged pictures, data after the picture and
// the videos phones append to their photos.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/open.h"
#include "engine/metadata/tiff_ifd.h"
#include "engine/selfcheck/selftest.h"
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
    return qe::jpeg_insert_segments(jpeg,
                                    {{0xE1, e.app1()}, {0xED, qe::make_photoshop_iptc({{90, "Seattle"}})}});
}

// Offset of the first byte after a JPEG's first SOS header.
std::size_t scan_start(const Bytes& jpeg) {
    for (std::size_t i = 2; i + 4 <= jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            return i + 2 + (std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    return 0;
}

const std::string GPS_ROW = "Location|GPS coordinates|47.60000, -122.30000";
const std::string CITY_ROW = "Location|City|Seattle";
const std::string AUTHOR_ROW = "Identity|Author / artist|Ann Lee";
const std::string DAMAGED_ROW = "Other|Picture|" + std::string(quietfile::engine::image::DAMAGED_PICTURE);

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
            // GPS and City go (and the author too, in full cleaning); the note stays true.
            EXPECT_EQ(r.removed, mode == "gps_only" ? 2 : 3);
            EXPECT_EQ(r.kept, mode == "gps_only" ? 2 : 1);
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

namespace {

struct Judged {
    std::vector<std::string> rows;  // of the copy
    Bytes bytes;
    qe::ScrubResult result;
};

Judged clean_as(const TempDir& dir, const std::string& name, const std::string& mode) {
    qe::ScrubOptions o;
    o.mode = mode;
    Judged j;
    j.result = qe::scrub(dir / name, o);
    EXPECT_TRUE(j.result.ok) << j.result.message;
    if (!j.result.ok) return j;
    j.bytes = read_bytes(j.result.out_path);
    j.rows = rows_of(j.result.out_path);
    std::filesystem::remove(j.result.out_path);
    return j;
}

Bytes filler(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + 3);
    const std::string mark = "SECRET-NOTES";
    std::copy(mark.begin(), mark.end(), b.begin());
    return b;
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Bytes after the picture's end are revealed with their size and removed by "everything";
// location only keeps them, and the picture decodes as before in every copy.
TEST(PhotoTrailer, DataAfterThePictureIsRevealedAndRemoved) {
    TempDir dir;
    const Bytes junk = filler(12 * 1024);
    ExifBuilder e;
    e.ascii(Dir::Primary, 315, "Ann Lee");
    auto jpeg = qe::make_jpeg(32, 24, 200, 10, 10, &e);
    auto png = make_png(8, 8, {{"tEXt", png_text_chunk("Author", "Ann Lee")}});
    auto gif = make_gif(8, 8, 1, "by Ann Lee");
    auto tiff = make_tiff(16, 16, e);
    struct Case {
        const char* name;
        Bytes picture;
    } cases[] = {{"t.jpg", jpeg}, {"t.png", png}, {"t.gif", gif}, {"t.tif", tiff}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / c.name, joined(c.picture, junk));
        const std::string row = "Other|Hidden data after the picture|12 KB";
        EXPECT_TRUE(has_row(rows_of(dir / c.name), row));
        auto all = clean_as(dir, c.name, "everything");
        EXPECT_FALSE(has_row(all.rows, row));
        EXPECT_FALSE(contains(all.bytes, "SECRET-NOTES"));
        auto loc = clean_as(dir, c.name, "gps_only");
        EXPECT_TRUE(has_row(loc.rows, row));
        ASSERT_GE(loc.bytes.size(), junk.size());
        EXPECT_TRUE(std::equal(junk.begin(), junk.end(), loc.bytes.end() - std::ptrdiff_t(junk.size())));
        if (std::string(c.name) == "t.jpg") {
            EXPECT_EQ(jpeg_pixels(all.bytes), jpeg_pixels(jpeg));
            EXPECT_EQ(jpeg_pixels(loc.bytes), jpeg_pixels(jpeg));
        } else if (std::string(c.name) == "t.png") {
            EXPECT_EQ(png_pixels(all.bytes), png_pixels(png));
        } else if (std::string(c.name) == "t.tif") {
            EXPECT_EQ(tiff_pixels(all.bytes, 0), tiff_pixels(tiff, 0));
            EXPECT_EQ(tiff_pixels(loc.bytes, 0), tiff_pixels(tiff, 0));
        }
    }
    // Zero fill after the picture hides nothing and is not listed.
    write_bytes(dir / "padded.jpg", joined(jpeg, Bytes(4096, 0)));
    for (auto& r : rows_of(dir / "padded.jpg")) EXPECT_EQ(r.find("Hidden data"), std::string::npos) << r;
}

namespace {

// The TIFF with its primary directory written again at the end without the entry `tag`, as an
// editor that appends a new directory does: the old table and that entry's value stay in the
// middle of the file where nothing points at them.
Bytes tiff_with_stale_directory(const Bytes& tiff, std::uint16_t tag) {
    auto v = quietfile::engine::metadata::TiffView::open(tiff);
    auto ifd = v->read_ifd(v->first_ifd());
    EXPECT_TRUE(v->little());
    Bytes out = tiff;
    if (out.size() % 2) out.push_back(0);
    auto le = [&](std::uint64_t n, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(n >> (8 * i)));
    };
    std::uint32_t at = std::uint32_t(out.size());
    le(ifd->entries.size() - (ifd->find(tag) ? 1 : 0), 2);
    for (std::size_t i = 0; i < ifd->entries.size(); ++i)
        if (ifd->entries[i].tag != tag) {
            auto e = tiff.begin() + std::ptrdiff_t(ifd->offset + 2 + 12 * i);
            out.insert(out.end(), e, e + 12);
        }
    le(ifd->next, 4);
    for (int i = 0; i < 4; ++i) out[4 + i] = std::uint8_t(at >> (8 * i));
    return out;
}

}  // namespace

// A TIFF's bytes that no directory points at (a stale directory with the author's name in the
// middle of the file) are revealed and gone from the everything copy; the pictures, directories,
// values and zero fill of ordinary files are not mistaken for them.
TEST(PhotoTrailer, TiffBytesNoDirectoryPointsAtAreRevealed) {
    TempDir dir;
    ExifBuilder e;
    e.ascii(Dir::Primary, 315, "Ann Lee Longname").ascii(Dir::Primary, 271, "Maker");
    e.gps_position(47.6, -122.3);
    auto tiff = make_tiff(16, 16, e, 2, true);
    auto hidden = [](const std::vector<std::string>& rows) {
        return std::count_if(rows.begin(), rows.end(),
                             [](auto& r) { return r.starts_with("Other|Hidden data after the picture|"); });
    };
    write_bytes(dir / "plain.tif", tiff);
    EXPECT_EQ(hidden(rows_of(dir / "plain.tif")), 0);
    write_bytes(dir / "padded.tif", joined(tiff, Bytes(4096, 0)));
    EXPECT_EQ(hidden(rows_of(dir / "padded.tif")), 0);

    write_bytes(dir / "stale.tif", tiff_with_stale_directory(tiff, 315));
    auto before = rows_of(dir / "stale.tif");
    EXPECT_EQ(hidden(before), 1);
    EXPECT_FALSE(has_row(before, "Identity|Author / artist|Ann Lee Longname"));
    auto all = clean_as(dir, "stale.tif", "everything");
    EXPECT_EQ(hidden(all.rows), 0);
    EXPECT_FALSE(contains(all.bytes, "Ann Lee"));
    EXPECT_FALSE(contains(all.bytes, "Maker"));
    for (int page : {0, 1}) EXPECT_EQ(tiff_pixels(all.bytes, page), tiff_pixels(tiff, page));

    // Location only keeps such bytes, unless they hold a metadata block of their own (a stale
    // XMP packet with a city), which is zeroed at its place.
    const std::string stale = "<x:xmpmeta><rdf:Description photoshop:City=\"Seattle\"/></x:xmpmeta>";
    write_bytes(dir / "xmp.tif", joined(tiff, Bytes(stale.begin(), stale.end())));
    EXPECT_EQ(hidden(rows_of(dir / "xmp.tif")), 1);
    auto loc = clean_as(dir, "xmp.tif", "gps_only");
    EXPECT_FALSE(contains(loc.bytes, "Seattle"));
    EXPECT_EQ(loc.bytes.size(), tiff.size() + stale.size());
    EXPECT_EQ(hidden(loc.rows), 0);
    EXPECT_TRUE(has_row(loc.rows, "Identity|Author / artist|Ann Lee Longname"));
    for (int page : {0, 1}) EXPECT_EQ(tiff_pixels(loc.bytes, page), tiff_pixels(tiff, page));
}

namespace {

// An MP4 of five seconds, with a GPS position in its user data when `located`.
Bytes clip(const TempDir& dir, bool located) {
    auto p = dir / "clip.mp4";
    qe::_make_min_mp4(p, located ? "+47.6000-122.3000/" : "", "Pixel");
    return read_bytes(p);
}

Bytes with_xmp(const Bytes& jpeg, const std::string& description) {
    std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
        description + "</rdf:RDF></x:xmpmeta>";
    return qe::jpeg_insert_segments(jpeg, {{0xE1, qe::make_xmp_app1(packet)}});
}

// Google's first form: the video's distance from the file's end.
Bytes google_v1(const Bytes& jpeg, const Bytes& video) {
    auto photo = with_xmp(jpeg,
                          "<rdf:Description xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
                          "GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" "
                          "GCamera:MicroVideoOffset=\"" +
                              std::to_string(video.size()) + "\"/>");
    return joined(photo, video);
}

// Google's container directory: the primary picture, then the video as the MotionPhoto item.
Bytes google_container(const Bytes& jpeg, const Bytes& video) {
    std::string d =
        "<rdf:Description xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
        "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
        "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" GCamera:MotionPhoto=\"1\" "
        "GCamera:MotionPhotoVersion=\"1\"><Container:Directory><rdf:Seq>"
        "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/jpeg\" "
        "Item:Semantic=\"Primary\" "
        "Item:Length=\"0\" Item:Padding=\"0\"/></rdf:li>"
        "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"video/mp4\" "
        "Item:Semantic=\"MotionPhoto\" "
        "Item:Length=\"" +
        std::to_string(video.size()) +
        "\" Item:Padding=\"0\"/></rdf:li></rdf:Seq></Container:Directory></rdf:Description>";
    return joined(with_xmp(jpeg, d), video);
}

void put_le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// Samsung's trailer: the entry (type, name, video), its directory and the closing "SEFT".
Bytes samsung(const Bytes& jpeg, const Bytes& video) {
    const std::string name = "MotionPhoto_Data";
    Bytes entry{0x00, 0x00, 0x30, 0x0A};
    put_le32(entry, std::uint32_t(name.size()));
    entry.insert(entry.end(), name.begin(), name.end());
    entry.insert(entry.end(), video.begin(), video.end());
    Bytes dir{'S', 'E', 'F', 'H'};
    put_le32(dir, 107);
    put_le32(dir, 1);
    dir.insert(dir.end(), {0x00, 0x00, 0x30, 0x0A});
    put_le32(dir, std::uint32_t(entry.size()));  // back from the directory to the entry
    put_le32(dir, std::uint32_t(entry.size()));
    Bytes tail = joined(entry, dir);
    put_le32(tail, std::uint32_t(dir.size()));
    tail.insert(tail.end(), {'S', 'E', 'F', 'T'});
    return joined(jpeg, tail);
}

}  // namespace

// The video a phone appends to its photo is revealed with its length and what it carries, and
// goes with the XMP that points at it; location only removes it when the video has a location.
TEST(PhotoMotion, VideoIsRevealedAndRemovedByEveryLayout) {
    TempDir dir;
    ExifBuilder e;
    e.ascii(Dir::Primary, 315, "Ann Lee").gps_position(47.6, -122.3);
    auto jpeg = qe::make_jpeg(32, 24, 20, 120, 200, &e);
    struct Layout {
        const char* name;
        Bytes (*build)(const Bytes&, const Bytes&);
    } layouts[] = {{"google-v1", google_v1}, {"google-container", google_container}, {"samsung", samsung}};
    for (auto& l : layouts) {
        for (bool located : {true, false}) {
            SCOPED_TRACE(std::string(l.name) + (located ? " located" : " unlocated"));
            Bytes video = clip(dir, located);
            std::string name = std::string(l.name) + (located ? "-l.jpg" : "-u.jpg");
            write_bytes(dir / name, l.build(jpeg, video));
            auto before = rows_of(dir / name);
            EXPECT_TRUE(has_row(before, "Other|Motion photo video|5 s"));
            EXPECT_TRUE(has_row(before, "Device|Device make|Pixel"));
            EXPECT_EQ(std::any_of(before.begin(), before.end(),
                                  [](auto& r) { return r.starts_with("Location|GPS location"); }),
                      located);

            auto all = clean_as(dir, name, "everything");
            EXPECT_FALSE(contains(all.bytes, "ftyp"));
            EXPECT_FALSE(contains(all.bytes, "MicroVideo"));
            EXPECT_FALSE(contains(all.bytes, "MotionPhoto"));
            EXPECT_FALSE(has_row(all.rows, "Other|Motion photo video|5 s"));
            EXPECT_EQ(jpeg_pixels(all.bytes), jpeg_pixels(jpeg));

            auto loc = clean_as(dir, name, "gps_only");
            EXPECT_FALSE(has_row(loc.rows, GPS_ROW));
            EXPECT_TRUE(has_row(loc.rows, AUTHOR_ROW));
            EXPECT_EQ(contains(loc.bytes, "ftyp"), !located);
            EXPECT_EQ(has_row(loc.rows, "Other|Motion photo video|5 s"), !located);
            if (located) {
                // Nothing left points at a video that is no longer there.
                EXPECT_FALSE(contains(loc.bytes, "MicroVideoOffset"));
                EXPECT_FALSE(contains(loc.bytes, "\"MotionPhoto\""));
            }
            EXPECT_EQ(jpeg_pixels(loc.bytes), jpeg_pixels(jpeg));
        }
    }
}

// A preview picture kept in the maker note has an EXIF block of its own, with its own GPS
// position: it is revealed, removed by full cleaning, and loses its position in location-only
// cleaning while the rest of it stays.
TEST(PhotoPreview, PreviewInsideTheExifLosesItsOwnLocation) {
    TempDir dir;
    ExifBuilder inner;
    inner.ascii(Dir::Primary, 272, "Preview Cam").gps_position(10.5, 20.25);
    auto preview = qe::make_jpeg(16, 16, 90, 90, 90, &inner);
    ExifBuilder outer;
    outer.ascii(Dir::Primary, 315, "Ann Lee").undefined(Dir::Exif, 37500, preview);
    auto jpeg = qe::make_jpeg(32, 24, 10, 200, 30, &outer);
    write_bytes(dir / "preview.jpg", jpeg);
    const std::string preview_gps = "Location|GPS coordinates|10.50000, 20.25000";
    const std::string preview_model = "Device|Camera model|Preview Cam";
    auto before = rows_of(dir / "preview.jpg");
    EXPECT_TRUE(has_row(before, preview_gps));
    EXPECT_TRUE(has_row(before, preview_model));

    auto all = clean_as(dir, "preview.jpg", "everything");
    EXPECT_FALSE(contains(all.bytes, "Preview Cam"));
    EXPECT_TRUE(all.rows.empty());
    EXPECT_EQ(jpeg_pixels(all.bytes), jpeg_pixels(jpeg));

    auto loc = clean_as(dir, "preview.jpg", "gps_only");
    for (auto& row : loc.rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << row;
    EXPECT_TRUE(has_row(loc.rows, preview_model));
    EXPECT_TRUE(has_row(loc.rows, AUTHOR_ROW));
    EXPECT_EQ(loc.bytes.size(), jpeg.size()) << "the GPS directories are blanked at their length";
    EXPECT_EQ(jpeg_pixels(loc.bytes), jpeg_pixels(jpeg));
}
