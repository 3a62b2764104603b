// Clean copies keep every pixel: JPEGs are turned only by lossless transforms (or keep their
// coefficients and an orientation tag), TIFF samples are copied exactly, and the further
// pictures of a multi-picture file are cleaned and indexed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "engine/engine.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/mpf.h"
#include "engine/formats/image/open.h"
#include "engine/formats/image/orient.h"
#include "engine/formats/image/tiff_io.h"
#include "engine/metadata/tiff_ifd.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qi = quietfile::engine::image;
namespace qm = quietfile::engine::metadata;
using namespace qftest;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// What clean() hands back. Both members stay empty when the scrub failed, so a test that goes on
// after such a failure works on an empty copy.
struct Copy {
    Bytes bytes;
    std::vector<std::string> rows;  // findings of the copy
};

// Scrubs `data` in the given mode, then inspects the result, so that `rows` shows what the engine
// still finds in its own output. Problems are recorded with EXPECT because a function that returns
// a value cannot use ASSERT; the caller therefore keeps running after one.
Copy clean(const TempDir& dir, const std::string& name, const Bytes& data, const std::string& mode) {
    write_bytes(dir / name, data);
    qe::ScrubOptions o;
    o.mode = mode;
    o.out_dir = (dir / "out").string();
    std::filesystem::create_directories(dir / "out");
    Copy c;
    auto r = qe::scrub(dir / name, o);
    EXPECT_TRUE(r.ok) << name << ": " << r.message;
    if (!r.ok) return c;
    c.bytes = read_bytes(r.out_path);
    auto again = qe::inspect(r.out_path);
    EXPECT_TRUE(again.ok) << again.message;
    for (auto& f : again.fields) c.rows.push_back(f.group + "|" + f.key + "|" + f.value);
    // The bytes and rows are in memory by now. Removing the output lets the next call reuse the
    // same name without meeting a copy from an earlier case or mode.
    std::filesystem::remove(r.out_path);
    return c;
}

