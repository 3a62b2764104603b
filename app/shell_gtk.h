// The window shell on GTK 3 with WebKitGTK: one window, one web view, the bridge in the page.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/api.h"
#include "app/window_shell.h"

namespace quietfile::app {

struct WindowOptions {
    std::string title;
    std::string html;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    std::string background;  // "#RRGGBB" shown until the page paints
    bool debug = false;
};

// The application icon drawn in code at size x size pixels, for a window whose icon theme lacks
// the installed one; the caller owns the pixbuf.
GdkPixbuf* draw_window_icon(int size);

class GtkShell : public WindowShell {
  public:
    // With an application, the window is that application's: the desktop matches it to its entry.
    GtkShell(API& api, WindowOptions options, GtkApplication* application = nullptr);

    // Shows the window and runs the loop until the window closes; on_started runs once the loop runs.
    void run(std::function<void()> on_started);
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    API& api() { return api_; }

    // Adds files and folders to the list as if they had been dropped on the window; held back
    // until the page has loaded and can take a drop. Callable from any thread.
    void open_items(std::vector<DroppedItem> items);
    // Raises the window (another launch asked for it).
    void present();

    void evaluate_script(const std::string& script) override;
    std::optional<std::vector<std::string>> open_files_dialog() override;
    std::optional<std::string> folder_dialog() override;
    std::vector<std::string> clipboard_files() override;
    bool attach_drop_handler(std::function<void(const DropEvent&)> handler) override;
    void* native_handle() override;
    bool apply_native_chrome(void* handle, bool dark) override;
    void close_window() override;

    // Signal handlers (called by GTK on the UI thread).
    void on_script_message(const std::string& text);
    void on_load_finished();
    void on_mapped();
    gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void on_drag_data(GdkDragContext* context, GtkSelectionData* data);
    void on_drag_drop(GdkDragContext* context);

  private:
    API& api_;
    WindowOptions options_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::atomic<bool> mapped_{false};
    std::atomic<bool> closing_{false};

    std::mutex drop_lock_;
    std::function<void(const DropEvent&)> drop_handler_;
    GdkDragContext* drag_context_ = nullptr;  // the drag whose uri list was captured
    std::vector<std::string> drag_uris_;
    std::vector<DropEvent> pending_opens_;  // guarded by drop_lock_; waiting for the drop handler

    static void dispatch(std::function<void(const DropEvent&)> handler, DropEvent event);
};

}  // namespace quietfile::app
