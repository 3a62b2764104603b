// Turning a PNG upright by its EXIF orientation without changing its pixel format: the rows are
// decoded as stored (bit depth, colour type and palette indices kept), turned, and written as
// new image data beside the source's own display chunks.
#include <csetjmp>
#include <cstring>

#include <png.h>
#include <zlib.h>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/orient.h"
#include "engine/formats/image/png_io.h"
#include "engine/formats/image/png_turn.h"

namespace quietfile::engine::image {
namespace {

// Rows lie top to bottom with no padding between them. depth stays the source's even while each
// sub-byte sample takes a whole byte in px.
struct Raster {
    std::uint32_t w = 0, h = 0;
    int depth = 8, colour = 0, channels = 1;
    std::size_t bpp = 1;  // bytes per pixel once sub-byte samples are unpacked
    std::vector<std::uint8_t> px;
};

bool decode(PngMemSource& src, Raster& r) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_mem_error, png_mem_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // libpng errors jump back to here, so the cleanup has to be done at this point. png and info
    // are set before setjmp and not changed until they are destroyed, which keeps their values
    // valid after a jump. The pixels belong to the caller's r, so the jump passes over no
    // destructor in this function.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, png_mem_read);
    png_check_chunk_lengths(png, src.data);
    png_read_info(png, info);
    r.w = png_get_image_width(png, info);
    r.h = png_get_image_height(png, info);
    r.depth = png_get_bit_depth(png, info);
    r.colour = png_get_color_type(png, info);
    r.channels = png_get_channels(png, info);
    // Comes before the buffer is sized. Two 32-bit sides cannot overflow a 64-bit product.
    if (std::uint64_t(r.w) * r.h > MAX_PIXELS) png_error(png, "too many pixels");
    if (r.depth < 8) png_set_packing(png);  // one byte per sample, value unchanged
    int passes = png_set_interlace_handling(png);
    // Applies the packing and interlace settings, so the row size read next is that of unpacked
    // rows.
    png_read_update_info(png, info);
    // A 4-bit palette image gives 1, 8-bit RGB gives 3 and 16-bit RGBA gives 8.
    r.bpp = png_get_rowbytes(png, info) / r.w;
    r.px.assign(std::size_t(r.w) * r.h * r.bpp, 0);
    // An interlaced image comes in several passes, each filling in more pixels of the same rows,
    // so the buffer must last through them all.
    for (int p = 0; p < passes; ++p)
        for (std::uint32_t y = 0; y < r.h; ++y)
            png_read_row(png, r.px.data() + std::size_t(y) * r.w * r.bpp, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Raster turned(const Raster& in, int o) {
    Raster out = in;
    const std::uint32_t w = in.w, h = in.h;
    // Orientations 5 to 8 swap the axes, so 3 × 2 becomes 2 × 3. The byte count stays the same,
    // and px needs no resizing.
    if (o >= 5) std::swap(out.w, out.h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t nx, ny;
            upright_position(o, x, y, w, h, nx, ny);
            std::memcpy(out.px.data() + (std::size_t(ny) * out.w + nx) * in.bpp,
                        in.px.data() + (std::size_t(y) * w + x) * in.bpp, in.bpp);
        }
    return out;
}

// Scan lines with filter type 0, samples packed back to the source's bit depth.
Bytes scanlines(const Raster& r) {
    Bytes out;
    // PNG allows sub-byte depths only with one channel, so width times depth is the row's bit
    // count, rounded up: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    const std::size_t packed = r.depth < 8 ? (std::size_t(r.w) * r.depth + 7) / 8 : std::size_t(r.w) * r.bpp;
    out.reserve((packed + 1) * r.h);
    for (std::uint32_t y = 0; y < r.h; ++y) {
        out.push_back(0);
        const std::uint8_t* row = r.px.data() + std::size_t(y) * r.w * r.bpp;
        if (r.depth >= 8) {
            out.insert(out.end(), row, row + packed);
            continue;
        }
        std::uint8_t acc = 0;
        int used = 0;
        for (std::uint32_t x = 0; x < r.w; ++x) {
            // The leftmost pixel takes the highest bits: at depth 2, samples 1, 2, 3 add 64, 32
            // and 12, making 0x6C. Depths 1, 2 and 4 divide 8, so used reaches 8 exactly.
            acc = std::uint8_t(acc | (row[x] & ((1 << r.depth) - 1)) << (8 - r.depth - used));
            used += r.depth;
            if (used == 8) {
                out.push_back(acc);
                acc = 0;
                used = 0;
            }
        }
        // Each row starts on a new byte, so a part-filled one is written with zero bits at its
        // end.
        if (used) out.push_back(acc);
    }
    return out;
}

}  // namespace

// The offsets in `keep` must refer to this same `data`, since the other chunks are copied straight
// from it. A palette among them still fits, because turning moves pixels without changing their
// values.
Bytes png_turn(ByteSpan data, int orientation, const std::vector<PngChunk>& keep) {
    PngMemSource src;
    src.data = data;
    Raster r;
    if (!decode(src, r)) throw DecodeError(src.message[0] ? src.message : "bad PNG data");
    Raster t = turned(r, orientation);
    Bytes raw = scanlines(t);
    uLongf zn = compressBound(uLong(raw.size()));
    Bytes z(zn);
    if (compress2(z.data(), &zn, raw.data(), uLong(raw.size()), 6) != Z_OK)
        throw DecodeError("compression failed");
    z.resize(zn);

    Bytes out(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end());
    for (auto& c : keep) {
        if (c.type == "IHDR") {
            if (c.data.size() != 13) throw DecodeError("bad PNG header");
            Bytes ihdr(c.data.begin(), c.data.end());
            // PNG stores both sizes big-endian: a width of 300 gives 0, 0, 1, 44.
            for (int i = 0; i < 4; ++i) {
                ihdr[i] = std::uint8_t(t.w >> (24 - 8 * i));
                ihdr[4 + i] = std::uint8_t(t.h >> (24 - 8 * i));
            }
            ihdr[12] = 0;  // written without interlacing
            put_chunk(out, "IHDR", ihdr);
        } else if (c.type == "IDAT") {
            // The first IDAT is replaced by the whole new stream; clearing z makes any later one
            // write nothing.
            if (!z.empty()) put_chunk(out, "IDAT", z);
            z.clear();
        } else {
            out.insert(out.end(), data.begin() + c.start, data.begin() + c.end);
        }
    }
    return out;
}

}  // namespace quietfile::engine::image
