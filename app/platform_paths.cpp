// The Windows path rules, kept free of Win32 calls so they can be checked on any system.
#include "app/platform.h"

#include <cctype>

namespace quietfile::app {

namespace {

constexpr std::string_view LONG_PREFIX = "\\\\?\\";
constexpr std::size_t CLASSIC_LIMIT = 260;

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

std::string io_path_windows(const std::string& p, const std::function<bool(const std::string&)>& exists) {
    if (p.empty() || p.starts_with(LONG_PREFIX)) return p;
    // The length is counted in UTF-8 bytes, never fewer than the UTF-16 units Windows counts, so a
    // path too long for it is not missed.
    if (p.size() < CLASSIC_LIMIT || exists(p)) return p;
    // \\srv\share\a becomes \\?\UNC\srv\share\a, and C:\a becomes \\?\C:\a. If that form does not
    // exist either, the caller gets its own path back.
    std::string candidate = p.starts_with("\\\\") ? std::string(LONG_PREFIX) + "UNC\\" + p.substr(2)
                                                  : std::string(LONG_PREFIX) + p;
    return exists(candidate) ? candidate : p;
}

std::string shell_path_windows(const std::string& p) {
    if (!p.starts_with(LONG_PREFIX)) return p;
    std::string rest = p.substr(LONG_PREFIX.size());
    // Cutting 4 characters drops the UNC part and its backslash, so \\?\UNC\srv\a gives \\srv\a.
    if (starts_with_ci(rest, "UNC\\")) return "\\\\" + rest.substr(4);
    return rest;
}

}  // namespace quietfile::app
