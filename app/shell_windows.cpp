#include "app/shell_windows.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <future>
#include <thread>
#include <utility>

#include "app/bridge_script.h"
#include "app/com_object.h"
#include "app/config.h"
#include "app/instance_windows.h"
#include "app/platform.h"
#include "i18n/i18n.h"
#include "ui/assets.h"

namespace quietfile::app {

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"ostrel.Quietfile.window";
constexpr UINT WM_APP_JOBS = WM_APP + 1;
constexpr UINT WM_APP_STARTED = WM_APP + 2;
constexpr int ICON_RESOURCE = 1;  // the icon's id in quietfile.rc
// The last window size, in device-independent pixels.
constexpr const wchar_t* SIZE_KEY = L"Software\\ostrel\\Quietfile";
// Where users get the runtime.
constexpr const char* RUNTIME_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/";

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w) {
    if (!w || !*w) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

// A string the web view allocated for us.
std::string take_string(LPWSTR w) {
    std::string s = narrow(w);
    CoTaskMemFree(w);
    return s;
}

LPWSTR copy_for_caller(const wchar_t* w) {
    std::size_t n = std::wcslen(w) + 1;
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(wchar_t)));
    if (out) std::wmemcpy(out, w, n);
    return out;
}

template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Queries another interface of a COM object; null when it does not have it.
template <class T>
T* query(IUnknown* object, REFIID iid) {
    void* out = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &out))) return nullptr;
    return static_cast<T*>(out);
}

// A COM object answering one callback interface of the web view with a function.
template <class I, class... A>
class Callback final : public ComObject<I> {
  public:
    Callback(REFIID iid, std::function<HRESULT(A...)> fn) : ComObject<I>({iid}), fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
        try {
            return fn_(args...);
        } catch (...) {
            return E_FAIL;
        }
    }

  private:
    std::function<HRESULT(A...)> fn_;
};

// A new handler holding one reference, the caller's; the web view takes its own. The event
// handlers live as long as the web view, which lives as long as the process.
template <class I, class... A, class F>
I* callback(REFIID iid, F fn) {
    return new Callback<I, A...>(iid, std::function<HRESULT(A...)>(std::move(fn)));
}

// The custom scheme of the previews, so that the page's "quietfile-thumb://<n>" addresses
// reach WebResourceRequested.
class ThumbScheme final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
  public:
    ThumbScheme() : ComObject({IID_ICoreWebView2CustomSchemeRegistration}) {}
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        if (!name) return E_POINTER;
        *name = copy_for_caller(widen(std::string(THUMB_SCHEME)).c_str());
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* v) override { return get(v, TRUE); }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (!count || !origins) return E_POINTER;
        // Only the page's own origin may ask for previews.
        std::wstring origin(PAGE_URL);
        origin.pop_back();  // the trailing slash is no part of an origin
        auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
        if (!list) return E_OUTOFMEMORY;
        list[0] = copy_for_caller(origin.c_str());
        *origins = list;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* v) override { return get(v, FALSE); }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

  private:
    static HRESULT get(BOOL* v, BOOL value) {
        if (!v) return E_POINTER;
        *v = value;
        return S_OK;
    }
};

// The environment's options: the preview scheme and the SDK's runtime version, the rest the
// defaults.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
  public:
    EnvironmentOptions()
        : ComObject({IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions4}),
          scheme_(new ThumbScheme()) {}
    ~EnvironmentOptions() override { scheme_->Release(); }
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return empty(v); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return empty(v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    // The runtime version this SDK was made for: an older runtime lacks interfaces the window uses.
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
        if (!v) return E_POINTER;
        *v = copy_for_caller(QUIETFILE_WEBVIEW2_TARGET);
        return *v ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
        if (!v) return E_POINTER;
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** list) override {
        if (!count || !list) return E_POINTER;
        auto* out = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (!out) return E_OUTOFMEMORY;
        scheme_->AddRef();
        out[0] = scheme_;
        *list = out;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32,
                                                           ICoreWebView2CustomSchemeRegistration**) override {
        return E_NOTIMPL;
    }

  private:
    static HRESULT empty(LPWSTR* v) {
        if (!v) return E_POINTER;
        *v = copy_for_caller(L"");
        return *v ? S_OK : E_OUTOFMEMORY;
    }
    ThumbScheme* scheme_;
};

