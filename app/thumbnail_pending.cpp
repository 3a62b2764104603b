// Stand-in until the photo module offers thumbnails: no preview.
#include "app/seams.h"

namespace quietfile::app {

std::optional<std::string> make_thumbnail(const std::string&) { return std::nullopt; }

}  // namespace quietfile::app
