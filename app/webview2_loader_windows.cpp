/*
 * Builds the DLL's full path from the executable's own path, loads it and looks up its one entry;
 * a failure at any step leaves create_environment null, so testing the result is enough.
 */
#include "app/webview2_loader_windows.h"

#include <string>

namespace quietfile::app {

WebView2Loader load_webview2_loader() {
    WebView2Loader out;
    std::wstring exe(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    // A return equal to the buffer size means a truncated path, so it fails like 0.
    if (n == 0 || n >= exe.size()) return out;
    exe.resize(n);
    std::size_t slash = exe.find_last_of(L"\\/");
    std::wstring path =
        (slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash + 1)) + WEBVIEW2_LOADER_DLL;
    out.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!out.module) return out;
    out.create_environment = reinterpret_cast<CreateEnvironmentFn>(
        reinterpret_cast<void*>(GetProcAddress(out.module, "CreateCoreWebView2EnvironmentWithOptions")));
    return out;
}

}  // namespace quietfile::app
