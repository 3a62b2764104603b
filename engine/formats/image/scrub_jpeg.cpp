// Clean copies of JPEG (and MPO) files, lossless: each picture's frame, tables and scans are
// copied as they are (or turned upright by a lossless transform), and only the segments that
// decoding needs come along. The pictures that a multi-picture index lists after the first one
// are cleaned the same way and the index is rewritten to where they land.
#include <cstring>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/embedded_exif.h"
#include "engine/formats/image/extra_places.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/mpf.h"
#include "engine/io/fileio.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/dates.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine {
namespace image {

using namespace metadata;
namespace {

constexpr std::size_t MAX_SEGMENT_PAYLOAD = 65533;

void copy(Bytes& out, ByteSpan d, std::size_t from, std::size_t to) {
    out.insert(out.end(), d.begin() + from, d.begin() + to);
}

// A JFIF header with the source's version and density but without its thumbnail.
Bytes plain_jfif(ByteSpan payload) {
    Bytes p{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    if (payload.size() >= 12) std::memcpy(p.data() + 5, payload.data() + 5, 7);
    return p;
}

bool is_jfif(const JpegSegment& s) {
    return s.marker == M_APP0 && starts_with(s.payload, std::string_view("JFIF\0", 5));
}
bool is_icc(const JpegSegment& s) { return s.marker == M_APP2 && starts_with(s.payload, ICC_SIGNATURE); }
bool is_adobe(const JpegSegment& s) { return s.marker == M_APP14 && starts_with(s.payload, "Adobe"); }

JpegLayout full_layout(ByteSpan d) {
    auto layout = walk_jpeg(d, true);
    if (!layout || !layout->eoi) throw DecodeError("the picture data ends early");
    return *layout;
}

void copy_segment(Bytes& out, ByteSpan d, const JpegSegment& s) {
    copy(out, d, s.start, s.marker == M_SOS ? s.scan_end : s.end);
}

Bytes structural_copy(ByteSpan d, const JpegLayout& layout, bool keep_profile) {
    Bytes out{0xFF, M_SOI};
    bool jfif_done = false;
    for (auto& s : layout.segments) {
        if (is_jfif(s)) {
            if (!jfif_done) put_segment(out, M_APP0, plain_jfif(s.payload));
            jfif_done = true;
        } else if (jpeg_structural_marker(s.marker) || is_adobe(s) || (keep_profile && is_icc(s))) {
            copy_segment(out, d, s);
        }
    }
    out.insert(out.end(), {0xFF, M_EOI});
    return out;
}

// An EXIF block that holds the Orientation tag and nothing else: one entry in the primary
// directory, no further directory and no thumbnail.
Bytes orientation_exif(int orientation) {
    Bytes p(EXIF_SIGNATURE.begin(), EXIF_SIGNATURE.end());
    p.insert(p.end(), {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1});
    p.insert(p.end(), {std::uint8_t(TAG_ORIENTATION >> 8), std::uint8_t(TAG_ORIENTATION), 0, T_SHORT, 0, 0, 0,
                       1, 0, std::uint8_t(orientation), 0, 0});
    p.insert(p.end(), {0, 0, 0, 0});
    return p;
}

// The orientation that a picture's first EXIF block states, when it states one.
std::optional<int> stored_orientation(const JpegLayout& layout) {
    for (auto& s : layout.segments) {
        if (s.marker != M_APP1 || !starts_with(s.payload, EXIF_SIGNATURE)) continue;
        ByteSpan tiff = s.payload.subspan(EXIF_SIGNATURE.size());
        auto tree = read_exif_tree(tiff);
        if (!tree.ifd0 || !tree.ifd0->find(TAG_ORIENTATION)) return std::nullopt;
        return exif_orientation(tiff);
    }
    return std::nullopt;
}

// The capture dates of a picture's first EXIF block and first XMP packet, when the user keeps
// them.
struct KeptDates {
    std::vector<DateEntry> exif;
    std::optional<std::string> xmp;
};

KeptDates kept_dates(const JpegLayout& layout, const ScrubOptions& opts) {
    KeptDates kept;
    if (!opts.keeps_date_taken()) return kept;
    bool exif_seen = false, xmp_seen = false;
    for (auto& s : layout.segments) {
        if (s.marker != M_APP1) continue;
        if (!exif_seen && starts_with(s.payload, EXIF_SIGNATURE)) {
            kept.exif = date_taken_entries(s.payload.subspan(EXIF_SIGNATURE.size()));
            exif_seen = true;
        } else if (auto packet = xmp_seen ? std::nullopt : jpeg_xmp_packet(s.payload)) {
            kept.xmp = xmp_date_taken_packet(*packet);
            xmp_seen = true;
        }
    }
    return kept;
}

// `jpeg` with an EXIF block of the kept dates and `orientation` (when not upright), or of the
// orientation alone, and an XMP packet of the kept dates.
Bytes with_exif(Bytes jpeg, const KeptDates& dates, int orientation) {
    std::vector<std::pair<std::uint8_t, Bytes>> segments;
    if (auto exif = date_taken_exif(dates.exif, orientation)) {
        Bytes p(EXIF_SIGNATURE.begin(), EXIF_SIGNATURE.end());
        put(p, *exif);
        segments.emplace_back(M_APP1, std::move(p));
    } else if (orientation >= 2 && orientation <= 8) {
        segments.emplace_back(M_APP1, orientation_exif(orientation));
    }
    if (dates.xmp) {
        Bytes p(XMP_SIGNATURE.begin(), XMP_SIGNATURE.end());
        put(p, *dates.xmp);
        segments.emplace_back(M_APP1, std::move(p));
    }
    return segments.empty() ? jpeg : jpeg_insert_segments(jpeg, segments);
}

// One picture, never decoded: a picture that is not upright is turned by the lossless
// transform when its size allows it exactly, and otherwise keeps its coefficients and says how
// to show it with an EXIF block of its orientation alone (and the kept dates).
Bytes everything_one(ByteSpan d, const JpegLayout& layout, const ScrubOptions& opts, int orientation) {
    Bytes clean = structural_copy(d, layout, opts.keep_profile);
    const KeptDates dates = kept_dates(layout, opts);
    if (orientation < 2 || orientation > 8) return with_exif(std::move(clean), dates, 1);
    if (auto turned = turn_jpeg_exactly(clean, orientation)) return with_exif(std::move(*turned), dates, 1);
    return with_exif(std::move(clean), dates, orientation);
}

// Further pictures without an orientation of their own (a gain map, a depth map) are shown as
// the first one is, so they are turned with it. A further picture that cannot be read back
// drops them all: the first picture alone is still the photo.
Bytes everything(const OpenedImage& img, const ScrubOptions& opts) {
    ByteSpan d = img.data;
    auto layout = full_layout(d);
    const int orientation = stored_orientation(layout).value_or(1);
    Bytes first = everything_one(d, layout, opts, orientation);
    auto mp = mpf_pictures(d, layout);
    if (!mp || mp->pictures.empty()) return first;
    const bool little = mp->index.little;
    std::vector<Bytes> further;
    try {
        for (ByteSpan pic : mp->pictures) {
            auto l = full_layout(pic);
            Bytes c = everything_one(pic, l, opts, stored_orientation(l).value_or(orientation));
            c = jpeg_insert_segments(c, {{M_APP2, mpf_attribute_payload(little)}});
            check_jpeg(c);
            further.push_back(std::move(c));
        }
    } catch (const DecodeError&) {
        return first;
    }
    auto joined = mpf_join(
        jpeg_insert_segments(first, {{M_APP2, mpf_index_payload(mp->index.entries, little)}}), further);
    return joined ? std::move(*joined) : first;
}

// One picture; its multi-picture segment stays when `keep_index` (the pictures it lists stay too).
Bytes gps_only_one(ByteSpan d, const JpegLayout& layout, bool keep_index) {
    // The XMP packet and its extension parts lose their location properties at their sizes.
    std::vector<ByteSpan> app1;
    for (auto& s : layout.segments)
        if (s.marker == M_APP1) app1.push_back(s.payload);
    auto xmp_edits = jpeg_xmp_without_location(app1);
    std::size_t app1_index = 0;
    bool photoshop_done = false;
    const auto drops = jpeg_location_drops(layout);
    Bytes out{0xFF, M_SOI};
    for (auto& s : layout.segments) {
        const XmpSegmentEdit* xmp = s.marker == M_APP1 ? &xmp_edits[app1_index++] : nullptr;
        if (drops.count(s.start)) continue;
        if (s.marker == M_APP1 && starts_with(s.payload, EXIF_SIGNATURE)) {
            Bytes payload(s.payload.begin(), s.payload.end());
            remove_gps_in_place(std::span<std::uint8_t>(payload).subspan(6));
            remove_embedded_gps(std::span<std::uint8_t>(payload).subspan(6));
            put_segment(out, M_APP1, payload);
        } else if (xmp && xmp->edit != XmpEdit::Unchanged) {
            if (xmp->edit == XmpEdit::Edited) put_segment(out, M_APP1, xmp->payload);
        } else if (s.marker == M_APP13) {
            // The Photoshop resources may run over several segments: they are filtered as one
            // and written where the first segment stood; their XMP packet loses its location.
            if (!photoshop_done && starts_with(s.payload, PHOTOSHOP_SIGNATURE)) {
                Bytes resources = jpeg_photoshop_resources(layout);
                psd_xmp_clean_in_place(resources);
                for (auto& seg : photoshop_segments_without_location(resources))
                    put_segment(out, M_APP13, seg);
            }
            photoshop_done = photoshop_done || starts_with(s.payload, PHOTOSHOP_SIGNATURE);
        } else if (s.marker == M_APP2 && starts_with(s.payload, MPF_SIGNATURE)) {
            if (keep_index) copy_segment(out, d, s);
        } else {
            copy_segment(out, d, s);
        }
    }
    out.insert(out.end(), {0xFF, M_EOI});
    return out;
}

// The further pictures lose their location as the first one does, and the index, copied as it
// was, is pointed at where they now lie; without a sound index only the first picture is written.
Bytes gps_only(const OpenedImage& img) {
    ByteSpan d = img.data;
    auto layout = full_layout(d);
    auto mp = mpf_pictures(d, layout);
    if (!mp || mp->pictures.empty()) return gps_only_one(d, layout, false);
    std::vector<Bytes> further;
    try {
        for (ByteSpan pic : mp->pictures) {
            Bytes c = gps_only_one(pic, full_layout(pic), true);
            check_jpeg(c);
            further.push_back(std::move(c));
        }
    } catch (const DecodeError&) {
        return gps_only_one(d, layout, false);
    }
    auto joined = mpf_join(gps_only_one(d, layout, true), further);
    return joined ? std::move(*joined) : gps_only_one(d, layout, false);
}

// A picture that does not decode keeps every coded byte as it was: its segments are filtered as
// for a sound one, nothing is turned, and a picture cut short by the file's end stays cut
// short. The walk must account for every byte up to the picture's end.
Bytes damaged(const OpenedImage& img, const ScrubOptions& opts) {
    ByteSpan d = img.data;
    auto layout = walk_jpeg(d, true);
    if (!layout || (!layout->eoi && jpeg_walk_end(*layout) != d.size())) throw DecodeError(img.damaged);
    Bytes out;
    if (opts.gps_only()) {
        out = gps_only_one(d, *layout, false);
    } else {
        out = structural_copy(d, *layout, opts.keep_profile);
        int orientation = stored_orientation(*layout).value_or(1);
        if (orientation >= 2 && orientation <= 8)
            out = jpeg_insert_segments(out, {{M_APP1, orientation_exif(orientation)}});
    }
    // A writer that ended the copy with an end marker the cut-short source never had: it goes, so
    // the copy ends where the source's picture does.
    const bool added_eoi = out.size() >= 2 && out[out.size() - 2] == 0xFF && out.back() == 0xD9;
    if (!layout->eoi && added_eoi) out.resize(out.size() - 2);
    return out;
}

}  // namespace

bool put_segment(Bytes& out, std::uint8_t marker, ByteSpan payload) {
    if (payload.size() > MAX_SEGMENT_PAYLOAD) return false;
    std::size_t len = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, std::uint8_t(len >> 8), std::uint8_t(len)});
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

Bytes scrub_jpeg(const OpenedImage& img, const ScrubOptions& opts) {
    if (!img.damaged.empty()) return damaged(img, opts);
    return opts.gps_only() ? gps_only(img) : everything(img, opts);
}

}  // namespace image

