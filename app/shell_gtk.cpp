/*
 * Builds the GTK window around a WebKit view and carries traffic between the page and the API
 * object. Page messages arrive on the UI thread, run on worker threads, and return as scripts
 * queued through the main loop. Blocking helpers such as the dialogs use on_main to cross to the
 * UI thread and bring a result back. Dropped and opened files meet in dispatch, which hands them
 * to the attached handler on a separate thread; drop_lock_ guards that handler and the events
 * waiting for it. The constructor wires the signals before loading the page, and run() then serves
 * the loop until the window is destroyed.
 */
#include "app/shell_gtk.h"

#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "app/bench_probe.h"
#include "app/platform.h"
#include "i18n/i18n.h"
#include "ui/assets.h"

namespace quietfile::app {

namespace {

// The constructor repeats this name as the detail of its "script-message-received" signal, so the
// two have to change together or page messages are no longer delivered.
constexpr const char* MESSAGE_CHANNEL = "quietfile";
constexpr const char* URI_LIST = "text/uri-list";
constexpr const char* GNOME_COPIED_FILES = "x-special/gnome-copied-files";
constexpr const char* ICON_NAME = "quietfile";

// Runs fn on the UI thread and waits for its result; runs it at once when already there.
template <class R>
R on_main(std::function<R()> fn) {
    // The thread that is running the default loop owns its context. Queuing from there and then
    // waiting would block the very loop that has to run the job, so the function is called
    // directly. From another thread the wait ends once the loop reaches the job, which needs run()
    // to be serving it.
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    struct Job {
        std::function<R()> fn;
        std::promise<R> done;
    };
    // The job lives on the heap because the queued callback receives a bare pointer; the callback
    // deletes it after filling the promise. The future keeps its own hold on the shared result, so
    // that deletion does not disturb the waiting thread.
    auto* job = new Job{std::move(fn), {}};
    std::future<R> result = job->done.get_future();
    // Default priority puts the job among ordinary events; plain idle priority would hold it back
    // while the loop has more urgent work.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            try {
                j->done.set_value(j->fn());
            } catch (...) {
                // An exception must not unwind through GLib's C frames. It is stored here instead,
                // and result.get() throws it again in the calling thread.
                j->done.set_exception(std::current_exception());
            }
            delete j;
            return G_SOURCE_REMOVE;
        },
        job, nullptr);
    return result.get();
}

std::optional<std::string> local_path(const char* uri) {
    gchar* name = g_filename_from_uri(uri, nullptr, nullptr);
    if (!name) return std::nullopt;
    std::string out = name;
    g_free(name);
    return out;
}

// The page-side end of the bridge (ui/bridge_gtk.js), with the application's operation names
// spliced in as a JavaScript array.
std::string bridge_script() {
    std::string names = "[";
    // A size above 1 means a name already follows the bracket, so a comma is due: names a and b
    // give ["a","b"]. Names go in without escaping and therefore must not contain quotes or
    // backslashes.
    for (auto& n : API::operation_names()) names += (names.size() > 1 ? ",\"" : "\"") + n + "\"";
    names += "]";
    constexpr std::string_view MARK = "/*@OPERATIONS@*/";
    std::string script(ui::assets::BRIDGE_GTK_JS);
    std::size_t at = script.find(MARK);
    // Without the marker the page would have no list of operations to call, so construction of the
    // shell stops here rather than showing a window with a dead bridge.
    if (at == std::string::npos) throw std::logic_error("the bridge script lacks its operations marker");
    script.replace(at, MARK.size(), names);
    return script;
}

// Traces four quarter circles clockwise from the top right corner; cairo joins the end of one arc
// to the start of the next with a straight edge. The new sub-path keeps a line from being drawn
// from an earlier current point. The radius must not exceed half of the width or height. The path
// is left for the caller to fill or stroke.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

// Messages that are not strings are dropped here; on_script_message checks the JSON inside the
// rest. The text is copied into a std::string so that the GLib buffer can be freed before the
// call.
void on_script_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    if (!v || !jsc_value_is_string(v)) return;
    gchar* text = jsc_value_to_string(v);
    std::string s = text ? text : "";
    g_free(text);
    static_cast<GtkShell*>(self)->on_script_message(s);
}

void on_load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkShell*>(self)->on_load_finished();
}

gboolean on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                             gpointer self) {
    return static_cast<GtkShell*>(self)->on_decide_policy(d, t);
}

