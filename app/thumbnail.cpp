// Previews come from the engine's table: the format a file's content is makes it.
#include "app/seams.h"
#include "app/thumb_cache.h"
#include "engine/engine.h"

namespace quietfile::app {

std::optional<Thumb> make_thumbnail(const std::string& path) {
    auto p = engine::preview(path);
    if (!p || p->bytes.empty()) return std::nullopt;
    return Thumb{std::move(p->mime), std::string(p->bytes.begin(), p->bytes.end())};
}

}  // namespace quietfile::app
