// The system's name for the report page on Linux: the distribution's version from os-release.
#include "app/feedback.h"

#include <fstream>

namespace quietfile::app {

std::string os_label() {
    constexpr std::size_t MAX_OS_RELEASE = 64 * 1024;
    // os-release(5): /etc first (often a link to the vendor's copy), then /usr/lib.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::string text(MAX_OS_RELEASE, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        return linux_os_label(text);
    }
    return "Linux unknown";
}

}  // namespace quietfile::app
