// The scrub handler for photos: opens and checks the source, writes the clean copy in the
// format of its content.
#include <algorithm>
#include <optional>
#include <utility>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/heif.h"
#include "engine/formats/image/heif_boxes.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/open.h"
#include "engine/formats/image/pictures.h"
#include "engine/formats/image/trailer.h"
#include "engine/formats/image/webp.h"
#include "engine/io/fileio.h"
#include "engine/metadata/tiff_ifd.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

namespace {

using Size = image::StoredSize;

bool is_adobe(const image::JpegSegment& s) {
    return s.marker == image::M_APP14 && starts_with(s.payload, "Adobe");
}
bool is_jfif(const image::JpegSegment& s) {
    return s.marker == image::M_APP0 && starts_with(s.payload, std::string_view("JFIF\0", 5));
}

// The bytes of a JPEG that its decoding depends on, in file order: the frame, tables, restart
// intervals and scans with their entropy-coded data, the Adobe colour segment, and whether a
// JFIF header is there. Empty when the walk does not reach the picture's end, unless `cut_ok`
// and the walk ends with the file (a damaged picture cut short: `eoi` tells which).
std::vector<ByteSpan> jpeg_coded_parts(ByteSpan d, bool& jfif, bool cut_ok = false, bool* eoi = nullptr) {
    std::vector<ByteSpan> parts;
    jfif = false;
    auto layout = image::walk_jpeg(d, true);
    if (!layout) return parts;
    if (eoi) *eoi = layout->eoi;
    if (!layout->eoi && (!cut_ok || image::jpeg_walk_end(*layout) != d.size())) return parts;
    for (auto& s : layout->segments) {
        jfif |= is_jfif(s);
        if (!image::jpeg_structural_marker(s.marker) && !is_adobe(s)) continue;
        std::size_t end = s.marker == image::M_SOS ? s.scan_end : s.end;
        if (end < s.start || end > d.size()) return {};
        parts.push_back(d.subspan(s.start, end - s.start));
    }
    return parts;
}

// The properties of a HEIF item that its decoding reads: all but colour profiles, which a
// decoder hands on rather than applies.
std::optional<std::vector<ByteSpan>> decoding_properties(const image::HeifFile& f,
                                                         const image::HeifItem& item) {
    std::vector<ByteSpan> out;
    for (auto& a : item.props) {
        if (a.property == 0 || a.property > f.properties.size()) return std::nullopt;
        ByteSpan p = f.properties[a.property - 1];
        if (!image::heif_is_icc_property(p)) out.push_back(p);
    }
    return out;
}

bool same_bytes(ByteSpan a, ByteSpan b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Whether a HEIF copy holds every picture item of its source unchanged: the same primary item,
// each picture item with the same type, data, decoding properties and references. Only the
// metadata items (EXIF, XML packets, links) may differ.
bool same_heif_pictures(ByteSpan src, ByteSpan clean) {
    auto is_metadata = [](const image::HeifItem& it) {
        return image::heif_is_exif(it) || it.type == "mime" || it.type == "uri ";
    };
    try {
        auto a = image::parse_heif(src);
        auto b = image::parse_heif(clean);
        if (a.primary != b.primary) return false;
        std::size_t pictures = 0;
        for (auto& it : a.items) {
            if (is_metadata(it)) continue;
            ++pictures;
            const image::HeifItem* other = b.item(it.id);
            if (!other || other->type != it.type ||
                image::heif_item_data(a, it) != image::heif_item_data(b, *other))
                return false;
            auto pa = decoding_properties(a, it), pb = decoding_properties(b, *other);
            if (!pa || !pb || pa->size() != pb->size()) return false;
            for (std::size_t i = 0; i < pa->size(); ++i)
                if (!same_bytes((*pa)[i], (*pb)[i])) return false;
        }
        std::size_t copy_pictures = 0;
        for (auto& it : b.items) copy_pictures += is_metadata(it) ? 0 : 1;
        if (copy_pictures != pictures) return false;
        // References between picture items (tiles of a grid, alpha and depth planes) in order.
        auto picture_refs = [&](const image::HeifFile& f) {
            std::vector<const image::HeifReference*> refs;
            for (auto& r : f.refs) {
                const image::HeifItem* from = f.item(r.from);
                if (from && !is_metadata(*from)) refs.push_back(&r);
            }
            return refs;
        };
        auto ra = picture_refs(a), rb = picture_refs(b);
        if (ra.size() != rb.size()) return false;
        for (std::size_t i = 0; i < ra.size(); ++i)
            if (ra[i]->type != rb[i]->type || ra[i]->from != rb[i]->from || ra[i]->to != rb[i]->to)
                return false;
        return true;
    } catch (const image::HeifLayoutError&) {
        return false;
    }
}

// Whether a clean copy decodes exactly as its source did, because everything its decoding
// reads is the source's own bytes in the source's order. JPEG, HEIF and WebP copies are
// compared; the other formats' writers rebuild their picture data.
bool same_coded_picture(const image::OpenedImage& src, ByteSpan clean);

// The same for a source whose picture does not decode: a JPEG copy keeps every coded byte, in
// order, and ends where the source's picture ends (at its EOI, or cut short with the file).
bool same_damaged_picture(const image::OpenedImage& src, ByteSpan clean) {
    if (src.format != image::Format::Jpeg) return same_coded_picture(src, clean);
    if (image::sniff(clean) != image::Format::Jpeg) return false;
    bool src_jfif = false, clean_jfif = false, src_eoi = false, clean_eoi = false;
    auto a = jpeg_coded_parts(src.data, src_jfif, true, &src_eoi);
    auto b = jpeg_coded_parts(clean, clean_jfif, true, &clean_eoi);
    if (a.empty() || a.size() != b.size() || src_jfif != clean_jfif || src_eoi != clean_eoi) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bytes(a[i], b[i])) return false;
    return true;
}

bool same_coded_picture(const image::OpenedImage& src, ByteSpan clean) {
    if (src.format == image::Format::Webp)
        return image::sniff(clean) == image::Format::Webp && image::webp_same_picture(src.data, clean);
    if (src.format == image::Format::Heif)
        return image::sniff(clean) == image::Format::Heif && same_heif_pictures(src.data, clean);
    if (src.format != image::Format::Jpeg || image::sniff(clean) != image::Format::Jpeg) return false;
    bool src_jfif = false, clean_jfif = false;
    auto a = jpeg_coded_parts(src.data, src_jfif);
    auto b = jpeg_coded_parts(clean, clean_jfif);
    if (a.empty() || a.size() != b.size() || src_jfif != clean_jfif) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size() || !std::equal(a[i].begin(), a[i].end(), b[i].begin())) return false;
    return true;
}

}  // namespace