// Lists the findings of an untouched source in the same "group|key|value" form as Copy::rows, so
// has_row() works on either.
std::vector<std::string> rows_of(const TempDir& dir, const std::string& name, const Bytes& data) {
    write_bytes(dir / name, data);
    auto r = qe::inspect(dir / name);
    EXPECT_TRUE(r.ok) << r.message;
    std::vector<std::string> out;
    for (auto& f : r.fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

// Searches the raw bytes instead of parsed fields, so text left in a gap that no directory points
// to is found too. Text inside compressed data would not match.
bool contains(ByteSpan b, std::string_view s) {
    return std::search(b.begin(), b.end(), s.begin(), s.end()) != b.end();
}

// Builds EXIF that names a camera, a person, a serial number and a position. The latitude and
// model can be varied so that a test with two pictures can tell whose data it sees.
ExifBuilder private_exif(int orientation, double lat = 48.85, const char* model = "EOS R5") {
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, "Canon")
        .ascii(Dir::Primary, 272, model)
        .ascii(Dir::Primary, 315, "Ann Lee")
        .ascii(Dir::Exif, 42033, "SN-0042")
        .gps_position(lat, 2.35);
    // Orientation 1 is expressed by leaving the tag out, so such a picture has no orientation
    // entry at all.
    if (orientation != 1) e.shorts(Dir::Primary, qm::TAG_ORIENTATION, {std::uint16_t(orientation)});
    return e;
}

Bytes jpeg_with(int w, int h, const std::vector<std::pair<std::uint8_t, Bytes>>& segments,
                bool subsample = true) {
    return qe::jpeg_insert_segments(qe::encode_jpeg_rgb(pattern_rgb(w, h), w, h, 85, subsample), segments);
}

// ---- JPEG coefficients, read with libjpeg

struct JpegErr {
    // Must stay the first member: libjpeg keeps a pointer to `pub`, and jump_on_error() casts that
    // pointer back to JpegErr, which works because both share one address.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default handler ends the process.
// Jumping back to the setjmp in coefficients() turns a bad picture into a test failure instead.
void jump_on_error(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

// One colour component. Blocks lie row by row, and the 64 values of a block lie together, so equal
// planes have equal vectors.
struct Plane {
    int wb = 0, hb = 0;            // blocks across and down that cover the picture
    std::vector<int> dequantized;  // 64 per block, natural order, coefficient × quantiser
    // Takes u as the horizontal and v as the vertical frequency. With wb = 4, block (1, 2) and
    // frequency (3, 1) give (2 * 4 + 1) * 64 + 8 + 3 = 587. There is no range check; callers stay
    // inside wb, hb and 0..7.
    int at(int bx, int by, int u, int v) const {
        return dequantized[(std::size_t(by) * wb + bx) * 64 + v * 8 + u];
    }
};

// The picture as stored, before any orientation tag is applied. Width and height are in pixels,
// and planes follow the component order of the JPEG.
struct Coefficients {
    int width = 0, height = 0;
    std::vector<Plane> planes;
};

// Reads the coefficients without an inverse transform, so nothing is rounded. They are multiplied
// by their quantiser because a transposing turn also transposes the quantisation tables; the
// products can be compared whatever table each file carries.
Coefficients coefficients(ByteSpan jpeg) {
    Coefficients out;
    jpeg_decompress_struct cinfo;
    JpegErr err;
    // Zeroing comes before `err` is set, or it would wipe the pointer. It also leaves a null
    // memory manager for jpeg_destroy_decompress to see if creation itself fails.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jump_on_error;
    // Must be reached before the first libjpeg call that can fail. An error in a later call lands
    // here with a non-zero value, the decoder is released, and the caller gets zero sizes and no
    // planes.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        ADD_FAILURE() << "libjpeg refused the picture";
        return {};
    }
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from this buffer and takes no copy, so the span's memory has to stay
    // alive until decoding is finished.
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    out.width = int(cinfo.image_width);
    out.height = int(cinfo.image_height);
    for (int c = 0; c < cinfo.num_components; ++c) {
        jpeg_component_info* comp = &cinfo.comp_info[c];
        Plane p;
        // These counts leave out the dummy blocks that only fill up the last MCU. A 33 × 17
        // picture at 4:2:0 has 5 × 3 luma blocks and 3 × 2 blocks in each chroma plane.
        p.wb = int(comp->width_in_blocks);
        p.hb = int(comp->height_in_blocks);
        p.dequantized.resize(std::size_t(p.wb) * p.hb * 64);
        for (int by = 0; by < p.hb; ++by) {
            // Maps one block row of the component, read-only. The pointer is good only until the
            // array is accessed again, so the row is copied out at once. Coefficients and quantval
            // are both in natural order, which lets one index k serve both.
            JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                               arrays[c], JDIMENSION(by), 1, FALSE);
            for (int bx = 0; bx < p.wb; ++bx)
                for (int k = 0; k < 64; ++k)
                    p.dequantized[(std::size_t(by) * p.wb + bx) * 64 + k] =
                        row[0][bx][k] * comp->quant_table->quantval[k];
        }
        out.planes.push_back(std::move(p));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// The coefficients a lossless turn by `orientation` must give: blocks move, transposes swap the
// frequencies, and a mirror flips the sign of the odd frequencies across it.
Coefficients turned(const Coefficients& s, int orientation) {
    Coefficients out;
    // Orientations 5 to 8 exchange rows and columns, so a 32 × 16 picture becomes 16 × 32 and the
    // block counts of every plane swap with it.
    bool swap = orientation >= 5;
    out.width = swap ? s.height : s.width;
    out.height = swap ? s.width : s.height;
    for (auto& p : s.planes) {
        Plane q;
        q.wb = swap ? p.hb : p.wb;
        q.hb = swap ? p.wb : p.hb;
        q.dequantized.resize(p.dequantized.size());
        // Walks the output and looks up where each value comes from. Mirrors count from the last
        // block of the plane, which matches the picture only if the mirrored side is a whole
        // number of MCUs; callers use this for such sizes alone.
        for (int by = 0; by < q.hb; ++by)
            for (int bx = 0; bx < q.wb; ++bx)
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        // Source block and frequency for the output block (bx, by), frequency (u, v).
                        int sx = bx, sy = by, su = u, sv = v, sign = 1;
                        // Reversing the eight samples of a block negates the cosine terms of odd
                        // frequency and leaves the even ones: frequency 3 gives -1, frequency 0
                        // gives 1.
                        auto odd = [](int f) { return f % 2 ? -1 : 1; };
                        switch (orientation) {
                            // Left to right mirror: in a row of 4 blocks, output block 0 reads
                            // source block 3, and odd horizontal frequencies change sign.
                            case 2:
                                sx = p.wb - 1 - bx;
                                sign = odd(u);
                                break;
                            // A half turn mirrors both ways, so the two signs multiply: frequency
                            // (1, 0) is negated, while (1, 1) is negated twice and keeps its sign.
                            case 3:
                                sx = p.wb - 1 - bx;
                                sy = p.hb - 1 - by;
                                sign = odd(u) * odd(v);
                                break;
                            case 4:
                                sy = p.hb - 1 - by;
                                sign = odd(v);
                                break;
                            // A plain transpose mirrors nothing, so no sign changes and no side
                            // has to be a whole number of MCUs.
                            case 5:
                                sx = by;
                                sy = bx;
                                su = v;
                                sv = u;
                                break;
                            // A quarter turn clockwise: the bottom left source block becomes the
                            // top left one. In a plane 4 blocks wide and 2 high, output block (0,
                            // 0) reads source (0, 1). The source's vertical axis is reversed and
                            // becomes the output's horizontal one, hence the sign from u.
                            case 6:
                                sx = by;
                                sy = p.hb - 1 - bx;
                                su = v;
                                sv = u;
                                sign = odd(u);
                                break;
                            // A transpose across the other diagonal: both source axes are
                            // mirrored, so this case needs whole MCUs in both directions.
                            case 7:
                                sx = p.wb - 1 - by;
                                sy = p.hb - 1 - bx;
                                su = v;
                                sv = u;
                                sign = odd(u) * odd(v);
                                break;
                            // A quarter turn counterclockwise: the right source column becomes the
                            // top output row. Here the source's horizontal axis is the reversed
                            // one, and it ends up vertical, hence the sign from v.
                            case 8:
                                sx = p.wb - 1 - by;
                                sy = bx;
                                su = v;
                                sv = u;
                                sign = odd(v);
                                break;
                            // Orientation 1 ends up here and copies blocks and frequencies
                            // unchanged.
                            default:
                                break;
                        }
                        q.dequantized[(std::size_t(by) * q.wb + bx) * 64 + v * 8 + u] =
                            sign * p.at(sx, sy, su, sv);
                    }
        out.planes.push_back(std::move(q));
    }
    return out;
}

// Compares exactly, with no tolerance. Pixel sizes are compared as well as block counts, since a
// 33 and a 40 pixel wide picture both have 5 luma blocks across. Two empty results are equal; a
// failed read shows up through the failure that coefficients() records.
bool same(const Coefficients& a, const Coefficients& b) {
    if (a.width != b.width || a.height != b.height || a.planes.size() != b.planes.size()) return false;
    for (std::size_t i = 0; i < a.planes.size(); ++i)
        if (a.planes[i].wb != b.planes[i].wb || a.planes[i].hb != b.planes[i].hb ||
            a.planes[i].dequantized != b.planes[i].dequantized)
            return false;
    return true;
}

// Encodes with TurboJPEG directly so that a test can choose grey or progressive. Colour is 4:2:0,
// the quality is 85, and the pitch of 0 means the rows are tightly packed. An encoder error gives
// empty bytes.
Bytes encode(int w, int h, bool grey, bool progressive) {
    auto rgb = pattern_rgb(w, h);
    tjhandle tj = tjInitCompress();
    // A null buffer makes TurboJPEG allocate the output itself, so it has to be released with
    // tjFree, after the bytes have been copied.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &buf, &size, grey ? TJSAMP_GRAY : TJSAMP_420, 85,
                    progressive ? TJFLAG_PROGRESSIVE : 0) == 0)
        out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

// A reference turn by TurboJPEG's transform; empty when it is not exact.
Bytes tj_transform(const Bytes& jpeg, int orientation) {
    // Indexed by EXIF orientation, so 6 picks TJXOP_ROT90. Slots 0 and 1 hold 0, the operation
    // that changes nothing. The caller must stay within 0 to 8.
    const int ops[] = {0,           0,
                       TJXOP_HFLIP, TJXOP_ROT180,
                       TJXOP_VFLIP, TJXOP_TRANSPOSE,
                       TJXOP_ROT90, TJXOP_TRANSVERSE,
                       TJXOP_ROT270};
    tjhandle tj = tjInitTransform();
    tjtransform t{};
    t.op = ops[orientation];
    // Makes the transform fail when a partial MCU is in the way. Without it TurboJPEG would
    // succeed and leave the edge blocks unturned, which would be a wrong reference.
    t.options = TJXOPT_PERFECT;
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (tjTransform(tj, jpeg.data(), jpeg.size(), 1, &buf, &size, &t, 0) == 0) out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

// The entropy-coded data of the first picture: every scan header and scan, in order.
Bytes scans(ByteSpan jpeg) {
    Bytes out;
    // A progressive picture has several scans, and they are joined here. The result is empty when
    // the file cannot be walked.
    auto layout = qi::walk_jpeg(jpeg, true);
    if (!layout) return out;
    for (auto& s : layout->segments)
        if (s.marker == qi::M_SOS)
            out.insert(out.end(), jpeg.begin() + long(s.start), jpeg.begin() + long(s.scan_end));
    return out;
}

// Copies the payloads with their six-byte signature still in front; a reader of the TIFF data has
// to skip it first.
std::vector<Bytes> exif_payloads(ByteSpan jpeg) {
    std::vector<Bytes> out;
    if (auto layout = qi::walk_jpeg(jpeg, false))
        for (auto& s : layout->segments)
            if (s.marker == qi::M_APP1 && qe::starts_with(s.payload, qm::EXIF_SIGNATURE))
                out.emplace_back(s.payload.begin(), s.payload.end());
    return out;
}

// Decoded RGB with the orientation applied, the way a viewer shows the picture.
std::vector<std::uint8_t> shown(ByteSpan jpeg, int orientation, int* w, int* h) {
    int sw = 0, sh = 0;
    auto px = jpeg_pixels(jpeg, &sw, &sh);
    // The output size must be settled before the loop, because the row length of the output is *w
    // and not sw.
    bool swap = orientation >= 5;
    *w = swap ? sh : sw;
    *h = swap ? sw : sh;
    std::vector<std::uint8_t> out(px.size());
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            int nx = 0, ny = 0;
            // Maps a stored pixel to its place in the upright picture. The source index then uses
            // the stored width and the target index the turned one; mixing them up would shear the
            // picture whenever the sides swap.
            qi::upright_position(orientation, x, y, sw, sh, nx, ny);
            std::memcpy(&out[(std::size_t(ny) * *w + nx) * 3], &px[(std::size_t(y) * sw + x) * 3], 3);
        }
    return out;
}

}  // namespace

