// The desktop application's entry.
#pragma once

namespace quietfile::app {

// Runs the desktop window until it closes; returns the process exit status.
int run_desktop(int argc, char** argv);

}  // namespace quietfile::app
