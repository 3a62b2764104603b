// The preference and appearance operations of the bridge.
#include "app/api.h"
#include "app/config.h"
#include "app/platform.h"
#include "app/seams.h"
#include "i18n/i18n.h"

#include <algorithm>
#include <vector>

namespace quietfile::app {

namespace {

// The narrower set of keys that set_option() lets through. Each one also needs an entry in
// page_keys(), or set_pref() drops it.
constexpr const char* OPTION_KEYS[] = {"mode",        "keep_profile",    "remove_comments",
                                       "in_place",    "keep_date_taken", "keep_file_dates",
                                       "random_names"};

// How a stored value reads as a switch when the page or a hand edit left another type there.
bool truthy(const Json& v, bool fallback) {
    // Only null takes the fallback, so a null keep_profile reads as true in _opts(). Other types
    // decide for themselves: 0, "" and [] read as false, 2 as true.
    if (v.is_null()) return fallback;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get<std::string>().empty();
    return !v.empty();
}

// The preferences the page may set, each with what it takes: a switch (stored as true or false,
// however the page wrote it) or one of a few words. Nothing else reaches the file from the page:
// not the prompt counters, not a key of its own, not a value of any size.
struct PageKey {
    const char* key;
    std::vector<std::string> words;  // empty: a switch
};

const std::vector<PageKey>& page_keys() {
    // Built once, on the first call, because the language words come from i18n::SUPPORTED; later
    // calls share the same list.
    static const std::vector<PageKey> keys = [] {
        std::vector<std::string> languages{"auto"};
        for (auto& l : i18n::SUPPORTED) languages.emplace_back(l.code);
        return std::vector<PageKey>{
            {"mode", {"everything", "gps_only"}},
            {"keep_profile", {}},
            {"remove_comments", {}},
            {"in_place", {}},
            {"keep_date_taken", {}},
            {"keep_file_dates", {}},
            {"random_names", {}},
            {"update_check_enabled", {}},
            {"theme", {"system", "light", "dark"}},
            {"language", languages},
        };
    }();
    return keys;
}

// The value stored for `key`, or null when the page may not set it to `value`.
Json page_value(const std::string& key, const Json& value) {
    for (auto& k : page_keys()) {
        if (key != k.key) continue;
        // A switch accepts every value and comes back as a real boolean: 1 becomes true, null
        // becomes false. The result is never null, which set_pref() takes as a refusal.
        if (k.words.empty()) return truthy(value, false);
        if (value.is_string() &&
            std::find(k.words.begin(), k.words.end(), value.get<std::string>()) != k.words.end())
            return value;
        return nullptr;
    }
    return nullptr;
}

}  // namespace

// Stored values win over the defaults. The result is a copy, usable after the lock is released.
// _prefs_lock is a plain std::mutex, so calling this with the lock already held would deadlock.
Json API::pref(const std::string& key) {
    std::lock_guard<std::mutex> g(_prefs_lock);
    if (_prefs.contains(key)) return _prefs[key];
    const Preferences& d = default_prefs();
    return d.contains(key) ? d[key] : Json(nullptr);
}

// Changes only the copy in memory; the file follows with the next save.
void API::store_pref(const std::string& key, const Json& value) {
    std::lock_guard<std::mutex> g(_prefs_lock);
    _prefs[key] = value;
}

void API::_save_prefs() {
    std::lock_guard<std::mutex> g(_prefs_lock);
    // Saving under the lock keeps other threads from changing _prefs during the write.
    save_prefs(prefs_path(), _prefs);
}

engine::ScrubOptions API::_opts() {
    engine::ScrubOptions o;
    Json mode = pref("mode");
    o.mode = mode.is_string() ? mode.get<std::string>() : "everything";
    o.keep_profile = truthy(pref("keep_profile"), true);
    o.remove_comments = truthy(pref("remove_comments"), true);
    o.in_place = truthy(pref("in_place"), false);
    o.keep_date_taken = truthy(pref("keep_date_taken"), false);
    o.keep_file_dates = truthy(pref("keep_file_dates"), false);
    // The page offers random names only for copies; a stored choice waits while in-place is on.
    o.random_names = truthy(pref("random_names"), false) && !o.in_place;
    return o;
}

std::string API::get_initial_state() {
    Json mode = pref("mode");
    Json state = Json::object();
    state["app"] = APP_NAME;
    state["version"] = app_version();
    // randomNames is the stored choice, not the effective one: with in_place and random_names both
    // on, the page gets true here while _opts() gives the engine false.
    state["options"] = {{"mode", mode.is_null() ? Json("everything") : mode},
                        {"keepProfile", truthy(pref("keep_profile"), true)},
                        {"removeComments", truthy(pref("remove_comments"), true)},
                        {"inPlace", truthy(pref("in_place"), false)},
                        {"keepDateTaken", truthy(pref("keep_date_taken"), false)},
                        {"keepFileDates", truthy(pref("keep_file_dates"), false)},
                        {"randomNames", truthy(pref("random_names"), false)}};
    state["updateCheckEnabled"] = pref("update_check_enabled");
    state["supported"] = engine::supported_exts_sorted();
    Json labels = Json::object();
    for (auto [category, label] : engine::category_labels())
        labels[std::string(category)] = std::string(label);
    state["categoryLabels"] = std::move(labels);
    state["theme"] = pref("theme");
    state["platform"] = PLATFORM;
    return state.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string API::get_i18n() {
    Json langs = Json::array();
    for (auto& l : i18n::SUPPORTED) langs.push_back({{"code", l.code}, {"name", l.name}});
    Json out = Json::object();
    out["lang"] = i18n::current();
    out["pref"] = pref("language");
    out["languages"] = std::move(langs);
    out["strings"] = *i18n::strings();
    return out.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string API::set_language(const std::string& code) {
    // An unsupported code is stored as "auto", not rejected.
    std::string c = (code == "auto" || i18n::is_supported(code)) ? code : "auto";
    {
        // The inner block releases the lock before get_i18n(), which takes it again through
        // pref().
        std::lock_guard<std::mutex> g(_prefs_lock);
        _prefs["language"] = c;
        save_prefs(prefs_path(), _prefs);
    }
    // The file keeps the choice, such as "auto", while i18n gets what it resolves to. This must
    // precede get_i18n(), which reports the current language and its strings.
    i18n::set_language(i18n::resolve(c));
    return get_i18n();
}

std::string API::set_pref(const std::string& key, const Json& value) {
    Json stored = page_value(key, value);
    // A refused key or value changes nothing and writes nothing, yet the page still gets "ok".
    if (stored.is_null()) return "ok";
    std::lock_guard<std::mutex> g(_prefs_lock);
    _prefs[key] = std::move(stored);
    save_prefs(prefs_path(), _prefs);
    return "ok";
}

std::string API::set_option(const std::string& key, const Json& value) {
    for (const char* k : OPTION_KEYS)
        if (key == k) return set_pref(key, value);
    return "ok";
}

std::string API::set_theme(const std::string& mode) {
    std::string m = (mode == "system" || mode == "light" || mode == "dark") ? mode : "system";
    {
        // The lock must be gone before sync_native_chrome(), which reads the theme back through
        // effective_dark() and pref(). Storing first makes it see the new theme.
        std::lock_guard<std::mutex> g(_prefs_lock);
        _prefs["theme"] = m;
        save_prefs(prefs_path(), _prefs);
    }
    sync_native_chrome();
    return "ok";
}

bool API::effective_dark() {
    Json theme = pref("theme");
    if (theme == "dark") return true;
    if (theme == "light") return false;
    // "system", and any other value that is neither "dark" nor "light", follows the desktop.
    return _system_is_dark();
}

bool API::sync_native_chrome() {
    void* h = _hwnd.load();
    WindowShell* w = window();
    // Without both a native handle and a window there is nothing to colour, and false tells the
    // caller so.
    if (!h || !w) return false;
    try {
        return w->apply_native_chrome(h, effective_dark());
    } catch (...) {
        return false;
    }
}

}  // namespace quietfile::app
