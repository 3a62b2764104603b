// The desktop entry on Linux: the bridge, then the window, then the loop.
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/api.h"
#include "app/app.h"
#include "app/command_line.h"
#include "app/config.h"
#include "app/page.h"
#include "app/platform.h"
#include "app/shell_gtk.h"

namespace quietfile::app {

namespace {

// What the command line names, resolved against this process's working folder: another instance
// that receives them runs in a folder of its own.
std::vector<GFile*> command_line_files(const std::vector<std::string>& paths) {
    std::vector<GFile*> out;
    for (auto& p : paths) out.push_back(g_file_new_for_commandline_arg(p.c_str()));
    return out;
}

std::vector<DroppedItem> dropped_items(GFile** files, std::size_t count) {
    std::vector<DroppedItem> out;
    for (std::size_t i = 0; i < count; ++i) {
        DroppedItem item;
        // Only local files can be read; others arrive without a path, as they would in a drop.
        if (gchar* path = g_file_get_path(files[i])) {
            item.path = path;
            g_free(path);
        }
        out.push_back(std::move(item));
    }
    return out;
}

void on_open_cb(GApplication*, GFile** files, gint count, const gchar*, gpointer shell) {
    auto* s = static_cast<GtkShell*>(shell);
    s->open_items(dropped_items(files, static_cast<std::size_t>(std::max(count, 0))));
    s->present();
}

void on_activate_cb(GApplication*, gpointer shell) { static_cast<GtkShell*>(shell)->present(); }

// Registers the one instance on the session bus. Without a bus, GLib runs the instance on its
// own; should registration fail otherwise, the window still opens, just not as the only one.
GtkApplication* register_application() {
    GtkApplication* app = gtk_application_new(QUIETFILE_APP_ID, G_APPLICATION_HANDLES_OPEN);
    GError* error = nullptr;
    if (g_application_register(G_APPLICATION(app), nullptr, &error)) return app;
    std::fprintf(stderr, "quietfile: %s\n", error ? error->message : "could not register the application");
    g_clear_error(&error);
    g_object_unref(app);
    app = gtk_application_new(QUIETFILE_APP_ID,
                              GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
    g_application_register(G_APPLICATION(app), nullptr, nullptr);
    return app;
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
    WindowCommandLine command_line = parse_window_command_line(argc, argv);
    // The application's identity for the desktop: WM_CLASS, the .desktop file, notifications.
    g_set_prgname("quietfile");
    g_set_application_name(std::string(APP_NAME).c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("quietfile: no graphical display; use 'quietfile inspect' or 'quietfile scrub'.\n",
                   stderr);
        return 1;
    }
    // Read when each window is made; set only once there is a display, since GDK never frees it.
    gdk_set_program_class(std::string(APP_NAME).c_str());

    GtkApplication* app = register_application();
    std::vector<GFile*> files = command_line_files(command_line.paths);
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        // The window is open in another process: it takes the files (or comes to the front).
        if (files.empty())
            g_application_activate(G_APPLICATION(app));
        else
            g_application_open(G_APPLICATION(app), files.data(), static_cast<gint>(files.size()), "");
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app)))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        // The process ends as it does after the window closes: GTK is not torn down.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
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
    options.debug = command_line.debug;
    auto* shell = new GtkShell(*api, std::move(options), app);
    api->set_window(shell);
    g_signal_connect(app, "open", G_CALLBACK(on_open_cb), shell);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate_cb), shell);
    shell->open_items(dropped_items(files.data(), files.size()));
    for (GFile* f : files) g_object_unref(f);
    shell->run([api] { api->_on_started(); });

    // Background threads never keep the process alive, and every preferences write has completed.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace quietfile::app
