// On Windows the window is the WebView2 shell inside the executable, not a loadable module; this
// stub is never built here and only answers with an error until that shell exists.
#include <cstdio>

#include "app/window_module.h"

namespace quietfile::app {

int open_window(int, char**) {
    // The manual's status for a window that could not open, as on Linux; 2 is kept for usage
    // errors.
    std::fputs("This build has no Windows window shell; use 'quietfile inspect' or 'quietfile scrub'.\n",
               stderr);
    return 1;
}

}  // namespace quietfile::app
