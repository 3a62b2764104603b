// Clean copies of TIFF files. "everything" writes every page anew with its structural tags and
// its compressed strips or tiles copied as they are (so the pixels stay identical);
// location-only cleaning takes the GPS directory out of the source's bytes in place.
#include <algorithm>
#include <string>

#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/tiff_io.h"
#include "engine/formats/image/trailer.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/dates.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::image {

using namespace metadata;
namespace {

[[noreturn]] void fail(const TiffMemory& m, const char* fallback) {
    throw DecodeError(m.error.empty() ? fallback : m.error);
}

void copy_u32(TIFF* s, TIFF* d, ttag_t tag) {
    std::uint32_t v = 0;
    if (TIFFGetField(s, tag, &v)) TIFFSetField(d, tag, v);
}
void copy_u16(TIFF* s, TIFF* d, ttag_t tag) {
    std::uint16_t v = 0;
    if (TIFFGetField(s, tag, &v)) TIFFSetField(d, tag, int(v));
}
void copy_float(TIFF* s, TIFF* d, ttag_t tag) {
    float v = 0;
    if (TIFFGetField(s, tag, &v)) TIFFSetField(d, tag, double(v));
}
void copy_floats(TIFF* s, TIFF* d, ttag_t tag) {
    float* v = nullptr;
    if (TIFFGetField(s, tag, &v) && v) TIFFSetField(d, tag, v);
}
void copy_blob(TIFF* s, TIFF* d, ttag_t tag) {
    std::uint32_t n = 0;
    void* data = nullptr;
    if (TIFFGetField(s, tag, &n, &data) && data && n > 0) TIFFSetField(d, tag, n, data);
}

// The tags that say how to decode and show the pixels; nothing about who, where or when.
void copy_structure(TIFF* s, TIFF* d, bool keep_profile) {
    for (ttag_t t : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_SUBFILETYPE}) copy_u32(s, d, t);
    for (ttag_t t :
         {TIFFTAG_BITSPERSAMPLE, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC, TIFFTAG_FILLORDER,
          TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PLANARCONFIG, TIFFTAG_ORIENTATION, TIFFTAG_RESOLUTIONUNIT,
          TIFFTAG_SAMPLEFORMAT, TIFFTAG_INKSET, TIFFTAG_YCBCRPOSITIONING, TIFFTAG_PREDICTOR})
        copy_u16(s, d, t);
    if (TIFFIsTiled(s)) {
        copy_u32(s, d, TIFFTAG_TILEWIDTH);
        copy_u32(s, d, TIFFTAG_TILELENGTH);
    } else {
        // More rows per strip than the picture has means one strip (a plane's worth); the writer
        // is given the height so that it lays out the same strips the reader found.
        std::uint32_t rows = 0, height = 0;
        TIFFGetField(s, TIFFTAG_IMAGELENGTH, &height);
        if (TIFFGetField(s, TIFFTAG_ROWSPERSTRIP, &rows))
            TIFFSetField(d, TIFFTAG_ROWSPERSTRIP, std::min(rows, std::max<std::uint32_t>(height, 1)));
    }
    copy_float(s, d, TIFFTAG_XRESOLUTION);
    copy_float(s, d, TIFFTAG_YRESOLUTION);
    for (ttag_t t : {TIFFTAG_REFERENCEBLACKWHITE, TIFFTAG_YCBCRCOEFFICIENTS, TIFFTAG_WHITEPOINT,
                     TIFFTAG_PRIMARYCHROMATICITIES})
        copy_floats(s, d, t);
    for (ttag_t t : {TIFFTAG_T4OPTIONS, TIFFTAG_T6OPTIONS}) copy_u32(s, d, t);
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(s, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b)
        TIFFSetField(d, TIFFTAG_COLORMAP, r, g, b);
    std::uint16_t n = 0, *extra = nullptr;
    if (TIFFGetField(s, TIFFTAG_EXTRASAMPLES, &n, &extra) && extra)
        TIFFSetField(d, TIFFTAG_EXTRASAMPLES, int(n), extra);
    std::uint16_t h = 0, v = 0;
    if (TIFFGetField(s, TIFFTAG_YCBCRSUBSAMPLING, &h, &v))
        TIFFSetField(d, TIFFTAG_YCBCRSUBSAMPLING, int(h), int(v));
    copy_blob(s, d, TIFFTAG_JPEGTABLES);
    if (keep_profile) copy_blob(s, d, TIFFTAG_ICCPROFILE);
}

