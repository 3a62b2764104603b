// The desktop entry on Windows. The GTK window shell is the one this project builds; a Windows
// window shell (WebView2) would implement WindowShell and start the icon thread from _on_started.
#include <cstdio>

#include "app/app.h"
#include "app/platform.h"

namespace quietfile::app {

int run_desktop(int, char**) {
    _set_win_app_id();
    std::fputs("This build has no Windows window shell; use 'quietfile inspect' or 'quietfile scrub'.\n",
               stderr);
    return 2;
}

}  // namespace quietfile::app