WebViewShell* shell_of(HWND hwnd) {
    return reinterpret_cast<WebViewShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (WebViewShell* shell = shell_of(hwnd)) return shell->handle_message(hwnd, msg, wp, lp);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

COLORREF parse_colour(const std::string& hex) {
    unsigned r = 0, g = 0, b = 0;
    if (hex.size() == 7 && hex[0] == '#' && std::sscanf(hex.c_str() + 1, "%2x%2x%2x", &r, &g, &b) == 3)
        return RGB(r, g, b);
    return RGB(0xF4, 0xF4, 0xF7);
}

UINT dpi_of(HWND hwnd) {
    UINT dpi = hwnd ? GetDpiForWindow(hwnd) : GetDpiForSystem();
    return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer size of a window whose client area is w × h device-independent pixels.
SIZE outer_size(int w, int h, UINT dpi) {
    RECT r{0, 0, MulDiv(w, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
           MulDiv(h, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    return {r.right - r.left, r.bottom - r.top};
}

std::optional<std::pair<int, int>> saved_size() {
    DWORD w = 0, h = 0, size = sizeof(DWORD);
    if (RegGetValueW(HKEY_CURRENT_USER, SIZE_KEY, L"WindowWidth", RRF_RT_REG_DWORD, nullptr, &w, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    size = sizeof(DWORD);
    if (RegGetValueW(HKEY_CURRENT_USER, SIZE_KEY, L"WindowHeight", RRF_RT_REG_DWORD, nullptr, &h, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // A size from another screen stays within reason; the system moves the window onto a monitor.
    if (w > 16384 || h > 16384) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
}

// The web view's own files go into the user's profile folder, never beside the program.
std::wstring user_data_folder() {
    std::wstring profile = profile_folder();
    return profile.empty() ? profile : profile + L"\\WebView2";
}

std::string hresult_text(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// The failure to make the window or its web view, with the system's code for it.
std::string window_failure(HRESULT hr) {
    std::string text = i18n::tr("Quietfile couldn't open its window ({e}).");
    std::size_t at = text.find("{e}");
    if (at != std::string::npos) text.replace(at, 3, hresult_text(hr));
    return text;
}

bool test_mode() {
    const char* v = std::getenv("QUIETFILE_TEST_MODE");
    return v && std::string(v) == "1";
}

}  // namespace

void show_failure(HWND owner, const std::string& text) {
    if (test_mode()) {
        std::fprintf(stderr, "quietfile: %s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    MessageBoxW(owner, widen(text).c_str(), widen(std::string(APP_NAME)).c_str(), MB_OK | MB_ICONERROR);
}

WebViewShell::WebViewShell(API& api, WindowOptions options, WebView2Loader loader)
    : api_(api), options_(std::move(options)), loader_(loader) {}

WebViewShell::~WebViewShell() {
    release(view_);
    release(controller_);
    release(env_);
}

int WebViewShell::run(std::function<void()> on_started) {
    ui_thread_ = GetCurrentThreadId();
    on_started_ = std::move(on_started);
    // The web view and the file dialogs need a single-threaded apartment on the UI thread.
    HRESULT com = OleInitialize(nullptr);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    COLORREF seed = parse_colour(options_.background);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)) /* IDC_ARROW */;
    wc.hbrBackground = CreateSolidBrush(seed);
    wc.lpszClassName = WINDOW_CLASS;
    // The built-in icon, so the window and its taskbar button have it from their first moment.
    wc.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    RegisterClassExW(&wc);  // when this fails, so does the window below, and says why

    auto [w, h] = saved_size().value_or(std::pair<int, int>(options_.width, options_.height));
    w = std::max(w, options_.min_width);
    h = std::max(h, options_.min_height);
    SIZE outer = outer_size(w, h, dpi_of(nullptr));
    HWND hwnd =
        CreateWindowExW(0, WINDOW_CLASS, widen(options_.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr, instance, this);
    if (!hwnd) {
        show_failure(nullptr, window_failure(HRESULT_FROM_WIN32(GetLastError())));
        if (SUCCEEDED(com)) OleUninitialize();
        return 1;
    }
    hwnd_.store(hwnd);
    if (!options_.icon_path.empty()) _apply_window_icon(hwnd);
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    UpdateWindow(hwnd);
    {
        std::lock_guard<std::mutex> g(shown_lock_);
        shown_ = true;
    }
    shown_cv_.notify_all();
    PostMessageW(hwnd, WM_APP_STARTED, 0, 0);
    create_environment();

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    release(view_);
    release(controller_);
    release(env_);
    if (SUCCEEDED(com)) OleUninitialize();
    return exit_code_;
}

void WebViewShell::create_environment() {
    std::wstring folder = user_data_folder();
    auto* options = new EnvironmentOptions();
    auto* handler =
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                 ICoreWebView2Environment*>(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                            [this](HRESULT hr, ICoreWebView2Environment* env) {
                                                on_environment(hr, env);
                                                return S_OK;
                                            });
    HRESULT hr =
        loader_.create_environment(nullptr, folder.empty() ? nullptr : folder.c_str(), options, handler);
    handler->Release();
    options->Release();
    if (FAILED(hr)) on_environment(hr, nullptr);
}

void WebViewShell::on_environment(HRESULT hr, ICoreWebView2Environment* env) {
    if (env_ || view_ || exit_code_) return;  // answered twice: the loader's call and its callback
    if (FAILED(hr) || !env) {
        std::string text = i18n::tr(
            "Quietfile needs the Microsoft Edge WebView2 Runtime to show its window. Get it free from "
            "{url} and start Quietfile again.");
        std::size_t at = text.find("{url}");
        if (at != std::string::npos) text.replace(at, 5, RUNTIME_PAGE);
        fail(text + " (" + hresult_text(hr) + ")");
        return;
    }
    env->AddRef();
    env_ = env;
    auto* handler =
        callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                 ICoreWebView2Controller*>(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                           [this](HRESULT hr2, ICoreWebView2Controller* c) {
                                               on_controller(hr2, c);
                                               return S_OK;
                                           });
    HRESULT started = env_->CreateCoreWebView2Controller(hwnd_.load(), handler);
    handler->Release();
    if (FAILED(started)) on_controller(started, nullptr);
}

void WebViewShell::on_controller(HRESULT hr, ICoreWebView2Controller* controller) {
    if (controller_ || exit_code_) return;
    if (FAILED(hr) || !controller || FAILED(controller->get_CoreWebView2(&view_)) || !view_) {
        fail(window_failure(FAILED(hr) ? hr : E_FAIL));
        return;
    }
    controller->AddRef();
    controller_ = controller;
    configure_view();
    resize_view();
    view_->Navigate(PAGE_URL);
}

void WebViewShell::configure_view() {
    bool debug = options_.debug;
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view_->get_Settings(&settings)) && settings) {
        settings->put_AreDevToolsEnabled(debug);
        settings->put_AreDefaultContextMenusEnabled(debug);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsBuiltInErrorPageEnabled(FALSE);
        settings->put_AreDefaultScriptDialogsEnabled(FALSE);
        if (auto* s3 = query<ICoreWebView2Settings3>(settings, IID_ICoreWebView2Settings3)) {
            // Reload, print, find, dev tools and the rest of the browser's own keys.
            s3->put_AreBrowserAcceleratorKeysEnabled(debug);
            s3->Release();
        }
        if (auto* s4 = query<ICoreWebView2Settings4>(settings, IID_ICoreWebView2Settings4)) {
            s4->put_IsGeneralAutofillEnabled(FALSE);
            s4->put_IsPasswordAutosaveEnabled(FALSE);
            s4->Release();
        }
        if (auto* s5 = query<ICoreWebView2Settings5>(settings, IID_ICoreWebView2Settings5)) {
            s5->put_IsPinchZoomEnabled(FALSE);
            s5->Release();
        }
        if (auto* s6 = query<ICoreWebView2Settings6>(settings, IID_ICoreWebView2Settings6)) {
            s6->put_IsSwipeNavigationEnabled(FALSE);
            s6->Release();
        }
        settings->Release();
    }
    if (auto* c2 = query<ICoreWebView2Controller2>(controller_, IID_ICoreWebView2Controller2)) {
        COLORREF seed = parse_colour(options_.background);
        c2->put_DefaultBackgroundColor(
            COREWEBVIEW2_COLOR{255, GetRValue(seed), GetGValue(seed), GetBValue(seed)});
        c2->Release();
    }

    view_->AddScriptToExecuteOnDocumentCreated(widen(with_operations(ui::assets::BRIDGE_WEBVIEW2_JS)).c_str(),
                                               nullptr);
    EventRegistrationToken token{};
    view_->add_WebMessageReceived(callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                           ICoreWebView2WebMessageReceivedEventArgs*>(
                                      IID_ICoreWebView2WebMessageReceivedEventHandler,
                                      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                          on_web_message(args);
                                          return S_OK;
                                      }),
                                  &token);
    view_->add_NavigationStarting(callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                           ICoreWebView2NavigationStartingEventArgs*>(
                                      IID_ICoreWebView2NavigationStartingEventHandler,
                                      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                          on_navigation(args);
                                          return S_OK;
                                      }),
                                  &token);
    view_->add_NavigationCompleted(
        callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                 ICoreWebView2NavigationCompletedEventArgs*>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                BOOL ok = FALSE;
                if (args) args->get_IsSuccess(&ok);
                if (!ok) return S_OK;
                api_._on_loaded();
                if (options_.debug && !devtools_opened_) {
                    devtools_opened_ = true;
                    view_->OpenDevToolsWindow();
                }
                return S_OK;
            }),
        &token);
    view_->add_NewWindowRequested(
        callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2NewWindowRequestedEventArgs*>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                if (!args) return S_OK;
                args->put_Handled(TRUE);  // never a second window
                BOOL user = FALSE;
                LPWSTR uri = nullptr;
                args->get_IsUserInitiated(&user);
                std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::string();
                if (user && (address.starts_with("https://") || address.starts_with("http://")))
                    std::thread([this, address] { api_.open_link(address); }).detach();
                return S_OK;
            }),
        &token);
    view_->add_PermissionRequested(callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                            ICoreWebView2PermissionRequestedEventArgs*>(
                                       IID_ICoreWebView2PermissionRequestedEventHandler,
                                       [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                           if (args) args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                                           return S_OK;
                                       }),
                                   &token);
    if (auto* v4 = query<ICoreWebView2_4>(view_, IID_ICoreWebView2_4)) {
        v4->add_DownloadStarting(callback<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                          ICoreWebView2DownloadStartingEventArgs*>(
                                     IID_ICoreWebView2DownloadStartingEventHandler,
                                     [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                                         if (args) args->put_Cancel(TRUE);
                                         return S_OK;
                                     }),
                                 &token);
        v4->Release();
    }
    // A page whose renderer died comes back; without the browser there is no window to keep.
    view_->add_ProcessFailed(
        callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                 ICoreWebView2ProcessFailedEventArgs*>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind =
                    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
                if (args) args->get_ProcessFailedKind(&kind);
                // Out of the web view's own callback, since the failure closes the web view.
                if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                    post([this] { fail(window_failure(E_FAIL)); });
                else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                         kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
                    view_->Reload();
                return S_OK;
            }),
        &token);
    // The page and its previews are answered here; nothing else is fetched.
    std::wstring page_filter = std::wstring(PAGE_URL) + L"*";
    std::wstring thumb_filter = widen(std::string(THUMB_SCHEME)) + L":*";
    view_->AddWebResourceRequestedFilter(page_filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->AddWebResourceRequestedFilter(thumb_filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                on_resource_request(args);
                return S_OK;
            }),
        &token);
}

