// A scrub reads and decodes its source once: the inspection's opened photo goes to the cleaner,
// and a copy that carries the source's picture data as it was is read back without decoding.
// These tests hold the fast path to the answers of the full one, and the decode check to the
// damaged files it must refuse.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/formats/image/open.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace fs = std::filesystem;
using quietfile::testing::list_dir;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;
using Dir = qe::ExifBuilder::Dir;

namespace {

// A picture with detail in every block, so its scan is long enough to damage in many places.
std::vector<std::uint8_t> gradient(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[(std::size_t(y) * w + x) * 3];
            p[0] = std::uint8_t(x * 255 / w);
            p[1] = std::uint8_t(y * 255 / h);
            p[2] = std::uint8_t((x * 7 + y * 13) % 256);
        }
    return px;
}

// A camera photo: EXIF with GPS and the given orientation, IPTC and XMP with a location.
qe::Bytes photo(int w, int h, int orientation) {
    qe::ExifBuilder e;
    e.ascii(Dir::Primary, 271, "Canon")
        .ascii(Dir::Primary, 315, "Ann Example")
        .shorts(Dir::Primary, 274, {std::uint16_t(orientation)})
        .ascii(Dir::Exif, 42033, "SN12345")
        .gps_position(38.6, -90.2);
    auto jpeg = qe::encode_jpeg_rgb(gradient(w, h), w, h, 90, true);
    return qe::jpeg_insert_segments(
        jpeg, {{0xE1, e.app1()},
               {0xED, qe::make_photoshop_iptc({{80, "Ann Example"}, {90, "St. Louis"}})},
               {0xE1, qe::make_xmp_app1("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                                        "xmp:CreatorTool=\"Cam 1.0\"><exif:GPSLatitude>38,36.0N"
                                        "</exif:GPSLatitude></rdf:Description></rdf:RDF></x:xmpmeta>")}});
}

struct ScanSpan {
    std::size_t begin = 0, end = 0;
};

// Where the first scan's entropy-coded data lies.
ScanSpan first_scan(const qe::Bytes& jpeg) {
    auto layout = qe::image::walk_jpeg(jpeg, true);
    for (auto& s : layout->segments)
        if (s.marker == qe::image::M_SOS) return {s.end, s.scan_end};
    ADD_FAILURE() << "no scan";
    return {};
}

// The reference: a full-size decode that stops at any warning.
bool decodes_fully(const qe::Bytes& jpeg) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    bool ok = tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs) == 0;
    if (ok) {
        std::vector<unsigned char> px(std::size_t(w) * h * 3);
        ok = tjDecompress2(tj, jpeg.data(), jpeg.size(), px.data(), w, 0, h, TJPF_RGB,
                           TJFLAG_STOPONWARNING) == 0;
    }
    tjDestroy(tj);
    return ok;
}

qe::ScrubOptions to(const fs::path& dir, const std::string& mode = "everything") {
    qe::ScrubOptions o;
    o.out_dir = dir.string();
    o.mode = mode;
    return o;
}

}  // namespace

