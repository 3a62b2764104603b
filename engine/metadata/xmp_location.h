// The names whose presence anywhere in an XMP packet's text counts as location, for the packets
// that are judged by their text rather than element by element.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

namespace quietfile::engine::metadata {

inline constexpr std::string_view XMP_LOCATION_MARKERS[] = {
    "GPS",
    "gps",
    "photoshop:City",
    "photoshop:State",
    "photoshop:Country",
    "Iptc4xmpCore:Location",
    "Iptc4xmpExt:LocationCreated",
    "Iptc4xmpExt:LocationShown",
    "xmpDM:shotLocation",
    "http://rs.tdwg.org/dwc/terms/",
};

inline bool xmp_text_mentions_location(std::string_view packet) {
    return std::any_of(std::begin(XMP_LOCATION_MARKERS), std::end(XMP_LOCATION_MARKERS),
                       [&](std::string_view m) { return packet.find(m) != std::string_view::npos; });
}

}  // namespace quietfile::engine::metadata