// Every orientation at sizes that the lossless transform can and cannot turn exactly. At 4:2:0
// an MCU is 16 × 16; a mirror needs whole MCUs only across the direction it flips.
TEST(PixelsJpeg, OrientationsAreNeverReencoded) {
    enum Kind { Baseline420, Progressive420, Grey };
    // `turned` is the expected outcome: true if the pixels must be turned and the tag dropped,
    // false if the scans must stay as they are and the tag must survive.
    struct Case {
        int orientation, w, h;
        bool turned;
        Kind kind = Baseline420;
    };
    // Orientation 5 mirrors nothing and is exact even at 33 × 17. Orientation 6 mirrors the source
    // top to bottom, so it works at 33 × 16, where the height is one whole MCU; orientation 8
    // mirrors left to right and fails on the width of 33. In grey, 24 is three whole blocks while
    // 20 is two and a half.
    const Case cases[] = {
        {2, 32, 16, true},
        {3, 32, 16, true},
        {4, 32, 16, true},
        {5, 32, 16, true},
        {6, 32, 16, true},
        {7, 32, 16, true},
        {8, 32, 16, true},
        {2, 33, 17, false},
        {3, 33, 17, false},
        {4, 33, 17, false},
        {5, 33, 17, true},
        {6, 33, 17, false},
        {7, 33, 17, false},
        {8, 33, 17, false},
        // Whole MCUs down but not across: flipping top to bottom is exact, left to right is not.
        {4, 33, 16, true},
        {6, 33, 16, true},
        {2, 33, 16, false},
        {8, 33, 16, false},
        // A progressive picture stays progressive; a grey one has 8 × 8 MCUs.
        {6, 32, 16, true, Progressive420},
        {7, 33, 17, false, Progressive420},
        {8, 24, 8, true, Grey},
        {8, 20, 8, false, Grey},
        {3, 20, 8, false, Grey},
        {4, 20, 8, true, Grey},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " at " << c.w << "x" << c.h);
        // The EXIF goes in after encoding, so the cases differ in their tag and size but the
        // picture data does not depend on the metadata.
        auto src = qe::jpeg_insert_segments(encode(c.w, c.h, c.kind == Grey, c.kind == Progressive420),
                                            {{0xE1, private_exif(c.orientation).app1()}});
        auto copy = clean(dir, "o.jpg", src, "everything");
        EXPECT_TRUE(copy.rows.empty());
        auto exif = exif_payloads(copy.bytes);
        if (c.turned) {
            // The tag has to go together with the turn; if it stayed, a viewer would turn the
            // picture a second time.
            EXPECT_TRUE(exif.empty());
            EXPECT_TRUE(same(coefficients(copy.bytes), turned(coefficients(src), c.orientation)));
            // TurboJPEG's own transform agrees.
            auto reference = tj_transform(src, c.orientation);
            // Also confirms the table above: a size marked as exact must be one that TurboJPEG
            // calls perfect.
            ASSERT_FALSE(reference.empty());
            EXPECT_TRUE(same(coefficients(copy.bytes), coefficients(reference)));
            // Shown upright, the copy is the source as a viewer turns it (within the rounding of
            // the inverse transform and chroma upsampling, which a turn does not commute with).
            int sw = 0, sh = 0, cw = 0, ch = 0;
            auto a = shown(src, c.orientation, &sw, &sh), b = shown(copy.bytes, 1, &cw, &ch);
            // Both pictures must have the same size before the loop below uses one index for the
            // two of them.
            ASSERT_EQ(std::make_pair(sw, sh), std::make_pair(cw, ch));
            int worst = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
                worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
            EXPECT_LE(worst, 4);
            auto markers = jpeg_markers(copy.bytes);
            // 0xC2 marks a progressive frame header: one is expected in a progressive copy and
            // none in a baseline or grey one.
            EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC2), c.kind == Progressive420 ? 1 : 0);
        } else {
            // The scans are the source's own bytes; the only EXIF is the orientation.
            EXPECT_EQ(scans(copy.bytes), scans(src));
            EXPECT_TRUE(same(coefficients(copy.bytes), coefficients(src)));
            ASSERT_EQ(exif.size(), 1u);
            // Skips the six bytes of the EXIF signature, because TIFF offsets count from the TIFF
            // header behind it.
            ByteSpan tiff = ByteSpan(exif[0]).subspan(6);
            auto tree = qm::read_exif_tree(tiff);
            ASSERT_TRUE(tree.ifd0);
            ASSERT_EQ(tree.ifd0->entries.size(), 1u);
            EXPECT_EQ(tree.ifd0->entries[0].tag, qm::TAG_ORIENTATION);
            EXPECT_EQ(qi::exif_orientation(tiff), c.orientation);
            EXPECT_EQ(tree.ifd0->next, 0u);  // no thumbnail directory
            // The smallest block with one entry: 6 bytes of signature, 8 of TIFF header, 2 for the
            // entry count, 12 for the entry and 4 for the next-directory offset make 32. A
            // leftover value or gap would exceed this.
            EXPECT_LE(exif[0].size(), 32u);
            int sw = 0, sh = 0, cw = 0, ch = 0;
            // Exact equality is right here, unlike in the turned case: the same coefficients pass
            // through the same decoder and are moved in the same way.
            EXPECT_EQ(shown(copy.bytes, c.orientation, &cw, &ch), shown(src, c.orientation, &sw, &sh));
        }
    }
}

