// Clean copies of WebP files: the coded picture, its transparency and its animation are copied
// chunk by chunk as they stand; only the metadata chunks go or are edited, and the extended
// header's flags and the RIFF size are written to match what the copy holds.
#include <algorithm>

#include "engine/formats/image/image_fixture.h"
#include "engine/formats/image/webp.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/c2pa.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::image {

using namespace metadata;

namespace {

void put_chunk(Bytes& out, std::string_view type, ByteSpan data) {
    put(out, type);
    put_le(out, data.size(), 4);
    put(out, data);
    if (data.size() % 2 == 1) out.push_back(0);
}

// A chunk as the source stores it, pad byte included: a decoder may read a picture's pad byte
// as part of its data.
void copy_chunk(Bytes& out, const WebpChunk& c) {
    put(out, c.type);
    put_le(out, c.data.size(), 4);
    put(out, c.data);
    if (!c.pad.empty())
        put(out, c.pad);
    else if (c.data.size() % 2 == 1)
        out.push_back(0);
}

Bytes finish_riff(Bytes body) {
    Bytes out;
    out.reserve(body.size() + 12);
    put(out, "RIFF");
    put_le(out, body.size() + 4, 4);
    put(out, "WEBP");
    put(out, body);
    return out;
}

WebpLayout full_layout(ByteSpan d) {
    auto l = walk_webp(d);
    if (!l || !l->complete || l->chunks.empty()) throw DecodeError("the WebP data ends early");
    return *l;
}

ByteSpan exif_tiff(ByteSpan chunk) {
    return starts_with(chunk, EXIF_SIGNATURE) ? chunk.subspan(EXIF_SIGNATURE.size()) : chunk;
}

// An extended header for a file that had none: the canvas of its single picture, and
// transparency when a lossless picture says it uses it.
Bytes new_vp8x(ByteSpan d, const WebpLayout& l) {
    auto size = webp_stored_size(d);
    if (!size || size->first == 0 || size->second == 0) throw DecodeError("the WebP picture has no size");
    Bytes x(10, 0);
    const WebpChunk& pic = l.chunks.front();
    if (pic.type == "VP8L" && pic.data.size() >= 5 && (le32_at(pic.data, 1) >> 28 & 1)) x[0] |= VP8X_ALPHA;
    for (int i = 0; i < 3; ++i) {
        x[4 + i] = std::uint8_t((size->first - 1) >> (8 * i));
        x[7 + i] = std::uint8_t((size->second - 1) >> (8 * i));
    }
    return x;
}

// The source's extended header with the flags of what the copy holds.
Bytes flagged_vp8x(ByteSpan vp8x, std::uint8_t flags) {
    Bytes x(vp8x.begin(), vp8x.end());
    x[0] = std::uint8_t((x[0] & (VP8X_ALPHA | VP8X_ANIMATION)) | flags);
    return x;
}

Bytes everything(const OpenedImage& img, const ScrubOptions& opts) {
    ByteSpan d = img.data;
    auto l = full_layout(d);
    const WebpChunk* vp8x = l.chunks.front().type == "VP8X" ? &l.chunks.front() : nullptr;
    if (vp8x && vp8x->data.size() < 10) throw DecodeError("the WebP header is too short");
    const WebpChunk* icc = nullptr;
    int orientation = 1;
    for (auto& c : l.chunks) {
        if (c.type == "ICCP" && !icc && opts.keep_profile) icc = &c;
        if (c.type == "EXIF" && orientation == 1) orientation = exif_orientation(exif_tiff(c.data));
    }
    // A lossy picture cannot be turned without encoding it again, so the copy says how to show
    // it, as a JPEG copy does that cannot be turned exactly.
    Bytes exif;
    if (orientation >= 2 && orientation <= 8)
        exif = ExifBuilder()
                   .shorts(ExifBuilder::Dir::Primary, TAG_ORIENTATION, {std::uint16_t(orientation)})
                   .tiff();
    Bytes body;
    if (vp8x || icc || !exif.empty()) {
        std::uint8_t flags = std::uint8_t((icc ? VP8X_ICC : 0) | (exif.empty() ? 0 : VP8X_EXIF));
        put_chunk(body, "VP8X", vp8x ? flagged_vp8x(vp8x->data, flags) : flagged_vp8x(new_vp8x(d, l), flags));
    }
    if (icc) copy_chunk(body, *icc);
    for (auto& c : l.chunks)
        if (webp_picture_chunk(c.type)) copy_chunk(body, c);
    if (!exif.empty()) put_chunk(body, "EXIF", exif);
    return finish_riff(std::move(body));
}

Bytes gps_only(const OpenedImage& img) {
    ByteSpan d = img.data;
    auto l = full_layout(d);
    Bytes body;
    bool xmp_kept = false;
    std::size_t vp8x_at = std::string::npos;
    for (auto& c : l.chunks) {
        if (c.type == "VP8X" && vp8x_at == std::string::npos && c.data.size() >= 10) {
            vp8x_at = body.size();
            copy_chunk(body, c);
        } else if (c.type == "EXIF") {
            Bytes data(c.data.begin(), c.data.end());
            std::size_t skip = c.data.size() - exif_tiff(c.data).size();
            remove_gps_in_place(std::span<std::uint8_t>(data).subspan(skip));
            put_chunk(body, c.type, data);
        } else if (c.type == "XMP ") {
            auto cleaned = xmp_without_location(c.data);
            if (cleaned.edit == XmpEdit::Drop) continue;
            if (cleaned.edit == XmpEdit::Edited)
                put_chunk(body, c.type, cleaned.packet);
            else
                copy_chunk(body, c);
            xmp_kept = true;
        } else if (c.type == "C2PA") {
            // The manifest is signed: it stays whole or goes whole.
            if (!metadata::c2pa_has_location(c.data)) copy_chunk(body, c);
        } else {
            copy_chunk(body, c);
        }
    }
    // An XMP packet that could not be cleaned went; the header no longer announces one.
    if (vp8x_at != std::string::npos && !xmp_kept) body[vp8x_at + 8] &= std::uint8_t(~VP8X_XMP);
    return finish_riff(std::move(body));
}

}  // namespace

Bytes scrub_webp(const OpenedImage& img, const ScrubOptions& opts) {
    Bytes out = opts.gps_only() ? gps_only(img) : everything(img, opts);
    // Chunks the decoder read only because of what stood between them (a stray picture chunk
    // behind an unknown one in an animation) can make the copy unreadable: such a copy is
    // refused rather than written.
    if (img.damaged.empty() && !webp_same_structure(img.data, out))
        throw DecodeError("its chunks can't be rewritten without changing how the picture reads");
    return out;
}

}  // namespace quietfile::engine::image
