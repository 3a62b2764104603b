// Self-update: the running version, the update feed with its background check, and the
// download, verification and launch of a new installer.
//
// Every operation the bridge offers the page (check_updates, install_update) reports failure in
// its result; the steps below it raise UpdateError with a message meant for the user.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quietfile::updater {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline constexpr std::string_view APP_NAME = "Quietfile";
inline constexpr std::string_view USER_AGENT = "ostrel-updater";
inline constexpr std::uint64_t MAX_BYTES = 419430400;  // 400 MiB, the largest installer accepted
inline constexpr std::size_t PIECE_BYTES = 262144;     // the download is read and written in 256 KiB pieces
inline constexpr long CONNECT_TIMEOUT = 20;            // seconds, for the connection and for each read
inline constexpr long FEED_TIMEOUT = 8;                // seconds, for the whole feed request
// Seconds a whole download may take: the largest installer at about 120 KB/s. The minimum rate
// alone lets a server that trickles a byte now and then hold the update for ever.
inline constexpr long DOWNLOAD_DEADLINE = 3600;
inline constexpr std::size_t MAX_FEED_BYTES = 1 << 20;  // the feed is a few hundred bytes
inline constexpr int MAX_REDIRECTS = 10;
inline constexpr double UPDATE_CHECK_INTERVAL = 604800;  // 7 days
inline constexpr double UPDATE_CHECK_POLL = 21600;       // 6 hours
inline constexpr std::string_view STAGING_PREFIX = "orvo-update-";
inline constexpr std::string_view INSTALLER_NAME = "Setup.exe";
inline constexpr std::string_view PATH_VARIABLE = "ORVO_UPD_PATH";

// A refusal with a message for the user, already translated when it is raised.
class UpdateError : public std::runtime_error {
  public:
    explicit UpdateError(const std::string& message) : std::runtime_error(message) {}
};

// Where updates come from and who must have signed them. The build fixes these (see
// default_settings); tests pass their own, for example to allow a server on 127.0.0.1.
struct Settings {
    std::string feed_url;                    // the update feed
    std::string page_fallback;               // the download page, when the feed names none
    std::vector<std::string> allowed_hosts;  // hosts installers may come from, lower case
    std::string expected_signer_cn;          // common name the signing certificate must carry
    // SHA-256 fingerprints of the certificates an installer may be signed with, as hex (colons and
    // letter case do not matter). A list, so a new certificate can be added before the old one
    // expires; an empty list accepts no installer.
    std::vector<std::string> signer_certificates;
    std::string ca_file;  // when set, the only certificates trusted (tests); else the system's
    fs::path temp_dir;    // where staging folders are made; empty for the system's temporary folder
    long connect_timeout = CONNECT_TIMEOUT;
    long feed_timeout = FEED_TIMEOUT;
    long download_deadline = DOWNLOAD_DEADLINE;
};

// The build's settings: the site host QUIETFILE_SITE_HOST, the update hosts QUIETFILE_UPDATE_HOSTS,
// the signer QUIETFILE_SIGNER and its certificates QUIETFILE_SIGNER_CERTIFICATES, all CMake cache
// values.
Settings default_settings();
std::string_view site_host();

// --- version ---

// The running version: the trimmed content of the first non-empty "VERSION" file among the
// candidates, else "1.0". Read afresh on every call.
std::string app_version();
std::string read_version(const std::vector<fs::path>& candidates);
std::vector<fs::path> version_candidates();

// A release number as the project writes it: MAJOR.MINOR.PATCH, each part decimal digits without
// a leading zero and at most MAX_VERSION_DIGITS long, nothing around them. Anything else
// ("1.2.0-rc1", "1.2.0+build7", "1.2", a 23-digit part) is no release number.
using Version = std::array<std::uint32_t, 3>;
inline constexpr std::size_t MAX_VERSION_DIGITS = 9;  // every part fits 32 bits
std::optional<Version> parse_version(std::string_view text);
// True when candidate is a release number greater than current. Anything that is no release
// number is ordered below every release number: it is never newer, and a current version that
// is none is older than any release.
bool is_newer(std::string_view candidate, std::string_view current);

// True only on Windows in the installed program; a build tree or a Linux build never replaces itself.
bool can_self_update();
// Whether the weekly check is on in fresh preferences: on Windows, where the program updates
// itself; off on Linux, where the package manager updates it (the user may still turn it on).
bool update_check_by_default();

// The running program's file, and whether it runs installed rather than from a build tree.
fs::path executable_path();
bool is_packaged();
// The installed program's data folder (its locales and VERSION), or empty outside an installation.
fs::path data_dir();

// --- feed ---

// Reads the feed and returns the check record (redirects followed only to the allowed hosts; a
// pageUrl elsewhere is replaced by the fallback page): {ok, updateAvailable, currentVersion, latestVersion,
// name, pageUrl, downloadUrl, canInstall}, or {ok: false, pageUrl} on any failure. Never throws.
Json check_updates(const Settings& settings, const std::string& current_version, bool self_update);
Json check_updates();

