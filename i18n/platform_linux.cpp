// Where the program runs from and which languages the user prefers, on Linux.
#include <cstdlib>
#include <sstream>

#include "i18n/i18n.h"

namespace quietfile::i18n {

namespace fs = std::filesystem;

fs::path _exe_dir() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return p.parent_path();
}

// <prefix>/bin/quietfile with its data in <prefix>/share/quietfile.
std::vector<fs::path> _installed_data_dirs(const fs::path& exe_dir) {
    return {exe_dir.parent_path() / "share" / "quietfile"};
}

std::vector<std::string> _preferred_languages() {
    // The same sources GLib consults for g_get_language_names(): LANGUAGE, then the first of
    // LC_ALL, LC_MESSAGES and LANG. A "C" or "POSIX" locale disables the LANGUAGE list.
    auto env = [](const char* n) -> std::string {
        const char* v = std::getenv(n);
        return v ? v : "";
    };
    std::string locale;
    for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = env(n);
        if (!locale.empty()) break;
    }
    auto to_tag = [](std::string s) {
        // de_AT.UTF-8@euro -> de-AT
        auto cut = s.find_first_of(".@");
        if (cut != std::string::npos) s.resize(cut);
        for (auto& c : s)
            if (c == '_') c = '-';
        return s;
    };
    std::vector<std::string> out;
    bool c_locale = locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
    if (!c_locale) {
        std::string list = env("LANGUAGE");
        std::stringstream ss(list);
        std::string item;
        while (std::getline(ss, item, ':'))
            if (!item.empty()) out.push_back(to_tag(item));
        out.push_back(to_tag(locale));
    }
    return out;
}

}  // namespace quietfile::i18n