// ---- TIFF samples

namespace {

// One layout of a TIFF to write. `bits` is 8 or 16, since the writer handles samples of one or two
// bytes, and a predictor of 0 means the tag is not set.
struct TiffCase {
    const char* name;
    int bits, samples;
    std::uint16_t extra;  // EXTRASAMPLE_* for the fourth sample, or 0 for none
    bool planar, tiled, big_endian;
    std::uint16_t compression, predictor;
};

// Gives neighbouring samples, channels and pages different values, so swapped or shifted data is
// noticed. For x = 2, y = 1, s = 1, page = 1 the sum is 514 + 1031 + 4099 + 77 = 5721: stored
// whole at 16 bits, and as 89 at 8 bits. The two bytes of 5721 differ, so a wrong byte swap shows
// as well.
std::uint16_t sample_value(int x, int y, int s, int page, int bits) {
    unsigned v = unsigned(x * 257 + y * 1031 + s * 4099 + page * 77);
    return std::uint16_t(bits == 8 ? v & 0xFF : v & 0xFFFF);
}

Bytes make_tiff_case(const TiffCase& c, int w, int h, int pages) {
    Bytes out;
    qi::TiffMemory m;
    m.out = &out;
    {
        // The mode letters b and l force big-endian or little-endian output. The handle lives in
        // an inner scope so that it is closed, and anything libtiff still holds is written, before
        // `out` is returned.
        auto t = qi::tiff_open(m, c.big_endian ? "wb" : "wl");
        if (!t) throw std::runtime_error("libtiff writer");
        for (int page = 0; page < pages; ++page) {
            TIFF* d = t.get();
            TIFFSetField(d, TIFFTAG_IMAGEWIDTH, w);
            TIFFSetField(d, TIFFTAG_IMAGELENGTH, h);
            TIFFSetField(d, TIFFTAG_BITSPERSAMPLE, c.bits);
            TIFFSetField(d, TIFFTAG_SAMPLESPERPIXEL, c.samples);
            TIFFSetField(d, TIFFTAG_PHOTOMETRIC, c.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
            TIFFSetField(d, TIFFTAG_PLANARCONFIG, c.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
            TIFFSetField(d, TIFFTAG_COMPRESSION, c.compression);
            // Has to follow the compression tag: libtiff knows the predictor tag only once a codec
            // that supports it, such as LZW or deflate, has been chosen.
            if (c.predictor) TIFFSetField(d, TIFFTAG_PREDICTOR, c.predictor);
            if (c.extra) {
                std::uint16_t extra[] = {c.extra};
                TIFFSetField(d, TIFFTAG_EXTRASAMPLES, 1, extra);
            }
            // These three fields are the findings that the copy must lose; the artist's name is
            // also searched for in its raw bytes.
            TIFFSetField(d, TIFFTAG_ARTIST, "Ann Lee");
            TIFFSetField(d, TIFFTAG_MAKE, "Canon");
            TIFFSetField(d, TIFFTAG_DATETIME, "2026:01:02 03:04:05");
            if (page > 0) TIFFSetField(d, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            // Planar files store one sample per pixel in each of several planes, chunky files
            // store all samples in one plane. One of s and k is therefore always 0 in the loops
            // below, and s + k is the channel in both layouts.
            const int planes = c.planar ? c.samples : 1, per = c.planar ? 1 : c.samples;
            const int bytes = c.bits / 8;
            // The index i counts samples, not bytes, so 16-bit values land at i * 2.
            auto put = [&](std::vector<std::uint8_t>& buf, std::size_t i, std::uint16_t v) {
                if (bytes == 1)
                    buf[i] = std::uint8_t(v);
                else
                    std::memcpy(&buf[i * 2], &v, 2);  // native order: libtiff swaps as needed
            };
            if (c.tiled) {
                // At 37 × 21 the tiles start at x = 0, 16, 32 and y = 0, 16, which makes six per
                // plane. Those on the right and lower edges reach beyond the picture.
                const int tw = 16, th = 16;
                TIFFSetField(d, TIFFTAG_TILEWIDTH, tw);
                TIFFSetField(d, TIFFTAG_TILELENGTH, th);
                std::vector<std::uint8_t> tile(std::size_t(tw) * th * per * bytes);
                for (int s = 0; s < planes; ++s)
                    for (int ty = 0; ty < h; ty += th)
                        for (int tx = 0; tx < w; tx += tw) {
                            // Refills the whole tile for every write, because libtiff may swap or
                            // difference the caller's buffer in place. The part outside the
                            // picture gets computed values too, so the padding is known data and
                            // is compared with the rest.
                            for (int y = 0; y < th; ++y)
                                for (int x = 0; x < tw; ++x)
                                    for (int k = 0; k < per; ++k)
                                        put(tile, (std::size_t(y) * tw + x) * per + k,
                                            sample_value(tx + x, ty + y, s + k, page, c.bits));
                            TIFFWriteTile(d, tile.data(), tx, ty, 0, tsample_t(s));
                        }
            } else {
                // With 21 rows this gives five strips, the last holding a single row, so a short
                // final strip is covered.
                TIFFSetField(d, TIFFTAG_ROWSPERSTRIP, 5);
                std::vector<std::uint8_t> row(std::size_t(w) * per * bytes);
                for (int s = 0; s < planes; ++s)
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x)
                            for (int k = 0; k < per; ++k)
                                put(row, std::size_t(x) * per + k, sample_value(x, y, s + k, page, c.bits));
                        // Rows go in ascending order, plane by plane, as libtiff needs for
                        // compressed data, where it cannot go back to an earlier row.
                        TIFFWriteScanline(d, row.data(), std::uint32_t(y), tsample_t(s));
                    }
            }
            // Finishes the page and starts an empty directory, which is why every field is set
            // again at the top of the loop.
            TIFFWriteDirectory(d);
        }
    }
    return out;
}

// What must survive cleaning. A tag that could not be read is missing from the map, so comparing
// two maps also compares which tags are there.
struct TiffPage {
    std::map<ttag_t, std::uint32_t> tags;
    std::vector<std::uint16_t> extra;
    bool tiled = false;
    std::vector<std::vector<std::uint8_t>> chunks;  // every strip or tile, decoded
};

// Decodes every page into host byte order, so samples can be compared whatever the byte order of
// the file. A file that does not open gives no pages.
std::vector<TiffPage> tiff_pages(const Bytes& data) {
    std::vector<TiffPage> out;
    qi::TiffMemory m;
    m.in = data;
    auto t = qi::tiff_open(m, "r");
    if (!t) return out;
    // Opening the file has already loaded the first directory, so the page is read before the
    // first step to the next one.
    do {
        TiffPage p;
        // libtiff writes these values through a 16-bit pointer and the sizes below through a
        // 32-bit one, so the two groups need separate loops with matching variables.
        for (ttag_t tag :
             {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_SAMPLEFORMAT, TIFFTAG_PLANARCONFIG,
              TIFFTAG_PHOTOMETRIC, TIFFTAG_COMPRESSION, TIFFTAG_PREDICTOR}) {
            std::uint16_t v = 0;
            // The defaulted read treats a tag that is left out and one that states its default as
            // equal.
            if (TIFFGetFieldDefaulted(t.get(), tag, &v)) p.tags[tag] = v;
        }
        for (ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH}) {
            std::uint32_t v = 0;
            if (TIFFGetField(t.get(), tag, &v)) p.tags[tag] = v;
        }
        std::uint16_t n = 0, *extra = nullptr;
        // The array belongs to libtiff and may go away with the directory, so its contents are
        // copied.
        if (TIFFGetField(t.get(), TIFFTAG_EXTRASAMPLES, &n, &extra)) p.extra.assign(extra, extra + n);
        p.tiled = TIFFIsTiled(t.get());
        tmsize_t size = p.tiled ? TIFFTileSize(t.get()) : TIFFStripSize(t.get());
        std::uint32_t count = p.tiled ? TIFFNumberOfTiles(t.get()) : TIFFNumberOfStrips(t.get());
        for (std::uint32_t i = 0; i < count; ++i) {
            std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
            tmsize_t got = p.tiled ? TIFFReadEncodedTile(t.get(), i, buf.data(), size)
                                   : TIFFReadEncodedStrip(t.get(), i, buf.data(), size);
            // The buffer has the size of a full strip, but the last may be shorter: at 37 pixels
            // of 8-bit RGB a full strip is 5 * 111 = 555 bytes and the final one 111. A failed
            // read returns a negative count and leaves an empty chunk.
            buf.resize(got < 0 ? 0 : std::size_t(got));
            p.chunks.push_back(std::move(buf));
        }
        out.push_back(std::move(p));
    } while (TIFFReadDirectory(t.get()));
    return out;
}

}  // namespace

