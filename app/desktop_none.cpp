// The entry of a build without the desktop window.
#include <cstdio>

#include "app/app.h"

namespace quietfile::app {

int run_desktop(int, char**) {
    std::fputs("This build has no desktop window; use 'quietfile inspect' or 'quietfile scrub'.\n", stderr);
    return 2;
}

}  // namespace quietfile::app
