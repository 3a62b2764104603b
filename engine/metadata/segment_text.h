// Text that cameras and apps keep in private JPEG segments: Ricoh's RMETA segment (APP5) of
// named text fields, and APP segments whose payload is a JSON object.
#pragma once

#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::metadata {

inline constexpr std::string_view RMETA_SIGNATURE{"RMETA\0", 6};

// Whether a field name names a place ("Location", "City", "GPSLatitude", ...).
bool is_location_name(std::string_view name);

// The fields of an RMETA payload (signature first), location fields under the location group.
std::vector<Field> rmeta_fields(ByteSpan app5);
bool rmeta_has_location(ByteSpan app5);

// The JSON object an APP payload holds: the payload itself, or after a NUL-ended name of the
// writer. Nothing when it holds none.
std::optional<std::string_view> app_json_text(ByteSpan payload);
// The fields of that object (its text members, one level of nesting down), location fields
// under the location group.
std::vector<Field> app_json_fields(ByteSpan payload);
// Whether the object holds a location; one that cannot be parsed is judged by its text.
bool app_json_has_location(ByteSpan payload);

}  // namespace quietfile::engine::metadata
