// The desktop application's entry.
#pragma once

namespace quietfile::app {

// Runs the desktop window until it closes; returns the process exit status.
int run_desktop(int argc, char** argv);

// Runs the engine's self-check, prints its one-line report; returns the exit status.
int run_selfcheck();

}  // namespace quietfile::app
