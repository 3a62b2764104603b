#include "engine/core/walk.h"
#include "engine/core/walk_list.h"
#include "engine/io/durable.h"
#include "engine/io/path_text.h"

#include <algorithm>
#include <vector>

namespace quietfile::engine {

namespace {

// Returns false when the consumer asked to stop or the walk must end.
bool walk(const fs::path& dir, const std::function<bool(const fs::path&)>& visit, int depth) {
    // Deep enough for any real tree; a loop of bind mounts cannot recurse forever.
    if (depth > 256) return true;
    std::vector<std::string> files, dirs;
    Listing listing = list_folder(dir, files, dirs);
    if (listing == Listing::unreadable) return true;  // a folder that cannot be listed is skipped
    if (listing == Listing::failed) return false;
    // A killed run's temporary file is ours, never the user's.
    std::erase_if(files, [](const std::string& name) { return temporary_name_owner(name).has_value(); });
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    for (auto& f : files)
        if (!visit(dir / path_from_utf8(f))) return false;
    for (auto& d : dirs)
        if (!walk(dir / path_from_utf8(d), visit, depth + 1)) return false;
    return true;
}

}  // namespace

void walk_folder(const fs::path& root, const std::function<bool(const fs::path&)>& visit) {
    try {
        walk(root, visit, 0);
    } catch (...) {
        // Ends quietly with what was produced so far.
    }
}

bool is_clean_copy_name(const std::string& file_name) {
    return file_name.find(" (scrubbed)") != std::string::npos ||
           file_name.find(" (scrubbed ") != std::string::npos;
}

}  // namespace quietfile::engine
