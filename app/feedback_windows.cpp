// The system's name for the report page on Windows: "Windows 10", "Windows 11", ...
#include "app/feedback.h"

#include <windows.h>

namespace quietfile::app {

std::string os_label() {
    // GetVersionEx reports what the manifest allows; the kernel's RtlGetVersion tells the truth.
    using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    RTL_OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!get || get(&v) != 0) return "Windows unknown";
    if (v.dwMajorVersion == 10) return v.dwBuildNumber >= 22000 ? "Windows 11" : "Windows 10";
    if (v.dwMajorVersion == 6) {
        switch (v.dwMinorVersion) {
            case 1:
                return "Windows 7";
            case 2:
                return "Windows 8";
            case 3:
                return "Windows 8.1";
            default:
                break;
        }
    }
    return "Windows unknown";
}

}  // namespace quietfile::app
