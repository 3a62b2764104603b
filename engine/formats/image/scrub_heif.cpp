// Clean copies of HEIF, HEIC and AVIF files, made at the level of the file's boxes: the metadata
// items go, every coded image item and its properties stay byte for byte, and nothing is decoded
// or encoded again. Only a file whose structure cannot be rewritten safely is re-encoded.
#include <algorithm>
#include <optional>

#include "engine/formats/image/embedded_exif.h"
#include "engine/formats/image/heif.h"
#include "engine/formats/image/heif_boxes.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/c2pa.h"
#include "engine/metadata/dates.h"
#include "engine/metadata/exif_lenient.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::image {

using namespace metadata;
namespace {

// Items that describe a picture rather than being one: EXIF, XML packets (XMP among them) and
// links.
bool is_metadata_item(const HeifItem& it) {
    return heif_is_exif(it) || it.type == "mime" || it.type == "uri ";
}

// JPEG-coded items (a camera's preview) carry their own EXIF and XMP inside their data: each is
// cleaned as a JPEG photo is, in the same mode. One that cannot be walked stays as it is.
void clean_jpeg_items(const HeifFile& f, const ScrubOptions& opts, HeifEdit& edit) {
    for (auto& it : f.items) {
        if (it.type != "jpeg") continue;
        Bytes data = heif_item_data(f, it);
        try {
            Bytes clean = scrub_jpeg(OpenedImage{data, Format::Jpeg, {}}, opts);
            if (clean != data) edit.replace.emplace_back(it.id, std::move(clean));
        } catch (const DecodeError&) {
        }
    }
}

// The copy of `data` that `opts` asks for, or nullopt when there is nothing to change.
std::optional<Bytes> rewrite(ByteSpan data, const ScrubOptions& opts) {
    HeifFile f = parse_heif(data);
    HeifEdit edit;
    clean_jpeg_items(f, opts, edit);
    if (!opts.gps_only()) {
        for (auto& it : f.items) {
            if (!is_metadata_item(it)) continue;
            if (it.cut) {
                edit.drop.push_back(it.id);
                continue;
            }
            // A kept date taken stays as an Exif item of the dates alone; the pictures' turn is
            // in their properties, so no orientation goes with them.
            if (opts.keeps_date_taken() && heif_is_exif(it)) {
                Bytes item = heif_item_data(f, it);
                if (auto exif = date_taken_exif(date_taken_entries(heif_exif_tiff(item)))) {
                    Bytes data{0, 0, 0, 0};
                    put(data, *exif);
                    edit.replace.emplace_back(it.id, std::move(data));
                    continue;
                }
            } else if (opts.keeps_date_taken() && heif_is_xmp(it) && it.content_encoding.empty()) {
                if (auto packet = xmp_date_taken_packet(heif_item_data(f, it))) {
                    edit.replace.emplace_back(it.id, Bytes(packet->begin(), packet->end()));
                    continue;
                }
            }
            edit.drop.push_back(it.id);
        }
        edit.drop_icc = !opts.keep_profile;
    } else {
        // Location only: each Exif item loses its GPS directory, at its own length, and an XMP
        // item that mentions location goes; everything else stays.
        for (auto& it : f.items) {
            if (!it.located) continue;
            // A block cut short by the file's end cannot be edited, so it goes whole.
            if (it.cut) {
                edit.drop.push_back(it.id);
                continue;
            }
            if (heif_is_exif(it)) {
                Bytes item = heif_item_data(f, it);
                auto tiff = heif_exif_tiff(item);
                if (tiff.empty()) continue;
                // A block whose damaged header keeps it from being edited goes whole.
                if (damaged_exif_has_location(tiff)) {
                    edit.drop.push_back(it.id);
                    continue;
                }
                std::span<std::uint8_t> writable(item.data() + (tiff.data() - item.data()), tiff.size());
                bool outer = remove_gps_in_place(writable);
                if (remove_embedded_gps(writable) || outer) edit.replace.emplace_back(it.id, std::move(item));
            } else if (heif_is_xmp(it)) {
                // A compressed packet cannot be searched for location, so it goes whole.
                if (!it.content_encoding.empty() || xmp_mentions_location(heif_item_data(f, it)))
                    edit.drop.push_back(it.id);
            }
        }
        if (edit.drop.empty() && edit.replace.empty()) {
            // Only a manifest that holds a place to take out: it goes in place, the rest stays.
            Bytes out(data.begin(), data.end());
            if (bmff_free_located_manifests(out)) return out;
            return std::nullopt;
        }
    }
    Bytes out = rewrite_heif(f, edit);
    verify_heif_rewrite(f, edit, out);
    return out;
}

// The one place where `item` lies in the file; an item found twice or not at all is not patched
// blindly.
std::optional<std::size_t> locate(ByteSpan file, ByteSpan item) {
    if (item.empty()) return std::nullopt;
    auto hay = as_chars(file);
    auto needle = as_chars(item);
    auto first = hay.find(needle);
    if (first == std::string_view::npos) return std::nullopt;
    if (hay.find(needle, first + 1) != std::string_view::npos) return std::nullopt;
    return first;
}

// Location only, for a file whose boxes could not be rewritten: the metadata items as libheif
// reads them are found in the file and edited in place, at their own length.
Bytes gps_in_place(ByteSpan data) {
    Bytes out(data.begin(), data.end());
    auto meta = heif_metadata(data);
    for (auto& item : meta.exif) {
        Bytes edited = item;
        auto tiff = heif_exif_tiff(edited);
        if (tiff.empty()) continue;
        std::span<std::uint8_t> writable(edited.data() + (tiff.data() - edited.data()), tiff.size());
        bool outer = remove_gps_in_place(writable);
        if (!remove_embedded_gps(writable) && !outer) continue;
        auto at = locate(data, item);
        if (!at) throw DecodeError("the Exif item is not stored in one piece");
        std::copy(edited.begin(), edited.end(), out.begin() + std::ptrdiff_t(*at));
    }
    for (auto& packet : meta.xmp) {
        if (!xmp_mentions_location(packet)) continue;
        auto at = locate(data, packet);
        if (!at) throw DecodeError("the XMP item is not stored in one piece");
        std::fill(out.begin() + std::ptrdiff_t(*at), out.begin() + std::ptrdiff_t(*at + packet.size()), ' ');
    }
    bmff_free_located_manifests(out);
    return out;
}

// The capture dates of the primary picture's Exif and XMP items, each kind in an item of its own;
// the picture is encoded again upright, so no orientation goes with them.
HeifMetadata dates_taken(const HeifMetadata& source) {
    HeifMetadata kept;
    for (const Bytes& item : source.exif) {
        if (auto exif = date_taken_exif(date_taken_entries(heif_exif_tiff(item)))) {
            Bytes data{0, 0, 0, 0};
            put(data, *exif);
            kept.exif.push_back(std::move(data));
            break;
        }
    }
    for (const Bytes& packet : source.xmp) {
        if (auto dates = xmp_date_taken_packet(packet)) {
            kept.xmp.emplace_back(dates->begin(), dates->end());
            break;
        }
    }
    return kept;
}

}  // namespace

bool heif_rewritable(ByteSpan data) {
    try {
        (void)parse_heif(data);
        return true;
    } catch (const HeifLayoutError&) {
        return false;
    }
}

Bytes scrub_heif(const OpenedImage& img, const ScrubOptions& opts) {
    try {
        auto out = rewrite(img.data, opts);
        return out ? std::move(*out) : Bytes(img.data.begin(), img.data.end());
    } catch (const HeifLayoutError& e) {
        // A picture libheif cannot decode cannot be encoded again either.
        if (!img.damaged.empty()) throw DecodeError(e.what());
        // Left to libheif: a location-only copy edits its metadata in place, any other copy is
        // the picture encoded again.
        if (opts.gps_only()) return gps_in_place(img.data);
        return heif_reencode(img.data, opts.keep_profile,
                             opts.keeps_date_taken() ? dates_taken(heif_metadata(img.data)) : HeifMetadata{});
    }
}

}  // namespace quietfile::engine::image
