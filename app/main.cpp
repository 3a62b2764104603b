#include <cstring>

#include "app/command_line.h"
#include "app/window_module.h"
#include "cli/cli.h"
#include "engine/selfcheck/selftest.h"
#ifdef _WIN32
#include "app/console_windows.h"
#include "cli/args_windows.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // File names reach the program as UTF-8, whatever the ANSI code page holds.
    quietfile::cli::Utf8Arguments utf8_args(argc, argv);
    argc = utf8_args.argc();
    argv = utf8_args.argv();
#endif
    bool selfcheck = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--selfcheck") == 0) selfcheck = true;
    bool subcommand =
        argc >= 2 && (std::strcmp(argv[1], "inspect") == 0 || std::strcmp(argv[1], "scrub") == 0);
    auto command_line = quietfile::app::parse_window_command_line(argc, argv);
#ifdef _WIN32
    // The window never holds on to a console: closing that console would close the window too.
    if (selfcheck || subcommand || command_line.help || command_line.version || !command_line.unknown.empty())
        quietfile::app::attach_parent_console();
    quietfile::cli::use_utf8_console();
#endif
    if (selfcheck) return quietfile::engine::run_selfcheck_cli();
    if (subcommand) return quietfile::cli::run(argc, argv);
    // Help, the version and a mistyped option answer without touching the display.
    if (command_line.help) return quietfile::cli::print_usage();
    if (command_line.version) return quietfile::cli::print_version();
    if (!command_line.unknown.empty()) return quietfile::cli::unknown_option(command_line.unknown);
    return quietfile::app::open_window(argc, argv);
}
