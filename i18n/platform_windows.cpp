// Where the program runs from and which languages the user prefers, on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "i18n/i18n.h"

namespace quietfile::i18n {

namespace fs = std::filesystem;

namespace {

std::string utf8(const wchar_t* w, std::size_t n) {
    if (n == 0) return {};
    int len = WideCharToMultiByte(CP_UTF8, 0, w, int(n), nullptr, 0, nullptr, nullptr);
    if (len <= 0) return {};
    std::string out(std::size_t(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, int(n), out.data(), len, nullptr, nullptr);
    return out;
}

// One locale field of the user's default locale, such as "de" or "DE"; empty when unavailable.
std::wstring locale_field(LCTYPE type) {
    wchar_t buf[LOCALE_NAME_MAX_LENGTH];
    int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buf, LOCALE_NAME_MAX_LENGTH);
    if (n <= 1) return {};
    return std::wstring(buf, std::size_t(n - 1));
}

}  // namespace

fs::path _exe_dir() {
    // The buffer grows until the whole name fits; long-path names can exceed MAX_PATH.
    std::wstring buf(MAX_PATH, L'\0');
    while (buf.size() <= 32768) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return fs::path(buf.substr(0, n)).parent_path();
        buf.resize(buf.size() * 2);
    }
    return {};
}

// Packaged, the data files sit beside quietfile.exe; an install laid out like the Linux one keeps
// them in ..\share\quietfile.
std::vector<fs::path> _installed_data_dirs(const fs::path& exe_dir) {
    return {exe_dir, exe_dir.parent_path() / "share" / "quietfile"};
}

std::vector<std::string> _preferred_languages() {
    std::vector<std::string> out;
    ULONG count = 0, length = 0;
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) && length != 0) {
        std::wstring buf(length, L'\0');
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buf.data(), &length)) {
            // Names separated by NULs and ended by an empty one.
            std::size_t filled = std::min<std::size_t>(length, buf.size());
            std::size_t start = 0;
            for (std::size_t i = 0; i <= filled; ++i) {
                if (i == filled || buf[i] == L'\0') {
                    if (i > start) out.push_back(utf8(buf.data() + start, i - start));
                    start = i + 1;
                }
            }
        }
    }
    if (!out.empty()) return out;
    std::wstring lang = locale_field(LOCALE_SISO639LANGNAME);
    std::wstring country = locale_field(LOCALE_SISO3166CTRYNAME);
    if (lang.empty()) return {};
    std::wstring name = country.empty() ? lang : lang + L"-" + country;
    return {utf8(name.data(), name.size())};
}

}  // namespace quietfile::i18n
