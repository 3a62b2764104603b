/*
 * Turns raw metadata values into the findings a user reads, and findings and results into JSON. A
 * Value becomes trimmed text in _fmt, is bounded by _capped and gets its group and sensitivity in
 * _field. _dedupe then works on a whole list, dropping blanks and repeats before it sorts by group
 * rank and cuts the length. Counting and summarising only read such a list, and the path and size
 * helpers stand apart from this flow.
 */
#include "engine/core/findings.h"
#include "engine/io/path_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

int group_rank(std::string_view group) {
    for (int i = 0; i < int(std::size(GROUP_ORDER)); ++i)
        if (GROUP_ORDER[i] == group) return i;
    return int(std::size(GROUP_ORDER));
}

bool is_sensitive_group(std::string_view group) {
    return std::find(std::begin(SENSITIVE_GROUPS), std::end(SENSITIVE_GROUPS), group) !=
           std::end(SENSITIVE_GROUPS);
}

std::pair<std::string, std::string> split_stem_ext(const fs::path& path) {
    std::string name = utf8_name(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    static constexpr std::string_view COMPOUND[] = {".tar.gz", ".tar.xz", ".tar.bz2"};
    // Lowering ASCII keeps the length, so an offset found here also fits the original name:
    // "photos.TAR.GZ" splits into "photos" and ".TAR.GZ". The strict size test keeps a file called
    // just ".tar.gz" from getting an empty stem; it splits into ".tar" and ".gz".
    std::string lower = ascii_lower(name);
    for (std::string_view c : COMPOUND)
        if (lower.size() > c.size() && lower.ends_with(c)) dot = name.size() - c.size();
    return {name.substr(0, dot), name.substr(dot)};
}

std::string extension_of(const fs::path& path) { return ascii_lower(split_stem_ext(path).second); }

std::string human_size(std::uint64_t n) {
    static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = double(n);
    for (int i = 0; i < 5; ++i) {
        // The last unit takes whatever is left, so the loop returns for every size and 1024 TB or
        // more stays in TB. For example, 1536 is divided once and gives "1.5 KB", while 2048 gives
        // "2.0", which loses its ".0" and becomes "2 KB".
        if (v < 1024.0 || i == 4) {
            if (i == 0) return std::to_string(n) + " B";
            char buf[64];
            // Classic-locale formatting: snprintf with "%.1f" never groups digits, and the
            // engine never calls setlocale, so the decimal mark is a dot.
            std::snprintf(buf, sizeof buf, "%.1f", v);
            std::string s = buf;
            if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
            return s + " " + units[i];
        }
        v /= 1024.0;
    }
    return {};
}

namespace {

// Decodes the UTF-8 sequence at s[i] (s is valid UTF-8); returns the code point and its length.
std::uint32_t cp_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto c = std::uint8_t(s[i]);
    // Every path sets len to at least 1, so a caller's loop always advances. A sequence cut off by
    // the end of the string comes back as its lead byte alone instead of being read past the end.
    if (c < 0x80 || i + 1 >= s.size()) {
        len = 1;
        return c;
    }
    if (c < 0xE0) {
        len = 2;
        return ((c & 0x1F) << 6) | (std::uint8_t(s[i + 1]) & 0x3F);
    }
    if (c < 0xF0 && i + 2 < s.size()) {
        len = 3;
        return ((c & 0x0F) << 12) | ((std::uint8_t(s[i + 1]) & 0x3F) << 6) | (std::uint8_t(s[i + 2]) & 0x3F);
    }
    if (i + 3 < s.size()) {
        len = 4;
        return ((c & 0x07) << 18) | ((std::uint8_t(s[i + 1]) & 0x3F) << 12) |
               ((std::uint8_t(s[i + 2]) & 0x3F) << 6) | (std::uint8_t(s[i + 3]) & 0x3F);
    }
    len = 1;
    return c;
}

// White space as text tools understand it: ASCII space and controls 0x09-0x0D and 0x1C-0x1F,
// and the Unicode space separators.
bool is_unicode_space(std::uint32_t cp) {
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F) || cp == 0x85 ||
           cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string trim_unicode(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len;
        if (!is_unicode_space(cp_at(s, start, len))) break;
        start += len;
    }
    // cp_at only decodes forwards, so the end is found by scanning on from the start and moving it
    // past each character that is not a space. Text of nothing but spaces leaves end at start and
    // gives an empty string.
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        std::size_t len;
        bool space = is_unicode_space(cp_at(s, i, len));
        i += len;
        if (!space) end = i;
    }
    return std::string(s.substr(start, end - start));
}

