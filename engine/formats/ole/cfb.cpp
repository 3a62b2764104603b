// The compound-file reader. Sector numbers from the file are checked against the table they
// index before use, and every chain is walked with a mark per sector, so a sector met twice
// ends the walk with an error instead of going round.
#include "engine/formats/ole/cfb.h"

#include <algorithm>
#include <cstring>

#include "engine/formats/ole/limits.h"

namespace quietfile::engine::ole {

namespace {

// Sector numbers from this value upward are markers in the allocation tables. The constructor
// refuses a file with that many sectors, so a real index can't be mistaken for a marker.
constexpr std::uint32_t MAX_REGULAR_SECTOR = 0xFFFFFFFA;
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t NO_STREAM = 0xFFFFFFFF;
// Passed to chain() as the wanted count when the length isn't known beforehand, as for the
// directory. A count from sectors_for() is far too small to equal it.
constexpr std::uint64_t FOLLOW_TO_END = ~0ull;
constexpr std::size_t HEADER_BYTES = 512;
constexpr std::size_t RECORD_BYTES = 128;
constexpr unsigned MINI_SHIFT = 6;

// Rounds up without adding to the byte count first, so a size near the 64-bit limit can't wrap.
// With shift 9, 1000 bytes give 1 + 1 = 2 sectors and 1024 give exactly 2.
std::uint64_t sectors_for(std::uint64_t bytes, unsigned shift) {
    return (bytes >> shift) + ((bytes & ((1ull << shift) - 1)) ? 1 : 0);
}

std::string entry_name(ByteSpan record) {
    std::size_t len = le16_at(record, 64);
    // The length counts the terminating NUL; a name is at most 31 characters.
    if (len < 2 || len > 64 || len % 2) return {};
    // A stored length of 10 decodes 8 bytes, which is four UTF-16 units. Lengths that are odd or
    // outside 2 to 64 have already given an empty name.
    return decode_utf16le(record.first(len - 2));
}

}  // namespace

bool has_signature(ByteSpan head) {
    return head.size() >= sizeof SIGNATURE && std::memcmp(head.data(), SIGNATURE, sizeof SIGNATURE) == 0;
}

// The reader captures the span, not a copy of its bytes, so the memory must outlive it.
ReadAt memory_reader(ByteSpan data) {
    return [data](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
        // Testing the offset first keeps the subtraction below from wrapping. For 100 bytes, a
        // request for 20 at offset 90 returns 10.
        if (n == 0 || off >= data.size()) return 0;
        n = std::size_t(std::min<std::uint64_t>(n, data.size() - off));
        std::memcpy(buf, data.data() + off, n);
        return n;
    };
}

// The order matters: read_sector() needs the sector size and count, the directory is found through
// the main table, and the mini table is trimmed by the root's size, which read_directory() sets.
Compound::Compound(ReadAt read, std::uint64_t size) : read_(std::move(read)), size_(size) {
    std::uint8_t head[HEADER_BYTES];
    if (size_ < HEADER_BYTES || read_(0, head, sizeof head) != sizeof head || !has_signature(ByteSpan(head)))
        throw CfbError("no compound-file header");
    ByteSpan h(head, sizeof head);
    if (le16_at(h, 28) != 0xFFFE) throw CfbError("byte order mark missing");
    std::uint16_t major = le16_at(h, 26);
    shift_ = le16_at(h, 30);
    if (!((major == 3 && shift_ == 9) || (major == 4 && shift_ == 12))) throw CfbError("unknown sector size");
    if (le16_at(h, 32) != MINI_SHIFT) throw CfbError("unknown mini sector size");
    sector_bytes_ = 1u << shift_;
    if (size_ < sector_bytes_) throw CfbError("file shorter than its header");
    // The header takes up one whole sector, so it is subtracted first. A file of 1600 bytes with
    // 512-byte sectors leaves 1088, which counts as 3 sectors, the last holding 64 bytes.
    std::uint64_t sectors = sectors_for(size_ - sector_bytes_, shift_);
    if (sectors >= MAX_REGULAR_SECTOR) throw CfbError("file too large");
    sectors_ = std::uint32_t(sectors);
    mini_cutoff_ = le32_at(h, 56);
    if (mini_cutoff_ != 4096) throw CfbError("unknown mini stream cutoff");

    read_fat(h);
    read_directory(le32_at(h, 48));

    // The small streams live in the root's stream, in 64-byte sectors of their own table.
    const std::uint32_t minifat_sectors = le32_at(h, 64);
    // Without a mini table minifat_ stays empty, and extents() then throws for any non-empty small
    // stream.
    if (minifat_sectors > 0 && le32_at(h, 60) < MAX_REGULAR_SECTOR) {
        if (minifat_sectors > sectors_) throw CfbError("mini table larger than the file");
        for (std::uint32_t s : chain(fat_, le32_at(h, 60), minifat_sectors)) {
            Bytes b = read_sector(s);
            for (std::size_t i = 0; i + 4 <= b.size(); i += 4) minifat_.push_back(le32_at(b, i));
        }
        // Entries beyond the mini stream are dropped, so chain() refuses mini sectors outside it.
        // A partial one at the end doesn't count: 1000 bytes keep 15 entries.
        std::uint64_t mini_entries = mini_size_ >> MINI_SHIFT;
        if (minifat_.size() > mini_entries) minifat_.resize(std::size_t(mini_entries));
    }
}

Bytes Compound::read_sector(std::uint32_t s) const {
    if (s >= sectors_) throw CfbError("sector out of range");
    Bytes b(sector_bytes_, 0);
    std::size_t got = read_(sector_offset(s), b.data(), b.size());
    // The last sector may be cut short by the writer; the rest reads as zeros.
    if (got == 0) throw CfbError("sector past the end of the file");
    return b;
}

// Works in two steps: it lists the sectors that hold the table, from the header and then the DIFAT
// chain, and loads them in that order. The order must be kept, because an entry's position in fat_
// is the number of the sector whose successor it gives.
void Compound::read_fat(ByteSpan h) {
    const std::uint32_t fat_sectors = le32_at(h, 44);
    if (fat_sectors > sectors_) throw CfbError("allocation table larger than the file");
    std::vector<std::uint32_t> fat_list;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(fat_sectors, 109); ++i)
        fat_list.push_back(le32_at(h, 76 + 4 * i));
    std::uint32_t next = le32_at(h, 68);
    const std::uint32_t difat_sectors = le32_at(h, 72);
    if (difat_sectors > std::min(sectors_, MAX_DIFAT_SECTORS)) throw CfbError("too many DIFAT sectors");
    std::vector<bool> seen(sectors_, false);
    for (std::uint32_t k = 0; k < difat_sectors && fat_list.size() < fat_sectors; ++k) {
        if (next >= sectors_) throw CfbError("DIFAT sector out of range");
        if (seen[next]) throw CfbError("DIFAT chain loops");
        seen[next] = true;
        Bytes b = read_sector(next);
        // The last four bytes of a DIFAT sector link to the next one. A 512-byte sector therefore
        // has 127 entries, with the link at byte 508.
        const std::size_t per = sector_bytes_ / 4 - 1;
        for (std::size_t i = 0; i < per && fat_list.size() < fat_sectors; ++i)
            fat_list.push_back(le32_at(b, 4 * i));
        next = le32_at(b, 4 * per);
    }
    if (fat_list.size() < fat_sectors) throw CfbError("allocation table sectors missing");
    // Entries past the file's last sector cannot be followed, so they are not kept.
    for (std::uint32_t s : fat_list) {
        // Keeps fat_ no longer than the sector count, so an index chain() accepts also passes
        // read_sector(). With 300 sectors, three table sectors offer 384 entries and 300 are kept.
        if (fat_.size() >= sectors_) break;
        Bytes b = read_sector(s);
        for (std::size_t i = 0; i + 4 <= b.size() && fat_.size() < sectors_; i += 4)
            fat_.push_back(le32_at(b, i));
    }
}