TEST(PixelsTiff, EverySampleIsKept) {
    const TiffCase cases[] = {
        {"grey 8 strips", 8, 1, 0, false, false, false, COMPRESSION_NONE, 0},
        {"grey 16 big-endian", 16, 1, 0, false, false, true, COMPRESSION_NONE, 0},
        {"rgb 8 lzw", 8, 3, 0, false, false, false, COMPRESSION_LZW, 2},
        {"rgb 16 planar big-endian", 16, 3, 0, true, false, true, COMPRESSION_ADOBE_DEFLATE, 0},
        {"rgba 16 unassociated", 16, 4, EXTRASAMPLE_UNASSALPHA, false, false, false, COMPRESSION_NONE, 0},
        {"rgba 16 unassociated big-endian lzw", 16, 4, EXTRASAMPLE_UNASSALPHA, false, false, true,
         COMPRESSION_LZW, 2},
        {"rgba 16 associated tiled big-endian", 16, 4, EXTRASAMPLE_ASSOCALPHA, false, true, true,
         COMPRESSION_NONE, 0},
        {"rgba 8 associated tiled planar", 8, 4, EXTRASAMPLE_ASSOCALPHA, true, true, false,
         COMPRESSION_ADOBE_DEFLATE, 0},
        {"rgb 16 tiled planar big-endian lzw", 16, 3, 0, true, true, true, COMPRESSION_LZW, 2},
    };
    TempDir dir;
    for (const TiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 37 × 21 is a multiple of neither the tile size nor the strip height, so partial tiles
        // and strips occur. The second page checks that cleaning goes past the first directory.
        auto src = make_tiff_case(c, 37, 21, 2);
        auto before = tiff_pages(src);
        ASSERT_EQ(before.size(), 2u);
        ASSERT_FALSE(before[0].chunks.empty());
        // The source must have findings to begin with, otherwise an empty list for the copy would
        // prove nothing.
        EXPECT_FALSE(rows_of(dir, "t.tif", src).empty());
        auto copy = clean(dir, "t.tif", src, "everything");
        EXPECT_TRUE(copy.rows.empty());
        EXPECT_FALSE(contains(copy.bytes, "Ann Lee"));
        auto after = tiff_pages(copy.bytes);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t p = 0; p < before.size(); ++p) {
            EXPECT_EQ(after[p].tags, before[p].tags) << "page " << p;
            EXPECT_EQ(after[p].extra, before[p].extra) << "page " << p;
            EXPECT_EQ(after[p].tiled, before[p].tiled) << "page " << p;
            // Compares strip by strip or tile by tile, so the division into chunks has to survive
            // too. Using EXPECT_TRUE keeps a failure from printing whole pictures.
            EXPECT_TRUE(after[p].chunks == before[p].chunks) << "page " << p << ": samples differ";
        }
    }
}

// ---- Multi-picture files