std::string number_text(double v) {
    char buf[64];
    // Writes the shortest text that reads back as the same double, whatever the locale. That is
    // far shorter than the buffer, so the error code is not checked.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A value turned into text without the scalar cleaning (used for list items).
std::string raw_text(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::None:
            return {};
        case Value::Kind::Text:
        case Value::Kind::ByteString:
            return decode_utf8(v.text());
        case Value::Kind::Integer:
            return std::to_string(v.integer());
        case Value::Kind::Real:
            return number_text(v.real());
        case Value::Kind::List: {
            std::string out;
            for (auto& item : v.items()) {
                // Nested lists are flattened by the recursion. Blank items are not dropped at this
                // level: "a", "" and "b" give "a, , b", whereas _fmt skips blanks in the outer
                // list.
                if (!out.empty()) out += ", ";
                out += raw_text(item);
            }
            return out;
        }
    }
    return {};
}

}  // namespace

std::string _fmt(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::None:
            return {};
        case Value::Kind::List: {
            std::string out;
            bool first = true;
            for (auto& item : v.items()) {
                std::string t = raw_text(item);
                // The trimmed form only decides whether the item is blank; the item itself is
                // added untrimmed.
                if (trim_unicode(t).empty()) continue;
                if (!first) out += ", ";
                out += t;
                first = false;
            }
            return out;
        }
        default: {
            std::string t = raw_text(v);
            // NULs become spaces before the trim, so padding at the end of a fixed-size field
            // disappears with the white space, while a NUL between two words still separates them.
            std::replace(t.begin(), t.end(), '\0', ' ');
            return trim_unicode(t);
        }
    }
}

bool _nonempty(const Value& v) { return !_fmt(v).empty(); }

std::string _capped(std::string text) {
    if (text.size() <= MAX_VALUE_BYTES) return text;
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    // Each UTF-8 character has exactly one byte that is not a continuation byte, so counting those
    // counts characters. It has to happen before the cut, since the note tells the full length.
    std::size_t chars =
        std::size_t(std::count_if(text.begin(), text.end(), [&](char c) { return !continuation(c); }));
    // text[cut] is the first byte to be dropped. If it is a continuation byte, the cut would split
    // a character, so it moves back to the lead byte: a three-byte character at 4094 to 4096 moves
    // the cut from 4096 to 4094.
    std::size_t cut = MAX_VALUE_BYTES;
    while (cut > 0 && continuation(text[cut])) --cut;
    text.resize(cut);
    // The note comes on top of the limit, so a capped value can be slightly longer than
    // MAX_VALUE_BYTES.
    text += tr("… ({n} characters)", {{"n", chars}});
    return text;
}

Field _field(std::string_view group, std::string_view key, const Value& value,
             std::optional<bool> sensitive) {
    return Field{std::string(group),
                 std::string(key),
                 _capped(_fmt(value)),
                 sensitive.value_or(is_sensitive_group(group)),
                 {}};
}

std::vector<Field> _dedupe(std::vector<Field> fields) {
    // Hashing the three parts keeps this linear: a file can carry hundreds of thousands of fields.
    auto hash = [](const Field* f) {
        std::size_t h = std::hash<std::string>{}(f->group);
        for (const std::string* part : {&f->key, &f->value, &f->member})
            h ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    };
    auto same = [](const Field* a, const Field* b) {
        return a->group == b->group && a->key == b->key && a->value == b->value && a->member == b->member;
    };
    // The set holds pointers into fields and hashes the strings behind them. The fields must
    // therefore stay unchanged until the last lookup, which is why the loop only collects indexes
    // and the moves come after it.
    std::unordered_set<const Field*, decltype(hash), decltype(same)> seen(fields.size(), hash, same);
    std::vector<std::size_t> first;  // the first field of each distinct (group, key, value)
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].value.empty() && seen.insert(&fields[i]).second) first.push_back(i);
    std::vector<Field> kept;
    kept.reserve(first.size());
    for (std::size_t i : first) kept.push_back(std::move(fields[i]));
    // Only the rank is compared, so the sort must be stable to keep the reading order within a
    // group. Unknown groups share the last rank and stay mixed in that order.
    std::stable_sort(kept.begin(), kept.end(), [](const Field& a, const Field& b) {
        return group_rank(a.group) < group_rank(b.group);
    });
    // The cap comes after the ordering, so the sensitive groups are the last to lose fields.
    if (kept.size() > MAX_FINDINGS) kept.resize(MAX_FINDINGS);
    return kept;
}

