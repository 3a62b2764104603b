// The property-set reader. Offsets inside a stream come from the file, so each is checked
// against the section it lies in, and a value that would run past it is left alone.
#include "engine/formats/ole/property_set.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/core/rows.h"
#include "engine/formats/ole/limits.h"
#include "engine/metadata/utc_text.h"

namespace quietfile::engine::ole {

namespace {

constexpr std::uint16_t VT_I2 = 0x02, VT_I4 = 0x03, VT_R8 = 0x05, VT_BOOL = 0x0B, VT_UI4 = 0x13,
                        VT_LPSTR = 0x1E, VT_LPWSTR = 0x1F, VT_FILETIME = 0x40, VT_CF = 0x47;
constexpr std::uint32_t PID_DICTIONARY = 0, PID_CODEPAGE = 1, PID_EDIT_TIME = 10, PID_THUMBNAIL = 17;
constexpr std::uint16_t CODEPAGE_UTF16 = 1200, CODEPAGE_UTF8 = 65001;

// The labels are those the Office packages' reader gives the same items.
constexpr LabelRow<std::uint32_t> SUMMARY_MAP[] = {
    {2, GROUP_OTHER, N_("Title")},
    {3, GROUP_OTHER, N_("Subject")},
    {4, GROUP_IDENTITY, N_("Author")},
    {5, GROUP_OTHER, N_("Keywords")},
    {6, GROUP_OTHER, N_("Description")},
    {7, GROUP_HISTORY, N_("Template")},
    {8, GROUP_IDENTITY, N_("Last saved by")},
    {9, GROUP_HISTORY, N_("Revision number")},
    {PID_EDIT_TIME, GROUP_OTHER, N_("Editing time (min)")},
    {11, GROUP_TIMESTAMPS, N_("Last printed")},
    {12, GROUP_TIMESTAMPS, N_("Created")},
    {13, GROUP_TIMESTAMPS, N_("Modified")},
    {PID_THUMBNAIL, GROUP_OTHER, N_("Document thumbnail")},
    {18, GROUP_DEVICE, N_("Application")},
};
constexpr LabelRow<std::uint32_t> DOC_SUMMARY_MAP[] = {
    {2, GROUP_OTHER, N_("Category")},
    {14, GROUP_IDENTITY, N_("Manager")},
    {15, GROUP_IDENTITY, N_("Company")},
};

enum class SectionKind { summary, doc_summary, user_defined, other };

SectionKind kind_of(ByteSpan id) {
    if (std::equal(id.begin(), id.end(), SUMMARY_ID)) return SectionKind::summary;
    if (std::equal(id.begin(), id.end(), DOC_SUMMARY_ID)) return SectionKind::doc_summary;
    if (std::equal(id.begin(), id.end(), USER_DEFINED_ID)) return SectionKind::user_defined;
    return SectionKind::other;
}

std::string until_nul(std::string s) {
    if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
    return s;
}

std::string decode_codepage(ByteSpan b, std::uint16_t codepage) {
    if (codepage == CODEPAGE_UTF16) return until_nul(decode_utf16le(b));
    if (codepage == CODEPAGE_UTF8) return until_nul(decode_utf8(b));
    // Western Windows code pages differ from Latin-1 only in a few punctuation marks.
    return until_nul(decode_latin1(b));
}

// A FILETIME (100-nanosecond ticks since 1601) as UTC text; nothing for an unset time.
std::optional<std::string> filetime_text(std::uint64_t ticks) {
    constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
    constexpr std::int64_t UNIX_FROM_1601 = 11'644'473'600;
    if (ticks == 0) return std::nullopt;
    std::int64_t secs = std::int64_t(ticks / TICKS_PER_SECOND) - UNIX_FROM_1601;
    return metadata::utc_text(secs);
}

// One section's values: what is revealed, and the ranges the blanking zeroes.
void read_section(ByteSpan stream, std::size_t at, SectionKind kind, PropertyReading& out) {
    if (kind == SectionKind::other || at >= stream.size() || stream.size() - at < 8) return;
    ByteSpan sec = stream.subspan(at);
    std::uint32_t declared = le32_at(sec, 0);
    if (declared >= 8 && declared < sec.size()) sec = sec.first(declared);
    std::uint32_t count = std::min(le32_at(sec, 4), MAX_PROPERTIES);
    if (count > (sec.size() - 8) / 8) count = std::uint32_t((sec.size() - 8) / 8);

    std::uint16_t codepage = 1252;
    for (std::uint32_t i = 0; i < count; ++i)
        if (le32_at(sec, 8 + 8 * i) == PID_CODEPAGE) {
            std::size_t off = le32_at(sec, 12 + 8 * i);
            if (le16_at(sec, off) == VT_I2) codepage = le16_at(sec, off + 4);
        }

    bool user_present = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t pid = le32_at(sec, 8 + 8 * i);
        std::size_t off = le32_at(sec, 12 + 8 * i);
        if (off >= sec.size() || sec.size() - off < 8) continue;
        ByteSpan v = sec.subspan(off);
        const std::size_t abs = at + off;
        if (kind == SectionKind::user_defined && pid == PID_DICTIONARY) {
            // Names of the user's own properties: zeroed where they stand.
            ByteReader r(v);
            std::uint32_t n = std::min(r.u32le(), MAX_PROPERTIES);
            for (std::uint32_t k = 0; k < n && r.ok(); ++k) {
                r.skip(4);
                std::uint32_t cch = r.u32le();
                std::size_t bytes = codepage == CODEPAGE_UTF16 ? std::size_t(cch) * 2 : cch;
                std::size_t name_at = r.pos();
                if (!r.ok() || bytes > r.remaining()) break;
                r.skip(bytes);
                out.blank.push_back({abs + name_at, bytes});
                if (codepage == CODEPAGE_UTF16 && bytes % 4) r.skip(4 - bytes % 4);
            }
            continue;
        }
        if (pid == PID_CODEPAGE) continue;
        std::uint16_t type = le16_at(v, 0);
        std::size_t value_len = 0, value_at = 4;
        std::optional<std::string> text;
        switch (type) {
            case VT_LPSTR: {
                std::size_t cb = le32_at(v, 4);
                if (cb > v.size() - 8) continue;
                value_at = 8;
                value_len = cb;
                text = decode_codepage(v.subspan(8, cb), codepage);
                break;
            }
            case VT_LPWSTR: {
                std::size_t cch = le32_at(v, 4);
                if (cch > (v.size() - 8) / 2) continue;
                value_at = 8;
                value_len = cch * 2;
                text = until_nul(decode_utf16le(v.subspan(8, value_len)));
                break;
            }
            case VT_FILETIME: {
                value_len = 8;
                std::uint64_t ticks = std::uint64_t(le32_at(v, 8)) << 32 | le32_at(v, 4);
                if (pid == PID_EDIT_TIME && kind == SectionKind::summary) {
                    std::uint64_t minutes = ticks / 600'000'000ull;
                    if (minutes > 0) text = std::to_string(minutes);
                } else {
                    text = filetime_text(ticks);
                }
                break;
            }
            case VT_CF: {
                std::size_t cb = le32_at(v, 4);
                if (cb < 4 || cb > v.size() - 8) continue;
                // The clipboard format tag stays, so readers still know what the zeros are.
                value_at = 12;
                value_len = cb - 4;
                // A blanked thumbnail is no thumbnail.
                if (std::any_of(v.begin() + 12, v.begin() + 8 + std::ptrdiff_t(cb),
                                [](std::uint8_t b) { return b; }))
                    text = N_("present");
                else
                    text = "";
                break;
            }
            case VT_I2:
            case VT_BOOL:
                value_len = 2;
                break;
            case VT_I4:
            case VT_UI4:
                value_len = 4;
                break;
            case VT_R8:
                value_len = 8;
                break;
            default:
                continue;
        }
        // A fixed-size value at the very end of its section may be cut short.
        if (value_at > v.size() || v.size() - value_at < value_len) continue;
        if (kind == SectionKind::user_defined) {
            ByteSpan value = v.subspan(value_at, value_len);
            // Blanked values are zeros: what is left of a cleaned section is not reported.
            if (std::any_of(value.begin(), value.end(), [](std::uint8_t b) { return b; }))
                user_present = true;
            out.blank.push_back({abs + value_at, value_len});
            continue;
        }
        std::span<const LabelRow<std::uint32_t>> map = SUMMARY_MAP;
        if (kind == SectionKind::doc_summary) map = DOC_SUMMARY_MAP;
        auto row = std::find_if(map.begin(), map.end(), [pid](const auto& r) { return r.key == pid; });
        if (row == map.end() || !text) continue;
        out.blank.push_back({abs + value_at, value_len});
        if (_nonempty(*text)) out.fields.push_back(_field(row->group, row->label, *text));
    }
    if (user_present)
        out.fields.push_back(_field(GROUP_OTHER, N_("Custom properties"), N_("present"), false));
}

}  // namespace

