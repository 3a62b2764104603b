#include <cstring>

#include "app/command_line.h"
#include "app/window_module.h"
#include "cli/cli.h"
#include "engine/selfcheck/selftest.h"
#ifdef _WIN32
#include "cli/args_windows.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // File names reach the program as UTF-8, whatever the ANSI code page holds.
    quietfile::cli::Utf8Arguments utf8_args(argc, argv);
    argc = utf8_args.argc();
    argv = utf8_args.argv();
    quietfile::cli::use_utf8_console();
#endif
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--selfcheck") == 0) return quietfile::engine::run_selfcheck_cli();
    if (argc >= 2 && (std::strcmp(argv[1], "inspect") == 0 || std::strcmp(argv[1], "scrub") == 0))
        return quietfile::cli::run(argc, argv);
    // Help, the version and a mistyped option answer without touching the display.
    auto command_line = quietfile::app::parse_window_command_line(argc, argv);
    if (command_line.help) return quietfile::cli::print_usage();
    if (command_line.version) return quietfile::cli::print_version();
    if (!command_line.unknown.empty()) return quietfile::cli::unknown_option(command_line.unknown);
    return quietfile::app::open_window(argc, argv);
}