// The user's close: refused while a clean runs, when the page asks whether to stop instead.
gboolean on_delete_cb(GtkWidget*, GdkEvent*, gpointer self) {
    // The result is inverted for GTK: TRUE stops the event and keeps the window, while FALSE lets
    // the default handling destroy it, which in turn ends the main loop.
    return static_cast<GtkShell*>(self)->api()._on_close_requested() ? FALSE : TRUE;
}

// Returning FALSE lets the event continue to other handlers. GTK can send it again when the window
// is shown anew, and on_mapped filters the repeats.
gboolean on_map_cb(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkShell*>(self)->on_mapped();
    return FALSE;
}

void on_drag_data_cb(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint,
                     gpointer self) {
    static_cast<GtkShell*>(self)->on_drag_data(ctx, data);
}

gboolean on_drag_drop_cb(GtkWidget*, GdkDragContext* ctx, gint, gint, guint, gpointer self) {
    static_cast<GtkShell*>(self)->on_drag_drop(ctx);
    return FALSE;  // the page still gets its drop event (it clears its drag overlay)
}

// TRUE tells WebKit the request has been answered, so its default handling does not follow.
gboolean deny_permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// TRUE suppresses the browser's menu. The constructor connects this only outside debug mode, where
// the menu stays available for the inspector.
gboolean no_context_menu_cb(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// A null view refuses the new window, so a script's window.open or a link aimed at another window
// opens nothing inside the application.
GtkWidget* no_new_view_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A timing line of the bench probe, printed at once for bench/window.sh.
void on_bench_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    if (!v || !jsc_value_is_string(v)) return;
    gchar* text = jsc_value_to_string(v);
    std::printf("qf-bench %s\n", text ? text : "");
    std::fflush(stdout);
    g_free(text);
}

// Previews for the cards: the bridge makes one the first time the page asks for it, on a
// thread of its own, and the answer is given on the UI thread once it is there.
void finish_thumb(WebKitURISchemeRequest* request, const std::optional<Thumb>& thumb) {
    // An absent preview is still answered, with an error, because a request left unfinished would
    // keep the page's image loading.
    if (!thumb) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such preview");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new copies the data, and the stream holds its own reference to that copy. WebKit can
    // go on reading after the caller has freed the thumb and after the two references below are
    // dropped.
    GBytes* bytes = g_bytes_new(thumb->bytes.data(), thumb->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(thumb->bytes.size()),
                                     thumb->mime.c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Carries a finished preview from the thread that made it to the UI thread. It stands for one
// reference on the request, which finish_thumb_idle releases.
struct ThumbAnswer {
    WebKitURISchemeRequest* request;
    std::optional<Thumb> thumb;
};

gboolean finish_thumb_idle(gpointer data) {
    // The unique_ptr takes over the object allocated in on_thumb_request_cb, so it is freed when
    // this one-time callback returns.
    std::unique_ptr<ThumbAnswer> answer(static_cast<ThumbAnswer*>(data));
    finish_thumb(answer->request, answer->thumb);
    g_object_unref(answer->request);
    return G_SOURCE_REMOVE;
}

void on_thumb_request_cb(WebKitURISchemeRequest* request, gpointer self) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) {
        finish_thumb(request, std::nullopt);
        return;
    }
    // The answer comes after this handler has returned, so the request needs a reference of its
    // own until then. The callback must run exactly once: each run queues one answer, and each
    // answer gives back one reference.
    g_object_ref(request);
    static_cast<GtkShell*>(self)->api().thumb_async(uri, [request](std::optional<Thumb> thumb) {
        g_idle_add(finish_thumb_idle, new ThumbAnswer{request, std::move(thumb)});
    });
}

// The page is loaded from a string without a base address, which WebKit reports as about:blank. A
// jump such as "about:blank#top" stays on the page, while "about:blankx" does not match.
bool is_page_address(const std::string& uri) {
    return uri == "about:blank" || uri.starts_with("about:blank#");
}

}  // namespace

