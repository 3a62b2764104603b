// The rate and tip prompts, their answers, and the links to the maker's pages.
#include "app/feedback.h"

#include <stdexcept>

#include "app/api.h"
#include "app/config.h"
#include "app/seams.h"
#include "i18n/i18n.h"
#include "updater/updater.h"

namespace quietfile::app {

using i18n::tr;

namespace {

constexpr long long RATE_FIRST_AT = 5;  // default of rate_next_at
constexpr long long TIP_FIRST_AT = 25;  // default of tip_next_at
constexpr long long RATE_POSTPONE = 5;  // actions a "later" moves the rate prompt ahead
constexpr long long TIP_POSTPONE = 25;  // actions a "later" moves the tip prompt ahead

// Turns the updater's throwing address check into a yes or no, so that a rejected address is an
// ordinary result for open_link. The host list is a local copy, and only its ASCII letters are
// folded, which keeps the result independent of the locale.
bool is_makers_link(const std::string& url) {
    std::vector<std::string> hosts = allowed_hosts();
    hosts.emplace_back(site_host());
    for (auto& h : hosts)
        for (auto& c : h)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    try {
        updater::_check_url(url, hosts);
        return true;
    } catch (...) {
        return false;
    }
}

// A count of the record; another type than a number (a hand edit, set_pref) reads as `fallback`.
long long count_of(const Preferences& prefs, const char* key, long long fallback) {
    // A missing key also reads as the fallback, which is how the first thresholds apply to a fresh
    // record. A number stored as 7.9 is cut to 7.
    auto it = prefs.find(key);
    if (it == prefs.end()) return fallback;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) return static_cast<long long>(it->get<double>());
    return fallback;
}

// Only a stored JSON true counts: a missing key, 1 or "true" all read as false, so the prompt
// stays open.
bool flag_of(const Preferences& prefs, const char* key) {
    auto it = prefs.find(key);
    return it != prefs.end() && it->is_boolean() && it->get<bool>();
}

// The address without the scheme, as the error notices name it: "<site host><path>".
std::string site_text(std::string_view path) { return std::string(site_host()) + std::string(path); }

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Taking the byte as unsigned keeps both halves within 0 to 15 as indexes into HEX. The UTF-8
    // bytes C3 A9 become "%C3%A9"; a signed char could give a negative index there.
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '-' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

// The page goes in unencoded, so it must be a plain path segment. The version and os are encoded,
// so a "&" or "#" in them can't start another parameter or cut the query short.
std::string feedback_address(std::string_view page, std::string_view version, std::string_view os) {
    std::string path = "/" + std::string(page) + "/";
    return site_url(path) + "?app=" + std::string(SLUG) + "&version=" + percent_encode(version) +
           "&os=" + percent_encode(os);
}

// Goes line by line; the last line needs no newline. A line VERSION_ID="22.04" that ends in a
// carriage return is trimmed, unquoted and returned as "Linux 22.04".
std::string linux_os_label(std::string_view text) {
    constexpr std::size_t MAX_VERSION = 64;  // longer values are not a version
    std::string version;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with("VERSION_ID=")) continue;
        std::string_view raw = line.substr(11);
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t'))
            raw.remove_suffix(1);
        std::string value;
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            char quote = raw.front();
            // Reading stops at the matching quote and drops what follows it. A backslash makes the
            // next character literal only between double quotes; between single quotes it is kept.
            for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
                if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
                value += raw[i];
            }
        } else {
            value = std::string(raw);
        }
        version = value;  // the last assignment wins, as in a shell
    }
    // An empty VERSION_ID after a filled one also ends here, because the later value has replaced
    // the earlier one.
    if (version.empty() || version.size() > MAX_VERSION) return "Linux unknown";
    return "Linux " + version;
}

std::string API::_rate_url(const std::string& kind) {
    return feedback_address(kind == "review" ? "review" : "report", app_version(), os_label());
}

// Takes _prefs_lock itself, and one thread can't lock a std::mutex twice, so the caller must have
// let go of it. The event is pushed after the block, with the lock free again.
void API::_maybe_rate_prompt() {
    bool due = false;
    {
        std::lock_guard<std::mutex> g(_prefs_lock);
        save_prefs(prefs_path(), _prefs);
        due = !flag_of(_prefs, "rate_done") &&
              count_of(_prefs, "rate_count", 0) >= count_of(_prefs, "rate_next_at", RATE_FIRST_AT);
    }
    if (due) _push("ratePrompt", Json::object());
}

