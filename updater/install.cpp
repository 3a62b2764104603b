// Staging, launching and the install operation the page calls.
#include "updater/updater.h"

#include <cstdlib>
#include <thread>

#include "i18n/i18n.h"

namespace quietfile::updater {

using i18n::tr;

// The checks run from cheap to costly: versions and address before a folder exists, so a refusal
// there leaves nothing on disk, then download, signature and product version. The path is returned
// only when all of them held.
fs::path stage_update(const std::string& download_url, const std::string& latest_version,
                      const std::string& current_version, const std::function<void(int)>& on_progress,
                      const Settings& settings, const ProcessRunner& run) {
    if (!is_newer(latest_version, current_version)) throw UpdateError(tr("You're already up to date."));
    _check_url(download_url, settings.allowed_hosts);
    fs::path dir = make_staging_dir(settings.temp_dir);
    fs::path setup = dir / INSTALLER_NAME;
    try {
        _download(download_url, setup, on_progress, settings);
        verify_signature(setup, settings.expected_signer_cn, settings.signer_certificates, run);
        std::string product = file_product_version(setup, run);
        if (product.empty()) throw UpdateError(tr("The update looked incomplete, so it was not installed."));
        // Both must be release numbers and the same one: 1.2.0.0 is not how 1.2.0 is written.
        auto built = parse_version(product);
        // Two empty optionals compare equal, so an unreadable number is refused by its own test. A
        // file built as 1.1.0 under a feed that advertises 1.3.0 stops here even with a valid
        // signature.
        if (!built || built != parse_version(latest_version))
            throw UpdateError(tr("The update did not match the advertised version."));
        return setup;
    } catch (...) {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing, so the rethrow below
        // still carries the original reason.
        fs::remove_all(dir, ec);
        throw;
    }
}

Json install_update(const InstallHooks& hooks) {
    // A message the page cannot take must not stop the update; uncaught, a throw from the progress
    // callback would escape into the download.
    auto push = [&](const std::string& fn, const Json& payload) {
        try {
            if (hooks.push) hooks.push(fn, payload);
        } catch (...) {
        }
    };
    const Settings& s = hooks.settings;
    Json record;
    try {
        std::string current = hooks.current_version ? hooks.current_version() : app_version();
        record = check_updates(s, current, hooks.self_update && hooks.self_update());
    } catch (...) {
        record = Json{{"ok", false}};
    }
    if (record.value("ok", false) != true)
        return {{"ok", false}, {"error", tr("Couldn't reach the update server.")}};
    Json page = record.value("pageUrl", s.page_fallback);
    auto refuse = [&](const std::string& message) {
        return Json{{"ok", false}, {"error", message}, {"pageUrl", page}};
    };
    if (record.value("canInstall", false) != true) return refuse(tr("This copy can't update itself."));

    fs::path setup;
    try {
        std::string current = record.value("currentVersion", std::string());
        if (current.empty()) current = hooks.current_version ? hooks.current_version() : app_version();
        setup = stage_update(
            record.value("downloadUrl", std::string()), record.value("latestVersion", std::string()), current,
            [&](int pct) {
                push("updateProgress", Json{{"pct", pct}});
            },
            s, hooks.runner);
    } catch (const UpdateError& e) {
        // An UpdateError text is already translated for the user; other exceptions, such as a
        // system_error from make_staging_dir, get the general message below.
        return refuse(e.what());
    } catch (...) {
        return refuse(tr("The update couldn't be installed."));
    }
    try {
        if (!hooks.launch) throw std::runtime_error("no launcher");
        hooks.launch(setup);
    } catch (...) {
        return refuse(tr("The update couldn't be started."));
    }
    push("updateInstalling", Json::object());
    try {
        // The detached thread can outlive this call, so it copies quit and the delay instead of
        // referring to hooks. The wait, 600 ms by default, leaves time for the result to be
        // returned before the program closes. An exception leaving the thread would terminate the
        // process, hence the inner catch.
        std::thread([quit = hooks.quit, delay = hooks.quit_delay] {
            std::this_thread::sleep_for(delay);
            try {
                if (quit) quit();
            } catch (...) {
            }
        }).detach();
    } catch (...) {
        // Without a timer the installer still runs; the user closes the window.
    }
    return {{"ok", true}};
}

void quit_for_update(const std::function<bool()>& destroy_window) {
    bool closed = false;
    try {
        closed = destroy_window && destroy_window();
    } catch (...) {
    }
    // _Exit skips destructors and exit handlers, so none of them can delay the end.
    if (!closed) std::_Exit(0);
}

}  // namespace quietfile::updater
