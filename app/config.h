// Constants of the desktop application and the build's web-site settings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quietfile::app {

inline constexpr std::string_view APP_NAME = "Quietfile";
inline constexpr std::string_view SLUG = "quietfile";
inline constexpr std::string_view APP_UMID = "ostrel.Quietfile";
inline constexpr double UPDATE_CHECK_INTERVAL = 604800;  // 7 days
inline constexpr double UPDATE_CHECK_POLL = 21600;       // 6 hours
#ifdef _WIN32
inline constexpr bool IS_WINDOWS = true;
#else
inline constexpr bool IS_WINDOWS = false;
#endif
inline constexpr bool VIBRANCY = false;

inline constexpr int WINDOW_WIDTH = 1000;
inline constexpr int WINDOW_HEIGHT = 760;
inline constexpr int WINDOW_MIN_WIDTH = 820;
inline constexpr int WINDOW_MIN_HEIGHT = 600;
inline constexpr std::string_view SEED_DARK = "#1B1B1D";
inline constexpr std::string_view SEED_LIGHT = "#F4F4F7";

// "windows" or "linux", for the page's wording.
inline constexpr std::string_view PLATFORM = IS_WINDOWS ? "windows" : "linux";

// Build settings of the maker's web site (CMake cache values).
std::string_view site_host();
std::string expected_signer_cn();
// Host names installers may come from (the updater's build settings).
std::vector<std::string> allowed_hosts();
// "https://<site host><path>"; path begins with "/" (or is empty for the root page).
std::string site_url(std::string_view path);
std::string updates_feed();
std::string updates_page_fallback();

// Where the preferences live: on Windows %APPDATA%\Quietfile; elsewhere $APPDATA/Quietfile when
// APPDATA is set, else $XDG_CONFIG_HOME/Quietfile (default ~/.config/Quietfile). Read on each call.
std::filesystem::path support_dir();
std::filesystem::path prefs_path();

}  // namespace quietfile::app
