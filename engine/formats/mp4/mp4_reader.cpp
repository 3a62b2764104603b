#include "engine/formats/mp4/mp4_reader.h"

#include <algorithm>
#include <cstdio>

#include "engine/formats/mp4/mp4.h"

namespace quietfile::engine {

namespace {

// The code point starting at s[i] of valid UTF-8 (the decoders' output) and its length.
std::uint32_t next_cp(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = [&](std::size_t k) { return std::uint32_t(std::uint8_t(s[i + k])); };
    std::uint32_t c = b(0);
    if (c < 0x80 || i + 1 >= s.size()) {
        len = 1;
        return c;
    }
    if (c < 0xE0) {
        len = 2;
        return ((c & 0x1F) << 6) | (b(1) & 0x3F);
    }
    if (c < 0xF0 && i + 2 < s.size()) {
        len = 3;
        return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    if (i + 3 < s.size()) {
        len = 4;
        return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
    len = 1;
    return c;
}

bool is_space_cp(std::uint32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Characters a plain one-line text may hold: no controls, no format characters, no line or
// paragraph separators, no space other than U+0020, no private-use or non-characters.
bool is_printable_cp(std::uint32_t c) {
    if (c == ' ') return true;
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return false;
    if (is_space_cp(c)) return false;
    if (c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x180E ||
        (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
        c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
        (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE007F))
        return false;
    if ((c >= 0xD800 && c <= 0xF8FF) || c >= 0xF0000) return false;  // surrogates, private use
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
    return true;
}

// NULs off both ends, then white space.
std::string strip_text(std::string s) {
    std::size_t a = s.find_first_not_of('\0');
    if (a == std::string::npos) return {};
    std::size_t z = s.find_last_not_of('\0');
    std::string_view v(s.data() + a, z + 1 - a);
    std::size_t start = 0, end = 0;
    bool seen = false;
    for (std::size_t i = 0, len = 1; i < v.size(); i += len) {
        bool space = is_space_cp(next_cp(v, i, len));
        if (!space) {
            if (!seen) start = i;
            seen = true;
            end = i + len;
        }
    }
    if (!seen) return {};
    return std::string(v.substr(start, end - start));
}

bool all_printable(std::string_view s) {
    for (std::size_t i = 0, len = 1; i < s.size(); i += len)
        if (!is_printable_cp(next_cp(s, i, len))) return false;
    return true;
}

void add(std::vector<Field>& fields, const MetaLabel& l, const Value& v) {
    if (fields.size() < MP4_MAX_FINDINGS) fields.push_back(_field(l.group, l.label, v));
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

std::optional<MetaLabel> udta_label(FourCC type) {
    for (auto& row : UDTA_MAP)
        if (row.key == type) return MetaLabel{row.group, row.label};
    return std::nullopt;
}

}  // namespace

std::string _mp4_time(std::uint64_t seconds) {
    if (seconds == 0) return {};
    // 9999-12-31 23:59:59 UTC: later times would need a fifth year digit.
    constexpr std::uint64_t LAST = 253'402'300'799ull + std::uint64_t(MP4_EPOCH_TO_UNIX);
    if (seconds > LAST) return {};
    std::int64_t unix_time = std::int64_t(seconds) - MP4_EPOCH_TO_UNIX;
    std::int64_t days = unix_time >= 0 ? unix_time / 86400 : (unix_time - 86399) / 86400;
    std::int64_t secs = unix_time - days * 86400;
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    if (y < 1971) return {};
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld UTC", static_cast<long long>(y), m,
                  d, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60));
    return buf;
}

std::string _ilst_data_text(ByteSpan payload) {
    std::optional<std::string> value;
    walk_boxes(payload, 0, payload.size(), [&](const BoxSpan& b) {
        if (value || b.type != fourcc("data") || b.payload_size() < 8) return;
        std::uint32_t kind = be32_at(payload, b.ps) & 0xFFFFFF;
        ByteSpan v = payload.subspan(b.ps + 8, b.payload_size() - 8);
        if (kind == 1) {
            value = strip_text(decode_utf8(v));
        } else if (kind == 2) {
            value = strip_text(decode_utf16be(v));
        } else if ((kind == 21 || kind == 22) && !v.empty() && v.size() <= 8) {
            std::uint64_t n = 0;
            for (auto byte : v) n = (n << 8) | byte;
            value = std::to_string(n);
        }
    });
    return value.value_or(std::string());
}

std::vector<std::string> _udta_texts(ByteSpan payload) {
    std::vector<std::string> runs;
    std::size_t off = 0;
    while (payload.size() - off >= 4 && runs.size() < MP4_MAX_FINDINGS) {
        std::size_t n = be16_at(payload, off);
        if (n == 0 || n > payload.size() - off - 4) break;
        runs.push_back(decode_utf8(payload.subspan(off + 4, n)));
        off += 4 + n;
    }
    if (!runs.empty()) return runs;
    if (payload.size() >= 16 && be32_at(payload, 4) == fourcc("data")) {
        std::string t = _ilst_data_text(payload);
        if (t.empty()) return {};
        return {t};
    }
    std::string bare = strip_text(decode_utf8(payload));
    if (bare.empty() || !all_printable(bare)) return {};
    return {bare};
}

std::optional<MetaLabel> _classify_mdta(std::string_view key) {
    std::string k = ascii_lower(key);
    if (k.find("location") != std::string::npos) return MetaLabel{GROUP_LOCATION, N_("GPS location")};
    for (auto& row : MDTA_MAP)
        if (k.size() >= row.key.size() && k.compare(k.size() - row.key.size(), row.key.size(), row.key) == 0)
            return MetaLabel{row.group, row.label};
    return std::nullopt;
}

void _inspect_meta(ByteSpan buf, std::size_t ps, std::size_t pe, std::vector<Field>& fields) {
    std::string handler = _meta_handler(buf, ps, pe);
    auto ilst = _find_box(buf, _meta_children(buf, ps, pe), pe, fourcc("ilst"));
    if (!ilst) return;
    if (handler == "mdta") {
        auto keys = _mdta_keys(buf, ps, pe);
        walk_boxes(buf, ilst->ps, ilst->pe, [&](const BoxSpan& item) {
            std::uint32_t index = item.type;
            std::string_view name =
                index >= 1 && index <= keys.size() ? std::string_view(keys[index - 1]) : "";
            auto label = _classify_mdta(name);
            if (!label) return;
            std::string value = _ilst_data_text(buf.subspan(item.ps, item.payload_size()));
            if (_nonempty(value)) add(fields, *label, value);
        });
        return;
    }
    walk_boxes(buf, ilst->ps, ilst->pe, [&](const BoxSpan& item) {
        auto label = udta_label(item.type);
        if (!label) return;
        std::string value = _ilst_data_text(buf.subspan(item.ps, item.payload_size()));
        if (_nonempty(value)) add(fields, *label, value);
    });
}

void _inspect_udta(ByteSpan buf, std::size_t ps, std::size_t pe, std::vector<Field>& fields) {
    walk_boxes(buf, ps, pe, [&](const BoxSpan& child) {
        if (child.type == fourcc("meta")) {
            _inspect_meta(buf, child.ps, child.pe, fields);
        } else if (child.type == fourcc("loci")) {
            add(fields, {GROUP_LOCATION, N_("GPS location")}, LOCI_VALUE);
        } else if (auto label = udta_label(child.type)) {
            for (auto& text : _udta_texts(buf.subspan(child.ps, child.payload_size())))
                if (_nonempty(text)) add(fields, *label, text);
        }
    });
}

std::vector<Field> inspect_moov(ByteSpan moov) {
    auto box = _find_box(moov, 0, moov.size(), fourcc("moov"));
    if (!box) throw Unreadable(N_("Quietfile couldn't parse this media file."));
    std::vector<Field> fields;
    walk_boxes(moov, box->ps, box->pe, [&](const BoxSpan& child) {
        switch (child.type) {
            case fourcc("mvhd"):
                if (child.payload_size() >= 20) {
                    std::uint64_t created = moov[child.ps] == 1 ? be64_at(moov, child.ps + 4)
                                                                : std::uint64_t(be32_at(moov, child.ps + 4));
                    std::string text = _mp4_time(created);
                    if (!text.empty()) add(fields, {GROUP_TIMESTAMPS, N_("Creation date")}, text);
                }
                break;
            case fourcc("udta"):
                _inspect_udta(moov, child.ps, child.pe, fields);
                break;
            case fourcc("meta"):
                _inspect_meta(moov, child.ps, child.pe, fields);
                break;
            case fourcc("trak"):
                if (auto udta = _find_box(moov, child.ps, child.pe, fourcc("udta")))
                    _inspect_udta(moov, udta->ps, udta->pe, fields);
                break;
            default:
                break;
        }
    });
    return fields;
}

std::vector<Field> _inspect_mp4(const fs::path& path) {
    Bytes moov = _read_moov(path);
    return inspect_moov(moov);
}

}  // namespace quietfile::engine
