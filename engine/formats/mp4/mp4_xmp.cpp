// The XMP packet of a top-level XMP box, read by a literal scanner: every search is a plain
// substring search over a bounded window, so a hostile packet costs time linear in its size.
#include <algorithm>

#include "engine/formats/mp4/mp4_reader.h"
#include "engine/metadata/xmp_location.h"

namespace quietfile::engine {

namespace {

constexpr std::string_view NPOS_VIEW{};
// Occurrences of a property name looked at before giving up on it.
constexpr int XMP_MAX_TRIES = 64;
// How far after a name a value, or the first rdf:li of a list, is looked for.
constexpr std::size_t XMP_WINDOW = 4096;
// The longest value shown.
constexpr std::size_t XMP_MAX_VALUE = 1024;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view window(std::string_view s, std::size_t from) {
    if (from >= s.size()) return NPOS_VIEW;
    return s.substr(from, XMP_WINDOW);
}

// Character data with the five predefined entities and numeric references decoded; an unknown
// or unterminated reference stays as written.
std::string unescape(std::string_view raw) {
    std::string t = decode_utf8(raw.substr(0, XMP_MAX_VALUE));
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] != '&') {
            out.push_back(t[i++]);
            continue;
        }
        std::size_t semi = t.find(';', i);
        if (semi == std::string::npos || semi - i > 10) {
            out.push_back(t[i++]);
            continue;
        }
        auto cp = xml_entity_value(std::string_view(t.data() + i + 1, semi - i - 1));
        if (!cp || *cp == 0 || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF))
            out.append(t, i, semi + 1 - i);
        else
            append_utf8(out, *cp);
        i = semi + 1;
    }
    return std::string(trim_ascii(out));
}

// The text of the first rdf:li item in `w`.
std::string first_list_item(std::string_view w) {
    for (std::size_t p = w.find("<rdf:li"); p != std::string_view::npos; p = w.find("<rdf:li", p + 1)) {
        std::size_t after = p + 7;
        if (after >= w.size() || !(w[after] == '>' || is_xml_space(w[after]))) continue;
        std::size_t gt = w.find('>', after);
        if (gt == std::string_view::npos || w[gt - 1] == '/') return {};
        std::size_t lt = w.find('<', gt + 1);
        if (lt == std::string_view::npos) return {};
        return unescape(w.substr(gt + 1, lt - gt - 1));
    }
    return {};
}

// The value of the occurrence of `name` at s[p], or empty when it is neither a start tag nor an
// attribute (an end tag, a longer name, a mention in text).
std::string value_at(std::string_view s, std::size_t p, std::string_view name) {
    std::size_t after = p + name.size();
    if (after >= s.size()) return {};
    char before = p > 0 ? s[p - 1] : '\0';
    std::string_view w = window(s, after);
    if (before == '<' && (w[0] == '>' || w[0] == '/' || is_xml_space(w[0]))) {
        std::size_t gt = w.find('>');
        if (gt == std::string_view::npos || (gt > 0 && w[gt - 1] == '/')) return {};
        std::size_t lt = w.find('<', gt + 1);
        if (lt == std::string_view::npos) return {};
        std::string text = unescape(w.substr(gt + 1, lt - gt - 1));
        if (!text.empty()) return text;
        std::size_t close = w.find("</");
        while (close != std::string_view::npos && w.substr(close + 2, name.size()) != name)
            close = w.find("</", close + 2);
        // A list value (dc:creator's rdf:Seq): its first item, within this element.
        return first_list_item(w.substr(0, close));
    }
    if (is_xml_space(before)) {
        std::size_t i = 0;
        while (i < w.size() && is_xml_space(w[i])) ++i;
        if (i >= w.size() || w[i] != '=') return {};
        ++i;
        while (i < w.size() && is_xml_space(w[i])) ++i;
        if (i >= w.size() || (w[i] != '"' && w[i] != '\'')) return {};
        std::size_t end = w.find(w[i], i + 1);
        if (end == std::string_view::npos) return {};
        return unescape(w.substr(i + 1, end - i - 1));
    }
    return {};
}

}  // namespace

std::string xmp_property(ByteSpan packet, std::string_view name) {
    std::string_view s = as_chars(packet);
    if (name.empty()) return {};
    std::size_t p = s.find(name);
    for (int tries = 0; p != std::string_view::npos && tries < XMP_MAX_TRIES; ++tries) {
        std::string v = value_at(s, p, name);
        if (!v.empty()) return v;
        p = s.find(name, p + 1);
    }
    return {};
}

void _inspect_xmp(ByteSpan packet, std::vector<Field>& fields) {
    auto add = [&](std::string_view group, std::string_view label, const std::string& value) {
        if (fields.size() < MP4_MAX_FINDINGS && _nonempty(value))
            fields.push_back(_field(group, label, value));
    };
    std::string lat = xmp_property(packet, "exif:GPSLatitude");
    std::string lon = xmp_property(packet, "exif:GPSLongitude");
    if (!lat.empty() || !lon.empty())
        add(GROUP_LOCATION, N_("GPS coordinates"), lat.empty() || lon.empty() ? lat + lon : lat + ", " + lon);
    for (auto& row : XMP_MAP) add(row.group, row.label, xmp_property(packet, row.key));
}

bool xmp_has_location(ByteSpan packet) { return metadata::xmp_text_mentions_location(as_chars(packet)); }

}  // namespace quietfile::engine