void WebViewShell::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    if (!args) return;
    LPWSTR uri = nullptr;
    std::string address = SUCCEEDED(args->get_Uri(&uri)) ? take_string(uri) : std::string();
    if (address == narrow(PAGE_URL)) return;  // the page itself (and a reload in debug mode)
    args->put_Cancel(TRUE);
    // The window never leaves its page; an address the user clicked goes to the browser.
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    if (user && (address.starts_with("https://") || address.starts_with("http://")))
        std::thread([this, address] { api_.open_link(address); }).detach();
}

void WebViewShell::respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                           const std::string& body, std::string headers) {
    headers += (headers.empty() ? "" : "\r\n") + std::string("Cache-Control: no-store");
    IStream* stream = status == 200 ? SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                                        static_cast<UINT>(body.size()))
                                    : nullptr;
    ICoreWebView2WebResourceResponse* response = nullptr;
    if (SUCCEEDED(env_->CreateWebResourceResponse(stream, status, status == 200 ? L"OK" : L"Not Found",
                                                  widen(headers).c_str(), &response)) &&
        response) {
        args->put_Response(response);
        response->Release();
    }
    if (stream) stream->Release();
}

void WebViewShell::on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (!args || FAILED(args->get_Request(&request)) || !request) return;
    LPWSTR uri = nullptr;
    std::string address = SUCCEEDED(request->get_Uri(&uri)) ? take_string(uri) : std::string();
    request->Release();

    if (address == narrow(PAGE_URL)) {
        respond(args, 200, options_.html, "Content-Type: text/html; charset=utf-8");
        return;
    }
    if (!address.starts_with(std::string(THUMB_SCHEME) + ":")) {
        respond(args, 404, "", "");
        return;
    }
    // A preview is made the first time the page asks for it, off the UI thread; the request
    // waits for it and is answered on the UI thread.
    ICoreWebView2Deferral* deferral = nullptr;
    if (FAILED(args->GetDeferral(&deferral)) || !deferral) {
        std::optional<Thumb> thumb = api_.thumb(address);
        respond(args, thumb ? 200 : 404, thumb ? thumb->bytes : "",
                thumb ? "Content-Type: " + thumb->mime : "");
        return;
    }
    args->AddRef();
    API& api = api_;
    api_.thumb_async(address, [&api, args, deferral](std::optional<Thumb> thumb) {
        // The window is reached the way pushes reach it, so that one closed meanwhile is not.
        auto* shell = static_cast<WebViewShell*>(api.window());
        if (!shell) return;
        shell->post([shell, args, deferral, thumb = std::move(thumb)] {
            shell->respond(args, thumb ? 200 : 404, thumb ? thumb->bytes : "",
                           thumb ? "Content-Type: " + thumb->mime : "");
            deferral->Complete();
            deferral->Release();
            args->Release();
        });
    });
}

