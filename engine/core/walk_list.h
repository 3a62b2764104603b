// Listing one folder for the walk, per system (walk_linux.cpp, walk_windows.cpp); walk.cpp sorts
// and descends. Nothing outside the walk includes this.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quietfile::engine {

enum class Listing {
    listed,      // files and dirs hold the folder's entries
    unreadable,  // the folder cannot be listed: it is skipped
    failed,      // the listing broke off: the walk ends
};

// Appends the UTF-8 names of the folder's files and subfolders, leaving out hidden entries and
// links (symbolic links, junctions and other reparse points).
Listing list_folder(const std::filesystem::path& dir, std::vector<std::string>& files,
                    std::vector<std::string>& dirs);

}  // namespace quietfile::engine
