#include "engine/core/walk_list.h"
#include "engine/io/path_text.h"

namespace quietfile::engine {

namespace fs = std::filesystem;

Listing list_folder(const fs::path& dir, std::vector<std::string>& files, std::vector<std::string>& dirs) {
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::none, ec);
    if (ec) return Listing::unreadable;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Listing::failed;
        std::string name = utf8_name(it->path());
        if (name.empty() || name[0] == '.') continue;
        std::error_code tec;
        auto st = it->symlink_status(tec);
        if (tec) continue;
        // Links are skipped as hidden entries are: one in a shared folder or an unpacked archive
        // may point at a private file anywhere, which must not be read, copied into the folder or
        // replaced.
        if (fs::is_symlink(st)) continue;
        if (fs::is_directory(st)) {
            dirs.push_back(name);
        } else {
            files.push_back(name);
        }
    }
    return ec ? Listing::failed : Listing::listed;
}

}  // namespace quietfile::engine
