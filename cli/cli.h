// The inspect and scrub subcommands.
#pragma once

namespace quietfile::cli {

// argv[1] is the subcommand; returns the exit status (0 all succeeded, 1 any failed, 2 usage).
int run(int argc, char** argv);

}  // namespace quietfile::cli
