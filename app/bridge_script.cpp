/*
 * Writes the names API reports into a bridge script, as a JSON array that also reads as a
 * JavaScript literal.
 */
#include "app/bridge_script.h"

#include <stdexcept>

#include "app/api.h"

namespace quietfile::app {

std::string with_operations(std::string_view script) {
    Json names = Json::array();
    for (auto& n : API::operation_names()) names.push_back(n);
    std::string out(script);
    std::size_t at = out.find(OPERATIONS_MARKER);
    if (at == std::string::npos) throw std::logic_error("the bridge script lacks its operations marker");
    // Only the first marker is replaced.
    out.replace(at, OPERATIONS_MARKER.size(), names.dump());
    return out;
}

}  // namespace quietfile::app
