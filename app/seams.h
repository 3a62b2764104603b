// Pieces of the application that other modules deliver; each has a neutral stand-in until then.
#pragma once

#include <optional>
#include <string>

namespace quietfile::app {

class API;

// The running version.
std::string app_version();
// Starts the background update-check thread; called at most once per process.
void start_update_check_thread(API& api);
// Detaches a bridge object that is going away from the update-check thread.
void stop_update_check(API& api);
// A small preview of a photo as a "data:" URI, or absent.
std::optional<std::string> make_thumbnail(const std::string& path);

}  // namespace quietfile::app
