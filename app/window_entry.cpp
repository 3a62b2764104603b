// The window module's entry: the executable loads this module only to open the window, so GTK and
// WebKit are linked here and never into the command line.
#include "app/app.h"

extern "C" __attribute__((visibility("default"))) int quietfile_run_desktop(int argc, char** argv) {
    return quietfile::app::run_desktop(argc, argv);
}