std::optional<Bytes> _jpeg_app13(const fs::path& path) {
    Bytes d;
    try {
        d = read_file(path, image::MAX_IMAGE_FILE_BYTES);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (d.size() < 2 || d[0] != 0xFF || d[1] != image::M_SOI) return std::nullopt;
    std::size_t pos = 2;
    while (d.size() - pos >= 4) {
        if (d[pos] != 0xFF) return std::nullopt;
        std::uint8_t m = d[pos + 1];
        if (m == image::M_SOI || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (m == image::M_SOS) return std::nullopt;
        std::size_t len = be16_at(d, pos + 2);
        if (m == image::M_APP13) {
            std::size_t start = pos + 4;
            std::size_t end = std::min(d.size(), pos + 2 + std::max<std::size_t>(len, 2));
            return Bytes(d.begin() + start, d.begin() + std::max(start, end));
        }
        pos += 2 + len;
        if (pos > d.size()) return std::nullopt;
    }
    return std::nullopt;
}

Bytes jpeg_insert_segments(ByteSpan d, const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    if (d.size() < 2 || d[0] != 0xFF || d[1] != image::M_SOI) return Bytes(d.begin(), d.end());
    std::size_t pos = 2;
    while (d.size() - pos >= 4 && d[pos] == 0xFF &&
           (d[pos + 1] == image::M_APP0 || d[pos + 1] == image::M_APP1)) {
        pos += 2 + be16_at(d, pos + 2);
        if (pos >= d.size()) {
            pos = d.size();
            break;
        }
    }
    Bytes out(d.begin(), d.begin() + pos);
    for (auto& [marker, payload] : segments) image::put_segment(out, marker, payload);
    out.insert(out.end(), d.begin() + pos, d.end());
    return out;
}

void _jpeg_insert_segments(const fs::path& out_path,
                           const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    Bytes d = read_file(out_path, image::MAX_IMAGE_FILE_BYTES);
    if (d.size() < 2 || d[0] != 0xFF || d[1] != image::M_SOI) return;
    write_file(out_path, jpeg_insert_segments(d, segments));
}

}  // namespace quietfile::engine