// The application icon (app/data/icons/quietfile.svg, on a 256 grid) drawn in code, for a window
// whose icon theme lacks the installed one: a build tree, a moved prefix. It is the page's brand
// tile: a teal rounded square with a white page in motion.
GdkPixbuf* draw_window_icon(int size) {
    // Everything below is drawn in 256-grid units and scaled to the requested size. At size 128
    // the factor is 0.5, so the tile from 8 to 248 covers pixels 4 to 124.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 256.0, size / 256.0);
    rounded_rect(cr, 8, 8, 240, 240, 82);
    cairo_pattern_t* tile =
        cairo_pattern_create_linear(8 + 0.21 * 240, 8 + 0.09 * 240, 8 + 0.79 * 240, 8 + 0.91 * 240);
    cairo_pattern_add_color_stop_rgb(tile, 0, 0x00 / 255.0, 0x91 / 255.0, 0xA6 / 255.0);
    cairo_pattern_add_color_stop_rgb(tile, 1, 0x2F / 255.0, 0xA9 / 255.0, 0xBE / 255.0);
    cairo_set_source(cr, tile);
    cairo_fill(cr);
    cairo_pattern_destroy(tile);
    // The glyph, on the page's 24 grid.
    cairo_translate(cr, 55.5, 55.5);
    // The 24-unit glyph becomes 24 * 6.05 = 145.2 units wide. With the offset of 55.5 it ends at
    // 200.7, which centres it in 256 to within a fraction of a unit.
    cairo_scale(cr, 6.05, 6.05);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.8);
    // Three horizontal motion lines, given as start x, y and length. The first element names the
    // tuple type for the others in the list. A single stroke after the loop paints them together.
    for (auto [x, y, w] : {std::tuple{2.5, 9.0, 3.0}, {1.5, 12.5, 3.5}, {2.5, 16.0, 3.0}}) {
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + w, y);
    }
    cairo_stroke(cr);
    // Moving to the pivot, rotating and moving back turns the page by 9 degrees around its own
    // middle: the rectangle spans 8 to 20.5 by 4.5 to 19.5, so its centre is about (14.2, 12). The
    // rotation stays in force, so the text lines drawn afterwards tilt with the page.
    cairo_translate(cr, 14.2, 12);
    cairo_rotate(cr, 9 * G_PI / 180);
    cairo_translate(cr, -14.2, -12);
    rounded_rect(cr, 8, 4.5, 12.5, 15, 3.2);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0x00 / 255.0, 0x91 / 255.0, 0xA6 / 255.0, 0.55);
    cairo_set_line_width(cr, 1.5);
    for (auto [x, y, w] : {std::tuple{11.5, 10.2, 5.5}, {11.2, 13.4, 5.5}, {11.0, 16.6, 3.4}}) {
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + w, y);
    }
    cairo_stroke(cr);
    cairo_destroy(cr);
    // The pixels are copied out of the surface, which can then be destroyed. The caller owns the
    // returned pixbuf and must unref it; the constructor also allows for a null result.
    GdkPixbuf* pb = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pb;
}

GtkShell::GtkShell(API& api, WindowOptions options, GtkApplication* application)
    : api_(api), options_(std::move(options)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (application) gtk_window_set_application(GTK_WINDOW(window_), application);
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
    GdkGeometry geo{};
    geo.min_width = options_.min_width;
    geo.min_height = options_.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geo, GDK_HINT_MIN_SIZE);
    // The installed icon when the theme has it, so window and desktop entry look the same.
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), ICON_NAME)) {
        gtk_window_set_icon_name(GTK_WINDOW(window_), ICON_NAME);
        gtk_window_set_default_icon_name(ICON_NAME);
    } else if (GdkPixbuf* icon = draw_window_icon(128)) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    // Stores a borrowed pointer under this key, without a destroy function, so the window never
    // frees the API object.
    g_object_set_data(G_OBJECT(window_), "_quietfile_api", &api_);

    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "window { background-color: " + options_.background + "; }";
    // The same background colour is given to the window here and to the web view further down, so
    // no other colour shows before the page has painted.
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    // Nothing of a session is kept on disk: no cache, no cookies, no local storage files.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The scheme belongs to the context, so it is registered before the view is created and the
    // page can ask for its first preview. The std::string supplies the terminated C string that
    // WebKit expects.
    webkit_web_context_register_uri_scheme(context, std::string(THUMB_SCHEME).c_str(), on_thumb_request_cb,
                                           this, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the channel is registered, so that no message can arrive without a
    // listener.
    g_signal_connect(content, "script-message-received::quietfile", G_CALLBACK(on_script_message_cb), this);
    webkit_user_content_manager_register_script_message_handler(content, MESSAGE_CHANNEL);
    // Injected at document start, ahead of the page's own scripts, so they find the bridge in
    // place when they first run. It goes into the top frame alone.
    WebKitUserScript* shim =
        webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, shim);
    webkit_user_script_unref(shim);
    std::optional<std::string> probe = bench_probe_script();
    // The second channel and its script are installed only when a probe script is returned. It is
    // injected at document end, once the document has been parsed.
    if (probe) {
        g_signal_connect(content, "script-message-received::quietfileBench", G_CALLBACK(on_bench_message_cb),
                         nullptr);
        webkit_user_content_manager_register_script_message_handler(content, "quietfileBench");
        WebKitUserScript* s =
            webkit_user_script_new(probe->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, s);
        webkit_user_script_unref(s);
    }

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    // The view holds its own references to both objects, so the constructor gives up the ones it
    // created.
    g_object_unref(content);
    g_object_unref(context);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, options_.debug);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.debug);

    GdkRGBA bg;
    // A colour that GDK cannot parse leaves the view at its default background.
    if (gdk_rgba_parse(&bg, options_.background.c_str())) webkit_web_view_set_background_color(view_, &bg);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy_cb), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed_cb), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(deny_permission_cb), nullptr);
    g_signal_connect(view_, "create", G_CALLBACK(no_new_view_cb), nullptr);
    if (!options_.debug) g_signal_connect(view_, "context-menu", G_CALLBACK(no_context_menu_cb), nullptr);
    // Connected ahead of the web view's own handlers, which still run after these.
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_cb), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop_cb), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_cb), this);
    // Destroying the window, by the user's close or by close_window, ends gtk_main and so lets
    // run() return.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map_cb), this);
    // Loading comes last, when the policy, load and drop handlers are already connected and can
    // see the first navigation.
    webkit_web_view_load_html(view_, options_.html.c_str(), nullptr);
}

