#include <cstring>

#include "app/app.h"
#include "cli/cli.h"
#include "engine/selfcheck/selftest.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--selfcheck") == 0) return quietfile::engine::run_selfcheck_cli();
    if (argc >= 2 && (std::strcmp(argv[1], "inspect") == 0 || std::strcmp(argv[1], "scrub") == 0 ||
                      std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return quietfile::cli::run(argc, argv);
    return quietfile::app::run_desktop(argc, argv);
}
