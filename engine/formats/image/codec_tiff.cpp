// TIFF decoding through libtiff: every strip or tile of every page, and the first page as RGBA.
#include <cstring>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/tiff_io.h"

namespace quietfile::engine::image {
namespace {

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<TiffMemory*>(h);
    // A writer reads back what it wrote (to link each new directory to the one before).
    ByteSpan src = m->out ? ByteSpan(*m->out) : m->in;
    if (n <= 0 || m->pos >= src.size()) return 0;
    std::size_t k = std::min<std::uint64_t>(std::uint64_t(n), src.size() - m->pos);
    std::memcpy(buf, src.data() + m->pos, k);
    m->pos += k;
    return tmsize_t(k);
}

tmsize_t write_proc(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<TiffMemory*>(h);
    if (!m->out || n < 0) return -1;
    if (n == 0) return 0;  // an empty strip comes with no buffer at all
    auto* b = static_cast<std::uint8_t*>(buf);
    if (m->pos + std::uint64_t(n) > m->out->size()) m->out->resize(m->pos + n);
    std::memcpy(m->out->data() + m->pos, b, std::size_t(n));
    m->pos += n;
    return n;
}

toff_t size_of(TiffMemory* m) { return m->out ? m->out->size() : m->in.size(); }

toff_t seek_proc(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    std::int64_t base = whence == SEEK_SET   ? 0
                        : whence == SEEK_CUR ? std::int64_t(m->pos)
                                             : std::int64_t(size_of(m));
    std::int64_t to = base + std::int64_t(off);
    if (to < 0) return toff_t(-1);
    m->pos = std::uint64_t(to);
    return m->pos;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return size_of(static_cast<TiffMemory*>(h)); }
// A reader maps the input: libtiff then checks every strip against its byte count and the data's
// end. Without the mapping it reads an uncompressed strip's full decoded size from its offset
// whatever its byte count says, so a file could pass the decode check with strips that a copy,
// which takes the byte counts at their word, cannot reproduce.
int map_proc(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<TiffMemory*>(h);
    if (m->out || m->in.empty()) return 0;
    *base = const_cast<std::uint8_t*>(m->in.data());
    *size = m->in.size();
    return 1;
}
void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* m = static_cast<TiffMemory*>(user);
    if (m->error.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        m->error = buf[0] ? buf : "bad TIFF data";
    }
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TiffPtr tiff_open(TiffMemory& mem, const char* mode) {
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(o, on_error, &mem);
    TIFFOpenOptionsSetWarningHandlerExtR(o, on_warning, &mem);
    // libtiff's own buffers (strip arrays, codec state, decompressed chunks) stay in the budget too.
    TIFFOpenOptionsSetMaxSingleMemAlloc(o, tmsize_t(MAX_DECODE_MEMORY));
    TIFF* t = TIFFClientOpenExt("image", mode, &mem, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                map_proc, unmap_proc, o);
    TIFFOpenOptionsFree(o);
    return TiffPtr(t);
}

namespace {

[[noreturn]] void fail(const TiffMemory& m, const char* fallback) {
    throw DecodeError(m.error.empty() ? fallback : m.error);
}

}  // namespace

TiffLayout check_tiff_layout(TIFF* t) {
    TiffLayout l;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
    check_pixel_count(l.width, l.height);
    // Defaulted tags read as their defaults (one sample of one bit, contiguous).
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    if (l.samples == 0 || l.samples > MAX_SAMPLES_PER_PIXEL)
        throw DecodeError(std::to_string(l.samples) +
                          " samples per pixel are not supported; a photo has at most " +
                          std::to_string(MAX_SAMPLES_PER_PIXEL));
    if (l.bits == 0 || l.bits > MAX_BITS_PER_SAMPLE)
        throw DecodeError(std::to_string(l.bits) + " bits per sample are not supported");
    l.tiled = TIFFIsTiled(t);
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const std::uint64_t per_pixel_bits = std::uint64_t(l.bits) * (separate ? 1 : l.samples);
    // Every size below is worked out here in 64 bits from bounded factors, before libtiff sizes
    // (and the caller allocates) anything from it.
    auto bytes_for = [&](std::uint64_t pixels) { return (pixels * per_pixel_bits + 7) / 8; };
    l.row_bytes = bytes_for(l.width);
    if (l.row_bytes > MAX_HEADER_SIZED_ALLOC) throw DecodeError("the rows are too wide");
    std::uint64_t planes = separate ? l.samples : 1;
    if (l.row_bytes * l.height * planes > MAX_DECODED_BYTES) throw DecodeError("the picture is too large");
    if (l.tiled) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0 || bytes_for(tw) * th > std::uint64_t(MAX_STRIP_BYTES))
            throw DecodeError("the tiles are too large");
    }
    tmsize_t line = TIFFScanlineSize(t);
    tmsize_t chunk = l.tiled ? TIFFTileSize(t) : TIFFStripSize(t);
    if (line <= 0 || chunk <= 0) throw DecodeError("the page has no image data");
    // libtiff's sizes count subsampled chroma differently; they must still fall inside the bounds.
    if (std::uint64_t(line) > MAX_HEADER_SIZED_ALLOC || (l.tiled && chunk > MAX_STRIP_BYTES))
        throw DecodeError("the image data is too large");
    l.line_size = line;
    l.chunk_size = chunk;
    return l;
}

