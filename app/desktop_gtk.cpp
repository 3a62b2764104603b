// The desktop entry on Linux: the bridge, then the window, then the loop.
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/api.h"
#include "app/app.h"
#include "app/config.h"
#include "app/page.h"
#include "app/platform.h"
#include "app/shell_gtk.h"

namespace quietfile::app {

namespace {

bool has_switch(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

// The GTK theme's own answer, read before the application touches the dark-theme setting.
bool toolkit_prefers_dark() {
    if (const char* env = std::getenv("GTK_THEME"); env && std::strstr(env, ":dark")) return true;
    GtkSettings* s = gtk_settings_get_default();
    if (!s) return false;
    gboolean prefer = FALSE;
    gchar* theme = nullptr;
    g_object_get(s, "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &theme, nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return prefer || name.find("dark") != std::string::npos;
}

}  // namespace

int run_desktop(int argc, char** argv) {
    bool debug = has_switch(argc, argv, "--debug");
    // The application's identity for the desktop: WM_CLASS, the .desktop file, notifications.
    g_set_prgname("quietfile");
    g_set_application_name(std::string(APP_NAME).c_str());
    gdk_set_program_class(std::string(APP_NAME).c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("quietfile: no graphical display; use 'quietfile inspect' or 'quietfile scrub'.\n",
                   stderr);
        return 1;
    }
    set_toolkit_dark(toolkit_prefers_dark());

    // Both live until the process ends.
    auto* api = new API();
    WindowOptions options;
    options.title = std::string(APP_NAME);
    options.html = desktop_page();
    options.width = WINDOW_WIDTH;
    options.height = WINDOW_HEIGHT;
    options.min_width = WINDOW_MIN_WIDTH;
    options.min_height = WINDOW_MIN_HEIGHT;
    options.background = std::string(_system_is_dark() ? SEED_DARK : SEED_LIGHT);
    options.debug = debug;
    auto* shell = new GtkShell(*api, std::move(options));
    api->set_window(shell);
    shell->run([api] { api->_on_started(); });

    // Background threads never keep the process alive, and every preferences write has completed.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace quietfile::app
