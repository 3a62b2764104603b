// JSON text from files, parsed only within size and nesting bounds.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quietfile::engine::metadata {

// The parsed text; nothing when it is not JSON or is past MAX_JSON_BYTES or MAX_JSON_DEPTH.
std::optional<nlohmann::json> bounded_json(std::string_view text);

}  // namespace quietfile::engine::metadata