void copy_data(TIFF* s, TIFF* d, const TiffMemory& sm) {
    bool tiled = TIFFIsTiled(s);
    // With separate planes both counts are strips (or tiles) per plane times the planes.
    std::uint32_t n = tiled ? TIFFNumberOfTiles(s) : TIFFNumberOfStrips(s);
    std::uint32_t written = tiled ? TIFFNumberOfTiles(d) : TIFFNumberOfStrips(d);
    if (n == 0) fail(sm, "the page has no image data");
    if (n != written) throw DecodeError("the strip layout can't be rewritten");
    std::vector<std::uint8_t> buf;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Checked against the source's own table: 0 for a strip it does not have.
        std::uint64_t size = TIFFGetStrileByteCount(s, i);
        if (size > sm.in.size()) fail(sm, "the image data is damaged");
        buf.resize(std::size_t(size));
        tmsize_t got = size == 0 ? 0
                       : tiled   ? TIFFReadRawTile(s, i, buf.data(), tmsize_t(size))
                                 : TIFFReadRawStrip(s, i, buf.data(), tmsize_t(size));
        if (got < 0) fail(sm, "the image data is damaged");
        tmsize_t put =
            tiled ? TIFFWriteRawTile(d, i, buf.data(), got) : TIFFWriteRawStrip(d, i, buf.data(), got);
        if (put != got) throw DecodeError("the image data could not be written");
    }
}

// The capture dates of the first page's XMP packet, as a packet of their own.
std::optional<std::string> xmp_dates_of(ByteSpan data) {
    ExifTree tree = read_exif_tree(data);
    const TiffEntry* e = tree.ifd0 ? tree.ifd0->find(TAG_XMP) : nullptr;
    if (!e || !e->value_ok || (e->type != T_BYTE && e->type != T_UNDEFINED && e->type != T_ASCII))
        return std::nullopt;
    return xmp_date_taken_packet(e->value);
}

Bytes everything(ByteSpan data, bool keep_profile, const std::optional<std::string>& xmp_dates = {}) {
    TiffMemory sm;
    sm.in = data;
    auto s = tiff_open(sm, "r");
    if (!s) fail(sm, "not a TIFF");
    Bytes out;
    TiffMemory dm;
    dm.out = &out;
    // The strips are copied as stored, so samples wider than a byte are in the source's byte
    // order: the copy is written in that order too.
    auto view = TiffView::open(data);
    if (!view) fail(sm, "not a TIFF");
    std::string mode = view->big_tiff() ? "w8" : "w";
    mode += view->little() ? 'l' : 'b';
    auto d = tiff_open(dm, mode.c_str());
    if (!d) fail(dm, "the TIFF writer could not start");
    std::size_t pages = 0;
    do {
        if (++pages > MAX_PAGES) throw DecodeError("too many pages");
        std::uint16_t compression = 1;
        TIFFGetField(s.get(), TIFFTAG_COMPRESSION, &compression);
        if (compression == COMPRESSION_OJPEG)
            throw DecodeError("old-style JPEG compression can't be rewritten");
        check_tiff_layout(s.get());
        copy_structure(s.get(), d.get(), keep_profile);
        if (pages == 1 && xmp_dates)
            TIFFSetField(d.get(), TIFFTAG_XMLPACKET, std::uint32_t(xmp_dates->size()), xmp_dates->data());
        copy_data(s.get(), d.get(), sm);
        if (!TIFFWriteDirectory(d.get())) fail(dm, "the page could not be written");
    } while (TIFFReadDirectory(s.get()));
    d.reset();
    if (!dm.error.empty()) throw DecodeError(dm.error);
    return out;
}

}  // namespace

Bytes scrub_tiff(const OpenedImage& img, const ScrubOptions& opts) {
    if (!opts.gps_only()) {
        Bytes out = everything(img.data, opts.keep_profile,
                               opts.keeps_date_taken() ? xmp_dates_of(img.data) : std::nullopt);
        // The first page's capture dates come back in an EXIF directory of their own (and its
        // XMP ones in a packet of their own, written with the page).
        if (opts.keeps_date_taken()) add_date_taken_directory(out, date_taken_entries(img.data));
        return out;
    }
    Bytes out(img.data.begin(), img.data.end());
    // Bytes no directory points at stay, as data after other pictures does, unless they hold a
    // metadata block of their own, which is not edited there: then they are zeroed.
    if (auto ranges = tiff_unreferenced_ranges(img.data))
        for (auto [from, to] : *ranges)
            if (bytes_hold_metadata(ByteSpan(out).subspan(std::size_t(from), std::size_t(to - from))))
                std::fill(out.begin() + std::ptrdiff_t(from), out.begin() + std::ptrdiff_t(to), 0);
    remove_gps_in_place(out);
    // The XMP packets lose their location first, so that a Photoshop copy of one that is left
    // without location stays.
    xmp_clean_tiff_in_place(out);
    tiff_iptc_location_in_place(out);
    return out;
}

}  // namespace quietfile::engine::image
