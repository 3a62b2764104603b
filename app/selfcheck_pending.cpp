// Stand-in until the engine's self-check lands.
#include <cstdio>

#include "app/app.h"

namespace quietfile::app {

int run_selfcheck() {
    std::fputs("SELFCHECK FAILED: not built\n", stdout);
    std::fflush(stdout);
    return 1;
}

}  // namespace quietfile::app
