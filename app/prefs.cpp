/*
 * Loads and saves the preferences as one ordered JSON object. load_prefs starts from
 * default_prefs, lays the file's keys over it, renames old keys and then puts back the default for
 * a value of the wrong kind, checked against SCHEMA. save_prefs writes a temporary file beside the
 * target and renames it into place, so the previous file stays whole until the new one has been
 * flushed.
 */
#include "app/prefs.h"

#include <fstream>
#include <sstream>

#include "app/platform.h"
#include "updater/updater.h"

namespace quietfile::app {

namespace fs = std::filesystem;

namespace {

// Whole refuses 5.0, while Number takes both 5 and 5.5.
enum class Kind { Text, Boolean, Whole, Number };

struct Default {
    const char* key;
    Kind kind;
};

// A key listed here needs a value in default_prefs, which load_prefs falls back to. Keys outside
// the list are kept unchecked and so survive the next save.
constexpr Default SCHEMA[] = {
    {"mode", Kind::Text},
    {"keep_profile", Kind::Boolean},
    {"remove_comments", Kind::Boolean},
    {"in_place", Kind::Boolean},
    {"keep_date_taken", Kind::Boolean},
    {"keep_file_dates", Kind::Boolean},
    {"random_names", Kind::Boolean},
    {"rate_count", Kind::Whole},
    {"rate_done", Kind::Boolean},
    {"rate_next_at", Kind::Whole},
    {"tip_count", Kind::Whole},
    {"tip_done", Kind::Boolean},
    {"tip_next_at", Kind::Whole},
    {"update_check_enabled", Kind::Boolean},
    {"update_last_check", Kind::Number},
    {"theme", Kind::Text},
    {"language", Kind::Text},
};

constexpr std::pair<const char*, const char*> LEGACY[] = {
    {"donate_count", "tip_count"}, {"donate_done", "tip_done"}, {"donate_next_at", "tip_next_at"}};

bool has_kind(const Preferences& v, Kind k) {
    switch (k) {
        case Kind::Text:
            return v.is_string();
        case Kind::Boolean:
            return v.is_boolean();
        case Kind::Whole:
            return v.is_number_integer();
        case Kind::Number:
            return v.is_number();
    }
    return false;
}

}  // namespace

const Preferences& default_prefs() {
    static const Preferences d = [] {
        Preferences p = Preferences::object();
        p["mode"] = "everything";
        p["keep_profile"] = true;
        p["remove_comments"] = true;
        p["in_place"] = false;
        p["keep_date_taken"] = false;
        p["keep_file_dates"] = false;
        p["random_names"] = false;
        p["rate_count"] = 0;
        p["rate_done"] = false;
        p["rate_next_at"] = 5;
        p["tip_count"] = 0;
        p["tip_done"] = false;
        p["tip_next_at"] = 25;
        p["update_check_enabled"] = updater::update_check_by_default();
        p["update_last_check"] = 0;
        p["theme"] = "system";
        p["language"] = "auto";
        return p;
    }();
    return d;
}

Preferences load_prefs(const fs::path& path) {
    Preferences prefs = default_prefs();
    Preferences file;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return prefs;
        std::stringstream ss;
        ss << in.rdbuf();
        file = Preferences::parse(ss.str());
    } catch (...) {
        return prefs;
    }
    if (!file.is_object()) return prefs;
    for (auto& [k, v] : file.items()) prefs[k] = v;
    // Runs before the kind check so that moved values are checked too. The old name wins:
    // donate_count 3 beside tip_count 1 gives tip_count 3, and the old key goes.
    for (auto& [old_key, new_key] : LEGACY) {
        if (!prefs.contains(old_key)) continue;
        prefs[new_key] = prefs[old_key];
        prefs.erase(old_key);
    }
    // A hand-edited value of the wrong type would make every reader guess; the default applies.
    for (auto& d : SCHEMA)
        if (!has_kind(prefs[d.key], d.kind)) prefs[d.key] = default_prefs()[d.key];
    return prefs;
}

std::string serialize_prefs(const Preferences& prefs) {
    // Bytes that are not valid UTF-8 become the replacement character; with the default handler
    // the dump would throw.
    return prefs.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool save_prefs(const fs::path& path, const Preferences& prefs) {
    fs::path tmp;
    try {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return false;
        // Appended as a path, so that a name outside ASCII stays itself on Windows.
        tmp = path;
        // For prefs.json, process 4120 and thread 4123 this gives prefs.json.4120.4123.tmp.
        // Staying in the target's folder keeps the rename within one volume.
        tmp += "." + temp_name_tag() + ".tmp";
        bool created = false;
        bool ok = write_flushed(tmp, serialize_prefs(prefs), created);
        if (!created) {
            tmp.clear();  // nothing was created under that name
            return false;
        }
        // A failed write, a failed rename or an exception goes on to the removal below, with the
        // old file left in place.
        if (ok && replace_file(tmp, path)) return true;
    } catch (...) {
    }
    if (!tmp.empty()) {
        std::error_code ec;
        fs::remove(tmp, ec);
    }
    return false;
}

}  // namespace quietfile::app
