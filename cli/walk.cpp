#include <set>

#include "cli/walk_inputs.h"
#include "engine/core/findings.h"
#include "engine/core/walk.h"

namespace quietfile::cli {

std::vector<std::string> collect_inputs(const std::vector<std::string>& given,
                                        const std::function<void(const std::string&)>& no_files) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto& g : given) {
        auto path = engine::normalize_path(g);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            // A folder whose files were all taken already (given twice, or inside another
            // given folder) still holds supported files.
            bool found = false;
            engine::walk_folder(path, [&](const std::filesystem::path& f) {
                if (!engine::is_supported(f)) return true;
                if (engine::is_clean_copy_name(f.filename().string())) return true;
                found = true;
                if (seen.insert(f.string()).second) out.push_back(f.string());
                return true;
            });
            if (!found) no_files(g);
        } else if (seen.insert(path.string()).second) {
            out.push_back(path.string());
        }
    }
    return out;
}

}  // namespace quietfile::cli