void WebViewShell::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!args) return;
    // Only the page itself speaks to the bridge.
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source)) || take_string(source) != narrow(PAGE_URL)) return;
    LPWSTR raw = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&raw))) return;
    Json msg = Json::parse(take_string(raw), nullptr, false);
    if (!msg.is_object()) return;
    if (msg.contains("drop")) {
        take_drop(msg, args);
        return;
    }
    if (!msg.contains("id") || !msg["id"].is_number_integer() || !msg.contains("op") ||
        !msg["op"].is_string())
        return;
    long long id = msg["id"].get<long long>();
    std::string op = msg["op"].get<std::string>();
    Json call_args = msg.contains("args") && msg["args"].is_array() ? msg["args"] : Json::array();
    std::thread([this, id, op = std::move(op), call_args = std::move(call_args)] {
        bool ok = true;
        Json answer;
        try {
            answer = api_.call(op, call_args);
        } catch (const UnknownOperation& e) {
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

DropEvent drop_event(std::size_t count, ICoreWebView2ObjectCollectionView* objects) {
    // More items than a drop can hold are never expected; the count comes from the page.
    count = std::min<std::size_t>(count, API::MAX_BATCH * 4);
    DropEvent event;
    UINT32 n = 0;
    if (objects && FAILED(objects->get_Count(&n))) n = 0;
    for (UINT32 i = 0; i < n && event.files.size() < count; ++i) {
        IUnknown* item = nullptr;
        DroppedItem dropped;
        if (SUCCEEDED(objects->GetValueAtIndex(i, &item)) && item) {
            if (auto* file = query<ICoreWebView2File>(item, IID_ICoreWebView2File)) {
                LPWSTR path = nullptr;
                if (SUCCEEDED(file->get_Path(&path)) && path) {
                    std::string p = take_string(path);
                    if (!p.empty()) dropped.path = p;
                }
                file->Release();
            }
            item->Release();
        }
        event.files.push_back(std::move(dropped));
    }
    // Items the web view handed over nothing for count as items without a path.
    while (event.files.size() < count) event.files.push_back({});
    return event;
}

void WebViewShell::take_drop(const Json& message, ICoreWebView2WebMessageReceivedEventArgs* args) {
    // The page sends how many items were dropped and, as additional objects, the dropped File
    // objects; those from the file system carry their paths.
    std::size_t count = message["drop"].is_number_unsigned() ? message["drop"].get<std::size_t>() : 0;
    ICoreWebView2ObjectCollectionView* objects = nullptr;
    if (auto* args2 = query<ICoreWebView2WebMessageReceivedEventArgs2>(
            args, IID_ICoreWebView2WebMessageReceivedEventArgs2)) {
        if (FAILED(args2->get_AdditionalObjects(&objects))) objects = nullptr;
        args2->Release();
    }
    DropEvent event = drop_event(count, objects);
    if (objects) objects->Release();
    if (event.files.empty()) return;  // text and other drops add nothing
    std::function<void(const DropEvent&)> handler;
    {
        std::lock_guard<std::mutex> g(drop_lock_);
        handler = drop_handler_;
    }
    if (handler) dispatch(std::move(handler), std::move(event));
}

void WebViewShell::fail(const std::string& text) {
    exit_code_ = 1;
    HWND hwnd = hwnd_.load();
    show_failure(hwnd, text);
    if (hwnd) DestroyWindow(hwnd);
}

void WebViewShell::resize_view() {
    HWND hwnd = hwnd_.load();
    if (!controller_ || !hwnd) return;
    RECT r{};
    GetClientRect(hwnd, &r);
    controller_->put_Bounds(r);
}

template <class R>
R WebViewShell::on_ui(std::function<R()> fn, R fallback) {
    if (GetCurrentThreadId() == ui_thread_) return fn();
    // Only the queued job holds the promise: a job dropped with the window breaks it, and the
    // waiter takes the fallback.
    auto done = std::make_shared<std::promise<R>>();
    std::future<R> result = done->get_future();
    {
        std::lock_guard<std::mutex> g(jobs_lock_);
        if (closed_ || !hwnd_.load()) return fallback;
        jobs_.push_back([fn = std::move(fn), done = std::move(done)] {
            try {
                done->set_value(fn());
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
    }
    PostMessageW(hwnd_.load(), WM_APP_JOBS, 0, 0);
    try {
        return result.get();
    } catch (...) {
        return fallback;  // the window closed before the job ran, or the dialog failed
    }
}

void WebViewShell::post(std::function<void()> job) {
    HWND hwnd = hwnd_.load();
    {
        std::lock_guard<std::mutex> g(jobs_lock_);
        if (closed_ || !hwnd) return;
        jobs_.push_back(std::move(job));
    }
    PostMessageW(hwnd, WM_APP_JOBS, 0, 0);
}

void WebViewShell::run_jobs() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> g(jobs_lock_);
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
        }
    }
}

void WebViewShell::evaluate_script(const std::string& script) {
    post([this, script = widen(script)] {
        if (view_) view_->ExecuteScript(script.c_str(), nullptr);
    });
}

std::optional<std::vector<std::string>> WebViewShell::open_files_dialog() {
    using Paths = std::optional<std::vector<std::string>>;
    return on_ui<Paths>(
        [this]() -> Paths {
            IFileOpenDialog* d = nullptr;
            if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IFileOpenDialog, reinterpret_cast<void**>(&d))))
                return std::nullopt;
            Paths out;
            FILEOPENDIALOGOPTIONS flags = 0;
            d->GetOptions(&flags);
            d->SetOptions(flags | FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
            d->SetTitle(widen(i18n::tr("Choose files to inspect")).c_str());
            IShellItemArray* items = nullptr;
            if (SUCCEEDED(d->Show(hwnd_.load())) && SUCCEEDED(d->GetResults(&items)) && items) {
                out.emplace();
                DWORD n = 0;
                items->GetCount(&n);
                for (DWORD i = 0; i < n; ++i) {
                    IShellItem* item = nullptr;
                    LPWSTR name = nullptr;
                    if (SUCCEEDED(items->GetItemAt(i, &item)) && item &&
                        SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)))
                        out->push_back(take_string(name));
                    if (item) item->Release();
                }
                items->Release();
            }
            d->Release();
            return out;
        },
        std::nullopt);
}

