// The preferences file: defaults, loading with legacy names, and the crash-safe save.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace quietfile::app {

// The record keeps its keys in file order, so it is an ordered JSON object.
using Preferences = nlohmann::ordered_json;

// DEFAULT_PREFS, in the order the file is written.
const Preferences& default_prefs();

// The defaults overlaid with every key of the file at `path`, legacy names moved. A missing,
// unreadable or non-object file gives the defaults; a known key whose value has the wrong type
// counts as missing.
Preferences load_prefs(const std::filesystem::path& path);

// Writes the record to `path` through a temporary file in the same folder (flushed, forced to
// disk, renamed over the target). Returns false on any failure, leaving no temporary file.
bool save_prefs(const std::filesystem::path& path, const Preferences& prefs);

// The record as the file holds it: two-space indent, ASCII only.
std::string serialize_prefs(const Preferences& prefs);

}  // namespace quietfile::app
