// The page-side half of a window's bridge with the application's operations filled in.
#pragma once

#include <string>
#include <string_view>

namespace quietfile::app {

// The marker a bridge script holds where the operation names go.
inline constexpr std::string_view OPERATIONS_MARKER = "/*@OPERATIONS@*/";

// `script` with its marker replaced by the names of API::operation_names() as a JavaScript array;
// throws std::logic_error when the script has no marker.
std::string with_operations(std::string_view script);

}  // namespace quietfile::app