std::vector<std::pair<std::string, int>> _group_counts(const std::vector<Field>& fields) {
    std::vector<std::pair<std::string, int>> out;
    for (auto& f : fields) {
        // A list of pairs keeps the groups in the order they are first met, which a sorted map
        // would lose; the few distinct groups keep the search short.
        auto it = std::find_if(out.begin(), out.end(), [&](auto& p) { return p.first == f.group; });
        if (it == out.end())
            out.emplace_back(f.group, 1);
        else
            ++it->second;
    }
    return out;
}

std::string _summarize(const std::vector<Field>& fields) {
    auto has = [&](std::string_view g) {
        return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.group == g; });
    };
    if (fields.empty()) return tr("Nothing hidden here — this file carries no metadata.");
    // The first match wins, so a file with both a location and a device gets the location
    // sentence. Timestamps and Other have no sentence of their own and fall through to the counts.
    if (has(GROUP_LOCATION)) return tr("This file knows where it was — it carries GPS location.");
    if (has(GROUP_IDENTITY)) return tr("This file carries your name / who made it.");
    if (has(GROUP_DEVICE)) return tr("This file reveals the device and software that made it.");
    if (has(GROUP_HISTORY)) return tr("This file still holds its edit history.");
    if (fields.size() == 1) return tr("1 hidden field — nothing sensitive.");
    return tr("{n} hidden fields — nothing sensitive.", {{"n", fields.size()}});
}

fs::path normalize_path(const fs::path& given) {
    fs::path path = plain_form(given);
    // Taken as written: it is absolute and normal already.
    if (is_verbatim_path(path)) return path;
    std::error_code ec;
    // If the current folder cannot be determined, the path is kept as given, so the result can
    // still be relative.
    fs::path abs = fs::absolute(path, ec);
    if (ec) abs = path;
    // This works on the text alone: "a/link/../b" becomes "a/b" even when "link" points elsewhere,
    // and the path need not exist.
    abs = abs.lexically_normal();
    // "dir/" normalises to "dir/" with an empty filename; drop the trailing separator.
    if (abs.has_relative_path() && abs.filename().empty()) abs = abs.parent_path();
    return abs;
}

nlohmann::ordered_json to_json(const Field& f) {
    nlohmann::ordered_json j = {
        {"group", f.group}, {"key", f.key}, {"value", f.value}, {"sensitive", f.sensitive}};
    if (!f.member.empty()) j["member"] = f.member;
    return j;
}

nlohmann::ordered_json to_json(const InspectResult& r) {
    nlohmann::ordered_json j;
    j["path"] = r.path;
    j["name"] = r.name;
    j["category"] = r.category;
    j["ok"] = r.ok;
    j["size"] = r.size;
    auto fields = nlohmann::ordered_json::array();
    for (auto& f : r.fields) fields.push_back(to_json(f));
    j["fields"] = std::move(fields);
    j["summary"] = r.summary;
    // A failed result carries a message, a successful one the scrub and group details, so a
    // consumer has to look at "ok" before reading either set.
    if (!r.ok) {
        j["message"] = r.message;
    } else {
        j["scrubbable"] = r.scrubbable;
        auto groups = nlohmann::ordered_json::object();
        for (auto& [g, n] : r.groups) groups[g] = n;
        j["groups"] = std::move(groups);
        j["sensitiveCount"] = r.sensitive_count;
    }
    return j;
}

}  // namespace quietfile::engine
