/*
 * Turns the metadata of an MP4 or QuickTime file into a list of labelled findings. _inspect_mp4
 * opens the file, has the movie box loaded and read by inspect_moov, then walks the top-level
 * boxes for metadata, XMP and manifests. Below that, user-data boxes and item lists are walked in
 * place, and byte ranges become text through the decoders before a label table decides what is
 * shown. Findings gather in one vector passed down by reference; add() caps what the readers here
 * append, while XMP and manifest findings join it by other routes.
 */
#include "engine/formats/mp4/mp4_reader.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <system_error>

#include "engine/formats/mp4/mp4.h"
#include "engine/io/fileio.h"
#include "engine/metadata/c2pa.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

namespace {

// The code point starting at s[i] of valid UTF-8 (the decoders' output) and its length.
std::uint32_t next_cp(std::string_view s, std::size_t i, std::size_t& len) {
    // The step through uint8_t matters where char is signed: without it a byte such as 0xC3 would
    // widen to a huge value and fail the range tests below.
    auto b = [&](std::size_t k) { return std::uint32_t(std::uint8_t(s[i + k])); };
    std::uint32_t c = b(0);
    if (c < 0x80 || i + 1 >= s.size()) {
        len = 1;
        return c;
    }
    // Two-byte form: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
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
    // A sequence cut off by the end of the text counts as one byte. The length is therefore at
    // least 1 on each path, which is what lets the callers' loops end.
    len = 1;
    return c;
}

// Zero-width characters such as U+200B are not in this set, so strip_text leaves them in place and
// is_printable_cp has to reject them itself.
bool is_space_cp(std::uint32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Characters a plain one-line text may hold: no controls, no format characters, no line or
// paragraph separators, no space other than U+0020, no private-use or non-characters.
bool is_printable_cp(std::uint32_t c) {
    // This must come before the is_space_cp test, which also matches U+0020 and would reject it.
    if (c == ' ') return true;
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return false;
    if (is_space_cp(c)) return false;
    if (c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x180E ||
        (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
        c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
        (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE007F))
        return false;
    if ((c >= 0xD800 && c <= 0xF8FF) || c >= 0xF0000) return false;  // surrogates, private use
    // The mask ignores the plane number, so the last two code points of each plane match: 0x1FFFE
    // and 0x1FFFF both give 0xFFFE.
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
    return true;
}

// NULs off both ends, then white space.
std::string strip_text(std::string s) {
    std::size_t a = s.find_first_not_of('\0');
    if (a == std::string::npos) return {};
    std::size_t z = s.find_last_not_of('\0');
    // The view points into the by-value parameter, which lives until the return below copies the
    // result out.
    std::string_view v(s.data() + a, z + 1 - a);
    // Byte offsets: start is the first non-space character and end is just past the last one seen
    // so far, so spaces between words survive. For " a b " they finish as 1 and 4, giving "a b".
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

// Empty text passes, so a caller that wants real text must test for emptiness as well.
bool all_printable(std::string_view s) {
    for (std::size_t i = 0, len = 1; i < s.size(); i += len)
        if (!is_printable_cp(next_cp(s, i, len))) return false;
    return true;
}

void add(std::vector<Field>& fields, const MetaLabel& l, const Value& v) {
    // Once the list is full, further findings are dropped silently. The test is on the whole
    // vector, so entries that other readers put there count too.
    if (fields.size() < MAX_MP4_FINDINGS) fields.push_back(_field(l.group, l.label, v));
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day falls last, which keeps
    // the month arithmetic below free of leap-year cases.
    z += 719468;
    // Rounds down for negative days as well; plain division would round toward zero and pick the
    // wrong 400-year era of 146097 days.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing by 365. For 1970-01-01, doe is 135080 and yoe is
    // 369, so y starts as 1969.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months from March span 153 days, which this inverts. Continuing the example, doy 306
    // gives month 10 counted from March, hence day 1 of January.
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so 1969 becomes 1970 in the
    // example.
    if (m <= 2) ++y;
}

std::optional<MetaLabel> udta_label(FourCC type) {
    for (auto& row : UDTA_MAP)
        if (row.key == type) return MetaLabel{row.group, row.label};
    return std::nullopt;
}

// Mac OS Roman 0x80..0xFF (0xDB is the euro sign, as since Mac OS 8.5).
constexpr std::uint16_t MAC_ROMAN_HIGH[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

bool starts_with(ByteSpan b, std::initializer_list<std::uint8_t> prefix) {
    // The size test comes first because std::equal reads as many bytes as the prefix has.
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

}  // namespace

std::string decode_mac_roman(ByteSpan b) {
    std::string out;
    // A lower bound: bytes from 0x80 up grow to two or three bytes in UTF-8.
    out.reserve(b.size());
    for (std::uint8_t c : b) {
        if (c < 0x80)
            out.push_back(char(c));
        else
            append_utf8(out, MAC_ROMAN_HIGH[c - 0x80]);
    }
    return out;
}

std::string decode_udta_run(ByteSpan text, std::uint16_t language) {
    if (starts_with(text, {0xEF, 0xBB, 0xBF})) return decode_utf8(text.subspan(3));
    if (starts_with(text, {0xFE, 0xFF}) || starts_with(text, {0xFF, 0xFE})) return decode_utf16_bom(text);
    // Packed ISO codes hold three letters of five bits, each counted from 1, so the smallest is
    // 0x421 and none falls below this limit; "eng" is 0x15C7.
    if (language < 0x400) return decode_mac_roman(text);
    return decode_utf8(text);
}

std::optional<HeaderTimes> header_times(ByteSpan buf, std::size_t ps, std::size_t pe) {
    pe = std::min(pe, buf.size());
    // 20 bytes is what version 1 needs: 4 for version and flags, then two 8-byte times. Testing ps
    // > pe first keeps the unsigned subtraction from wrapping.
    if (ps > pe || pe - ps < 20) return std::nullopt;
    if (buf[ps] == 1) return HeaderTimes{be64_at(buf, ps + 4), be64_at(buf, ps + 12)};
    return HeaderTimes{be32_at(buf, ps + 4), be32_at(buf, ps + 8)};
}

std::string header_time_text(std::uint64_t seconds) {
    // The result is empty or starts with a zero-padded four-digit year, so comparing characters
    // below orders years correctly: "2099" sorts before "2100".
    std::string text = _mp4_time(seconds);
    // A year of 2100 or later is a misread field or a broken clock, not a recording.
    if (text.size() >= 4 && text.compare(0, 4, "2100") >= 0) return {};
    return text;
}

std::string _mp4_time(std::uint64_t seconds) {
    if (seconds == 0) return {};
    // 9999-12-31 23:59:59 UTC: later times would need a fifth year digit.
    constexpr std::uint64_t LAST = 253'402'300'799ull + std::uint64_t(MP4_EPOCH_TO_UNIX);
    // This has to precede the cast to a signed type, which a large 64-bit header value would not
    // fit.
    if (seconds > LAST) return {};
    std::int64_t unix_time = std::int64_t(seconds) - MP4_EPOCH_TO_UNIX;
    // Rounds down, so that secs stays within 0 to 86399 before 1970: a unix_time of -1 gives day
    // -1 and second 86399. A container time of 3660681600 gives day 18262, second 0, and the text
    // "2020-01-01 00:00:00 UTC".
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
        // The first value found wins, even one that strips to nothing. The payload needs 8 bytes
        // for the type and locale words ahead of the value.
        if (value || b.type != fourcc("data") || b.payload_size() < 8) return;
        // The low 24 bits carry the value's type; the top byte is masked off. A type not handled
        // below leaves value unset, so a later "data" box still gets its turn.
        std::uint32_t kind = be32_at(payload, b.ps) & 0xFFFFFF;
        ByteSpan v = payload.subspan(b.ps + 8, b.payload_size() - 8);
        if (kind == 1) {
            value = strip_text(decode_utf8(v));
        } else if (kind == 2) {
            value = strip_text(decode_utf16be(v));
        } else if ((kind == 21 || kind == 22) && !v.empty() && v.size() <= 8) {
            std::uint64_t n = 0;
            // Big-endian: the bytes 01 2C become 300. The 8-byte limit above keeps the shift from
            // losing leading bytes.
            for (auto byte : v) n = (n << 8) | byte;
            value = std::to_string(n);
        }
    });
    return value.value_or(std::string());
}

std::vector<std::string> _udta_texts(ByteSpan payload) {
    std::vector<std::string> runs;
    std::size_t off = 0;
    // off never passes the payload's end, because n is checked against what remains, so this
    // subtraction cannot wrap.
    while (payload.size() - off >= 4 && runs.size() < MAX_MP4_FINDINGS) {
        std::size_t n = be16_at(payload, off);
        // A bad length ends the list but keeps the runs already read. It is also how the other two
        // layouts get past this loop: a "data" box under 64 KiB starts with two zero bytes, and
        // bare text such as "Test" reads as a length of 21605.
        if (n == 0 || n > payload.size() - off - 4) break;
        runs.push_back(decode_udta_run(payload.subspan(off + 4, n), be16_at(payload, off + 2)));
        off += 4 + n;
    }
    if (!runs.empty()) return runs;
    if (payload.size() >= 16 && be32_at(payload, 4) == fourcc("data")) {
        std::string t = _ilst_data_text(payload);
        if (t.empty()) return {};
        return {t};
    }
    // Last resort for a payload with no structure. The printable test keeps binary data from being
    // shown as text.
    std::string bare = strip_text(decode_utf8(payload));
    if (bare.empty() || !all_printable(bare)) return {};
    return {bare};
}

std::optional<MetaLabel> _classify_mdta(std::string_view key) {
    std::string k = ascii_lower(key);
    // Runs before the table so that a key with "location" anywhere in it is reported as a
    // location, whatever its ending.
    if (k.find("location") != std::string::npos) return MetaLabel{GROUP_LOCATION, N_("GPS location")};
    // Matches on the ending, so "com.apple.quicktime.make" finds ".make". The row's leading dot
    // demands a whole name part: "x.remake" does not match. The size test keeps the start offset
    // from wrapping.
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
            // In a keyed box the item's type field is not a four-letter code but an index into the
            // key names, counted from 1. Index 0 or one past the list gives an empty name, which
            // has no label, and the item is skipped.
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
    // With other handlers, or none, the item type is itself the code looked up in UDTA_MAP, the
    // same table that labels user-data atoms.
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
            // The coordinates are not decoded; a fixed notice reports that they are present.
            add(fields, {GROUP_LOCATION, N_("GPS location")}, LOCI_VALUE);
        } else if (child.type == fourcc("XMP_")) {
            _inspect_xmp(buf.subspan(child.ps, child.payload_size()), fields);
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
    // Each header time once: tracks usually repeat the movie's times, and the first label wins.
    std::vector<std::string> times_shown;
    auto add_times = [&](ByteSpan buf, const BoxSpan& header, std::string_view created_label,
                         std::string_view modified_label) {
        auto times = header_times(buf, header.ps, header.pe);
        if (!times) return;
        // Creation comes first, so when both times are equal the single finding carries the
        // creation label.
        for (auto [seconds, label] :
             {std::pair{times->created, created_label}, {times->modified, modified_label}}) {
            std::string text = header_time_text(seconds);
            // Compares the formatted text, so a time matches whether it came from a 32-bit or a
            // 64-bit header.
            if (text.empty() || std::find(times_shown.begin(), times_shown.end(), text) != times_shown.end())
                continue;
            if (times_shown.size() < MAX_MP4_FINDINGS) times_shown.push_back(text);
            add(fields, {GROUP_TIMESTAMPS, label}, text);
        }
    };
    walk_boxes(moov, box->ps, box->pe, [&](const BoxSpan& child) {
        switch (child.type) {
            case fourcc("mvhd"):
                add_times(moov, child, N_("Creation date"), N_("Modification date"));
                break;
            case fourcc("udta"):
                _inspect_udta(moov, child.ps, child.pe, fields);
                break;
            case fourcc("meta"):
                _inspect_meta(moov, child.ps, child.pe, fields);
                break;
            case fourcc("trak"):
                if (auto tkhd = _find_box(moov, child.ps, child.pe, fourcc("tkhd")))
                    add_times(moov, *tkhd, N_("Track creation date"), N_("Track modification date"));
                // The media header sits one level deeper than the track header and shares its
                // labels; times_shown drops its times when the track header has already given
                // them.
                if (auto mdia = _find_box(moov, child.ps, child.pe, fourcc("mdia")))
                    if (auto mdhd = _find_box(moov, mdia->ps, mdia->pe, fourcc("mdhd")))
                        add_times(moov, *mdhd, N_("Track creation date"), N_("Track modification date"));
                if (auto udta = _find_box(moov, child.ps, child.pe, fourcc("udta")))
                    _inspect_udta(moov, udta->ps, udta->pe, fields);
                break;
            default:
                break;
        }
    });
    return fields;
}

void inspect_top_box(ByteSpan box, std::vector<Field>& fields) {
    // The span starts at the box's own header, so the search finds the box itself, not a child.
    auto b = _find_box(box, 0, box.size(), fourcc("meta"));
    if (b) {
        _inspect_meta(box, b->ps, b->pe, fields);
        return;
    }
    b = _find_box(box, 0, box.size(), fourcc("uuid"));
    // The 16-byte identifier leads the payload and must be there in full before it is compared;
    // the XMP packet starts right after it.
    if (b && b->payload_size() >= 16 &&
        std::equal(std::begin(XMP_UUID), std::end(XMP_UUID), box.begin() + std::ptrdiff_t(b->ps)))
        _inspect_xmp(box.subspan(b->ps + 16, b->payload_size() - 16), fields);
}

std::vector<Field> _inspect_mp4(const fs::path& path) {
    // Optional, so that opening happens inside the try block while the file stays usable after it.
    // Errors from load_moov are not caught here and reach the caller.
    std::optional<InputFile> file;
    try {
        file.emplace(path);
    } catch (const std::system_error& e) {
        throw Unreadable(
            i18n::tr("Quietfile couldn't read this media file ({e}).", {{"e", e.code().message()}}));
    }
    std::vector<Field> fields = inspect_moov(load_moov(*file));
    // Top-level metadata and XMP boxes, each loaded alone and only while the budget lasts.
    std::uint64_t loaded = 0;
    walk_top_level(file->fd(), file->size(), [&](const TopBox& top) {
        // An oversized box is passed over and the walk goes on, without using up the budget.
        if ((top.type != fourcc("meta") && !top.xmp && !top.c2pa) || top.size > MAX_TOP_BOX_BYTES)
            return true;
        // Written as a subtraction so that a huge box size cannot overflow a sum; loaded never
        // exceeds the budget, so it cannot wrap either.
        if (top.size > MAX_TOP_LOAD_BYTES - loaded) return false;
        loaded += top.size;
        Bytes buf(std::size_t(top.size));
        // A short read, as when the file shrinks meanwhile, ends the walk but keeps the findings
        // gathered so far.
        if (file->read_at(top.offset, buf.data(), buf.size()) < buf.size()) return false;
        if (top.c2pa) {
            if (auto store = metadata::bmff_manifest_store(buf)) {
                auto found = metadata::c2pa_fields(*store);
                fields.insert(fields.end(), found.begin(), found.end());
            }
            return true;
        }
        inspect_top_box(buf, fields);
        return true;
    });
    return fields;
}

}  // namespace quietfile::engine
