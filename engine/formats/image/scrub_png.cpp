// Clean copies of PNG files: chunks are copied as they stand, so the pixels, palette,
// transparency and animation are exactly the source's.
#include <algorithm>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/extra_places.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/open.h"
#include "engine/formats/image/png_profiles.h"
#include "engine/formats/image/png_turn.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/c2pa.h"
#include "engine/metadata/dates.h"
#include "engine/metadata/exif_lenient.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::image {

using namespace metadata;
namespace {

constexpr std::string_view XMP_KEYWORD = "XML:com.adobe.xmp";

// What display needs, including the frames and timing of an animated PNG.
constexpr std::string_view DISPLAY_CHUNKS[] = {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM", "sRGB",
                                               "sBIT", "IDAT", "IEND", "acTL", "fcTL", "fdAT"};

// Copies the chunk's own bytes from the source, so nothing in it is re-encoded. Chunks whose data
// changes go through put_chunk instead.
void copy_chunk(Bytes& out, ByteSpan d, const PngChunk& c) {
    out.insert(out.end(), d.begin() + c.start, d.begin() + c.end);
}

// `png` with `chunks` before its first image data chunk, where the format wants an eXIf chunk.
Bytes with_chunks(Bytes png, const std::vector<std::pair<std::string_view, Bytes>>& chunks) {
    auto walked = walk_png(png);
    if (!walked || chunks.empty()) return png;
    for (auto& c : *walked) {
        if (c.type != "IDAT") continue;
        Bytes out(png.begin(), png.begin() + std::ptrdiff_t(c.start));
        for (auto& [type, data] : chunks) put_chunk(out, type, data);
        out.insert(out.end(), png.begin() + std::ptrdiff_t(c.start), png.end());
        return out;
    }
    return png;
}

// The capture dates of the first eXIf chunk and the first XMP packet, as chunks of their own.
// The orientation is in the pixels by then (or, for an animation, not shown, as before), so it is
// not among them.
std::vector<std::pair<std::string_view, Bytes>> kept_dates(ByteSpan d) {
    std::vector<std::pair<std::string_view, Bytes>> out;
    auto chunks = walk_png(d);
    if (!chunks) return out;
    bool exif_seen = false, xmp_seen = false;
    for (auto& c : *chunks) {
        if (c.type == "eXIf" && !exif_seen) {
            exif_seen = true;
            auto exif = date_taken_exif(
                date_taken_entries(starts_with(c.data, EXIF_SIGNATURE) ? c.data.subspan(6) : c.data));
            if (exif) out.emplace_back("eXIf", std::move(*exif));
        } else if ((c.type == "iTXt" || c.type == "tEXt" || c.type == "zTXt") && !xmp_seen) {
            auto t = png_text(c);
            if (!t.ok || t.keyword != "XML:com.adobe.xmp") continue;
            xmp_seen = true;
            if (auto packet = xmp_date_taken_packet(as_bytes(t.text))) {
                Bytes itxt;
                put(itxt, XMP_KEYWORD);
                put(itxt, std::string_view("\0\0\0\0\0", 5));  // no compression, no language
                put(itxt, *packet);
                out.emplace_back("iTXt", std::move(itxt));
            }
        }
    }
    return out;
}

// The copy with the chunks that each mode keeps.
Bytes clean_chunks(const OpenedImage& img, const ScrubOptions& opts) {
    ByteSpan d = img.data;
    auto chunks = walk_png(d);
    if (!chunks || chunks->empty() || chunks->back().type != "IEND")
        throw DecodeError("the PNG data ends early");
    if (!opts.gps_only()) {
        // The orientation of an eXIf chunk goes into the pixels, since the chunk itself goes.
        int orientation = 1;
        bool animated = false;
        for (auto& c : *chunks) {
            if (c.type == "eXIf" && orientation == 1)
                orientation =
                    exif_orientation(starts_with(c.data, EXIF_SIGNATURE) ? c.data.subspan(6) : c.data);
            animated = animated || c.type == "acTL";
        }
        if (orientation != 1 && !animated) {
            std::vector<PngChunk> keep;
            for (auto& c : *chunks)
                if (std::find(std::begin(DISPLAY_CHUNKS), std::end(DISPLAY_CHUNKS), c.type) !=
                        std::end(DISPLAY_CHUNKS) ||
                    (opts.keep_profile && c.type == "iCCP"))
                    keep.push_back(c);
            return png_turn(d, orientation, keep);
        }
    }
    Bytes out(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end());
    for (auto& c : *chunks) {
        if (!opts.gps_only()) {
            bool keep = std::find(std::begin(DISPLAY_CHUNKS), std::end(DISPLAY_CHUNKS), c.type) !=
                            std::end(DISPLAY_CHUNKS) ||
                        (opts.keep_profile && c.type == "iCCP");
            if (keep) copy_chunk(out, d, c);
            continue;
        }
        if (c.type == PNG_C2PA_CHUNK) {
            if (!c2pa_has_location(c.data)) copy_chunk(out, d, c);
        } else if (c.type == "eXIf") {
            Bytes data(c.data.begin(), c.data.end());
            std::size_t skip = starts_with(c.data, EXIF_SIGNATURE) ? 6 : 0;
            // A block whose header cannot be mended in place goes whole when it holds GPS.
            if (damaged_exif_has_location(c.data.subspan(skip))) continue;
            if (remove_gps_in_place(std::span<std::uint8_t>(data).subspan(skip)))
                put_chunk(out, "eXIf", data);
            else
                copy_chunk(out, d, c);
        } else if (c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt") {
            auto t = png_text(c);
            if (is_raw_profile(t.keyword)) {
                auto edit = raw_profile_without_location(c, t);
                if (edit.action == ProfileEdit::Keep) copy_chunk(out, d, c);
                if (edit.action == ProfileEdit::Replace) put_chunk(out, edit.type, edit.data);
                continue;
            }
            // An XMP packet loses its location properties (and is written back as uncompressed
            // iTXt); one that cannot be read to tell goes.
            bool xmp = t.keyword == "XML:com.adobe.xmp" ||
                       (!t.ok && c.data.size() >= 17 && as_chars(c.data.first(17)) == "XML:com.adobe.xmp");
            if (xmp) {
                if (!t.ok) continue;
                auto cleaned = xmp_without_location(as_bytes(t.text));
                if (cleaned.edit == XmpEdit::Drop) continue;
                if (cleaned.edit == XmpEdit::Edited) {
                    Bytes itxt{'X', 'M', 'L', ':', 'c', 'o', 'm', '.', 'a', 'd', 'o',
                               'b', 'e', '.', 'x', 'm', 'p', 0,   0,   0,   0,   0};
                    itxt.insert(itxt.end(), cleaned.packet.begin(), cleaned.packet.end());
                    put_chunk(out, "iTXt", itxt);
                    continue;
                }
            }
            copy_chunk(out, d, c);
        } else {
            copy_chunk(out, d, c);
        }
    }
    return out;
}

}  // namespace

Bytes scrub_png(const OpenedImage& img, const ScrubOptions& opts) {
    Bytes out = clean_chunks(img, opts);
    if (!opts.keeps_date_taken()) return out;
    return with_chunks(std::move(out), kept_dates(img.data));
}

}  // namespace quietfile::engine::image
