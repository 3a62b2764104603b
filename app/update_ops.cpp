// The bridge's side of self-update: the running version, the manual and weekly checks, and the
// installer pipeline, all answered by the updater module.
#include <atomic>

#include "app/api.h"
#include "app/seams.h"
#include "updater/updater.h"

namespace quietfile::app {

std::string app_version() { return updater::app_version(); }

void start_update_check_thread(API& api) {
    // The bridge guards this with _auto_update_started; the updater keeps its own once-flag too.
    static std::atomic<bool> started{false};
    updater::BackgroundHooks hooks = updater::default_background_hooks();
    hooks.read_pref = [&api](const std::string& key) { return api.pref(key); };
    hooks.write_pref = [&api](const std::string& key, const Json& value) {
        std::lock_guard<std::mutex> g(api._prefs_lock);
        api._prefs[key] = value;
    };
    hooks.save_prefs = [&api] { api._save_prefs(); };
    hooks.push = [&api](const std::string& fn, const Json& payload) { api._push(fn, payload); };
    updater::BackgroundCheck::start(started, std::move(hooks));
}

Json API::check_updates() { return updater::check_updates(); }

Json API::install_update() {
    updater::InstallHooks hooks;
    hooks.push = [this](const std::string& fn, const Json& payload) { _push(fn, payload); };
    // The window shell has no way to close the window from here; ending the process lets the
    // installer replace the program's files.
    hooks.quit = [] { updater::quit_for_update([] { return false; }); };
    return updater::install_update(hooks);
}

}  // namespace quietfile::app
