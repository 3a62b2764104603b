// Walking a folder the way the file list does: top-down, hidden entries, links (symbolic links,
// Windows junctions) and our own temporary files skipped, files of a folder in character-code
// order before its subfolders.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quietfile::engine {

namespace fs = std::filesystem;

// Calls visit(path) for every file under root; stops when visit returns false. A subfolder
// that cannot be listed is skipped; any other failure ends the walk quietly.
void walk_folder(const fs::path& root, const std::function<bool(const fs::path&)>& visit);

// True for the names of clean copies ("<stem> (scrubbed)<ext>", "<stem> (scrubbed 2)<ext>").
bool is_clean_copy_name(const std::string& file_name);

}  // namespace quietfile::engine