namespace {

struct MpfPicture {
    Bytes jpeg;  // without its MPF segment
    std::uint32_t attribute;
};

// Writes the low n bytes of v in the chosen order: 42 in two bytes is 2A 00 if little and 00 2A if
// not. The buffer must already be long enough.
void put(Bytes& b, std::size_t at, std::uint32_t v, int n, bool little) {
    for (int i = 0; i < n; ++i) b[at + (little ? i : n - 1 - i)] = std::uint8_t(v >> (8 * i));
}

// The index payload as cameras write it: version, count, entry table and a list of unique ids.
Bytes index_payload(const std::vector<std::array<std::uint32_t, 3>>& entries, bool little) {
    // Offsets count from the TIFF header, which is 4 bytes into the payload. The directory at 8
    // takes 2 + 48 + 4 bytes, so the table starts at 62. For two pictures the ids start at 94 and
    // the payload is 4 + 94 + 66 = 164 bytes long.
    const std::size_t n = entries.size(), ifd = 8, table = ifd + 2 + 4 * 12 + 4, uids = table + 16 * n;
    Bytes b(4 + uids + 33 * n, 0);
    std::memcpy(b.data(), "MPF\0", 4);
    b[4] = b[5] = little ? 'I' : 'M';
    put(b, 6, 42, 2, little);
    put(b, 8, 8, 4, little);
    const std::size_t t = 4;
    put(b, t + ifd, 4, 2, little);
    auto entry = [&](int i, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        std::size_t at = t + ifd + 2 + 12 * i;
        put(b, at, tag, 2, little);
        put(b, at + 2, type, 2, little);
        put(b, at + 4, count, 4, little);
        put(b, at + 8, value, 4, little);
    };
    entry(0, 0xB000, 7, 4, 0);
    // The version's four characters fit in the value field itself. This has to come after entry(),
    // which has just filled that field with zeros.
    std::memcpy(&b[t + ifd + 2 + 8], "0100", 4);
    entry(1, 0xB001, 4, 1, std::uint32_t(n));
    // The table and the ids are longer than four bytes, so the value field holds their offset
    // instead.
    entry(2, 0xB002, 7, std::uint32_t(16 * n), std::uint32_t(table));
    entry(3, 0xB003, 7, std::uint32_t(33 * n), std::uint32_t(uids));
    // Each table entry has 16 bytes: attribute, size, offset, and four more that stay zero from
    // the allocation.
    for (std::size_t i = 0; i < n; ++i) {
        put(b, t + table + 16 * i, entries[i][0], 4, little);
        put(b, t + table + 16 * i + 4, entries[i][1], 4, little);
        put(b, t + table + 16 * i + 8, entries[i][2], 4, little);
    }
    for (std::size_t i = 0; i < 33 * n; ++i) b[t + uids + i] = std::uint8_t('A' + i % 26);  // "unique ids"
    return b;
}

// A file of these pictures with a correct index in the first one, after its EXIF segment.
// `tweak` may spoil the entries (attribute, size, offset) before they are written.
Bytes make_mpo(const std::vector<MpfPicture>& pics, bool little,
               const std::function<void(std::vector<std::array<std::uint32_t, 3>>&)>& tweak = {}) {
    std::vector<std::array<std::uint32_t, 3>> entries(pics.size());
    // A first pass with zero entries, made just to learn the layout. The payload's length depends
    // on the number of entries and not on their values, so the real index below fits the same
    // places.
    Bytes probe = qe::jpeg_insert_segments(pics[0].jpeg, {{0xE2, index_payload(entries, little)}});
    // The index lies after the leading APP0/APP1 run; offsets count from its TIFF header.
    std::size_t base = std::search(probe.begin(), probe.end(), "MPF", "MPF" + 4) - probe.begin() + 4;
    // Where the next further picture will start. With a first picture of 1000 bytes including its
    // index, a base of 200 and a second picture of 400 bytes, the second gets offset 800 and the
    // third 1200.
    std::uint32_t at = std::uint32_t(probe.size());
    for (std::size_t i = 0; i < pics.size(); ++i) {
        // The first picture's size includes the index segment itself, and its offset is 0 by the
        // rules of the format.
        entries[i] = {pics[i].attribute, std::uint32_t(i == 0 ? probe.size() : pics[i].jpeg.size()),
                      i == 0 ? 0 : std::uint32_t(at - base)};
        if (i > 0) at += std::uint32_t(pics[i].jpeg.size());
    }
    if (tweak) tweak(entries);
    Bytes out = qe::jpeg_insert_segments(pics[0].jpeg, {{0xE2, index_payload(entries, little)}});
    for (std::size_t i = 1; i < pics.size(); ++i)
        out.insert(out.end(), pics[i].jpeg.begin(), pics[i].jpeg.end());
    return out;
}

// The pictures of a copy, found by reading its index independently of the engine's reader.
std::vector<Bytes> mpo_pictures(const Bytes& file) {
    std::vector<Bytes> out;
    auto layout = qi::walk_jpeg(file, true);
    if (!layout || !layout->eoi) return out;
    for (auto& s : layout->segments) {
        if (s.marker != qi::M_APP2 || !qe::starts_with(s.payload, qi::MPF_SIGNATURE)) continue;
        // The parser supplies the entries; turning their offsets into file positions and checking
        // them against the real end of the first picture happens here.
        auto index = qi::parse_mpf_payload(s.payload);
        if (!index) return out;
        // The payload points into `file`, so the difference is its position there; the 4 skips the
        // MPF signature to reach the header that offsets count from.
        std::size_t base = std::size_t(s.payload.data() - file.data()) + 4;
        EXPECT_EQ(index->entries[0].size, layout->end);
        EXPECT_EQ(index->entries[0].offset, 0u);
        out.emplace_back(file.begin(), file.begin() + long(layout->end));
        std::size_t end = layout->end;
        for (std::size_t i = 1; i < index->entries.size(); ++i) {
            std::size_t start = base + index->entries[i].offset;
            // The pictures must lie back to back, so no stray bytes can hide between them; the
            // check after the loop does the same for the end of the file.
            EXPECT_EQ(start, end) << "picture " << i << " does not follow the one before";
            // Has to come before the iterators are formed, since an entry that reaches past the
            // file would make them invalid.
            if (start + index->entries[i].size > file.size()) return {};
            out.emplace_back(file.begin() + long(start), file.begin() + long(start + index->entries[i].size));
            end = start + index->entries[i].size;
        }
        EXPECT_EQ(end, file.size());
        return out;
    }
    // Without an index the file counts as one picture, and anything after its end is left out.
    out.emplace_back(file.begin(), file.begin() + long(layout->end));
    return out;
}

// Matches a part of a row, so a test can name key and value without the group, or give just the
// beginning of a value.
bool has_row(const std::vector<std::string>& rows, const std::string& part) {
    return std::any_of(rows.begin(), rows.end(), [&](auto& r) { return r.find(part) != std::string::npos; });
}

}  // namespace

