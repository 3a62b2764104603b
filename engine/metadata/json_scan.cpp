// The nesting is counted before parsing, so that no crafted text makes the parse build a tree
// deeper than the bound.
#include "engine/metadata/json_scan.h"

#include "engine/metadata/limits.h"

namespace quietfile::engine::metadata {
namespace {

bool depth_ok(std::string_view t) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char ch : t) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                in_string = false;
        } else if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > MAX_JSON_DEPTH) return false;
        } else if ((ch == ']' || ch == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<nlohmann::json> bounded_json(std::string_view text) {
    if (text.size() > MAX_JSON_BYTES || !depth_ok(text)) return std::nullopt;
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

}  // namespace quietfile::engine::metadata