// Returns the sectors of a chain in order, either `want` of them or all up to the end marker. With
// the table {2, END_OF_CHAIN, 1} and start 0, a want of 2 gives 0, 2 and FOLLOW_TO_END gives 0, 2,
// 1. A counted walk doesn't look at the link after its last sector, and a want of 0 ignores the
// start.
std::vector<std::uint32_t> Compound::chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                           std::uint64_t want) const {
    if (want != FOLLOW_TO_END && want > table.size()) throw CfbError("chain longer than its table");
    std::vector<std::uint32_t> out;
    std::vector<bool> seen(table.size(), false);
    std::uint32_t s = start;
    while (want == FOLLOW_TO_END ? s != END_OF_CHAIN : out.size() < want) {
        // Markers are larger than any table here, so this one test catches them along with bad
        // indexes.
        if (s >= table.size())
            throw CfbError(s == END_OF_CHAIN ? "chain shorter than its stream" : "sector out of range");
        if (seen[s]) throw CfbError("chain loops");
        seen[s] = true;
        out.push_back(s);
        s = table[s];
    }
    return out;
}

// Loads the records into a flat list first, because left, right and child are indexes into it and
// may point forward. Only then is the tree walked from the root's child to build paths and depths.
void Compound::read_directory(std::uint32_t first) {
    std::vector<std::uint32_t> dir = chain(fat_, first, FOLLOW_TO_END);
    const std::size_t per = sector_bytes_ / RECORD_BYTES;
    if (dir.empty()) throw CfbError("no directory");
    // Dividing the limit avoids a product that could overflow. With 512-byte sectors it allows
    // 65536 / 4 = 16384 directory sectors.
    if (dir.size() > MAX_DIRECTORY_ENTRIES / per) throw CfbError("directory too large");
    struct Raw {
        Entry entry;
        std::uint32_t left, right, child;
    };
    std::vector<Raw> raw;
    for (std::size_t k = 0; k < dir.size(); ++k) {
        Bytes b = read_sector(dir[k]);
        for (std::size_t i = 0; i < per; ++i) {
            ByteSpan r = ByteSpan(b).subspan(i * RECORD_BYTES, RECORD_BYTES);
            Raw e;
            e.entry.name = entry_name(r);
            e.entry.type = EntryType(r[66]);
            e.left = le32_at(r, 68);
            e.right = le32_at(r, 72);
            e.child = le32_at(r, 76);
            e.entry.start = le32_at(r, 116);
            // Version 3 files leave the high half of the size undefined.
            e.entry.size =
                shift_ == 9 ? le32_at(r, 120) : (std::uint64_t(le32_at(r, 124)) << 32 | le32_at(r, 120));
            e.entry.record_offset = sector_offset(dir[k]) + i * RECORD_BYTES;
            raw.push_back(std::move(e));
        }
    }
    if (raw[0].entry.type != EntryType::root) throw CfbError("no root entry");
    mini_size_ = raw[0].entry.size;
    if (mini_size_ > size_) throw CfbError("mini stream larger than the file");
    if (mini_size_ > 0) mini_sectors_ = chain(fat_, raw[0].entry.start, sectors_for(mini_size_, shift_));
    // The root counts as a storage here, so its times are listed too, although it never enters
    // entries_.
    storage_records_.push_back(raw[0].entry.record_offset);

    // The siblings of a storage form a binary tree; a record met twice is a cycle.
    std::vector<bool> seen(raw.size(), false);
    seen[0] = true;
    struct Visit {
        std::uint32_t id;
        std::string parent;
        int depth;
    };
    // An explicit stack keeps a long, one-sided sibling tree from using up the call stack. A
    // storage's child is pushed last and so visited first, which places its contents before its
    // remaining siblings.
    std::vector<Visit> stack{{raw[0].child, "", 0}};
    while (!stack.empty()) {
        // Moved out before the pushes below, which may reallocate the stack.
        Visit v = std::move(stack.back());
        stack.pop_back();
        if (v.id == NO_STREAM || v.id >= raw.size()) continue;
        if (seen[v.id]) throw CfbError("directory cycle");
        seen[v.id] = true;
        Raw& r = raw[v.id];
        // Siblings are queued before the type test, so a record of another type is left out
        // without losing those linked through it.
        stack.push_back({r.left, v.parent, v.depth});
        stack.push_back({r.right, v.parent, v.depth});
        if (r.entry.type != EntryType::storage && r.entry.type != EntryType::stream) continue;
        r.entry.path = v.parent.empty() ? r.entry.name : v.parent + "/" + r.entry.name;
        r.entry.depth = v.depth;
        if (r.entry.type == EntryType::storage) {
            // A storage at depth 31 is still followed, and one at depth 32 throws.
            if (v.depth + 1 > MAX_STORAGE_DEPTH) throw CfbError("storages nested too deep");
            storage_records_.push_back(r.entry.record_offset);
            stack.push_back({r.child, r.entry.path, v.depth + 1});
        }
        entries_.push_back(r.entry);
    }
}