TEST(PixelsMpo, EveryPictureIsCleanedAndIndexed) {
    TempDir dir;
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian index" : "big-endian index");
        MpfPicture first{jpeg_with(48, 32, {{0xE1, private_exif(1).app1()}}), 0x20030000};
        MpfPicture second{jpeg_with(40, 24,
                                    {{0xE1, private_exif(1, 10.5, "Second Eye").app1()},
                                     {0xE1, qe::make_xmp_app1("<dc:creator>B</dc:creator>")}}),
                          0x00020002};
        auto src = make_mpo({first, second}, little);
        auto rows = rows_of(dir, "s.mpo", src);
        // Shows that inspection reaches beyond the first picture; the checks on the cleaned copy
        // rest on this.
        EXPECT_TRUE(has_row(rows, "Camera model|Second Eye")) << "the second picture's EXIF is revealed";
        EXPECT_TRUE(has_row(rows, "GPS coordinates|10.5"));
        EXPECT_TRUE(has_row(rows, "GPS coordinates|48.85"));

        auto all = clean(dir, "s.mpo", src, "everything");
        EXPECT_TRUE(all.rows.empty());
        for (auto text : {"Second Eye", "SN-0042", "AAAA" /* unique ids */, "dc:creator"})
            EXPECT_FALSE(contains(all.bytes, text)) << text;
        auto pics = mpo_pictures(all.bytes);
        ASSERT_EQ(pics.size(), 2u);
        EXPECT_EQ(jpeg_pixels(pics[0]), jpeg_pixels(first.jpeg));
        EXPECT_EQ(jpeg_pixels(pics[1]), jpeg_pixels(second.jpeg));
        EXPECT_EQ(scans(pics[1]), scans(second.jpeg));
        EXPECT_TRUE(exif_payloads(pics[1]).empty());
        // The attributes (picture type, dependents) are the source's.
        std::optional<qi::MpfIndexData> index;
        auto head = qi::walk_jpeg(all.bytes, false);
        ASSERT_TRUE(head);
        // Takes the first APP2 segment that parses as an index, since other data may use the same
        // marker.
        for (auto& s : head->segments)
            if (s.marker == qi::M_APP2 && !index) index = qi::parse_mpf_payload(s.payload);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->entries[1].attribute, 0x00020002u);

        auto gps = clean(dir, "s.mpo", src, "gps_only");
        // The location-only mode must remove positions from both pictures and still leave the
        // camera models, so a copy that simply dropped all EXIF would fail here.
        EXPECT_TRUE(has_row(gps.rows, "Camera model|Second Eye"));
        EXPECT_TRUE(has_row(gps.rows, "Camera model|EOS R5"));
        EXPECT_FALSE(has_row(gps.rows, "GPS coordinates"));
        pics = mpo_pictures(gps.bytes);
        ASSERT_EQ(pics.size(), 2u);
        EXPECT_EQ(jpeg_pixels(pics[0]), jpeg_pixels(first.jpeg));
        EXPECT_EQ(jpeg_pixels(pics[1]), jpeg_pixels(second.jpeg));
    }
}

