#include "engine/io/handle_windows.h"

#include "engine/io/path_text.h"

namespace quietfile::engine {

std::string path_key(const std::filesystem::path& path) {
    std::wstring w = path.native();
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    if (w.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        w.erase(2, 6);  // \\?\UNC\server\share is \\server\share
    } else if (w.compare(0, 4, L"\\\\?\\") == 0) {
        w.erase(0, 4);
    }
    while (w.size() > 3 && w.back() == L'\\') w.pop_back();
    // NTFS compares names through its own upper-case table, which is the simple case mapping of
    // the invariant locale, not the user's language.
    if (!w.empty()) {
        int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.data(), int(w.size()), nullptr, 0,
                              nullptr, nullptr, 0);
        if (n > 0) {
            std::wstring upper(std::size_t(n), L'\0');
            if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.data(), int(w.size()), upper.data(),
                              n, nullptr, nullptr, 0) == n)
                w = std::move(upper);
        }
    }
    return utf8_of(std::filesystem::path(w));
}

}  // namespace quietfile::engine
