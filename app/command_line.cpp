/*
 * Sorts the arguments into switches, paths and the first unknown option in one pass, reporting
 * nothing itself: the caller acts on the result.
 */
#include "app/command_line.h"

namespace quietfile::app {

WindowCommandLine parse_window_command_line(int argc, char** argv) {
    WindowCommandLine out;
    bool only_paths = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "-" is a file name here, as it is for inspect and scrub.
        if (only_paths || arg.size() < 2 || arg[0] != '-') {
            if (!arg.empty()) out.paths.push_back(arg);
        } else if (arg == "--") {
            only_paths = true;
        } else if (arg == "--debug") {
            out.debug = true;
        } else if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (arg != "--selfcheck" && out.unknown.empty()) {
            // Later unknown options are dropped. "--selfcheck" is let through because main handles
            // it before parsing.
            out.unknown = arg;
        }
    }
    return out;
}

}  // namespace quietfile::app
