// The window face's command line: its switches and the files and folders to open.
#pragma once

#include <string>
#include <vector>

namespace quietfile::app {

struct WindowCommandLine {
    bool debug = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> paths;  // in their order, as given
    std::string unknown;             // the first option that is not recognised, empty when none
};

// Switches are recognised anywhere and matched exactly; after "--" every argument is a path.
WindowCommandLine parse_window_command_line(int argc, char** argv);

}  // namespace quietfile::app
