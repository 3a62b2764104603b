// The inspect and scrub subcommands.
#pragma once

#include <string>

namespace quietfile::cli {

// argv[1] is the subcommand; returns the exit status (0 all succeeded, 1 any failed, 2 usage).
int run(int argc, char** argv);

// The program's own usage text (exit status 0), "quietfile <version>" (0), and the complaint about
// an option the window does not know (2).
int print_usage();
int print_version();
int unknown_option(const std::string& option);

}  // namespace quietfile::cli
