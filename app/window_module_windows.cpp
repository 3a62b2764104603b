// On Windows the window is part of the executable: the WebView2 shell is loaded through its own
// small loader DLL, not a module of ours.
#include "app/app.h"
#include "app/window_module.h"

namespace quietfile::app {

int open_window(int argc, char** argv) { return run_desktop(argc, argv); }

}  // namespace quietfile::app
