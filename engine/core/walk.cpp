#include "engine/core/walk.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"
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
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::none, ec);
    if (ec) return true;  // a folder that cannot be listed is skipped
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        std::string name = utf8_name(it->path());
        if (name.empty() || name[0] == '.') continue;
        // A killed run's temporary file is ours, never the user's.
        if (temporary_name_owner(name)) continue;
        std::error_code tec;
        auto st = it->symlink_status(tec);
        if (tec) continue;
        // Links are skipped as hidden entries are: one in a shared folder or an unpacked archive
        // may point at a private file anywhere, which must not be read, copied into the folder or
        // replaced. symlink_status does not see Windows reparse points; is_link does (where the
        // Windows listing gives each entry's attributes, its reparse tag answers this instead).
        if (fs::is_symlink(st) || is_link(it->path())) continue;
        if (fs::is_directory(st)) {
            dirs.push_back(name);
        } else {
            files.push_back(name);
        }
    }
    if (ec) return false;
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