std::optional<std::string> WebViewShell::folder_dialog() {
    return on_ui<std::optional<std::string>>(
        [this]() -> std::optional<std::string> {
            IFileOpenDialog* d = nullptr;
            if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IFileOpenDialog, reinterpret_cast<void**>(&d))))
                return std::nullopt;
            std::optional<std::string> out;
            FILEOPENDIALOGOPTIONS flags = 0;
            d->GetOptions(&flags);
            d->SetOptions(flags | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
            d->SetTitle(widen(i18n::tr("Choose a folder for the clean copies")).c_str());
            d->SetOkButtonLabel(widen(i18n::tr("Save clean copies here")).c_str());
            IShellItem* item = nullptr;
            LPWSTR name = nullptr;
            if (SUCCEEDED(d->Show(hwnd_.load())) && SUCCEEDED(d->GetResult(&item)) && item &&
                SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)))
                out = take_string(name);
            if (item) item->Release();
            d->Release();
            return out;
        },
        std::nullopt);
}

std::vector<std::string> WebViewShell::clipboard_files() { return _win_clipboard_files(); }

bool WebViewShell::attach_drop_handler(std::function<void(const DropEvent&)> handler) {
    std::vector<DropEvent> waiting;
    {
        std::lock_guard<std::mutex> g(drop_lock_);
        drop_handler_ = handler;
        waiting.swap(pending_opens_);
    }
    if (handler)
        for (auto& event : waiting) dispatch(handler, std::move(event));
    // The bridge script takes the document's drops; a reloaded page gets them again.
    evaluate_script("window.quietfile && window.quietfile._takeDrops && window.quietfile._takeDrops()");
    return true;
}

