/*
 * Supplies the site addresses, updater settings and preference paths used by the rest of the
 * application. The addresses are all built by site_url from one host name, which the build can set
 * by defining QUIETFILE_SITE_HOST. The preference paths are worked out from the environment on
 * each call, and nothing here creates the folders.
 */
#include "app/config.h"

#include "updater/updater.h"

#include <cstdlib>

#include "app/platform.h"
#include "engine/io/path_text.h"

#ifndef QUIETFILE_SITE_HOST
#define QUIETFILE_SITE_HOST "ostrel.example"
#endif

namespace quietfile::app {

namespace fs = std::filesystem;

namespace {

// An environment variable's value as UTF-8 (Windows' narrow environment is in the ANSI code
// page, so it is read wide there).
std::string env(const char* name) {
#ifdef _WIN32
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const wchar_t* v = _wgetenv(wide_name.c_str());
    return v ? engine::utf8_of(fs::path(v)) : std::string();
#else
    // Unset and empty variables both come back as an empty string, so callers need only one test
    // for "not given".
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
#endif
}

// Tries HOME, then the account's own home folder, and last the current folder, so the result is
// never empty.
fs::path home_dir() {
    std::string home = env("HOME");
    if (!home.empty()) return engine::path_from_utf8(home);
    if (std::string account = account_home(); !account.empty()) return engine::path_from_utf8(account);
    return fs::path(".");
}

}  // namespace

std::string_view site_host() { return QUIETFILE_SITE_HOST; }
std::string expected_signer_cn() { return updater::default_settings().expected_signer_cn; }

std::vector<std::string> allowed_hosts() { return updater::default_settings().allowed_hosts; }

std::string site_url(std::string_view path) {
    std::string url = "https://";
    url += site_host();
    // An empty path becomes "/", so site_url("") ends in a slash and a fragment such as "#support"
    // can be appended directly.
    url += path.empty() ? std::string_view("/") : path;
    return url;
}

std::string updates_feed() { return site_url("/dl/quietfile/windows-latest.json"); }
std::string updates_page_fallback() { return site_url("/quietfile/windows/"); }

fs::path support_dir() {
    std::string appdata = env("APPDATA");
    if (!appdata.empty()) return engine::path_from_utf8(appdata) / "Quietfile";
#ifdef _WIN32
    return home_dir() / "Quietfile";
#else
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    std::string xdg = env("XDG_CONFIG_HOME");
    if (!xdg.empty() && fs::path(xdg).is_absolute()) return engine::path_from_utf8(xdg) / "Quietfile";
    return home_dir() / ".config" / "Quietfile";
#endif
}

fs::path prefs_path() { return support_dir() / "prefs.json"; }

}  // namespace quietfile::app
