// Opens the desktop window from its own module, so that the command line never loads GTK or
// WebKit: only the window path pays for them.
#pragma once

namespace quietfile::app {

// The module's one entry point, looked up by name once the module is loaded.
inline constexpr const char* WINDOW_MODULE_ENTRY = "quietfile_run_desktop";

// Loads the window module and runs the window until it closes; returns the process exit status.
// When the module cannot be found or loaded, says so on stderr and returns 1.
int open_window(int argc, char** argv);

}  // namespace quietfile::app
