// The window module beside the executable in a build, or in <prefix>/<libdir>/quietfile when
// installed, both found from the executable's own path so a moved prefix still works.
#include <dlfcn.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window_module.h"

namespace quietfile::app {

#ifdef QUIETFILE_WINDOW_MODULE

namespace {

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

int open_window(int argc, char** argv) {
    auto dir = executable_dir();
    if (dir.empty()) {
        std::fputs("quietfile: cannot find the window module: /proc/self/exe is not readable\n", stderr);
        return 1;
    }
    const std::vector<std::filesystem::path> candidates = {
        dir / QUIETFILE_WINDOW_MODULE,
        dir / QUIETFILE_WINDOW_MODULE_RELDIR / QUIETFILE_WINDOW_MODULE,
    };
    std::string errors;
    for (auto& candidate : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) continue;
        // RTLD_LOCAL keeps the module's copies of the engine's globals to itself.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = ::dlerror();
            errors += std::string("\n  ") + (why ? why : candidate.string());
            continue;
        }
        using Entry = int (*)(int, char**);
        auto entry = reinterpret_cast<Entry>(::dlsym(module, WINDOW_MODULE_ENTRY));
        if (!entry) {
            errors += "\n  " + candidate.string() + ": no " + WINDOW_MODULE_ENTRY;
            ::dlclose(module);
            continue;
        }
        return entry(argc, argv);
    }
    if (errors.empty())
        for (auto& candidate : candidates)
            errors += "\n  " + candidate.lexically_normal().string() + ": not found";
    std::fprintf(stderr, "quietfile: the desktop window could not be loaded:%s\n", errors.c_str());
    return 1;
}

#else

int open_window(int, char**) {
    // The manual's status for a window that could not open; 2 is kept for usage errors.
    std::fputs("This build has no desktop window; use 'quietfile inspect' or 'quietfile scrub'.\n", stderr);
    return 1;
}

#endif

}  // namespace quietfile::app
