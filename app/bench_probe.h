// A measuring script the window runs only for bench/window.sh (QUIETFILE_BENCH names a folder):
// it adds each subfolder of that folder through the bridge and prints timings to stdout.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quietfile::app {

// The probe script for the folder named by QUIETFILE_BENCH (QUIETFILE_BENCH_FILES: how many
// files the folders hold), or absent when the variable is not set.
std::optional<std::string> bench_probe_script();
// The subfolders the probe adds, in order; empty when QUIETFILE_BENCH is not set.
std::vector<std::string> bench_folders();

}  // namespace quietfile::app
