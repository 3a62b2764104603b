/*
 * Chooses a supported language, loads its JSON catalogue and looks texts up in it. set_language
 * prepares the new catalogue without holding the lock, then swaps it in under g_mutex together
 * with the language code. tr takes a shared pointer to the current catalogue, looks the key up and
 * hands the result to fill. Until set_language first runs the catalogue is empty, so keys come
 * back as they are, with placeholders filled.
 */
#include "i18n/i18n.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace quietfile::i18n {

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::string g_current = "en";
std::shared_ptr<const nlohmann::json> g_catalogue =
    std::make_shared<const nlohmann::json>(nlohmann::json::object());
fs::path g_locales_override;

// Changes ASCII letters only, whatever the C locale; the bytes of other UTF-8 characters stay as
// they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Without a dash, find gives npos and substr keeps the whole name: "de-at" and "de" both give
// "de".
std::string primary(std::string_view lowered) {
    auto dash = lowered.find('-');
    return std::string(lowered.substr(0, dash));
}

}  // namespace

std::vector<std::string> CODES() {
    std::vector<std::string> out;
    for (auto& l : SUPPORTED) out.emplace_back(l.code);
    return out;
}

bool is_supported(std::string_view code) {
    for (auto& l : SUPPORTED)
        if (l.code == code) return true;
    return false;
}

void set_locales_dir_override(const fs::path& dir) {
    std::lock_guard lock(g_mutex);
    g_locales_override = dir;
}

fs::path locales_dir() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_locales_override.empty()) return g_locales_override;
    }
    // Installed, the data lies in a folder the system's layout puts relative to the executable
    // (<prefix>/share/quietfile beside <prefix>/bin, or beside the program on Windows).
    auto dir = _exe_dir();
    std::error_code ec;
    if (!dir.empty()) {
        for (const fs::path& data : _installed_data_dirs(dir)) {
            auto installed = data / "locales";
            // The error_code overload returns false instead of throwing, so a folder that cannot
            // be examined is passed over.
            if (fs::is_directory(installed, ec)) return installed;
        }
    }
    return fs::path(QUIETFILE_SOURCE_DIR) / "locales";
}

std::string match_language(const std::vector<std::string>& preferred) {
    for (auto& raw : preferred) {
        std::string name = lower(raw);
        if (name.empty()) continue;
        if (name.rfind("zh", 0) == 0) return "zh-Hans";
        if (name.rfind("pt", 0) == 0) return "pt-BR";
        std::string prim = primary(name);
        for (auto& l : SUPPORTED) {
            std::string code = lower(l.code);
            // The user's order decides: for "de-AT", "fr" the first name has no exact match, but
            // its primary part "de" does, so "fr" is not looked at.
            if (code == name || primary(code) == prim) return std::string(l.code);
        }
    }
    return "en";
}

std::string detect_system_language() { return match_language(_preferred_languages()); }

std::string resolve(std::string_view pref) {
    if (pref.empty() || pref == "auto") return detect_system_language();
    if (is_supported(pref)) return std::string(pref);
    return "en";
}

std::string set_language(std::string_view code) {
    std::string lang = is_supported(code) ? std::string(code) : "en";
    auto catalogue = std::make_shared<nlohmann::json>(nlohmann::json::object());
    // locales_dir locks g_mutex itself and a std::mutex cannot be locked twice by one thread, so
    // this has to come before the lock below.
    std::ifstream in(locales_dir() / (lang + ".json"), std::ios::binary);
    if (in) {
        std::ostringstream buf;
        buf << in.rdbuf();
        auto parsed = nlohmann::json::parse(buf.str(), nullptr, /*allow_exceptions=*/false);
        // A missing file, broken JSON or a top level that is not an object leaves the catalogue
        // empty; the language still changes and texts show as their keys.
        if (parsed.is_object()) *catalogue = std::move(parsed);
    }
    std::lock_guard lock(g_mutex);
    g_current = lang;
    g_catalogue = std::move(catalogue);
    return lang;
}

std::string current() {
    std::lock_guard lock(g_mutex);
    return g_current;
}

std::shared_ptr<const nlohmann::json> strings() {
    std::lock_guard lock(g_mutex);
    return g_catalogue;
}

std::string fill(std::string text, const std::vector<Param>& params) {
    for (auto& p : params) {
        std::string ph = "{" + p.name + "}";
        std::string out;
        std::size_t pos = 0;
        while (true) {
            auto hit = text.find(ph, pos);
            if (hit == std::string::npos) break;
            out.append(text, pos, hit - pos);
            out += p.value;
            // The search goes on behind the placeholder in the old text, so a value that contains
            // its own placeholder is not expanded again and the loop ends.
            pos = hit + ph.size();
        }
        out.append(text, pos, std::string::npos);
        text = std::move(out);
    }
    return text;
}

std::string tr(std::string_view key, const std::vector<Param>& params) {
    // This pointer keeps the catalogue alive through the lookup even if set_language replaces it
    // meanwhile.
    auto cat = strings();
    std::string text(key);
    auto it = cat->find(text);
    if (it != cat->end() && it->is_string()) text = it->get<std::string>();
    return fill(std::move(text), params);
}

std::string tr(std::string_view key, std::initializer_list<Param> params) {
    return tr(key, std::vector<Param>(params));
}

}  // namespace quietfile::i18n