namespace {

void page_size(TIFF* t, std::uint32_t& w, std::uint32_t& h) {
    auto l = check_tiff_layout(t);
    w = l.width;
    h = l.height;
}

}  // namespace

void check_tiff(ByteSpan data) {
    TiffMemory m;
    m.in = data;
    auto t = tiff_open(m, "r");
    if (!t) fail(m, "not a TIFF");
    std::size_t pages = 0;
    do {
        if (++pages > MAX_PAGES) throw DecodeError("too many pages");
        TiffLayout l = check_tiff_layout(t.get());
        std::uint32_t n = l.tiled ? TIFFNumberOfTiles(t.get()) : TIFFNumberOfStrips(t.get());
        if (n == 0 || !m.error.empty()) fail(m, "the page has no image data");
        if (!l.tiled && l.chunk_size > MAX_STRIP_BYTES) {
            // A few header bytes can describe one huge strip; it is decoded a row at a time.
            std::vector<std::uint8_t> row(static_cast<std::size_t>(l.line_size));
            for (std::uint16_t s = 0; s < (l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1); ++s)
                for (std::uint32_t y = 0; y < l.height; ++y)
                    if (TIFFReadScanline(t.get(), row.data(), y, s) < 0 || !m.error.empty())
                        fail(m, "the image data is damaged");
            continue;
        }
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(l.chunk_size));
        for (std::uint32_t i = 0; i < n; ++i) {
            tmsize_t got = l.tiled ? TIFFReadEncodedTile(t.get(), i, buf.data(), l.chunk_size)
                                   : TIFFReadEncodedStrip(t.get(), i, buf.data(), l.chunk_size);
            if (got < 0 || !m.error.empty()) fail(m, "the image data is damaged");
        }
    } while (TIFFReadDirectory(t.get()));
    if (!m.error.empty()) fail(m, "bad TIFF directory");
}

Rgba preview_tiff(ByteSpan data, int box) {
    TiffMemory m;
    m.in = data;
    auto t = tiff_open(m, "r");
    if (!t) fail(m, "not a TIFF");
    std::uint32_t w, h;
    page_size(t.get(), w, h);
    if (std::uint64_t(w) * h > MAX_PREVIEW_FULL_PIXELS) throw DecodeError("too large for a preview");
    TIFFRGBAImage img;
    char emsg[1024] = {0};
    if (!TIFFRGBAImageOK(t.get(), emsg) || !TIFFRGBAImageBegin(&img, t.get(), 0, emsg))
        throw DecodeError(emsg[0] ? emsg : "unsupported TIFF layout");
    // Read in stored order, top row first; the EXIF orientation is applied afterwards.
    img.orientation = ORIENTATION_TOPLEFT;
    img.req_orientation = ORIENTATION_TOPLEFT;
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    int ok = TIFFRGBAImageGet(&img, raster.data(), w, h);
    TIFFRGBAImageEnd(&img);
    if (!ok) fail(m, "the image data is damaged");
    Downscaler s(int(w), int(h), box);
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t p = raster[std::size_t(y) * w + x];
            row[x * 4] = TIFFGetR(p);
            row[x * 4 + 1] = TIFFGetG(p);
            row[x * 4 + 2] = TIFFGetB(p);
            row[x * 4 + 3] = TIFFGetA(p);
        }
        s.row(row.data());
    }
    return s.finish();
}

}  // namespace quietfile::engine::image
