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
int map_proc(thandle_t, void**, toff_t*) { return 0; }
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
    TIFFOpenOptionsSetMaxSingleMemAlloc(o, tmsize_t(MAX_PIXELS) * 8);
    TIFF* t = TIFFClientOpenExt("image", mode, &mem, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                map_proc, unmap_proc, o);
    TIFFOpenOptionsFree(o);
    return TiffPtr(t);
}

namespace {

[[noreturn]] void fail(const TiffMemory& m, const char* fallback) {
    throw DecodeError(m.error.empty() ? fallback : m.error);
}

void page_size(TIFF* t, std::uint32_t& w, std::uint32_t& h) {
    w = h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    check_pixel_count(w, h);
}

}  // namespace

void check_tiff(ByteSpan data) {
    TiffMemory m;
    m.in = data;
    auto t = tiff_open(m, "rm");
    if (!t) fail(m, "not a TIFF");
    std::size_t pages = 0;
    do {
        if (++pages > MAX_PAGES) throw DecodeError("too many pages");
        std::uint32_t w, h;
        page_size(t.get(), w, h);
        bool tiled = TIFFIsTiled(t.get());
        tmsize_t size = tiled ? TIFFTileSize(t.get()) : TIFFStripSize(t.get());
        std::uint32_t n = tiled ? TIFFNumberOfTiles(t.get()) : TIFFNumberOfStrips(t.get());
        if (size <= 0 || n == 0 || !m.error.empty()) fail(m, "the page has no image data");
        if (tiled && size > MAX_STRIP_BYTES) throw DecodeError("the tiles are too large");
        if (!tiled && size > MAX_STRIP_BYTES) {
            // A few header bytes can describe one huge strip; it is decoded a row at a time.
            std::uint16_t planar = PLANARCONFIG_CONTIG, spp = 1;
            TIFFGetField(t.get(), TIFFTAG_PLANARCONFIG, &planar);
            TIFFGetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
            tmsize_t line = TIFFScanlineSize(t.get());
            if (line <= 0) fail(m, "the page has no image data");
            std::vector<std::uint8_t> row(static_cast<std::size_t>(line));
            for (std::uint16_t s = 0; s < (planar == PLANARCONFIG_SEPARATE ? spp : 1); ++s)
                for (std::uint32_t y = 0; y < h; ++y)
                    if (TIFFReadScanline(t.get(), row.data(), y, s) < 0 || !m.error.empty())
                        fail(m, "the image data is damaged");
            continue;
        }
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
        for (std::uint32_t i = 0; i < n; ++i) {
            tmsize_t got = tiled ? TIFFReadEncodedTile(t.get(), i, buf.data(), size)
                                 : TIFFReadEncodedStrip(t.get(), i, buf.data(), size);
            if (got < 0 || !m.error.empty()) fail(m, "the image data is damaged");
        }
    } while (TIFFReadDirectory(t.get()));
    if (!m.error.empty()) fail(m, "bad TIFF directory");
}

Rgba preview_tiff(ByteSpan data, int box) {
    TiffMemory m;
    m.in = data;
    auto t = tiff_open(m, "rm");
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
