// Previews come from the engine's table: the format a file's content is makes it.
#include "app/seams.h"
#include "engine/engine.h"

namespace quietfile::app {

std::optional<std::string> make_thumbnail(const std::string& path) {
    auto p = engine::preview(path);
    if (!p || p->bytes.empty()) return std::nullopt;
    return "data:" + p->mime + ";base64," + engine::base64(p->bytes);
}

}  // namespace quietfile::app