// Shows the window and blocks until it is destroyed. on_started is queued instead of called, so it
// runs on the UI thread with the loop already turning; an empty function is allowed and skipped.
void GtkShell::run(std::function<void()> on_started) {
    gtk_widget_show_all(window_);
    auto* cb = new std::function<void()>(std::move(on_started));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* f = static_cast<std::function<void()>*>(data);
            if (*f) (*f)();
            delete f;
            return G_SOURCE_REMOVE;
        },
        cb, nullptr);
    gtk_main();
}

// Can be called from worker threads: the script is copied into a job, and the UI thread evaluates
// it later. Jobs share one priority, so scripts queued one after another run in that order. The
// caller gets neither the script's result nor its errors.
void GtkShell::evaluate_script(const std::string& script) {
    struct Job {
        GtkShell* shell;
        std::string script;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            webkit_web_view_evaluate_javascript(j->shell->view_, j->script.c_str(),
                                                static_cast<gssize>(j->script.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
            delete j;
            return G_SOURCE_REMOVE;
        },
        new Job{this, script}, nullptr);
}

// Blocks the calling thread until the user has chosen. Cancelling gives nullopt, which keeps it
// distinct from an accepted choice. The dialog runs a nested main loop, so other events are still
// handled while it is open.
std::optional<std::vector<std::string>> GtkShell::open_files_dialog() {
    return on_main<std::optional<std::vector<std::string>>>(
        [this]() -> std::optional<std::vector<std::string>> {
            std::string title = i18n::tr("Choose files to inspect");
            GtkFileChooserNative* d = gtk_file_chooser_native_new(
                title.c_str(), GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
            gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), TRUE);
            std::optional<std::vector<std::string>> out;
            if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
                out.emplace();
                GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                for (GSList* n = names; n; n = n->next) {
                    out->push_back(static_cast<char*>(n->data));
                    // GTK hands over both the strings and the list that holds them, so each name
                    // is freed after its copy and the list itself after the loop.
                    g_free(n->data);
                }
                g_slist_free(names);
            }
            g_object_unref(d);
            return out;
        });
}

std::optional<std::string> GtkShell::folder_dialog() {
    return on_main<std::optional<std::string>>([this]() -> std::optional<std::string> {
        std::string title = i18n::tr("Choose a folder for the clean copies");
        std::string accept = i18n::tr("Save clean copies here");
        GtkFileChooserNative* d =
            gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, accept.c_str(), nullptr);
        std::optional<std::string> out;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
            // An accepted choice with no local path gives a null name, and the result then stays
            // nullopt as it does for a cancelled dialog.
            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                out = name;
                g_free(name);
            }
        }
        g_object_unref(d);
        return out;
    });
}

