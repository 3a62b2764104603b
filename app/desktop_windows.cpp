// The desktop entry on Windows: one window per session, the bridge, then the window and its loop.
#include <windows.h>

#include <cstdio>
#include <thread>

#include "app/api.h"
#include "app/app.h"
#include "app/command_line.h"
#include "app/config.h"
#include "app/instance_windows.h"
#include "app/page.h"
#include "app/platform.h"
#include "app/shell_windows.h"
#include "i18n/i18n.h"

namespace quietfile::app {

namespace {

// How long a second start waits for a first one that is still starting up.
constexpr int HANDOVER_WAIT_MS = 10000;

std::vector<DroppedItem> dropped_items(const std::vector<std::string>& paths) {
    std::vector<DroppedItem> out;
    for (auto& p : paths) out.push_back({p});
    return out;
}

// The loader's failure, in the language the bridge has selected.
std::string missing_loader_text() {
    return i18n::tr(
        "Quietfile can't open its window: WebView2Loader.dll is missing from its folder. Install "
        "Quietfile again.");
}

}  // namespace

int run_desktop(int argc, char** argv) {
    WindowCommandLine command_line = parse_window_command_line(argc, argv);
    // Resolved here: the window that receives them runs in a folder of its own.
    std::vector<std::string> paths = absolute_paths(command_line.paths);

    // The instance is claimed before anything else, so that a second start hands over at once.
    // Hand-overs arrive only while this thread runs a message loop; one that comes before the
    // window exists waits for it.
    WebViewShell* shell = nullptr;
    std::vector<std::vector<std::string>> early;  // hand-overs before the window exists
    auto server = InstanceServer::claim([&shell, &early](std::vector<std::string> received) {
        if (!shell) {
            early.push_back(std::move(received));
            return;
        }
        shell->open_items(dropped_items(received));
        shell->present();
    });
    if (!server) {
        if (hand_over(paths, HANDOVER_WAIT_MS)) return 0;
        // The holder never answered (it is ending, or hung): this start opens a window of its own.
    }

    _set_win_app_id();
    // Both live until the process ends.
    auto* api = new API();
    WebView2Loader loader = load_webview2_loader();
    if (!loader) {
        show_failure(nullptr, missing_loader_text());
        return 1;
    }

    WindowOptions options;
    options.title = std::string(APP_NAME);
    options.html = desktop_page();
    options.width = WINDOW_WIDTH;
    options.height = WINDOW_HEIGHT;
    options.min_width = WINDOW_MIN_WIDTH;
    options.min_height = WINDOW_MIN_HEIGHT;
    options.background = std::string(_system_is_dark() ? SEED_DARK : SEED_LIGHT);
    options.debug = command_line.debug;
    options.icon_path = _ico_path();
    shell = new WebViewShell(*api, std::move(options), loader);
    api->set_window(shell);
    shell->open_items(dropped_items(paths));
    for (auto& received : early) shell->open_items(dropped_items(received));
    early.clear();
    int status = shell->run([api, shell] {
        api->_on_started();
        std::thread(_win_icon_thread, IconThreadWindow{[shell](int ms) { return shell->wait_shown(ms); },
                                                       [shell] { return shell->native_handle(); }, api})
            .detach();
    });
    server.reset();
    std::fflush(stdout);
    std::fflush(stderr);
    // Background threads never keep the process alive, and every preferences write has completed.
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace quietfile::app