// The kept photo gives the same clean copy and the same counts as cleaning from the file with
// full inspections; a copy is read back undecoded only when its picture data is the source's.
TEST(ScrubReuse, SameAnswersAsTheFullPathAndDecodesOnlyRewrittenCopies) {
    struct Case {
        const char* name;
        int w, h, orientation;
        const char* mode;
        qe::CopiedData copied;
    } cases[] = {
        {"upright", 100, 60, 1, "everything", qe::CopiedData::source},
        {"gps only", 100, 60, 6, "gps_only", qe::CopiedData::source},
        // Whole blocks turn without decoding, yet the scan is coded anew.
        {"turned losslessly", 64, 48, 6, "everything", qe::CopiedData::rewritten},
        // Partial blocks: the scan stays as it is, an orientation-only EXIF block turns it.
        {"turned by its orientation tag", 100, 60, 8, "everything", qe::CopiedData::source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path src = dir / "photo.jpg";
        write_bytes(src, photo(c.w, c.h, c.orientation));
        fs::create_directory(dir / "fast");
        fs::create_directory(dir / "full");

        auto fast = qe::scrub(src, to(dir / "fast", c.mode));
        auto full = qe::scrub_with(src, to(dir / "full", c.mode), qe::CleanFn(qe::_scrub_image),
                                   [](const fs::path& p) { return qe::inspect(p); });
        ASSERT_TRUE(fast.ok) << fast.message;
        ASSERT_TRUE(full.ok) << full.message;
        EXPECT_EQ(fast.before, full.before);
        EXPECT_EQ(fast.after, full.after);
        EXPECT_EQ(fast.sensitive_removed, full.sensitive_removed);
        EXPECT_GT(fast.sensitive_removed, 0);
        EXPECT_EQ(read_bytes(fast.out_path), read_bytes(full.out_path));
        // The read-back the result carries is what reading the placed copy finds.
        ASSERT_TRUE(fast.copy_read);
        EXPECT_EQ(fast.copy_read->path, fast.out_path);
        EXPECT_EQ(fast.copy_read->fields, qe::inspect_copy(fast.out_path).fields);
        EXPECT_EQ(fast.copy_read->sensitive_count, qe::inspect_copy(fast.out_path).sensitive_count);

        // What the cleaner says of its copy, and what reading the copy undecoded finds.
        auto reading = qe::_open_image(src);
        fs::path out_path = dir / "direct.jpg";
        qe::create_new_file(out_path);
        qe::OutputFile out(out_path);
        auto copied = qe::_scrub_opened_image(*reading.source, out, to(dir.path(), c.mode));
        out.close(false);
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(qe::_inspect_image_copy(out_path), qe::_inspect_image(out_path));
    }
}

// Whether the reveal calls a photo readable: it opens, with no note that its picture is damaged.
bool called_readable(const fs::path& p) {
    auto r = qe::inspect(p);
    if (!r.ok) return false;
    for (auto& f : r.fields)
        if (f.value == qe::image::DAMAGED_PICTURE) return false;
    return true;
}

// The decode that calls a photo readable refuses exactly what a full-size decode that stops at
// any warning refuses: cut files, stray markers, broken tables and flipped bits in the scan. Such
// a photo's metadata is still revealed, with the note, and its clean copy keeps the picture as it
// was, so that the copy does not decode either.
TEST(ScrubReuse, DecodeCheckRefusesDamagedPhotos) {
    TempDir dir;
    const qe::Bytes good = photo(96, 64, 1);
    ScanSpan scan = first_scan(good);
    ASSERT_GT(scan.end - scan.begin, 200u);

    auto refused = [&](const qe::Bytes& bad, const std::string& what) {
        fs::path p = dir / "damaged.jpg";
        write_bytes(p, bad);
        EXPECT_FALSE(decodes_fully(bad)) << what;
        EXPECT_FALSE(called_readable(p)) << what;
        fs::create_directory(dir / "out");
        auto s = qe::scrub(p, to(dir / "out"));
        ASSERT_TRUE(s.ok) << what << ": " << s.message;
        EXPECT_EQ(s.note, qe::NOTE_DAMAGED_KEPT) << what;
        EXPECT_GT(s.sensitive_removed, 0) << what;
        EXPECT_FALSE(decodes_fully(read_bytes(s.out_path))) << what;
        fs::remove(s.out_path);
    };

    qe::Bytes cut(good.begin(), good.begin() + long(scan.begin + (scan.end - scan.begin) / 2));
    refused(cut, "truncated in the scan");

    qe::Bytes marker = good;
    std::size_t at = scan.begin + (scan.end - scan.begin) / 2;
    marker[at] = 0xFF;
    marker[at + 1] = 0xD3;  // a restart marker in a picture without restart intervals
    refused(marker, "stray marker in the scan");

    qe::Bytes table = good;
    auto layout = qe::image::walk_jpeg(good, false);
    for (auto& s : layout->segments)
        if (s.marker == 0xC4) {
            table[s.start + 5] |= 0x80;  // the count of one-bit codes: an over-full code table
            break;
        }
    refused(table, "flipped bit in a Huffman table");

    // Flipped bits across the scan: most still decode (the code re-synchronises), some do not;
    // the check must agree with the full decode on every one.
    int refused_count = 0, flips = 0;
    for (std::size_t i = scan.begin; i < scan.end; i += 3) {
        for (int bit : {0, 5}) {
            qe::Bytes flipped = good;
            flipped[i] ^= std::uint8_t(1 << bit);
            fs::path p = dir / "flipped.jpg";
            write_bytes(p, flipped);
            bool ok = called_readable(p);
            ++flips;
            refused_count += ok ? 0 : 1;
            ASSERT_EQ(ok, decodes_fully(flipped)) << "byte " << i << " bit " << bit;
        }
    }
    EXPECT_GT(refused_count, 0) << "none of " << flips << " flips was refused";
    EXPECT_LT(refused_count, flips);
}
