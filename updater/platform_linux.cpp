// The updater's platform layer on Linux. A Linux build never replaces itself, so there is no
// PowerShell to run; the staging folder and the launcher are real all the same.
#include "updater/updater.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

extern char** environ;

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

void launch_installer(const fs::path& setup_path) {
    std::string program = setup_path.string();
    std::string folder = setup_path.parent_path().string();
    std::vector<std::string> args{program, "/SILENT", "/NORESTART", "/RELAUNCH=1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Its own session, its own folder, and none of our descriptors: it outlives us.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn");
}

}  // namespace quietfile::updater
