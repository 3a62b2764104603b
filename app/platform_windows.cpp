// Windows shell integration, written against Win32.
#include "app/platform.h"

#include <windows.h>

#include <dwmapi.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/api.h"
#include "app/config.h"

namespace quietfile::app {

namespace {

// Does the Win32 side of showing files, opening web pages, reading the clipboard and the
// appearance, dressing the window and writing files. Text is UTF-8 outside and UTF-16 at the
// system calls, with widen and narrow converting between them. _win_icon_thread ties the window
// parts together: it waits for the window, finds its handle, sets the icon and then hands the
// handle to the bridge's _on_shown. write_flushed and replace_file are the two steps of one save,
// the rename coming after the flush.
constexpr DWORD DWMWA_DARK_MODE_W11 = 20;
constexpr DWORD DWMWA_DARK_MODE_W10 = 19;
constexpr DWORD DWMWA_CORNER_PREFERENCE = 33;
constexpr DWORD DWMWA_BORDER = 34;
constexpr int DWMWCP_ROUND_CORNERS = 2;
constexpr int ICON_WAIT_ATTEMPTS = 100;

// Asks for the length first, then converts into a string of that size. The byte count is passed,
// so no terminator is counted: the two bytes of "é" give n = 1. An empty string returns early
// because the call fails on length 0.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

bool exists_w(const std::string& p) {
    return GetFileAttributesW(widen(p).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Forward slashes to backslashes, repeated separators collapsed (the UNC lead kept), "." and ".." resolved.
std::wstring explorer_form(const std::string& p) {
    std::wstring w = widen(p);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    std::wstring out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        // The i > 1 test spares the second character: "//srv//a" becomes "\\srv\a", its leading
        // pair kept and the later one reduced to a single separator.
        if (w[i] == L'\\' && !out.empty() && out.back() == L'\\' && i > 1) continue;
        out += w[i];
    }
    DWORD n = GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
    if (n == 0) return out;
    std::wstring full(n, L'\0');
    DWORD got = GetFullPathNameW(out.c_str(), n, full.data(), nullptr);
    // n counts the terminator and got does not, so got >= n means the path outgrew the buffer
    // between the two calls; the form with tidied separators is returned then.
    if (got == 0 || got >= n) return out;
    full.resize(got);
    return full;
}

BOOL CALLBACK collect_own_window(HWND hwnd, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd)) {
        auto* found = reinterpret_cast<HWND*>(param);
        // EnumWindows walks from the top of the Z-order down, so the first match, which is kept,
        // is the topmost.
        if (!*found) *found = hwnd;
    }
    return TRUE;  // always enumerate on
}

bool set_dwm_int(HWND hwnd, DWORD attribute, int value) {
    return DwmSetWindowAttribute(hwnd, attribute, &value, sizeof(value)) == S_OK;
}

}  // namespace

std::string _io_path(const std::string& p) { return io_path_windows(p, exists_w); }
std::string _shell_path(const std::string& p) { return shell_path_windows(p); }

bool reveal(const std::string& path) {
    try {
        if (path.empty() || !exists_w(_io_path(path))) return true;
        // The quotes keep a path with spaces or commas in one piece; a Windows file name cannot
        // hold a quote that would end it early.
        std::wstring cmd = L"explorer /select,\"" + explorer_form(_shell_path(path)) + L"\"";
        // Explorer by its full path in the Windows folder: a bare name is looked for in the
        // program's and the current folder first, where a planted "explorer.exe" would run.
        wchar_t windows[MAX_PATH + 1];
        UINT n = GetWindowsDirectoryW(windows, MAX_PATH + 1);
        if (n == 0 || n > MAX_PATH) return false;
        std::wstring explorer = std::wstring(windows, n) + L"\\explorer.exe";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // CreateProcessW may write into the command line, hence the mutable buffer. Success means
        // that Explorer started, not that it has shown the file.
        if (!CreateProcessW(explorer.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &si, &pi))
            return false;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return true;
    } catch (...) {
        return false;
    }
}

void notify(const std::string&, const std::string&) {}

bool open_in_browser(const std::string& url) {
    // The "open" verb would also start a program or a local file, so the scheme is checked before
    // the text reaches the shell.
    if (!(url.starts_with("https://") || url.starts_with("http://"))) return false;
    // ShellExecuteW reports success with a value above 32.
    HINSTANCE rc = ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(rc) > 32;
}

bool _system_is_dark() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                      0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // A missing value, one of another type or a failed read counts as light; dark needs a DWORD
    // that is exactly 0.
    DWORD value = 1, size = sizeof(value), type = 0;
    LONG rc =
        RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD && value == 0;
}

void set_toolkit_dark(bool) {}

std::vector<std::string> _win_clipboard_files() {
    std::vector<std::string> out;
    if (!OpenClipboard(nullptr)) return out;
    // An exception must not skip CloseClipboard, or other programs would stay locked out of the
    // clipboard.
    try {
        if (IsClipboardFormatAvailable(CF_HDROP)) {
            if (HANDLE data = GetClipboardData(CF_HDROP)) {
                auto drop = static_cast<HDROP>(data);
                UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
                for (UINT i = 0; i < count; ++i) {
                    // len leaves out the terminator that the copy writes: "C:\a.jpg" has len 8,
                    // gets a buffer of 9 and is cut back to 8.
                    UINT len = DragQueryFileW(drop, i, nullptr, 0);
                    std::wstring name(len + 1, L'\0');
                    DragQueryFileW(drop, i, name.data(), len + 1);
                    name.resize(len);
                    out.push_back(narrow(name));
                }
            }
        }
    } catch (...) {
        out.clear();
    }
    CloseClipboard();
    return out;
}

