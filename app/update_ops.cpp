// The bridge's side of self-update: the running version, the manual and weekly checks, and the
// installer pipeline, all answered by the updater module.
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "app/api.h"
#include "app/seams.h"
#include "updater/updater.h"

namespace quietfile::app {

std::string app_version() { return updater::app_version(); }

namespace {

// The bridge object the update-check thread serves. The thread lives as long as the process and
// may outlive a bridge object (tests make several), so every use goes through this guard.
std::mutex g_live_lock;
API* g_live = nullptr;

template <typename Fn>
auto with_live_api(Fn fn) -> decltype(fn(*g_live)) {
    std::lock_guard<std::mutex> g(g_live_lock);
    if (!g_live) throw std::runtime_error("the window is gone");
    return fn(*g_live);
}

}  // namespace

void start_update_check_thread(API& api) {
    // The bridge guards this with _auto_update_started; the updater keeps its own once-flag too.
    static std::atomic<bool> started{false};
    {
        std::lock_guard<std::mutex> g(g_live_lock);
        if (started.load()) return;
        g_live = &api;
    }
    updater::BackgroundHooks hooks = updater::default_background_hooks();
    hooks.read_pref = [](const std::string& key) {
        return with_live_api([&](API& a) { return a.pref(key); });
    };
    hooks.write_pref = [](const std::string& key, const Json& value) {
        with_live_api([&](API& a) { a.store_pref(key, value); });
    };
    hooks.save_prefs = [] { with_live_api([](API& a) { a._save_prefs(); }); };
    hooks.push = [](const std::string& fn, const Json& payload) {
        if (auto name = PushName::find(fn)) with_live_api([&](API& a) { a._push(*name, payload); });
    };
    updater::BackgroundCheck::start(started, std::move(hooks));
}

void stop_update_check(API& api) {
    std::lock_guard<std::mutex> g(g_live_lock);
    if (g_live == &api) g_live = nullptr;
}

Json API::check_updates() { return updater::check_updates(); }

Json API::install_update() {
    updater::InstallHooks hooks;
    hooks.push = [this](const std::string& fn, const Json& payload) {
        if (auto name = PushName::find(fn)) _push(*name, payload);
    };
    // The window shell has no way to close the window from here; ending the process lets the
    // installer replace the program's files.
    hooks.quit = [] { updater::quit_for_update([] { return false; }); };
    return updater::install_update(hooks);
}

}  // namespace quietfile::app
