// Values that name files: paths, file URLs and names with a file's extension, as documents keep
// them in properties, links and picture names, and whether such a path lies in a user's folder.
#pragma once

#include <string_view>

namespace quietfile::engine {

// Whether a text names a file: a path, a file URL, or a name ending in a known file extension.
bool looks_like_file_reference(std::string_view v);
// Whether a link target is a file on a disk or a share (no web address).
bool is_local_target(std::string_view target);
// Whether the text starts with a drive letter and a separator ("C:\", "c:/").
bool has_drive_letter(std::string_view v);
// Whether the path lies in a user's own folder ("/home/...", "C:\Users\...").
bool in_user_folder(std::string_view v);
// Identity when the path lies in a user's own folder, Other otherwise.
std::string_view path_group(std::string_view value);

}  // namespace quietfile::engine