namespace {

// An EXIF APP1 payload (big-endian) whose primary directory is followed by a thumbnail
// directory holding `thumbnail` as its JPEG, as cameras store one.
Bytes exif_with_thumbnail(const ExifBuilder& e, const Bytes& thumbnail) {
    Bytes t = e.tiff(false);
    auto be = [](Bytes& b, std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    // Finds the field behind the last entry of the primary directory that holds the offset of the
    // next one: with the directory at 8 and 5 entries it is at 8 + 2 + 60 = 70.
    std::size_t ifd0 = qe::be32_at(t, 4), next = ifd0 + 2 + 12 * qe::be16_at(t, ifd0);
    // TIFF directories have to begin at an even offset.
    if (t.size() % 2) t.push_back(0);
    // The new directory takes 2 + 36 + 4 = 42 bytes, and the thumbnail follows directly: a
    // directory at 300 puts the data at 342.
    std::uint32_t ifd1 = std::uint32_t(t.size()), data = ifd1 + 2 + 3 * 12 + 4;
    be(t, 3, 2);
    // A 16-bit value sits at the left of its four-byte field, so in big-endian order the 6 is
    // shifted up to give 00 06 00 00. Tags 513 and 514 carry the thumbnail's offset and length.
    for (auto [tag, type, value] : {std::array<std::uint32_t, 3>{259, 3, 6u << 16},
                                    {513, 4, data},
                                    {514, 4, std::uint32_t(thumbnail.size())}})
        be(t, tag, 2), be(t, type, 2), be(t, 1, 4), be(t, value, 4);
    be(t, 0, 4);
    t.insert(t.end(), thumbnail.begin(), thumbnail.end());
    // Links the new directory into the chain. It must happen before the signature is inserted,
    // which moves everything by six bytes and would make `next` point to the wrong place.
    for (int i = 0; i < 4; ++i) t[next + i] = std::uint8_t(ifd1 >> (8 * (3 - i)));
    t.insert(t.begin(), qm::EXIF_SIGNATURE.begin(), qm::EXIF_SIGNATURE.end());
    return t;
}

// Every EXIF block in a file, each picture's and each thumbnail's inside them, by signature.
std::vector<ByteSpan> every_exif_block(ByteSpan file) {
    std::vector<ByteSpan> out;
    // The length is given because the signature ends in zero bytes, where a string_view built from
    // the plain literal would stop.
    const std::string_view sig("Exif\0\0", 6);
    // Searching on from at + 1 also finds a thumbnail's block nested in its picture's block. Each
    // span runs to the end of the file, not of its block, which is enough for a reader that
    // follows offsets.
    for (auto at = qe::as_chars(file).find(sig); at != std::string_view::npos;
         at = qe::as_chars(file).find(sig, at + 1))
        out.push_back(file.subspan(at + 6));
    return out;
}

}  // namespace

// The further picture of an MPO and the thumbnails inside both pictures' EXIF carry EXIF of
// their own with a position and a serial number: the full copy keeps no EXIF anywhere, and the
// location-only copy keeps no GPS directory in any of them while the serials stay.
TEST(PixelsMpo, FurtherPicturesAndTheirThumbnailsLoseTheirOwnExif) {
    TempDir dir;
    // A thumbnail that is a complete JPEG with EXIF of its own, so metadata sits two levels deep.
    auto thumb = [](double lat, const char* serial) {
        ExifBuilder e;
        e.ascii(Dir::Exif, 42033, serial).gps_position(lat, 5.5);
        return jpeg_with(16, 16, {{0xE1, e.app1()}});
    };
    ExifBuilder one;
    one.ascii(Dir::Primary, 272, "EOS R5").gps_position(48.85, 2.35);
    MpfPicture first{jpeg_with(48, 32, {{0xE1, exif_with_thumbnail(one, thumb(33.25, "SN-THUMB-1"))}}),
                     0x20030000};
    MpfPicture second{
        jpeg_with(
            40, 24,
            {{0xE1, exif_with_thumbnail(private_exif(1, 10.5, "Second Eye"), thumb(34.5, "SN-THUMB-2"))}}),
        0x00020002};
    auto src = make_mpo({first, second}, true);
    auto rows = rows_of(dir, "t.mpo", src);
    for (auto row : {"GPS coordinates|33.25", "GPS coordinates|34.5", "GPS coordinates|10.5",
                     "serial number|SN-THUMB-2", "serial number|SN-0042"})
        EXPECT_TRUE(has_row(rows, row)) << row;

    auto all = clean(dir, "t.mpo", src, "everything");
    EXPECT_TRUE(all.rows.empty());
    EXPECT_TRUE(every_exif_block(all.bytes).empty());
    // The prefix covers the serial numbers of both thumbnails and of the second picture in one
    // search.
    for (auto text : {"SN-", "Second Eye"}) EXPECT_FALSE(contains(all.bytes, text)) << text;
    auto pics = mpo_pictures(all.bytes);
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_EQ(jpeg_pixels(pics[1]), jpeg_pixels(second.jpeg));

    auto gps = clean(dir, "t.mpo", src, "gps_only");
    // Rows begin with their group, so this asks for no finding at all in the location group.
    EXPECT_FALSE(has_row(gps.rows, "Location|"));
    for (auto row : {"serial number|SN-THUMB-2", "serial number|SN-0042"})
        EXPECT_TRUE(has_row(gps.rows, row)) << row;
    auto blocks = every_exif_block(gps.bytes);
    // Two pictures, each with its own block and one in its thumbnail, make four. The count shows
    // that the blocks were edited and not dropped.
    EXPECT_EQ(blocks.size(), 4u);
    for (ByteSpan b : blocks) {
        auto tree = qm::read_exif_tree(b);
        ASSERT_TRUE(tree.ifd0);
        EXPECT_FALSE(tree.ifd0->find(qm::TAG_GPS_IFD));
    }
    pics = mpo_pictures(gps.bytes);
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_EQ(jpeg_pixels(pics[1]), jpeg_pixels(second.jpeg));
}

TEST(PixelsMpo, AGainMapIsTurnedWithThePhoto) {
    // A phone photo stored sideways with a gain map that has no EXIF of its own: both are shown
    // upright, so both are turned.
    TempDir dir;
    // Both sizes are multiples of 16, so a turn by orientation 6 is exact for the photo and the
    // gain map alike.
    MpfPicture photo{jpeg_with(48, 32, {{0xE1, private_exif(6).app1()}}), 0x20030000};
    MpfPicture gain{jpeg_with(32, 16, {}), 0x00000000};
    auto copy = clean(dir, "g.jpg", make_mpo({photo, gain}, true), "everything");
    auto pics = mpo_pictures(copy.bytes);
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_TRUE(same(coefficients(pics[0]), turned(coefficients(photo.jpeg), 6)));
    // The gain map has no tag, so the 6 can only come from the photo. It must go from 32 × 16 to
    // 16 × 32 to keep lying over the turned picture.
    EXPECT_TRUE(same(coefficients(pics[1]), turned(coefficients(gain.jpeg), 6)));
}

TEST(PixelsMpo, AnIndexThatDoesNotCheckOutLeavesOnlyTheFirstPicture) {
    using Entries = std::vector<std::array<std::uint32_t, 3>>;
    // A tweak gets the entries as {attribute, size, offset}, so e[1][2] is the offset of the
    // second picture.
    struct Case {
        const char* name;
        std::function<void(Entries&)> tweak;
    };
    // Each case spoils one thing in an otherwise correct index. The wrapping offset would, if
    // added in 32 bits, land 16 bytes before the base and look like a valid position. The size is
    // raised by one on the last picture, because there a single byte already passes the end of the
    // file.
    const Case cases[] = {
        {"offset into the first picture", [](Entries& e) { e[1][2] = 40; }},
        {"offset past the end", [](Entries& e) { e[1][2] += 1'000'000; }},
        {"offset wraps around", [](Entries& e) { e[1][2] = 0xFFFFFFF0u; }},
        {"size past the end", [](Entries& e) { e[2][1] += 1; }},
        {"huge size", [](Entries& e) { e[1][1] = 0xFFFFFFFFu; }},
        {"not at a picture's start", [](Entries& e) { e[1][2] += 2; }},
        {"zero offset for a further picture", [](Entries& e) { e[1][2] = 0; }},
        {"first picture placed elsewhere", [](Entries& e) { e[0][2] = 8; }},
        {"two pictures overlap", [](Entries& e) { e[2][2] = e[1][2]; }},
        {"entry table shorter than the count", [](Entries& e) { e.pop_back(); }},
    };
    TempDir dir;
    MpfPicture first{jpeg_with(32, 16, {{0xE1, private_exif(1).app1()}}), 0x20030000};
    MpfPicture second{jpeg_with(16, 16, {{0xE1, private_exif(1, 10.5, "Second Eye").app1()}}), 0x00020002};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = make_mpo({first, second, second}, true, c.tweak);
        if (std::string(c.name) == "entry table shorter than the count") {
            // The count says three, the table holds two.
            auto at = std::search(src.begin(), src.end(), "MPF", "MPF" + 4) - src.begin() + 4;
            // From the TIFF header, 8 leads to the directory, 2 skips its count, 12 the version
            // entry, and 8 reaches the value of the picture count. The index is little-endian, so
            // its low byte comes first.
            src[std::size_t(at) + 8 + 2 + 12 + 8] = 3;
        }
        // Inspection must not follow a spoiled index either, so the second picture's camera is not
        // reported.
        EXPECT_FALSE(has_row(rows_of(dir, "h.jpg", src), "Second Eye"));
        for (const char* mode : {"everything", "gps_only"}) {
            auto copy = clean(dir, "h.jpg", src, mode);
            EXPECT_FALSE(contains(copy.bytes, "Second Eye")) << mode;
            // The index itself has to go too, as it would otherwise describe pictures that the
            // copy no longer holds.
            EXPECT_FALSE(contains(copy.bytes, "MPF")) << mode;
            auto layout = qi::walk_jpeg(copy.bytes, true);
            ASSERT_TRUE(layout && layout->eoi);
            EXPECT_EQ(layout->end, copy.bytes.size()) << mode << ": bytes after the first picture";
            EXPECT_EQ(jpeg_pixels(copy.bytes), jpeg_pixels(first.jpeg));
        }
    }
    // A further picture that ends early is dropped with the rest; the photo is still cleaned.
    auto cut = make_mpo({first, second}, true);
    // Takes off the last two bytes, which are the end marker of the second picture.
    cut.resize(cut.size() - 2);
    auto index_at = std::size_t(std::search(cut.begin(), cut.end(), "MPF", "MPF" + 4) - cut.begin() + 4);
    // The table starts 8 + 2 + 48 + 4 = 62 bytes after the header; 16 skips the first entry and 4
    // the attribute of the second.
    std::size_t size_at = index_at + 8 + 2 + 4 * 12 + 4 + 16 + 4;  // the second entry's size
    std::uint32_t size = 0;
    std::memcpy(&size, &cut[size_at], 4);  // little-endian, as the test machines are
    // Lowers the stated size to match the shortened file, so the entry stays within bounds and the
    // missing end marker is the one thing left to notice.
    size -= 2;
    std::memcpy(&cut[size_at], &size, 4);
    for (const char* mode : {"everything", "gps_only"}) {
        auto copy = clean(dir, "c.jpg", cut, mode);
        EXPECT_FALSE(contains(copy.bytes, "Second Eye")) << mode;
        EXPECT_EQ(mpo_pictures(copy.bytes).size(), 1u) << mode;
    }
}
