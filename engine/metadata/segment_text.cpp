// RMETA holds a list of field names and then a list of their values, as NUL-ended text among
// small binary headers; the text runs are read in order and paired when they pair up.
#include "engine/metadata/segment_text.h"

#include <algorithm>
#include <optional>

#include "engine/metadata/blocks.h"
#include "engine/metadata/json_scan.h"
#include "engine/metadata/limits.h"

namespace quietfile::engine::metadata {
namespace {

// Text runs of an RMETA payload that are kept: far past the few dozen fields a camera writes.
constexpr std::size_t MAX_RMETA_RUNS = 512;
// Fields shown of one JSON segment.
constexpr std::size_t MAX_JSON_FIELDS = 256;

bool printable(std::uint8_t c) { return c >= 0x20 && c != 0x7F; }

std::vector<std::string> text_runs(ByteSpan d) {
    std::vector<std::string> runs;
    std::size_t i = 0;
    while (i < d.size() && runs.size() < MAX_RMETA_RUNS) {
        std::size_t j = i;
        while (j < d.size() && printable(d[j])) ++j;
        // A lone printable byte is a length or type byte of the segment's headers.
        if (j - i >= 2) runs.push_back(text_utf8_or_latin1(d.subspan(i, j - i)));
        i = j + 1;
    }
    return runs;
}

struct Named {
    std::string name, value;
};

std::vector<Named> rmeta_pairs(ByteSpan app5) {
    std::vector<Named> out;
    if (!starts_with(app5, RMETA_SIGNATURE)) return out;
    ByteSpan rest = app5.subspan(RMETA_SIGNATURE.size());
    // The byte-order mark that may follow the signature is no field.
    if (starts_with(rest, "II") || starts_with(rest, "MM")) rest = rest.subspan(2);
    auto runs = text_runs(rest);
    if (runs.size() % 2 == 0) {
        const std::size_t n = runs.size() / 2;
        for (std::size_t i = 0; i < n; ++i) out.push_back({runs[i], runs[n + i]});
    } else {
        for (auto& r : runs) out.push_back({"", r});
    }
    return out;
}

}  // namespace

bool is_location_name(std::string_view name) {
    std::string n = ascii_lower(name);
    for (std::string_view part : {"location", "latitude", "longitude", "gps", "address", "locality"})
        if (n.find(part) != std::string::npos) return true;
    for (std::string_view exact :
         {"city", "country", "state", "province", "place", "region", "geo", "lat", "lon", "lng",
          "countrycode", "country code", "stateprovince", "county", "sublocation"})
        if (n == exact) return true;
    return false;
}

std::vector<Field> rmeta_fields(ByteSpan app5) {
    std::vector<Field> out;
    for (auto& p : rmeta_pairs(app5)) {
        if (!_nonempty(Value(p.value))) continue;
        if (p.name.empty())
            out.push_back(_field(GROUP_OTHER, N_("Text entry"), p.value));
        else if (is_location_name(p.name))
            out.push_back(_field(GROUP_LOCATION, N_("Place name"), p.name + ": " + p.value));
        else
            out.push_back(_field(GROUP_OTHER, N_("Text entry"), p.name + ": " + p.value));
    }
    return out;
}

bool rmeta_has_location(ByteSpan app5) {
    auto pairs = rmeta_pairs(app5);
    return std::any_of(pairs.begin(), pairs.end(), [](const Named& p) {
        return is_location_name(p.name) || (p.name.empty() && is_location_name(p.value));
    });
}

std::optional<std::string_view> app_json_text(ByteSpan payload) {
    std::string_view t = as_chars(payload);
    auto body = [](std::string_view s) -> std::optional<std::string_view> {
        s = trim_ascii(s);
        while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
        if (s.size() >= 2 && s.front() == '{' && trim_ascii(s).back() == '}') return trim_ascii(s);
        return std::nullopt;
    };
    if (auto b = body(t)) return b;
    auto nul = t.find('\0');
    if (nul != std::string_view::npos && nul < 64) return body(t.substr(nul + 1));
    return std::nullopt;
}

namespace {

void json_rows(const nlohmann::json& j, const std::string& prefix, int depth, std::vector<Field>& out) {
    if (!j.is_object() || depth > 1) return;
    for (auto& [key, value] : j.items()) {
        if (out.size() >= MAX_JSON_FIELDS) return;
        std::string text;
        if (value.is_string())
            text = decode_utf8(value.get_ref<const std::string&>());
        else if (value.is_number())
            text = value.dump();
        else if (value.is_object()) {
            // A place given as an object ({"Location": {"City": ...}}) keeps its outer name.
            json_rows(value, is_location_name(key) ? key : prefix, depth + 1, out);
            continue;
        }
        if (!_nonempty(Value(text))) continue;
        bool place = is_location_name(key) || is_location_name(prefix);
        out.push_back(_field(place ? GROUP_LOCATION : GROUP_OTHER,
                             place ? N_("Place name") : N_("Text entry"), key + ": " + text));
    }
}

}  // namespace

std::vector<Field> app_json_fields(ByteSpan payload) {
    std::vector<Field> out;
    auto t = app_json_text(payload);
    if (!t) return out;
    if (auto j = bounded_json(*t)) json_rows(*j, "", 0, out);
    return out;
}

bool app_json_has_location(ByteSpan payload) {
    auto t = app_json_text(payload);
    if (!t) return false;
    if (!bounded_json(*t)) {
        // Unreadable: any place-like word in it counts.
        std::string lower = ascii_lower(*t);
        for (std::string_view w : {"location", "latitude", "longitude", "gps", "city", "country", "address"})
            if (lower.find(w) != std::string::npos) return true;
        return false;
    }
    for (auto& f : app_json_fields(payload))
        if (f.group == GROUP_LOCATION) return true;
    return false;
}

}  // namespace quietfile::engine::metadata
