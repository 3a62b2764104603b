// Pieces of the application that other modules deliver; each has a neutral stand-in until then.
#pragma once

#include <optional>
#include <string>

#include "app/thumb_cache.h"

namespace quietfile::app {

class API;

// The running version.
std::string app_version();
// Starts the background update-check thread; called at most once per process.
void start_update_check_thread(API& api);
// Detaches a bridge object that is going away from the update-check thread.
void stop_update_check(API& api);
// A small preview of a file, its bytes and their type, or absent.
std::optional<Thumb> make_thumbnail(const std::string& path);

}  // namespace quietfile::app
