// Paths as UTF-8 text and back. Every name the program shows, takes from a command line or from
// the page, or stores in a record is UTF-8. On Linux a path is its bytes and the conversion is a
// copy (a name that is not valid UTF-8 keeps its bytes). On Windows a path is UTF-16, and a plain
// std::string given to std::filesystem::path would be read in the ANSI code page, so the
// conversion goes through char8_t explicitly.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quietfile::engine {

inline std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

inline std::string utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
    std::u8string u = path.u8string();
    return std::string(u.begin(), u.end());
#else
    return path.string();
#endif
}

// The last part of a path (its file or folder name) as UTF-8.
inline std::string utf8_name(const std::filesystem::path& path) { return utf8_of(path.filename()); }

// Whether a path is in the Windows form that the system takes as written (\\?\C:\..., also made
// by the window for long paths): made absolute or normalised by std::filesystem, it would be read
// as a relative path under the current drive. Always false on Linux.
inline bool is_verbatim_path(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& w = path.native();
    return w.size() >= 4 && w.compare(0, 4, L"\\\\?\\") == 0;
#else
    (void)path;
    return false;
#endif
}

// A \\?\ path short enough for every file function without the prefix, in its plain form
// (\\?\C:\a as C:\a, \\?\UNC\server\share as \\server\share): the C runtime's stat, which
// std::filesystem asks on Windows, is not made for the prefix. Other paths are unchanged.
inline std::filesystem::path plain_form(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& w = path.native();
    constexpr std::size_t LIMIT = 260;  // MAX_PATH
    if (w.compare(0, 8, L"\\\\?\\UNC\\") == 0 && w.size() - 6 < LIMIT) return L"\\\\" + w.substr(8);
    if (w.size() >= 7 && w.compare(0, 4, L"\\\\?\\") == 0 && w[5] == L':' && w[6] == L'\\' &&
        w.size() - 4 < LIMIT)
        return w.substr(4);
#endif
    return path;
}

// A text that is the same for two spellings of one path and differs otherwise, as the file
// system compares names: on Windows without letter case (the file system's own upper-casing)
// and without the \\?\ prefix; on Linux the path's bytes.
std::string path_key(const std::filesystem::path& path);

}  // namespace quietfile::engine
