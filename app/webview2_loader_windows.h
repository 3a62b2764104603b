// The WebView2 loader, a DLL shipped beside quietfile.exe (mingw cannot link Microsoft's static
// loader library), opened at run time so that a missing one is a clear message, not a failure to
// start.
#pragma once

#include <windows.h>

#include "WebView2.h"

namespace quietfile::app {

inline constexpr const wchar_t* WEBVIEW2_LOADER_DLL = L"WebView2Loader.dll";

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

struct WebView2Loader {
    HMODULE module = nullptr;
    CreateEnvironmentFn create_environment = nullptr;
    explicit operator bool() const { return create_environment != nullptr; }
};

// Opens the loader from the executable's own folder only (never the search path, where another
// program's copy could be found); empty when it is missing or lacks its entry.
WebView2Loader load_webview2_loader();

}  // namespace quietfile::app
