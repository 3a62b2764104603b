// Clean copies of HEIF, HEIC and AVIF files.
#include <algorithm>
#include <functional>

#include "engine/formats/image/heif.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/metadata.h"
#include "engine/formats/image/tiff_ifd.h"

namespace quietfile::engine::image {
namespace {

// The one place where `item` lies in the file; the metadata items are stored whole, and an
// item found twice or not at all is not patched blindly.
std::optional<std::size_t> locate(ByteSpan file, ByteSpan item) {
    if (item.empty()) return std::nullopt;
    auto hay = as_chars(file);
    auto needle = as_chars(item);
    auto first = hay.find(needle);
    if (first == std::string_view::npos) return std::nullopt;
    if (hay.find(needle, first + 1) != std::string_view::npos) return std::nullopt;
    return first;
}

}  // namespace

Bytes scrub_heif(const OpenedImage& img, const ScrubOptions& opts) {
    if (!opts.gps_only()) return heif_reencode(img.data, opts.keep_profile);
    // Location only: the Exif item loses its GPS directory and an XMP item that mentions
    // location turns into spaces, both in place and at their own length; the image data is
    // not touched.
    Bytes out(img.data.begin(), img.data.end());
    auto meta = heif_metadata(img.data);
    for (auto& item : meta.exif) {
        Bytes edited = item;
        auto tiff = heif_exif_tiff(edited);
        if (tiff.empty()) continue;
        std::span<std::uint8_t> writable(edited.data() + (tiff.data() - edited.data()), tiff.size());
        if (!remove_gps_in_place(writable)) continue;
        auto at = locate(img.data, item);
        if (!at) throw DecodeError("the Exif item is not stored in one piece");
        std::copy(edited.begin(), edited.end(), out.begin() + *at);
    }
    for (auto& packet : meta.xmp) {
        if (!xmp_mentions_location(packet)) continue;
        auto at = locate(img.data, packet);
        if (!at) throw DecodeError("the XMP item is not stored in one piece");
        std::fill(out.begin() + *at, out.begin() + *at + packet.size(), ' ');
    }
    return out;
}

}  // namespace quietfile::engine::image