void* WebViewShell::native_handle() {
    std::lock_guard<std::mutex> g(shown_lock_);
    return shown_ ? static_cast<void*>(hwnd_.load()) : nullptr;
}

bool WebViewShell::apply_native_chrome(void* handle, bool dark) { return _apply_dwm_chrome(handle, dark); }

bool WebViewShell::wait_shown(int timeout_ms) {
    std::unique_lock<std::mutex> g(shown_lock_);
    return shown_cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [this] { return shown_; });
}

void WebViewShell::dispatch(std::function<void(const DropEvent&)> handler, DropEvent event) {
    // Folder walks can take a while; the window stays responsive meanwhile.
    std::thread([handler = std::move(handler), event = std::move(event)] { handler(event); }).detach();
}

void WebViewShell::open_items(std::vector<DroppedItem> items) {
    if (items.empty()) return;
    DropEvent event{std::move(items)};
    std::function<void(const DropEvent&)> handler;
    {
        std::lock_guard<std::mutex> g(drop_lock_);
        if (!drop_handler_) {
            pending_opens_.push_back(std::move(event));
            return;
        }
        handler = drop_handler_;
    }
    dispatch(std::move(handler), std::move(event));
}

void WebViewShell::close_window() {
    if (closing_.exchange(true)) return;
    post([this] {
        if (HWND hwnd = hwnd_.load()) DestroyWindow(hwnd);
    });
}

