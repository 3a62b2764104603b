// The one table that maps a kind of file to its reader and scrub handler.
#include "engine/core/formats.h"

namespace quietfile::engine {

FormatEntry format_for(std::string_view category, std::string_view ext) {
    if (category == "image") return {_inspect_image, _scrub_image};
    if (category == "pdf") return {_inspect_pdf, _scrub_pdf};
    if (category == "office") return {_inspect_office, _scrub_office};
    if (category == "av") {
        if (in_set(ext, ID3_EXTS)) return {_inspect_id3, _scrub_id3};
        if (in_set(ext, AV_EXTS)) return {_inspect_mp4, _scrub_mp4};
    }
    return {nullptr, nullptr};
}

}  // namespace quietfile::engine
