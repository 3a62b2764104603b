// The window shell on Windows: one Win32 window holding a WebView2 web view, with the page's
// bridge over chrome.webview messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "app/api.h"
#include "app/webview2_loader_windows.h"
#include "app/window_shell.h"

namespace quietfile::app {

struct WindowOptions {
    std::string title;
    std::string html;
    int width = 0, height = 0, min_width = 0, min_height = 0;  // in device-independent pixels
    std::string background;                                    // "#RRGGBB" shown until the page paints
    bool debug = false;
    std::string icon_path;  // Quietfile.ico when found; the window class has the built-in one anyway
};

// The private origin the page is served from; it never reaches the network.
inline constexpr const wchar_t* PAGE_URL = L"https://app.quietfile.invalid/";

// Shows a failure that ends the program: a message box, or standard error when
// QUIETFILE_TEST_MODE is "1" (tests run without anybody to close a box).
void show_failure(HWND owner, const std::string& text);

// The drop the page reported: `count` items, with the File objects the web view handed over for
// them. An item that is no file of the file system, or that nothing was handed over for, comes
// without a path.
DropEvent drop_event(std::size_t count, ICoreWebView2ObjectCollectionView* objects);

class WebViewShell : public WindowShell {
  public:
    WebViewShell(API& api, WindowOptions options, WebView2Loader loader);
    ~WebViewShell() override;

    // Creates the window and the web view and runs the loop until the window closes; on_started
    // runs once the loop runs. Returns the process's exit status: 1 when the web view could not
    // be made (the user was told why).
    int run(std::function<void()> on_started);

    // Adds files and folders as if they had been dropped; held back until the page can take a
    // drop. Callable from any thread.
    void open_items(std::vector<DroppedItem> items);
    // Raises the window (another start asked for it).
    void present();

    void evaluate_script(const std::string& script) override;
    std::optional<std::vector<std::string>> open_files_dialog() override;
    std::optional<std::string> folder_dialog() override;
    std::vector<std::string> clipboard_files() override;
    bool attach_drop_handler(std::function<void(const DropEvent&)> handler) override;
    void* native_handle() override;
    bool apply_native_chrome(void* handle, bool dark) override;
    void close_window() override;

    // The window procedure's work, on the UI thread.
    LRESULT handle_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    // Whether the window has been shown, waiting at most timeout_ms.
    bool wait_shown(int timeout_ms);

  private:
    void create_environment();
    void on_environment(HRESULT hr, ICoreWebView2Environment* env);
    void on_controller(HRESULT hr, ICoreWebView2Controller* controller);
    void configure_view();
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
    // Answers a request for the page or a preview; status 200 or 404.
    void respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status, const std::string& body,
                 std::string headers);
    void on_navigation(ICoreWebView2NavigationStartingEventArgs* args);
    void take_drop(const Json& message, ICoreWebView2WebMessageReceivedEventArgs* args);
    void fail(const std::string& text);
    void resize_view();
    // Runs fn on the UI thread and waits for it; `fallback` when the window is gone.
    template <class R>
    R on_ui(std::function<R()> fn, R fallback);
    void post(std::function<void()> job);
    void run_jobs();
    void save_size();

    API& api_;
    WindowOptions options_;
    WebView2Loader loader_;
    DWORD ui_thread_ = 0;
    std::atomic<HWND> hwnd_{nullptr};
    int exit_code_ = 0;
    std::function<void()> on_started_;

    ICoreWebView2Environment* env_ = nullptr;
    ICoreWebView2Controller* controller_ = nullptr;
    ICoreWebView2* view_ = nullptr;
    bool devtools_opened_ = false;

    std::mutex jobs_lock_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;               // guarded by jobs_lock_: no more jobs run
    std::atomic<bool> closing_{false};  // the bridge let the window close: no more asking

    std::mutex shown_lock_;
    std::condition_variable shown_cv_;
    bool shown_ = false;

    std::mutex drop_lock_;
    std::function<void(const DropEvent&)> drop_handler_;
    std::vector<DropEvent> pending_opens_;  // guarded by drop_lock_; waiting for the drop handler
    static void dispatch(std::function<void(const DropEvent&)> handler, DropEvent event);
};

}  // namespace quietfile::app