namespace image {

// Width and height as the header of the first picture states them, without decoding.
std::optional<StoredSize> jpeg_stored_size(ByteSpan data) {
    auto layout = walk_jpeg(data, false);
    if (!layout) return std::nullopt;
    for (auto& s : layout->segments) {
        bool frame =
            s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 && s.marker != 0xCC;
        if (frame && s.payload.size() >= 5) return StoredSize{be16_at(s.payload, 3), be16_at(s.payload, 1)};
    }
    return std::nullopt;
}

std::optional<StoredSize> png_stored_size(ByteSpan data) {
    auto chunks = walk_png(data);
    if (!chunks || chunks->empty() || (*chunks)[0].type != "IHDR" || (*chunks)[0].data.size() < 8)
        return std::nullopt;
    return StoredSize{be32_at((*chunks)[0].data, 0), be32_at((*chunks)[0].data, 4)};
}

std::optional<StoredSize> gif_stored_size(ByteSpan data) {
    if (data.size() < 10) return std::nullopt;
    return StoredSize{le16_at(data, 6), le16_at(data, 8)};
}

std::optional<StoredSize> tiff_stored_size(ByteSpan data) {
    auto v = metadata::TiffView::open(data);
    auto ifd = v ? v->read_ifd(v->first_ifd()) : std::nullopt;
    const metadata::TiffEntry* w = ifd ? ifd->find(256) : nullptr;
    const metadata::TiffEntry* h = ifd ? ifd->find(257) : nullptr;
    auto wv = w ? v->first_uint(*w) : std::nullopt;
    auto hv = h ? v->first_uint(*h) : std::nullopt;
    if (!wv || !hv) return std::nullopt;
    return StoredSize{std::uint32_t(*wv), std::uint32_t(*hv)};
}

void check_clean_copy(const OpenedImage& src, ByteSpan clean, const ScrubOptions& opts) {
    if (sniff(clean) != src.format) throw ScrubError(std::string(NOT_CLEANED_SAFELY));
    auto* row = picture_format(src.format);
    if (!row || !row->stored_size) return;
    auto before = row->stored_size(src.data);
    if (!before) return;
    auto after = row->stored_size(clean);
    Size turned{before->second, before->first};
    if (!after || (*after != *before && (opts.gps_only() || *after != turned)))
        throw ScrubError(std::string(NOT_CLEANED_SAFELY));
}

}  // namespace image

