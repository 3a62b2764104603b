// Previews come from the photo module when this build has it; otherwise no preview.
#include "app/seams.h"

#if __has_include("engine/formats/image/image.h")
#include "engine/formats/image/image.h"
#define QUIETFILE_HAVE_THUMBNAIL 1
#endif

namespace quietfile::app {

std::optional<std::string> make_thumbnail(const std::string& path) {
#ifdef QUIETFILE_HAVE_THUMBNAIL
    std::string uri = engine::thumbnail(path);
    if (!uri.empty()) return uri;
#else
    (void)path;
#endif
    return std::nullopt;
}

}  // namespace quietfile::app
