// The folder listing on Win32. std::filesystem's directory_iterator under mingw-w64 opens folders
// through _wopendir, which cuts the path at MAX_PATH (and then lists some other folder), and
// it cannot tell hidden files; FindFirstFileExW on the long form of the path does both.
#include "engine/io/handle_windows.h"

#include "engine/core/walk_list.h"
#include "engine/io/path_text.h"

namespace quietfile::engine {

namespace fs = std::filesystem;

namespace {

struct FindHandle {
    HANDLE h;
    ~FindHandle() {
        if (h != INVALID_HANDLE_VALUE) FindClose(h);
    }
};

}  // namespace

Listing list_folder(const fs::path& dir, std::vector<std::string>& files, std::vector<std::string>& dirs) {
    std::wstring pattern = win32_path(dir);
    if (pattern.empty()) return Listing::unreadable;
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    // The pattern's own length counts against MAX_PATH too.
    pattern = win32_path(fs::path(pattern + L'*'));
    WIN32_FIND_DATAW found{};
    FindHandle find{FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH)};
    if (find.h == INVALID_HANDLE_VALUE) return Listing::unreadable;
    do {
        const wchar_t* raw = found.cFileName;
        if (raw[0] == L'.' || raw[0] == L'\0') continue;  // ".", ".." and dot files alike
        // Hidden files are what Explorer does not show, as dot files are on Linux.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
        std::string name = utf8_of(fs::path(raw));
        bool is_dir = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // Links and junctions are skipped as on Linux: they may lead anywhere outside the folder.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (is_dir) {
            dirs.push_back(name);
        } else {
            files.push_back(name);
        }
    } while (FindNextFileW(find.h, &found));
    return GetLastError() == ERROR_NO_MORE_FILES ? Listing::listed : Listing::failed;
}

}  // namespace quietfile::engine