void WebViewShell::present() {
    post([this] {
        HWND hwnd = hwnd_.load();
        if (!hwnd) return;
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        SetForegroundWindow(hwnd);
    });
}

void WebViewShell::save_size() {
    HWND hwnd = hwnd_.load();
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!hwnd || !GetWindowPlacement(hwnd, &wp)) return;
    // The restored size, so that a window closed maximised opens at its earlier size.
    RECT frame{0, 0, 0, 0};
    UINT dpi = dpi_of(hwnd);
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    int w = (wp.rcNormalPosition.right - wp.rcNormalPosition.left) - (frame.right - frame.left);
    int h = (wp.rcNormalPosition.bottom - wp.rcNormalPosition.top) - (frame.bottom - frame.top);
    DWORD dw = static_cast<DWORD>(
        std::max(MulDiv(w, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi)), options_.min_width));
    DWORD dh = static_cast<DWORD>(
        std::max(MulDiv(h, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi)), options_.min_height));
    RegSetKeyValueW(HKEY_CURRENT_USER, SIZE_KEY, L"WindowWidth", REG_DWORD, &dw, sizeof dw);
    RegSetKeyValueW(HKEY_CURRENT_USER, SIZE_KEY, L"WindowHeight", REG_DWORD, &dh, sizeof dh);
}

LRESULT WebViewShell::handle_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_APP_JOBS:
            run_jobs();
            return 0;
        case WM_APP_STARTED:
            if (on_started_) on_started_();
            return 0;
        case WM_SIZE:
            resize_view();
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            break;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            SIZE min = outer_size(options_.min_width, options_.min_height, dpi_of(hwnd));
            info->ptMinTrackSize = {min.cx, min.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            auto* suggested = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // While a clean runs the page asks whether to stop it; its answer closes the window
            // through close_window once the clean has ended.
            if (!closing_.load() && !api_._on_close_requested()) return 0;
            break;
        case WM_DESTROY:
            if (exit_code_ == 0) save_size();
            {
                std::lock_guard<std::mutex> g(jobs_lock_);
                closed_ = true;
                jobs_.clear();  // their waiters see a broken promise and take the fallback
            }
            if (controller_) controller_->Close();
            hwnd_.store(nullptr);
            PostQuitMessage(exit_code_);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace quietfile::app