namespace {

// Location only keeps what follows the picture, unless it is a motion photo's video that reveals
// a location or it holds a metadata block of its own (which is not edited there): then it goes,
// and a video with it takes the XMP properties that point at it.
Bytes with_trailer(const image::OpenedImage& img, Bytes clean) {
    if (!image::trailer_format(img.format)) return clean;
    auto trailer = image::picture_trailer(img.data, img.format, image::read_metadata(img).xmp);
    // A writer that copies the whole file (a GIF's location-only copy) has kept it already.
    if (!trailer || image::picture_trailer(clean, img.format, {})) return clean;
    if (image::video_has_location(*trailer) || image::trailer_holds_metadata(*trailer)) {
        if (img.format == image::Format::Jpeg && !trailer->video.empty()) image::blank_motion_pointers(clean);
        return clean;
    }
    clean.insert(clean.end(), trailer->bytes.begin(), trailer->bytes.end());
    return clean;
}

Bytes clean_copy(const image::OpenedImage& img, const ScrubOptions& opts) {
    Bytes clean;
    try {
        auto* row = image::picture_format(img.format);
        if (!row) throw ScrubError(N_("Quietfile can't rewrite this image format."));
        clean = row->scrub(img, opts);
        if (opts.gps_only()) clean = with_trailer(img, std::move(clean));
    } catch (const image::DecodeError& e) {
        throw ScrubError(i18n::tr("Quietfile couldn't write the cleaned image ({e}).", {{"e", e.what()}}));
    }
    image::check_clean_copy(img, clean, opts);
    return clean;
}

// A photo whose picture does not decode is copied only when removing metadata alone makes the
// copy, so that its picture is the source's byte for byte; otherwise it is refused as before.
CopiedData scrub_damaged(const image::OpenedImage& img, OutputFile& out, const ScrubOptions& opts) {
    std::string refusal = tr("Quietfile couldn't read this image ({e}).", {{"e", img.damaged}});
    Bytes clean;
    try {
        clean = clean_copy(img, opts);
    } catch (const ScrubError&) {
        throw ScrubError(refusal);
    }
    if (!same_damaged_picture(img, clean)) throw ScrubError(refusal);
    out.write(clean);
    return img.undecodable_codec ? CopiedData::undecoded_source : CopiedData::damaged_source;
}

CopiedData scrub_opened(const image::OpenedImage& img, OutputFile& out, const ScrubOptions& opts) {
    if (!img.damaged.empty()) return scrub_damaged(img, out, opts);
    Bytes clean = clean_copy(img, opts);
    out.write(clean);
    if (same_coded_picture(img, clean)) return CopiedData::source;
    // A HEIF whose boxes cannot be rewritten had its picture encoded again (location only edits
    // its metadata in place instead).
    if (img.format == image::Format::Heif && !opts.gps_only() && !image::heif_rewritable(img.data))
        return CopiedData::encoded_again;
    return CopiedData::rewritten;
}

}  // namespace

void _scrub_image(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    scrub_opened(image::open_image(path, true), out, opts);
}

Bytes _scrub_image_bytes(ByteSpan data, const ScrubOptions& opts) {
    return clean_copy(image::open_image_bytes(Bytes(data.begin(), data.end()), true), opts);
}

CopiedData _scrub_opened_image(const OpenedSource& source, OutputFile& out, const ScrubOptions& opts) {
    auto* opened = dynamic_cast<const image::OpenedImageSource*>(&source);
    if (!opened) throw ScrubError(N_("Quietfile couldn't open this image."));
    return scrub_opened(opened->img, out, opts);
}

}  // namespace quietfile::engine
