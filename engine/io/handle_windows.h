// Win32 helpers shared by the engine's *_windows.cpp files; nothing else includes this.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <system_error>

namespace quietfile::engine {

[[noreturn]] inline void throw_last_error(const char* what, DWORD err = GetLastError()) {
    throw std::system_error(int(err), std::system_category(), what);
}

// Closes the handle it holds when it goes.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
    // Gives the handle up to a new owner.
    HANDLE release() {
        HANDLE out = h;
        h = INVALID_HANDLE_VALUE;
        return out;
    }
};

// The form of a path that the Win32 file functions open at any length: an absolute path of
// MAX_PATH characters or more gets the \\?\ prefix (\\?\UNC\ for a network path), since
// without it they stop at MAX_PATH unless the whole system has opted into long paths. Shorter
// paths, relative ones and prefixed ones are passed as they are.
inline std::wstring win32_path(const std::filesystem::path& path) {
    std::wstring w = path.native();
    if (w.size() < MAX_PATH || w.compare(0, 4, L"\\\\?\\") == 0) return w;
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    if (w.size() > 2 && w[0] == L'\\' && w[1] == L'\\') return L"\\\\?\\UNC\\" + w.substr(2);
    if (w.size() > 2 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
    return w;
}

// Opens `path` itself, never what a link points to; a link is refused with
// ERROR_CANT_RESOLVE_FILENAME, the counterpart of ELOOP. INVALID_HANDLE_VALUE on failure, with the
// reason in GetLastError().
inline HANDLE open_no_link(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE h = CreateFileW(win32_path(path).c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        CloseHandle(h);
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace quietfile::engine
