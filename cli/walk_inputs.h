#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quietfile::cli {

// Expands the given paths: a folder gives its supported files (hidden entries and clean copies
// skipped), anything else is taken as named. Duplicates are dropped; order is kept.
// no_files(folder) is called for a folder that holds no supported file; linked(given, target) for
// a named link to a file, which is taken as its target.
std::vector<std::string> collect_inputs(
    const std::vector<std::string>& given, const std::function<void(const std::string&)>& no_files,
    const std::function<void(const std::string&, const std::string&)>& linked = {});

}  // namespace quietfile::cli