// --- background check ---

// What the background check reads and does, supplied by the bridge (or a test).
struct BackgroundHooks {
    std::function<Json(const std::string& key)> read_pref;  // the stored value, or the key's default
    std::function<void(const std::string& key, const Json& value)> write_pref;
    std::function<void()> save_prefs;
    std::function<void(const std::string& fn, const Json& payload)> push;
    std::function<Json()> check;  // check_updates
    std::function<double()> now;  // wall clock, seconds since 1970-01-01 UTC
    // Sleeps; the real one always answers true. A test answers false to end the loop.
    std::function<bool(double seconds)> sleep;
};
// The real clock, sleep and check_updates(); the preference and push hooks stay empty.
BackgroundHooks default_background_hooks();

class BackgroundCheck {
  public:
    explicit BackgroundCheck(BackgroundHooks hooks) : hooks_(std::move(hooks)) {}
    // One wake-up: when enabled and a week has passed since the last successful check, check,
    // and on success record the time, save and push updateFound. Swallows every failure.
    void tick();
    // tick, sleep UPDATE_CHECK_POLL, again, until sleep answers false.
    void run();
    // Starts the "update-check" thread running run() unless `started` is already set; the thread
    // is detached and lives as long as the process. Returns whether it started a thread.
    static bool start(std::atomic<bool>& started, BackgroundHooks hooks);

  private:
    BackgroundHooks hooks_;
};

// --- installer ---

// Runs a program and waits for it, with the current environment plus `extra_env`, standard output
// and error captured as text, no console window, and a time-out.
struct ProcessResult {
    bool started = false;
    bool timed_out = false;
    int exit_code = -1;
    std::string out;
    std::string err;
};
using Environment = std::vector<std::pair<std::string, std::string>>;
using ProcessRunner = std::function<ProcessResult(
    const std::vector<std::string>& argv, const Environment& extra_env, std::chrono::seconds timeout)>;
// PowerShell on Windows; elsewhere a runner that starts nothing.
ProcessRunner default_process_runner();

// libcurl's one-time global set-up, shared by the feed and the download; safe from any thread.
void init_curl();

// Returns url, or raises UpdateError unless it is https on one of `allowed_hosts`.
std::string _check_url(const std::string& url, const std::vector<std::string>& allowed_hosts);
// Fetches url into dest, following redirects only to addresses that pass _check_url. on_progress,
// when given, receives whole percentages after every piece, and only when the server sent a length.
void _download(const std::string& url, const fs::path& dest, const std::function<void(int)>& on_progress,
               const Settings& settings);
// The signer common name of a certificate subject as Windows writes it ("CN=..., O=..."); "" when none.
std::string signer_common_name(std::string_view subject);
// Returns the signer's certificate subject, or raises UpdateError. The signature must be valid,
// its certificate's common name `expected_signer_cn` and its SHA-256 fingerprint one of
// `certificates`: a name alone can be had in any certificate.
std::string verify_signature(const fs::path& path, const std::string& expected_signer_cn,
                             const std::vector<std::string>& certificates, const ProcessRunner& run);
// A fingerprint as compared: hex digits in lower case, separators dropped.
std::string fingerprint_key(std::string_view text);
// The installer's product version, or "" when it cannot be read.
std::string file_product_version(const fs::path& path, const ProcessRunner& run);
// A new folder "orvo-update-XXXXXX" under `parent` (the temporary folder when empty), private to the user.
fs::path make_staging_dir(const fs::path& parent);
// Downloads and vets the installer; returns its path or raises. A failure after the staging folder
// exists removes it with everything in it.
fs::path stage_update(const std::string& download_url, const std::string& latest_version,
                      const std::string& current_version, const std::function<void(int)>& on_progress,
                      const Settings& settings, const ProcessRunner& run);
// Starts the installer with "/SILENT /NORESTART /RELAUNCH=1" from its folder, detached, and
// returns at once. Throws std::system_error when it cannot be started, and always on Linux.
void launch_installer(const fs::path& setup_path);

// What install_update needs from the bridge, and what a test replaces.
struct InstallHooks {
    std::function<void(const std::string& fn, const Json& payload)> push;  // the bridge's _push
    std::function<void()> quit;  // the bridge's _quit_for_update, run on a timer after the launch
    Settings settings = default_settings();
    ProcessRunner runner = default_process_runner();
    std::function<void(const fs::path&)> launch = launch_installer;
    std::function<bool()> self_update = can_self_update;
    std::function<std::string()> current_version = app_version;
    std::chrono::milliseconds quit_delay{600};
};
// The install operation: {ok: true} once the installer runs and the quit is scheduled, else
// {ok: false, error, pageUrl} (no pageUrl when the feed could not be read).
Json install_update(const InstallHooks& hooks);

// Closes for the installer: destroy_window, and when there is none or it answers false (or
// throws), ends the process at once with status 0.
void quit_for_update(const std::function<bool()>& destroy_window);

}  // namespace quietfile::updater
