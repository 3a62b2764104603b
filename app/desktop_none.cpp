// The entry of a build without the desktop window.
#include <cstdio>

#include "app/app.h"

namespace quietfile::app {

int run_desktop(int, char**) {
    // The manual's status for a window that could not open; 2 is kept for usage errors.
    std::fputs("This build has no desktop window; use 'quietfile inspect' or 'quietfile scrub'.\n", stderr);
    return 1;
}

}  // namespace quietfile::app
