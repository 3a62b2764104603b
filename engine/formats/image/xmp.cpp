// The two XMP items that are revealed, found by literal scanning of the raw packet, and the
// location test of location-only cleaning.
#include <algorithm>

#include "engine/formats/image/metadata.h"

namespace quietfile::engine::image {
namespace {

// A start past the end gives npos, so callers can pass an offset just behind a match without
// checking it.
std::size_t find(std::string_view s, std::string_view what, std::size_t from = 0) {
    return from > s.size() ? std::string_view::npos : s.find(what, from);
}

}  // namespace

// Returns the text of the first rdf:li after the first dc:creator tag, or an empty string when a
// tag or its end is absent. The tags are matched as literal text, prefix included.
std::string xmp_creator(ByteSpan packet) {
    std::string_view s = as_chars(packet);
    auto p = find(s, "<dc:creator>");
    if (p == std::string_view::npos) return {};
    p += 12;
    // The first rdf:li start tag after it, with any attributes.
    while (true) {
        p = find(s, "<rdf:li", p);
        if (p == std::string_view::npos) return {};
        std::size_t after = p + 7;
        // The 7 characters of "<rdf:li" also begin longer names, so the next one must be '>' or a
        // space: "<rdf:link>" is rejected and the search goes on behind it.
        if (after < s.size() && (s[after] == '>' || is_space_ascii(s[after]))) {
            auto close = find(s, ">", after);
            if (close == std::string_view::npos) return {};
            auto end = find(s, "</rdf:li>", close + 1);
            if (end == std::string_view::npos) return {};
            return decode_utf8(s.substr(close + 1, end - close - 1));
        }
        p = after;
    }
}

// Tries the element form first and falls back to the attribute form, since XMP allows a simple
// property to be written either way.
std::string xmp_creator_tool(ByteSpan packet) {
    std::string_view s = as_chars(packet);
    constexpr std::string_view open = "<xmp:CreatorTool>", close = "</xmp:CreatorTool>";
    for (auto p = find(s, open); p != std::string_view::npos; p = find(s, open, p + 1)) {
        auto start = p + open.size();
        auto end = find(s, close, start);
        // With no closing tag from here on, no later opening tag can have one either, so only the
        // attribute form is left to try.
        if (end == std::string_view::npos) break;
        auto text = s.substr(start, end - start);
        // A value that spans lines is passed over and the next element tried.
        if (text.find('\n') == std::string_view::npos) return decode_utf8(text);
    }
    constexpr std::string_view attr = "xmp:CreatorTool=\"";
    auto p = find(s, attr);
    if (p == std::string_view::npos) return {};
    auto start = p + attr.size();
    auto end = find(s, "\"", start);
    if (end == std::string_view::npos) return {};
    return decode_utf8(s.substr(start, end - start));
}

// A case-sensitive substring test over names and values alike: "exif:GPSLatitude" matches through
// "GPS", which is why "gps" needs an entry of its own.
bool xmp_mentions_location(ByteSpan packet) {
    std::string_view s = as_chars(packet);
    static constexpr std::string_view MARKERS[] = {"GPS",
                                                   "gps",
                                                   "photoshop:City",
                                                   "photoshop:State",
                                                   "photoshop:Country",
                                                   "Iptc4xmpCore:Location",
                                                   "Iptc4xmpExt:LocationCreated",
                                                   "Iptc4xmpExt:LocationShown"};
    return std::any_of(std::begin(MARKERS), std::end(MARKERS),
                       [&](std::string_view m) { return s.find(m) != std::string_view::npos; });
}

}  // namespace quietfile::engine::image
