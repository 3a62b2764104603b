// Text conversions that need the system's converters (text_linux.cpp, text_windows.cpp).
#pragma once

#include <optional>
#include <string>

#include "engine/io/bytes.h"

namespace quietfile::engine {

// Shift_JIS bytes as UTF-8; each undecodable or truncated byte becomes U+FFFD. Absent when the
// system offers no Shift_JIS converter.
std::optional<std::string> shift_jis_to_utf8(ByteSpan b);

}  // namespace quietfile::engine