// Tries the file managers' own format first and falls back to the general URI list when that
// yields no path. The result is empty when neither holds a local file. Both reads wait for the
// application that owns the clipboard.
std::vector<std::string> GtkShell::clipboard_files() {
    return on_main<std::vector<std::string>>([]() {
        std::vector<std::string> out;
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        // File managers put "copy" or "cut" on the first line, then one URI per line.
        if (GtkSelectionData* sd =
                gtk_clipboard_wait_for_contents(cb, gdk_atom_intern_static_string(GNOME_COPIED_FILES))) {
            const guchar* data = gtk_selection_data_get_data(sd);
            gint len = gtk_selection_data_get_length(sd);
            if (data && len > 0) {
                std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
                std::size_t start = text.find('\n');
                while (start != std::string::npos && start < text.size()) {
                    std::size_t end = text.find('\n', start + 1);
                    std::string line = text.substr(
                        start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (auto p = local_path(line.c_str())) out.push_back(*p);
                    start = end;
                }
            }
            gtk_selection_data_free(sd);
        }
        if (out.empty()) {
            if (gchar** uris = gtk_clipboard_wait_for_uris(cb)) {
                for (gchar** u = uris; *u; ++u)
                    if (auto p = local_path(*u)) out.push_back(*p);
                g_strfreev(uris);
            }
        }
        return out;
    });
}

// Installs the handler and sends it whatever open_items stored while there was none. The script
// sent to the page marks the document with a flag, so a second call does not add its listeners
// twice.
bool GtkShell::attach_drop_handler(std::function<void(const DropEvent&)> handler) {
    std::vector<DropEvent> waiting;
    {
        // Setting the handler and taking the waiting events happen under one lock. An open_items
        // call on another thread therefore either stores its event in time to be taken here or
        // already sees the new handler. Dispatching follows after the lock is released.
        std::lock_guard<std::mutex> g(drop_lock_);
        drop_handler_ = handler;
        waiting.swap(pending_opens_);
    }
    if (handler)
        for (auto& event : waiting) dispatch(handler, std::move(event));
    // The page must accept the drag for the drop to reach the window, and must not open the
    // dropped file itself.
    evaluate_script(
        "(function(){var d=document;if(d.__quietfileDrop)return;d.__quietfileDrop=true;"
        "d.addEventListener('dragover',function(e){e.preventDefault();});"
        "d.addEventListener('drop',function(e){e.preventDefault();});})();");
    return true;
}

// Closes without asking: destroying the widget directly sends no delete-event, so on_delete_cb is
// not consulted. The flag lets the first call through, as a second queued destroy would act on a
// window already gone. The idle callback moves the work to the UI thread.
void GtkShell::close_window() {
    if (closing_.exchange(true)) return;
    g_idle_add(
        [](gpointer window) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(window));
            return G_SOURCE_REMOVE;
        },
        window_);
}

// Null until the window has first been mapped, which apply_native_chrome answers with false.
void* GtkShell::native_handle() { return mapped_ ? static_cast<void*>(window_) : nullptr; }

// The handle serves only as a sign that the window exists. The dark preference is a GTK setting
// for the whole process, not for this one window, and it is changed on the UI thread.
bool GtkShell::apply_native_chrome(void* handle, bool dark) {
    if (!handle) return false;
    return on_main<bool>([dark]() {
        GtkSettings* s = gtk_settings_get_default();
        if (!s) return false;
        g_object_set(s, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
        return true;
    });
}

// Expects an object with an integer "id", a string "op" and optionally an array "args". Anything
// else is dropped without an answer, since there may be no id to answer to.
void GtkShell::on_script_message(const std::string& text) {
    Json msg;
    try {
        msg = Json::parse(text);
    } catch (...) {
        return;
    }
    if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number_integer() || !msg.contains("op") ||
        !msg["op"].is_string())
        return;
    long long id = msg["id"].get<long long>();
    std::string op = msg["op"].get<std::string>();
    // Missing arguments, or ones that are not an array, become an empty array, so api_.call
    // receives an array in every case.
    Json args = msg.contains("args") && msg["args"].is_array() ? msg["args"] : Json::array();
    // A thread for each call keeps the UI thread free, and lets operations that use on_main wait
    // for it. Calls can finish in a different order than they were sent; the id tells the page
    // which one is settled, as in _settle(7,true,...).
    std::thread([this, id, op = std::move(op), args = std::move(args)] {
        bool ok = true;
        Json answer;
        try {
            answer = api_.call(op, args);
        } catch (const UnknownOperation& e) {
            // The text of an unknown operation goes back to the page, while other failures are
            // reduced to one fixed message. Catching everything also matters because an exception
            // leaving a thread would end the process.
            ok = false;
            answer = e.what();
        } catch (...) {
            ok = false;
            answer = "operation failed";
        }
        evaluate_script("window.quietfile && window.quietfile._settle(" + std::to_string(id) + "," +
                        (ok ? "true" : "false") + "," + to_page_json(answer) + ")");
    }).detach();
}