// Returns the first match in walk order. The pointer leads into entries_, so it must not outlive
// this object.
const Entry* Compound::find(std::string_view path) const {
    for (const Entry& e : entries_)
        if (iequals_ascii(e.path, path)) return &e;
    return nullptr;
}

std::vector<Extent> Compound::extents(const Entry& e) const {
    std::vector<Extent> out;
    if (e.type != EntryType::stream || e.size == 0) return out;
    // Joins a piece to the previous one when they touch in the file, unless the sum would overflow
    // the 32-bit length.
    auto add = [&out](std::uint64_t off, std::uint32_t len) {
        if (!out.empty() && out.back().offset + out.back().length == off &&
            out.back().length <= 0xFFFFFFFFu - len)
            out.back().length += len;
        else
            out.push_back({off, len});
    };
    if (e.size < mini_cutoff_) {
        std::uint64_t left = e.size;
        for (std::uint32_t m : chain(minifat_, e.start, sectors_for(e.size, MINI_SHIFT))) {
            // Maps a mini sector to its place in the file through the root's chain. With 512-byte
            // sectors, mini sector 10 starts at byte 640, which is byte 128 of the sector in
            // mini_sectors_[1]. It can't straddle two sectors, as 64 divides the sector size.
            std::uint64_t at = std::uint64_t(m) << MINI_SHIFT;
            std::uint64_t idx = at >> shift_;
            if (idx >= mini_sectors_.size()) throw CfbError("mini sector out of range");
            std::uint32_t len = std::uint32_t(std::min<std::uint64_t>(left, 1u << MINI_SHIFT));
            add(sector_offset(mini_sectors_[std::size_t(idx)]) + (at & (sector_bytes_ - 1)), len);
            left -= len;
        }
        return out;
    }
    if (e.size > size_) throw CfbError("stream larger than the file");
    std::uint64_t left = e.size;
    for (std::uint32_t s : chain(fat_, e.start, sectors_for(e.size, shift_))) {
        // The last sector counts only as far as the stream goes: 5000 bytes in 512-byte sectors
        // take ten, the last giving 392.
        std::uint32_t len = std::uint32_t(std::min<std::uint64_t>(left, sector_bytes_));
        add(sector_offset(s), len);
        left -= len;
    }
    return out;
}