std::string _ico_path() {
    wchar_t module[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, module, static_cast<DWORD>(std::size(module)));
    // A path that does not fit is cut and n equals the buffer size; giving up then avoids
    // searching a wrong folder.
    if (n == 0 || n >= std::size(module)) return {};
    std::filesystem::path exe_dir = std::filesystem::path(std::wstring(module, n)).parent_path();
    for (auto& dir : {exe_dir / "data", exe_dir}) {
        std::error_code ec;
        auto candidate = dir / "Quietfile.ico";
        if (std::filesystem::exists(candidate, ec)) return narrow(candidate.wstring());
    }
    return {};
}

void _set_win_app_id() {
    std::wstring id = widen(std::string(APP_UMID));
    SetCurrentProcessExplicitAppUserModelID(id.c_str());
}

bool _apply_window_icon(void* handle) {
    HWND hwnd = static_cast<HWND>(handle);
    std::string ico = _ico_path();
    if (!hwnd || ico.empty()) return false;
    std::wstring path = widen(ico);
    // The icons stay alive for the life of the process.
    auto large = static_cast<HICON>(
        LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    auto small = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
    if (!large && !small) return false;
    // SendMessageW waits for the window's own thread to answer, so a caller on another thread
    // needs that thread to be handling messages.
    if (large) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    if (small) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (large) SetClassLongPtrW(hwnd, GCLP_HICON, reinterpret_cast<LONG_PTR>(large));
    // Without a small icon the large one stands in; the line above leaves the class's large icon
    // alone when none was loaded.
    SetClassLongPtrW(hwnd, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(small ? small : large));
    return true;
}

bool _apply_dwm_chrome(void* handle, bool dark) {
    HWND hwnd = static_cast<HWND>(handle);
    if (!hwnd) return false;
    // Builds that do not know an attribute reject it; the others still apply.
    bool dark_set = set_dwm_int(hwnd, DWMWA_DARK_MODE_W11, dark ? 1 : 0);
    if (!dark_set) dark_set = set_dwm_int(hwnd, DWMWA_DARK_MODE_W10, dark ? 1 : 0);
    set_dwm_int(hwnd, DWMWA_CORNER_PREFERENCE, DWMWCP_ROUND_CORNERS);
    // A COLORREF holds blue, green and red from the high byte down: 0x1D1B1B is red 1B, green 1B,
    // blue 1D.
    set_dwm_int(hwnd, DWMWA_BORDER, static_cast<int>(dark ? BORDER_DARK : BORDER_LIGHT));
    return dark_set;
}

void* _own_hwnd() {
    HWND found = nullptr;
    EnumWindows(collect_own_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

void _win_icon_thread(IconThreadWindow window) {
    try {
        if (!window.wait_shown || !window.wait_shown(20000))
            std::this_thread::sleep_for(std::chrono::seconds(3));
    } catch (...) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    // Up to 100 tries with 100 ms pauses, about ten seconds plus the calls themselves. If no
    // handle turns up, the thread ends without calling _on_shown. Exceptions from both lookups are
    // caught, since one that leaves a thread's function ends the program.
    for (int attempt = 0; attempt < ICON_WAIT_ATTEMPTS; ++attempt) {
        void* hwnd = nullptr;
        try {
            if (window.created_handle) hwnd = window.created_handle();
        } catch (...) {
            hwnd = nullptr;
        }
        if (!hwnd) {
            try {
                hwnd = _own_hwnd();
            } catch (...) {
                hwnd = nullptr;
            }
        }
        if (hwnd) {
            _apply_window_icon(hwnd);
            // Called whether or not the icon could be set. api is a raw pointer, so the bridge has
            // to outlive this thread.
            if (window.api) window.api->_on_shown(hwnd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string temp_name_tag() {
    return std::to_string(::_getpid()) + "." + std::to_string(GetCurrentThreadId());
}

bool write_flushed(const std::filesystem::path& path, const std::string& data, bool& created) {
    // Without _O_BINARY a "\n" in the data would be written as "\r\n".
    int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    created = fd >= 0;
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        int n = ::_write(fd, data.data() + done, static_cast<unsigned>(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // Forces the data to disk, and is skipped after a failed write; the close below runs in either
    // case.
    ok = ok && ::_commit(fd) == 0;
    return (::_close(fd) == 0) && ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The flags do not allow copying, so a move to another volume fails instead of becoming a copy
    // that could stop halfway. The call returns after the move has reached the disk.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The user's profile folder, where Windows keeps a home.
std::string account_home() {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    return profile ? narrow(profile) : std::string();
}

void release_free_memory() {
    // The process heap returns whole free regions itself; compacting it coalesces the rest.
    HeapCompact(GetProcessHeap(), 0);
}

}  // namespace quietfile::app