void GtkShell::on_load_finished() { api_._on_loaded(); }

void GtkShell::on_mapped() {
    // The exchange returns the old value, so the API hears of the first mapping and not of later
    // ones. The same flag opens native_handle.
    if (mapped_.exchange(true)) return;
    api_._on_shown(window_);
}

gboolean GtkShell::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // Responses are handled first because their decision object is of another type than the
    // navigation decision read below. FALSE leaves a supported type to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(r)) {
            webkit_policy_decision_ignore(decision);  // never a download
            return TRUE;
        }
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    // A new-window request for about:blank does not pass here, since the type must be a plain
    // navigation; it falls through and is ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_address(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The window never leaves its page; an address the user clicked goes to the browser.
    if (webkit_navigation_action_is_user_gesture(action) &&
        (uri.starts_with("https://") || uri.starts_with("http://")))
        std::thread([this, uri] { api_.open_link(uri); }).detach();
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Keeps the URIs of the latest drag together with its context, because the later drop signal
// carries no data. Other targets return before touching what was kept. This state is used on the
// UI thread alone and needs no lock.
void GtkShell::on_drag_data(GdkDragContext* context, GtkSelectionData* data) {
    GdkAtom target = gtk_selection_data_get_target(data);
    gchar* name = gdk_atom_name(target);
    bool is_uri_list = name && std::string(name) == URI_LIST;
    g_free(name);
    if (!is_uri_list) return;
    drag_context_ = context;
    drag_uris_.clear();
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** u = uris; *u; ++u) drag_uris_.push_back(*u);
        g_strfreev(uris);
    }
}

void GtkShell::on_drag_drop(GdkDragContext* context) {
    bool offers_uris = false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        if (name && std::string(name) == URI_LIST) offers_uris = true;
        g_free(name);
    }
    std::vector<std::string> uris;
    // The URIs count only if they came with this very drag. Swapping them out and clearing the
    // context means one drag's files cannot be delivered a second time.
    if (context == drag_context_) uris.swap(drag_uris_);
    drag_context_ = nullptr;
    if (!offers_uris || uris.empty()) return;  // text and other drops add nothing
    DropEvent event;
    // An address without a local path still gets an entry, made from nullopt, so the handler
    // receives as many items as were dropped.
    for (auto& u : uris) event.files.push_back({local_path(u.c_str())});
    std::function<void(const DropEvent&)> handler;
    {
        std::lock_guard<std::mutex> g(drop_lock_);
        handler = drop_handler_;
    }
    if (handler) dispatch(std::move(handler), std::move(event));
}

// The thread owns its copies of the handler and the event, so the caller can return at once.
// Events sent in quick succession run on separate threads and may overlap, so the handler has to
// cope with concurrent calls.
void GtkShell::dispatch(std::function<void(const DropEvent&)> handler, DropEvent event) {
    // Folder walks can take a while; the window stays responsive meanwhile.
    std::thread([handler = std::move(handler), event = std::move(event)] { handler(event); }).detach();
}

// Files opened from outside the page take the same path as a drop. An empty list is ignored.
void GtkShell::open_items(std::vector<DroppedItem> items) {
    if (items.empty()) return;
    DropEvent event{std::move(items)};
    std::function<void(const DropEvent&)> handler;
    {
        std::lock_guard<std::mutex> g(drop_lock_);
        // The check and the push share one lock with attach_drop_handler, so an event cannot be
        // stored just after the waiting ones were collected and then be left behind.
        if (!drop_handler_) {
            pending_opens_.push_back(std::move(event));
            return;
        }
        handler = drop_handler_;
    }
    dispatch(std::move(handler), std::move(event));
}

void GtkShell::present() {
    // on_main passes the function's result to a promise, which does not compile for void; the bool
    // is there to satisfy that and is discarded.
    on_main<bool>([this]() {
        gtk_window_present(GTK_WINDOW(window_));
        return true;
    });
}

}  // namespace quietfile::app
