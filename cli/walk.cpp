/*
 * Turns the paths a user gives into one flat, ordered list of UTF-8 file paths. Each path is
 * normalised, a link to a file is swapped for its target, and then a folder is walked while
 * anything else is taken as it is. Both branches share one set of path keys, so a file named
 * directly and met again inside a folder keeps only its first place.
 */
#include <set>

#include "cli/walk_inputs.h"
#include "engine/core/findings.h"
#include "engine/core/walk.h"
#include "engine/io/fileio.h"
#include "engine/io/path_text.h"

namespace quietfile::cli {

std::vector<std::string> collect_inputs(
    const std::vector<std::string>& given, const std::function<void(const std::string&)>& no_files,
    const std::function<void(const std::string&, const std::string&)>& linked) {
    std::vector<std::string> out;
    std::set<std::string> seen;  // path_key: one file under two spellings is taken once
    for (auto& g : given) {
        auto path = engine::normalize_path(engine::path_from_utf8(g));
        std::error_code ec;
        // A link to a folder is left alone and walked below. For a dangling link canonical fails,
        // so the link's own path is kept.
        if (engine::is_link(path) && !std::filesystem::is_directory(path, ec)) {
            auto target = std::filesystem::canonical(path, ec);
            if (!ec) {
                if (linked) linked(g, engine::utf8_of(target));
                path = target;
            }
        }
        if (std::filesystem::is_directory(path, ec)) {
            // A folder whose files were all taken already (given twice, or inside another
            // given folder) still holds supported files.
            bool found = false;
            engine::walk_folder(path, [&](const std::filesystem::path& f) {
                // These two filters apply only to files met in a folder; a path given by name is
                // listed without them.
                if (!engine::is_supported(f)) return true;
                if (engine::is_clean_copy_name(engine::utf8_name(f))) return true;
                found = true;
                if (seen.insert(engine::path_key(f)).second) out.push_back(engine::utf8_of(f));
                return true;
            });
            if (!found) no_files(g);
        } else if (seen.insert(engine::path_key(path)).second) {
            out.push_back(engine::utf8_of(path));
        }
    }
    return out;
}

}  // namespace quietfile::cli