// A stream over the cap gives nothing rather than a shortened copy, so callers can tell this from
// a broken container, which throws.
std::optional<Bytes> Compound::read(const Entry& e, std::uint64_t cap) const {
    if (e.size > cap) return std::nullopt;
    return read_head(e, cap);
}

Bytes Compound::read_head(const Entry& e, std::uint64_t n) const {
    // Done before the buffer is allocated, so a stream claiming more bytes than the file has
    // throws first.
    std::vector<Extent> parts = extents(e);
    Bytes out(std::size_t(std::min(e.size, n)));
    std::size_t at = 0;
    for (const Extent& x : parts) {
        if (at >= out.size()) break;
        std::size_t len = std::min<std::size_t>(x.length, out.size() - at);
        // Unlike read_sector(), a short read is an error here and isn't filled with zeros.
        if (read_(x.offset, out.data() + at, len) != len)
            throw CfbError("stream runs past the end of the file");
        at += len;
    }
    return out;
}

std::vector<std::uint64_t> Compound::storage_time_offsets() const {
    std::vector<std::uint64_t> out;
    // The two 8-byte times lie side by side at bytes 100 and 108 of a record, so one offset serves
    // for both. A record at 1024 gives 1124.
    for (std::uint64_t r : storage_records_) out.push_back(r + 100);
    return out;
}

// Both spans hold the stream from its start, and an extent with any changed byte is replaced
// whole. With extents of 512 bytes at 4096 and then 1024, a change at stream byte 600 gives one
// patch, at 1024. Spans of different lengths give none.
std::vector<Patch> patches_for(const std::vector<Extent>& extents, ByteSpan before, ByteSpan after) {
    std::vector<Patch> out;
    std::size_t at = 0;
    for (const Extent& x : extents) {
        // A stream read only in its first part (a workbook's head) is patched in that part.
        if (at >= after.size() || before.size() != after.size()) break;
        std::size_t len = std::min<std::size_t>(x.length, after.size() - at);
        ByteSpan b = before.subspan(at, len), a = after.subspan(at, len);
        if (!std::equal(a.begin(), a.end(), b.begin())) out.push_back({x.offset, Bytes(a.begin(), a.end())});
        at += len;
    }
    // A stream's extents may run backwards in the file, while the copy is written front to back.
    std::sort(out.begin(), out.end(), [](const Patch& l, const Patch& r) { return l.offset < r.offset; });
    return out;
}

}  // namespace quietfile::engine::ole
