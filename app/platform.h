// The operating-system pieces the bridge uses. Each fails quietly and returns a neutral value.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quietfile::app {

// The form of a path that the file functions can open (the long-path form on Windows when only
// that one resolves); elsewhere the path unchanged.
std::string _io_path(const std::string& p);
// The form the file manager understands (the long-path prefix removed).
std::string _shell_path(const std::string& p);

// The Windows rules of both, usable on any system; `exists` answers for a candidate path.
std::string io_path_windows(const std::string& p, const std::function<bool(const std::string&)>& exists);
std::string shell_path_windows(const std::string& p);

// Shows the file selected in the file manager; false when no file manager could be reached
// (nothing to show counts as done).
bool reveal(const std::string& path);
// A desktop notification (nothing on Windows).
void notify(const std::string& title, const std::string& message);
// Hands memory the program freed back to the system, so that its size falls after a batch.
void release_free_memory();
// Opens an http or https address in the default browser; false when it is neither or no
// browser could be started.
bool open_in_browser(const std::string& url);
// Whether the operating system's appearance is dark.
bool _system_is_dark();
// The toolkit's own answer (the GTK theme), used when the desktop offers no setting; the window
// shell records it once on its UI thread.
void set_toolkit_dark(bool dark);

// "<process>.<thread>": a part of a temporary name no other writer uses at the same time.
std::string temp_name_tag();
// Writes `data` to `path`, created or emptied and never through a link, and flushes it to disk.
// False on failure; `created` then tells whether `path` was made and has to be removed.
bool write_flushed(const std::filesystem::path& path, const std::string& data, bool& created);
// Puts `from` in place of `to` in one rename.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// The home folder the user's account names (the password database); empty when there is none.
std::string account_home();

}  // namespace quietfile::app

#ifdef _WIN32
namespace quietfile::app {

class API;

inline constexpr unsigned long BORDER_LIGHT = 0xF7F4F4;  // COLORREF of "#F4F4F7"
inline constexpr unsigned long BORDER_DARK = 0x1D1B1B;   // COLORREF of "#1B1B1D"

std::vector<std::string> _win_clipboard_files();
// "Quietfile.ico" beside the program's data or the executable; empty when there is none.
std::string _ico_path();
void _set_win_app_id();
bool _apply_window_icon(void* hwnd);
bool _apply_dwm_chrome(void* hwnd, bool dark);
void* _own_hwnd();

// What the icon thread needs from the window shell.
struct IconThreadWindow {
    std::function<bool(int timeout_ms)> wait_shown;  // false when the wait itself failed
    std::function<void*()> created_handle;           // the handle once the native window reports it exists
    API* api = nullptr;                              // the bridge the window carries, if any
};
void _win_icon_thread(IconThreadWindow window);

}  // namespace quietfile::app
#endif
