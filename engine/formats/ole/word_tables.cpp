// The names a Word 97–2003 document keeps in its table stream, found through the file
// information block at the start of its document stream. Every offset and length comes from the
// file and is checked against the table it points into.
#include <algorithm>

#include "engine/core/file_refs.h"
#include "engine/formats/ole/limits.h"
#include "engine/formats/ole/ole.h"

namespace quietfile::engine::ole {

namespace {

constexpr std::uint16_t WORD_IDENT = 0xA5EC;
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0100;
constexpr std::uint16_t FLAG_TABLE_1 = 0x0200;
// Positions of offset/length pairs in the block's table of them.
constexpr std::size_t PAIR_ASSOC = 32;           // strings Word associates with the file
constexpr std::size_t PAIR_COMMENT_OWNERS = 36;  // comment authors
constexpr std::size_t PAIR_CHANGE_AUTHORS = 51;  // tracked-change authors
constexpr std::size_t PAIR_SAVED_BY = 71;        // the last saves: author and path, in pairs
// The associated strings that name people or places.
constexpr std::size_t ASSOC_TEMPLATE = 1, ASSOC_AUTHOR = 6, ASSOC_LAST_BY = 7;

// A string table: a count, then each string with its length before it (UTF-16 in the extended
// form that Word 97 and later write, bytes in the older one).
std::vector<std::string> string_table(ByteSpan b) {
    std::vector<std::string> out;
    ByteReader r(b);
    bool wide = le16_at(b, 0) == 0xFFFF;
    if (wide) r.skip(2);
    std::uint32_t count = r.u16le();
    std::uint16_t extra = r.u16le();
    count = std::min(count, MAX_TABLE_STRINGS);
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        std::size_t cch = wide ? r.u16le() : r.u8();
        ByteSpan s = r.take(wide ? cch * 2 : cch);
        r.skip(extra);
        if (!r.ok()) break;
        std::string text = wide ? decode_utf16le(s) : decode_latin1(s);
        if (text.size() > MAX_TABLE_STRING_CHARS) text.resize(MAX_TABLE_STRING_CHARS);
        out.push_back(std::move(text));
    }
    return out;
}

// The comment authors: strings with their length before them, one after the other.
std::vector<std::string> xst_list(ByteSpan b) {
    std::vector<std::string> out;
    ByteReader r(b);
    while (r.remaining() >= 2 && out.size() < MAX_TABLE_STRINGS) {
        std::size_t cch = r.u16le();
        ByteSpan s = r.take(cch * 2);
        if (!r.ok()) break;
        out.push_back(decode_utf16le(s));
    }
    return out;
}

}  // namespace

std::vector<Field> word_table_fields(ByteSpan fib, ByteSpan table_0, ByteSpan table_1, bool& encrypted) {
    std::vector<Field> out;
    if (le16_at(fib, 0) != WORD_IDENT) return out;
    std::uint16_t flags = le16_at(fib, 0x0A);
    if (flags & FLAG_ENCRYPTED) {
        encrypted = true;
        return out;
    }
    ByteSpan table = (flags & FLAG_TABLE_1) ? table_1 : table_0;
    // The block's parts: a fixed base, then counted runs of 16-bit and 32-bit values, then the
    // counted offset/length pairs.
    std::size_t at = 32;
    at += 2 + std::size_t(le16_at(fib, at)) * 2;
    at += 2 + std::size_t(le16_at(fib, at)) * 4;
    std::size_t pairs = le16_at(fib, at);
    at += 2;
    auto part = [&](std::size_t i) -> ByteSpan {
        if (i >= pairs || at + 8 * i + 8 > fib.size()) return {};
        std::size_t fc = le32_at(fib, at + 8 * i), lcb = le32_at(fib, at + 8 * i + 4);
        if (lcb == 0 || fc >= table.size() || table.size() - fc < lcb) return {};
        return table.subspan(fc, lcb);
    };
    auto add = [&out](std::string_view group, std::string_view key, const std::string& v, bool sensitive) {
        if (_nonempty(v)) out.push_back(_field(group, key, v, sensitive));
    };
    std::vector<std::string> saved = string_table(part(PAIR_SAVED_BY));
    for (std::size_t i = 0; i + 1 < saved.size(); i += 2) {
        add(GROUP_IDENTITY, N_("Saved by"), saved[i], true);
        add(path_group(saved[i + 1]), N_("Saved to"), saved[i + 1], true);
    }
    for (const auto& name : string_table(part(PAIR_CHANGE_AUTHORS)))
        add(GROUP_IDENTITY, N_("Change author"), name, true);
    for (const auto& name : xst_list(part(PAIR_COMMENT_OWNERS)))
        add(GROUP_IDENTITY, N_("Comment author"), name, true);
    std::vector<std::string> assoc = string_table(part(PAIR_ASSOC));
    if (assoc.size() > ASSOC_TEMPLATE) add(GROUP_HISTORY, N_("Template"), assoc[ASSOC_TEMPLATE], true);
    if (assoc.size() > ASSOC_AUTHOR) add(GROUP_IDENTITY, N_("Author"), assoc[ASSOC_AUTHOR], true);
    if (assoc.size() > ASSOC_LAST_BY) add(GROUP_IDENTITY, N_("Last saved by"), assoc[ASSOC_LAST_BY], true);
    return out;
}

}  // namespace quietfile::engine::ole
