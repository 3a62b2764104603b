// Finding EXIF blocks inside an EXIF block by their signature and TIFF header.
#include "engine/formats/image/embedded_exif.h"

#include <string_view>

#include "engine/formats/image/limits.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::image {

std::vector<std::size_t> embedded_exif_offsets(ByteSpan tiff) {
    static constexpr std::string_view SIGNATURE{"Exif\0\0", 6};
    std::vector<std::size_t> out;
    auto text = as_chars(tiff);
    // The block's own header is at 0; an embedded one follows a signature further on.
    for (std::size_t at = text.find(SIGNATURE, 1);
         at != std::string_view::npos && out.size() < MAX_EMBEDDED_EXIF; at = text.find(SIGNATURE, at + 1)) {
        std::size_t header = at + SIGNATURE.size();
        if (text.size() - header < 8) break;
        auto order = text.substr(header, 4);
        if (order == std::string_view("MM\0*", 4) || order == std::string_view("II*\0", 4))
            out.push_back(header);
    }
    return out;
}

bool remove_embedded_gps(std::span<std::uint8_t> tiff) {
    bool changed = false;
    for (std::size_t at : embedded_exif_offsets(tiff))
        changed |= metadata::remove_gps_in_place(tiff.subspan(at));
    return changed;
}

}  // namespace quietfile::engine::image