PropertyReading read_property_set(ByteSpan stream) {
    PropertyReading out;
    ByteReader r(stream);
    if (r.u16le() != 0xFFFE) return out;
    r.skip(2 + 4 + 16);
    std::uint32_t sets = r.u32le();
    if (!r.ok() || sets > MAX_PROPERTY_SETS) return out;
    for (std::uint32_t i = 0; i < sets; ++i) {
        ByteSpan id = r.take(16);
        std::uint32_t at = r.u32le();
        if (!r.ok()) break;
        read_section(stream, at, kind_of(id), out);
    }
    return out;
}

Bytes blank_property_set(ByteSpan stream) {
    Bytes out(stream.begin(), stream.end());
    // In a forged stream one value can overlap another's offset or length, and zeroing it can
    // make a new value appear; each pass zeroes at least one more byte of what is still found.
    for (int pass = 0; pass < MAX_BLANK_PASSES; ++pass) {
        PropertyReading reading = read_property_set(out);
        if (reading.fields.empty()) break;
        for (const Span& s : reading.blank)
            if (s.offset <= out.size() && out.size() - s.offset >= s.length)
                std::fill_n(out.begin() + std::ptrdiff_t(s.offset), s.length, std::uint8_t(0));
    }
    return out;
}

}  // namespace quietfile::engine::ole
