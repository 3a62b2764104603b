// The updater's platform layer on Linux. A Linux build never replaces itself: there is no
// PowerShell to run and no installer to start; the staging folder is real, for the tests of the
// download and its checks.
#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace quietfile::updater {

fs::path executable_path() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

ProcessRunner default_process_runner() {
    return [](const std::vector<std::string>&, const Environment&, std::chrono::seconds) {
        return ProcessResult{};
    };
}

fs::path make_staging_dir(const fs::path& parent) {
    fs::path base = parent;
    if (base.empty()) {
        std::error_code ec;
        base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
    }
    // mkdtemp picks a name nobody holds and creates the folder with mode 0700.
    std::string pattern = (base / (std::string(STAGING_PREFIX) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

// A Linux copy is updated by its package manager: the feed's installer is a Windows program, and
// nothing it names is ever started here.
void launch_installer(const fs::path&) {
    throw std::system_error(std::make_error_code(std::errc::operation_not_supported), "launch_installer");
}

}  // namespace quietfile::updater
