// Linux counterparts of the shell integration: the file manager and notifications over D-Bus,
// the desktop's colour scheme from the settings portal.
#include "app/config.h"
#include "app/platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>

#ifdef QUIETFILE_HAVE_GIO
#include <gio/gio.h>
#endif

namespace quietfile::app {

namespace fs = std::filesystem;

namespace {

// Reaches the Linux desktop through GIO when that is built in; without it reveal and
// open_in_browser report failure and notify does nothing, while the file functions still work. The
// D-Bus callers share one kept session connection, and each drops its own reference when done. The
// appearance comes from the portal first, then from the flag stored in g_toolkit_dark.
// write_flushed and replace_file are the two halves of one save: flush the temporary file, then
// rename it, so that a reader finds old or new content and not a mix.
std::atomic<bool> g_toolkit_dark{false};
constexpr const char* APP_NAME_TEXT = "Quietfile";  // the sender the notification shows
static_assert(APP_NAME == std::string_view(APP_NAME_TEXT));

#ifdef QUIETFILE_HAVE_GIO
constexpr int DBUS_TIMEOUT_MS = 1500;

// The session bus, or null when there is none; never autolaunches a bus. The connection is kept
// (each caller gets a reference) so that a message sent without waiting for its reply is not lost
// with the last reference, and made afresh when the bus has gone away. Its closing never ends
// the program.
GDBusConnection* session_bus() {
    static std::mutex lock;
    static GDBusConnection* kept = nullptr;
    // Held through the connecting too, so that two threads asking at once share one connection.
    std::lock_guard<std::mutex> g(lock);
    if (kept && g_dbus_connection_is_closed(kept)) {
        g_object_unref(kept);
        kept = nullptr;
    }
    if (!kept) {
        // With neither variable set GIO has no bus address to read and could fall back to
        // launching a bus, so the lookup is skipped.
        if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") && !g_getenv("XDG_RUNTIME_DIR")) return nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address) return nullptr;
        kept = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!kept) return nullptr;
        g_dbus_connection_set_exit_on_close(kept, FALSE);
    }
    return G_DBUS_CONNECTION(g_object_ref(kept));
}

// Reads org.freedesktop.appearance color-scheme: 0 no preference, 1 dark, 2 light; -1 unknown.
int portal_color_scheme() {
    GDBusConnection* bus = session_bus();
    if (!bus) return -1;
    int scheme = -1;
    // Asking for the reply type "(v)" turns a reply of another shape into null, so the unpacking
    // below can rely on it. A portal that is not running is not started for this, and the result
    // stays -1.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "Read",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, DBUS_TIMEOUT_MS, nullptr, nullptr);
    if (reply) {
        GVariant* outer = nullptr;
        g_variant_get(reply, "(v)", &outer);
        GVariant* v = outer;
        // Older portals wrap the value in a second variant.
        while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
            // For a doubly wrapped 1, outer is a variant and inner the number: outer is kept for
            // the release after the loop, a middle layer is released once its content is out, and
            // scheme becomes 1.
            GVariant* inner = g_variant_get_variant(v);
            if (v != outer) g_variant_unref(v);
            v = inner;
        }
        if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32))
            scheme = static_cast<int>(g_variant_get_uint32(v));
        if (v && v != outer) g_variant_unref(v);
        if (outer) g_variant_unref(outer);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return scheme;
}

std::string file_uri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}
#endif

}  // namespace

std::string _io_path(const std::string& p) { return p; }
std::string _shell_path(const std::string& p) { return p; }

bool reveal(const std::string& path) {
#ifdef QUIETFILE_HAVE_GIO
    try {
        std::error_code ec;
        if (path.empty() || !fs::exists(_io_path(path), ec)) return true;
        std::string uri = file_uri(_shell_path(path));
        if (uri.empty()) return false;
        if (GDBusConnection* bus = session_bus()) {
            const gchar* uris[] = {uri.c_str(), nullptr};
            // Waits up to 1.5 seconds. An error or a timeout gives null and leads to the folder
            // below: for /a/b.jpg that opens /a, with b.jpg not selected.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                G_DBUS_CALL_FLAGS_NONE, DBUS_TIMEOUT_MS, nullptr, nullptr);
            g_object_unref(bus);
            if (reply) {
                g_variant_unref(reply);
                return true;
            }
        }
        // No file manager on the bus: the folder's default handler, when the desktop has one.
        std::string folder = file_uri(fs::path(path).parent_path().string());
        return !folder.empty() && g_app_info_launch_default_for_uri(folder.c_str(), nullptr, nullptr) == TRUE;
    } catch (...) {
        return false;
    }
#else
    (void)path;
    return false;
#endif
}

void notify(const std::string& title, const std::string& message) {
#ifdef QUIETFILE_HAVE_GIO
    GDBusConnection* bus = session_bus();
    if (!bus) return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("quietfile"));
    // g_variant_new uses up both builders, so they need no clearing. The 0 asks for a new
    // notification instead of replacing one, and -1 leaves the display time to the notification
    // server.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", APP_NAME_TEXT, 0u, "quietfile", title.c_str(),
                                         message.c_str(), &actions, &hints, -1),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, DBUS_TIMEOUT_MS, nullptr, nullptr, nullptr);
    // The call above merely queues the message; the flush waits until it is written out, which
    // matters when the program ends soon after.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
#else
    (void)title;
    (void)message;
#endif
}

bool open_in_browser(const std::string& url) {
    if (!(url.starts_with("https://") || url.starts_with("http://"))) return false;
#ifdef QUIETFILE_HAVE_GIO
    return g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr) == TRUE;
#else
    return false;
#endif
}

bool _system_is_dark() {
#ifdef QUIETFILE_HAVE_GIO
    int scheme = portal_color_scheme();
    if (scheme == 1) return true;
    if (scheme == 2) return false;
#endif
    return g_toolkit_dark.load();
}

void set_toolkit_dark(bool dark) { g_toolkit_dark.store(dark); }

std::string temp_name_tag() {
    return std::to_string(::getpid()) + "." +
           std::to_string(static_cast<unsigned long long>(::syscall(SYS_gettid)));
}

bool write_flushed(const fs::path& path, const std::string& data, bool& created) {
    // O_NOFOLLOW makes the open fail when path itself is a symbolic link. A new file is open to
    // its owner alone and keeps that mode when renamed over the target.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Stays true when a later step fails, which tells the caller to remove the file; also true for
    // an existing file that was emptied.
    created = fd >= 0;
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        // write may take less than asked: if 4096 of 10000 bytes go, the next turn starts at 4096
        // with 5904 left.
        auto n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when ok is false.
    return (::close(fd) == 0) && ok;
}

bool replace_file(const fs::path& from, const fs::path& to) {
    // rename works within one file system, so both paths have to be on the same one.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string account_home() {
    // The record lives in storage the C library reuses; returning a string copies the folder out
    // of it.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace quietfile::app