void API::_maybe_tip_prompt() {
    bool due = false;
    {
        std::lock_guard<std::mutex> g(_prefs_lock);
        save_prefs(prefs_path(), _prefs);
        due = !flag_of(_prefs, "tip_done") &&
              count_of(_prefs, "tip_count", 0) >= count_of(_prefs, "tip_next_at", TIP_FIRST_AT);
    }
    if (due) _push("tipPrompt", Json::object());
}

// Both counters advance on each call, but the tip prompt is tried only when the rate prompt was
// not due. With nothing answered, the rate prompt is due from call 5 onwards and still holds back
// the tip at call 25; with rate_done set, call 25 brings the tip.
void API::_after_scrub(int) {
    // One action counts once, however many files it cleaned.
    bool rate_due = false;
    {
        std::lock_guard<std::mutex> g(_prefs_lock);
        long long rate = count_of(_prefs, "rate_count", 0) + 1;
        _prefs["rate_count"] = rate;
        _prefs["tip_count"] = count_of(_prefs, "tip_count", 0) + 1;
        save_prefs(prefs_path(), _prefs);
        rate_due = !flag_of(_prefs, "rate_done") && rate >= count_of(_prefs, "rate_next_at", RATE_FIRST_AT);
    }
    _maybe_rate_prompt();
    if (!rate_due) _maybe_tip_prompt();
}

void API::open_link(const std::string& url) {
    // The page may hand over text that came from a file: only https addresses on the maker's own
    // hosts go to the browser.
    if (!is_makers_link(url)) return;
    if (!services_.open_url(url)) throw std::runtime_error("the browser could not be started");
}

// A failure is told by a toast while the result stays "ok". The address is built inside the try as
// well, so an exception from there ends in the same notice.
std::string API::report_issue() {
    bool opened = false;
    try {
        opened = services_.open_url(_rate_url("report"));
    } catch (...) {
        opened = false;
    }
    if (!opened)
        _toast(tr("Couldn't open the report page — visit {site}", {{"site", site_text("/report")}}), "error");
    return "ok";
}

std::string API::open_review() {
    bool opened = false;
    try {
        opened = services_.open_url(_rate_url("review"));
    } catch (...) {
        opened = false;
    }
    if (!opened)
        _toast(tr("Couldn't open the review page — visit {site}", {{"site", site_text("/review")}}), "error");
    return "ok";
}

std::string API::open_tip() {
    bool opened = false;
    try {
        opened = services_.open_url(site_url("") + "#support");
    } catch (...) {
        opened = false;
    }
    if (!opened) _toast(tr("Couldn't open the tip page — visit {site}", {{"site", site_text("")}}), "error");
    return "ok";
}

// The answer is saved before the browser is started, so the prompt stays settled even if that
// start fails and throws. "later" counts from the present count, not from the old threshold: at 7
// actions the next prompt is due at 12. An unknown action changes no answer and still returns
// "ok".
std::string API::rate_respond(const std::string& action) {
    {
        std::lock_guard<std::mutex> g(_prefs_lock);
        if (action == "review" || action == "feedback" || action == "never")
            _prefs["rate_done"] = true;
        else if (action == "later")
            _prefs["rate_next_at"] = count_of(_prefs, "rate_count", 0) + RATE_POSTPONE;
        save_prefs(prefs_path(), _prefs);
    }
    // A browser that cannot be started reaches the page as a failed call.
    if (action == "review" || action == "feedback") {
        if (!services_.open_url(_rate_url(action == "review" ? "review" : "report")))
            throw std::runtime_error("the browser could not be started");
    }
    return "ok";
}

// "later" at 30 actions moves the prompt to 55. The lock is released before the browser call, so a
// slow start doesn't hold up other users of the preferences.
std::string API::tip_respond(const std::string& action) {
    {
        std::lock_guard<std::mutex> g(_prefs_lock);
        if (action == "tip" || action == "never")
            _prefs["tip_done"] = true;
        else if (action == "later")
            _prefs["tip_next_at"] = count_of(_prefs, "tip_count", 0) + TIP_POSTPONE;
        save_prefs(prefs_path(), _prefs);
    }
    if (action == "tip" && !services_.open_url(site_url("") + "#support"))
        throw std::runtime_error("the browser could not be started");
    return "ok";
}

}  // namespace quietfile::app
