// What a compound file reveals and which of its bytes the clean copy zeroes: the property sets
// of the root and of every storage below it (an embedded object's own), the user names that
// Excel and PowerPoint write in their streams, and the names Word keeps in its tables.
#include <algorithm>

#include "engine/formats/ole/limits.h"
#include "engine/formats/ole/ole.h"
#include "engine/formats/ole/property_set.h"
#include "i18n/i18n.h"

namespace quietfile::engine::ole {

namespace {

constexpr std::size_t WORKBOOK_HEAD = 64 << 10;
constexpr std::size_t FIB_HEAD = 4096;

std::string base_name(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void add_patches(Plan& plan, const Compound& cfb, const Entry& e, ByteSpan before, ByteSpan after) {
    for (Patch& p : patches_for(cfb.extents(e), before, after)) plan.patches.push_back(std::move(p));
}

// The user name in the workbook's write-access record: revealed, and spaces in the copy (the
// record is padded with spaces after the name).
void workbook_user(const Compound& cfb, const Entry& e, Mode mode, Plan& plan) {
    Bytes head = cfb.read_head(e, WORKBOOK_HEAD);
    Bytes copy = head;
    bool biff8 = e.name != "Book";
    ByteReader r(head);
    for (int n = 0; n < MAX_WORKBOOK_RECORDS && r.remaining() >= 4; ++n) {
        std::uint16_t type = r.u16le();
        std::uint16_t len = r.u16le();
        std::size_t at = r.pos();
        ByteReader body = r.sub(len);
        if (!r.ok()) break;
        if (type == 0x002F) {  // the workbook's password record
            plan.encrypted = true;
            return;
        }
        if (type == 0x000A) break;  // end of the global part
        if (type != 0x005C) continue;
        std::size_t cch = biff8 ? body.u16le() : body.u8();
        bool wide = biff8 && (body.u8() & 1);
        std::size_t bytes = wide ? cch * 2 : cch;
        std::size_t name_at = at + body.pos();
        ByteSpan name = body.take(bytes);
        if (!body.ok()) break;
        std::string text(trim_ascii(wide ? decode_utf16le(name) : decode_latin1(name)));
        if (_nonempty(text)) plan.fields.push_back(_field(GROUP_IDENTITY, N_("Last saved by"), text));
        for (std::size_t i = 0; i < bytes; ++i) copy[name_at + i] = (wide && i % 2) ? 0 : ' ';
        break;
    }
    if (mode == Mode::everything) add_patches(plan, cfb, e, head, copy);
}

// The presentation's "Current User" record: the name of whoever saved it last, in two encodings.
void presentation_user(const Compound& cfb, const Entry& e, Mode mode, Plan& plan) {
    auto data = cfb.read(e, MAX_STREAM_BYTES);
    if (!data || data->size() < 28) return;
    Bytes copy = *data;
    if (le32_at(*data, 12) == 0xF3D1C4DF) {  // the header token of an encrypted presentation
        plan.encrypted = true;
        return;
    }
    std::size_t len = le16_at(*data, 20);
    if (len > data->size() - 28) return;
    std::string ansi = decode_latin1(ByteSpan(*data).subspan(28, len));
    std::fill_n(copy.begin() + 28, len, std::uint8_t(0));
    std::size_t wide_at = 28 + len + 4;
    if (wide_at <= data->size() && (data->size() - wide_at) / 2 >= len)
        std::fill_n(copy.begin() + std::ptrdiff_t(wide_at), 2 * len, std::uint8_t(0));
    if (auto z = ansi.find('\0'); z != std::string::npos) ansi.resize(z);
    if (_nonempty(ansi)) plan.fields.push_back(_field(GROUP_IDENTITY, N_("Last saved by"), ansi));
    if (mode == Mode::everything) add_patches(plan, cfb, e, *data, copy);
}

void word_tables(const Compound& cfb, const Entry& e, Plan& plan) {
    Bytes fib = cfb.read_head(e, FIB_HEAD);
    Bytes t0, t1;
    if (const Entry* t = cfb.find("0Table"))
        if (auto d = cfb.read(*t, MAX_STREAM_BYTES)) t0 = std::move(*d);
    if (const Entry* t = cfb.find("1Table"))
        if (auto d = cfb.read(*t, MAX_STREAM_BYTES)) t1 = std::move(*d);
    std::vector<Field> names = word_table_fields(fib, t0, t1, plan.encrypted);
    if (names.empty()) return;
    for (Field& f : names) plan.fields.push_back(std::move(f));
    plan.fields.push_back(_field(GROUP_OTHER, N_("Names kept"), i18n::tr(NAMES_KEPT_NOTE), false));
}

}  // namespace

Plan analyse(const ReadAt& read, std::uint64_t size, Mode mode) {
    Compound cfb(read, size);
    Plan plan;
    if (cfb.has("EncryptionInfo") || cfb.has("EncryptedPackage")) {
        plan.encrypted = true;
        return plan;
    }
    if (cfb.has("WordDocument"))
        plan.kind = DocKind::word;
    else if (cfb.has("Workbook") || cfb.has("Book"))
        plan.kind = DocKind::excel;
    else if (cfb.has("PowerPoint Document"))
        plan.kind = DocKind::powerpoint;

    for (const Entry& e : cfb.entries()) {
        if (e.type != EntryType::stream) continue;
        std::string name = base_name(e.path);
        if (!iequals_ascii(name, SUMMARY_STREAM) && !iequals_ascii(name, DOC_SUMMARY_STREAM)) continue;
        auto data = cfb.read(e, MAX_STREAM_BYTES);
        if (!data) continue;
        for (Field& f : read_property_set(*data).fields) plan.fields.push_back(std::move(f));
        if (mode == Mode::everything) add_patches(plan, cfb, e, *data, blank_property_set(*data));
    }
    if (const Entry* e = cfb.find("Workbook") ? cfb.find("Workbook") : cfb.find("Book"))
        workbook_user(cfb, *e, mode, plan);
    if (const Entry* e = cfb.find("Current User")) presentation_user(cfb, *e, mode, plan);
    if (const Entry* e = cfb.find("WordDocument")) word_tables(cfb, *e, plan);
    if (plan.encrypted) {
        plan.fields.clear();
        plan.patches.clear();
        return plan;
    }

    // The storages' own created and modified times, which writers set to the moment of saving.
    if (mode == Mode::everything) {
        for (std::uint64_t off : cfb.storage_time_offsets()) {
            std::uint8_t times[16];
            if (read(off, times, sizeof times) != sizeof times) continue;
            if (std::all_of(std::begin(times), std::end(times), [](std::uint8_t b) { return b == 0; }))
                continue;
            plan.patches.push_back({off, Bytes(16, 0)});
        }
    }
    std::sort(plan.patches.begin(), plan.patches.end(),
              [](const Patch& a, const Patch& b) { return a.offset < b.offset; });
    // Two streams never share bytes in a sound file; a forged one that makes them overlap keeps
    // only the first change to a range.
    std::vector<Patch> kept;
    for (Patch& p : plan.patches)
        if (kept.empty() || kept.back().offset + kept.back().bytes.size() <= p.offset)
            kept.push_back(std::move(p));
    plan.patches = std::move(kept);
    return plan;
}

void apply(const Plan& plan, std::span<std::uint8_t> copy) {
    for (const Patch& p : plan.patches)
        if (p.offset <= copy.size() && copy.size() - p.offset >= p.bytes.size())
            std::copy(p.bytes.begin(), p.bytes.end(), copy.begin() + std::ptrdiff_t(p.offset));
}

}  // namespace quietfile::engine::ole
