// The window itself, with a stand-in for the WebView2 loader whose runtime never answers: what it
// is asked for, the minimum size, the size kept for the next start, and dialogs once it has closed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/api.h"
#include "app/config.h"
#include "app/shell_windows.h"
#include "engine/io/path_text.h"
#include "tests/support/support.h"

namespace {

using quietfile::app::API;
using quietfile::app::WebView2Loader;
using quietfile::app::WebViewShell;
using quietfile::app::WindowOptions;
using quietfile::engine::utf8_of;
using quietfile::testing::set_env;
using quietfile::testing::TempDir;

struct Asked {
    int calls = 0;
    std::wstring user_data_folder;
    std::string target_version;
    std::vector<std::string> schemes, origins;
};
Asked asked;

std::string take(LPWSTR w) {
    std::string s = w ? utf8_of(std::filesystem::path(std::wstring(w))) : std::string();
    CoTaskMemFree(w);
    return s;
}

// Records what the shell hands the loader and never calls back, as a runtime that hangs would.
HRESULT STDAPICALLTYPE silent_loader(PCWSTR, PCWSTR folder, ICoreWebView2EnvironmentOptions* options,
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
    ++asked.calls;
    asked.user_data_folder = folder ? folder : L"";
    LPWSTR target = nullptr;
    if (options && SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&target)))
        asked.target_version = take(target);
    void* raw = nullptr;
    if (options && SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4, &raw))) {
        auto* o4 = static_cast<ICoreWebView2EnvironmentOptions4*>(raw);
        UINT32 n = 0;
        ICoreWebView2CustomSchemeRegistration** list = nullptr;
        if (SUCCEEDED(o4->GetCustomSchemeRegistrations(&n, &list))) {
            for (UINT32 i = 0; i < n; ++i) {
                LPWSTR name = nullptr;
                list[i]->get_SchemeName(&name);
                asked.schemes.push_back(take(name));
                UINT32 count = 0;
                LPWSTR* origins = nullptr;
                if (SUCCEEDED(list[i]->GetAllowedOrigins(&count, &origins))) {
                    for (UINT32 j = 0; j < count; ++j) asked.origins.push_back(take(origins[j]));
                    CoTaskMemFree(origins);
                }
                list[i]->Release();
            }
            CoTaskMemFree(list);
        }
        o4->Release();
    }
    return S_OK;
}

SIZE client_size(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// Sets the client area to w × h through the outer size, as dragging the frame would.
void drag_to(HWND hwnd, int w, int h) {
    RECT r{0, 0, w, h};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

WindowOptions options() {
    WindowOptions o;
    o.title = "Quietfile";
    o.html = "<!doctype html><p>page</p>";
    o.width = quietfile::app::WINDOW_WIDTH;
    o.height = quietfile::app::WINDOW_HEIGHT;
    o.min_width = quietfile::app::WINDOW_MIN_WIDTH;
    o.min_height = quietfile::app::WINDOW_MIN_HEIGHT;
    o.background = "#1B1B1D";
    return o;
}

// Runs one window on this thread while `drive` works it from another; the exit status.
int run_window(API& api, const std::function<void(HWND)>& drive, bool* started = nullptr) {
    WebViewShell shell(api, options(), WebView2Loader{nullptr, silent_loader});
    std::thread driver([&] {
        HWND hwnd = shell.wait_shown(10000) ? static_cast<HWND>(shell.native_handle()) : nullptr;
        if (hwnd) drive(hwnd);
        if (hwnd) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    int status = shell.run([started] {
        if (started) *started = true;
    });
    driver.join();
    // Once the window is gone a dialog counts as cancelled instead of waiting for a UI thread.
    EXPECT_FALSE(shell.open_files_dialog());
    EXPECT_FALSE(shell.folder_dialog());
    return status;
}

TEST(WindowsWindow, OpensWithoutAWebViewKeepsItsMinimumAndItsLastSize) {
    TempDir profile;
    set_env("LOCALAPPDATA", utf8_of(profile.path()).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ostrel\\Quietfile");
    API api;

    SIZE first{}, squeezed{};
    bool started = false;
    int status = run_window(
        api,
        [&](HWND hwnd) {
            first = client_size(hwnd);
            drag_to(hwnd, 300, 200);
            squeezed = client_size(hwnd);
            drag_to(hwnd, 900, 700);
        },
        &started);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(started) << "the start callback runs once the loop runs";
    // The system keeps a window within the largest size it tracks (wine's screen here is small).
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    LONG fits = GetSystemMetrics(SM_CYMAXTRACK) - (frame.bottom - frame.top);
    EXPECT_EQ(first.cx, quietfile::app::WINDOW_WIDTH);
    EXPECT_EQ(first.cy, std::min<LONG>(quietfile::app::WINDOW_HEIGHT, fits));
    EXPECT_GE(squeezed.cx, quietfile::app::WINDOW_MIN_WIDTH);
    EXPECT_GE(squeezed.cy, quietfile::app::WINDOW_MIN_HEIGHT);

    // The web view's files go to the profile folder, and previews are a scheme only the page's
    // origin may ask.
    EXPECT_EQ(asked.calls, 1);
    EXPECT_EQ(utf8_of(std::filesystem::path(asked.user_data_folder)),
              utf8_of(profile.path() / "Quietfile" / "WebView2"));
    EXPECT_EQ(asked.schemes, std::vector<std::string>({"quietfile-thumb"}));
    EXPECT_EQ(asked.origins, std::vector<std::string>({"https://app.quietfile.invalid"}));
    // The runtime the SDK was made for: "<major>.0.<build>.<patch>" of the pinned
    // package 1.0.<build>.<patch>.
    std::string pins = quietfile::testing::read_text(quietfile::testing::source_dir() / "scripts" /
                                                     "windows" / "versions.txt");
    std::size_t at = pins.find("Microsoft.Web.WebView2 1.0.");
    ASSERT_NE(at, std::string::npos);
    std::string build = pins.substr(at + std::strlen("Microsoft.Web.WebView2 1.0."));
    build = build.substr(0, build.find_first_of("\r\n"));
    EXPECT_TRUE(asked.target_version.ends_with(".0." + build)) << asked.target_version << " for " << build;

    // The next start opens at the size the window was closed at.
    SIZE again{};
    EXPECT_EQ(run_window(api, [&](HWND hwnd) { again = client_size(hwnd); }), 0);
    EXPECT_EQ(again.cx, 900);
    EXPECT_EQ(again.cy, 700);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ostrel\\Quietfile");
}

// The bridge closes the window from a worker thread once a stopped clean has ended; asking twice
// is harmless.
TEST(WindowsWindow, CloseFromAnotherThreadEndsTheLoop) {
    TempDir profile;
    set_env("LOCALAPPDATA", utf8_of(profile.path()).c_str());
    API api;
    WebViewShell shell(api, options(), WebView2Loader{nullptr, silent_loader});
    std::atomic<bool> forced{false};
    std::thread driver([&] {
        if (!shell.wait_shown(10000)) return;
        HWND hwnd = static_cast<HWND>(shell.native_handle());
        shell.close_window();
        shell.close_window();
        for (int i = 0; i < 100 && IsWindow(hwnd); ++i) Sleep(100);
        // A window that stayed is closed the user's way so the test ends.
        if (IsWindow(hwnd)) {
            forced = true;
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(shell.run([] {}), 0);
    driver.join();
    EXPECT_FALSE(forced.load());
    EXPECT_EQ(shell.native_handle(), nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ostrel\\Quietfile");
}

}  // namespace
