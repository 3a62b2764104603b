// ZIP archives: the central directory and the local headers read with bounded reads and held
// against each other before anything is unpacked; the copy written by this code, member by
// member, with each member's stored bytes copied as they are unless it was cleaned.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "engine/formats/archive/archive_common.h"
#include "engine/formats/archive/limits.h"
#include "engine/io/zip_package.h"

namespace quietfile::engine::archive {

namespace {

using namespace engine::zip;

// Reads a ZIP by random access and either lists the traces in it or writes a cleaned copy. Parsing
// comes first on both paths: it finds the end record from the back of the file, reads the central
// directory, and holds each local header and data range against it, so later steps can work from
// the directory's sizes and offsets. Members are then sniffed one at a time, and those of a
// supported kind are unpacked in memory to be reported on or cleaned. The copy writes headers and
// data first and notes where each landed, because the new directory is built from those notes.
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t FLAG_DESCRIPTOR = 0x0008;
constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr std::uint16_t METHOD_AES = 99;
constexpr std::uint16_t EXTRA_ZIP64 = 0x0001;
// In a 32-bit size or offset field this value says that the real one is in the ZIP64 extra field,
// so a real value this large can't be written there either.
constexpr std::uint32_t U32_MAX = 0xFFFFFFFF;

[[noreturn]] void not_zip() { throw Refused(N_("This archive is damaged or is not a ZIP archive.")); }
[[noreturn]] void crafted() {
    throw Refused(
        N_("This archive's entries overlap or disagree with its directory, a sign of a crafted file, so "
           "Quietfile didn't open it."));
}

struct Entry {
    std::string name;
    std::uint16_t made_by = 0;
    std::uint16_t needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc = 0;
    std::uint64_t csize = 0;
    std::uint64_t usize = 0;
    std::uint16_t internal = 0;
    std::uint32_t external = 0;
    std::uint64_t local_offset = 0;
    // Worked out in parse() from the local header's own name and extra lengths, since the local
    // extra block may differ in length from the directory's.
    std::uint64_t data_offset = 0;
    Bytes central_extra;
    Bytes local_extra;
    std::string comment;

    // One sign is enough: either flag or the AES method. unpackable() builds on this, so an
    // encrypted member isn't unpacked even if its method field says stored or deflate.
    bool encrypted() const {
        return (flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) || method == METHOD_AES;
    }
    bool unpackable() const { return !encrypted() && (method == METHOD_STORED || method == METHOD_DEFLATE); }
    bool is_dir() const { return !name.empty() && name.back() == '/'; }
};

struct Directory {
    std::vector<Entry> entries;
    std::string comment;
};

// Returns exactly n bytes or refuses, so callers can index the result without testing its size
// again. The buffer is allocated up front, so n has to be bounded before the call.
Bytes read_exact(const ReadAt& read_at, std::uint64_t offset, std::uint64_t n) {
    Bytes b(static_cast<std::size_t>(n));
    std::size_t got = 0;
    while (got < b.size()) {
        std::size_t k = read_at(offset + got, b.data() + got, b.size() - got);
        if (k == 0) not_zip();
        got += k;
    }
    return b;
}

std::uint64_t le64(ByteReader& r) { return r.u64le(); }

// The extra fields as (id, data) in their order; a field running past the block ends it.
std::vector<std::pair<std::uint16_t, ByteSpan>> extra_fields(ByteSpan extra) {
    // The spans point into the caller's block, which must stay alive and unchanged while they are
    // used.
    std::vector<std::pair<std::uint16_t, ByteSpan>> out;
    ByteReader r(extra);
    while (r.remaining() >= 4) {
        std::uint16_t id = r.u16le();
        std::uint16_t len = r.u16le();
        ByteSpan data = r.take(len);
        if (!r.ok()) break;
        out.emplace_back(id, data);
    }
    return out;
}

// The sizes and offset that did not fit their 32-bit fields, from the ZIP64 field.
void apply_zip64(Entry& e, ByteSpan extra, std::uint32_t usize, std::uint32_t csize, std::uint32_t offset) {
    for (auto& [id, data] : extra_fields(extra)) {
        if (id != EXTRA_ZIP64) continue;
        ByteReader f(data);
        // The field holds only the values whose 32-bit slot is saturated, packed in this order, so
        // each read depends on the ones before it. If only the offset is saturated, its eight
        // bytes come first. A field too short for what it should hold refuses the archive.
        if (usize == U32_MAX) e.usize = le64(f);
        if (csize == U32_MAX) e.csize = le64(f);
        if (offset == U32_MAX) e.local_offset = le64(f);
        if (!f.ok()) not_zip();
        return;
    }
}

Directory parse(const ReadAt& read_at, std::uint64_t size) {
    if (size < EOCD_SIZE) not_zip();
    // Only a comment of at most 65,535 bytes may follow the end record, so the record must begin
    // within this tail.
    std::uint64_t tail_len = std::min<std::uint64_t>(size, EOCD_SIZE + 0xFFFF);
    Bytes tail = read_exact(read_at, size - tail_len, tail_len);
    std::optional<std::size_t> at;
    // Searched from the back. A match counts only if its comment length reaches exactly to the end
    // of the file, which passes over signature bytes that merely turn up in a comment or in member
    // data.
    for (std::size_t i = tail.size() - EOCD_SIZE + 1; i-- > 0;) {
        if (le32_at(tail, i) != SIG_EOCD) continue;
        if (i + EOCD_SIZE + le16_at(tail, i + 20) != tail.size()) continue;
        at = i;
        break;
    }
    if (!at) not_zip();
    Directory dir;
    std::uint64_t eocd_pos = size - tail_len + *at;
    std::uint64_t entries = le16_at(tail, *at + 10);
    std::uint64_t cd_size = le32_at(tail, *at + 12);
    std::uint64_t cd_offset = le32_at(tail, *at + 16);
    if (le16_at(tail, *at + 4) != 0 || le16_at(tail, *at + 6) != 0) not_zip();  // split archives
    dir.comment = std::string(as_chars(ByteSpan(tail).subspan(*at + EOCD_SIZE)));
    std::uint64_t cd_end_limit = eocd_pos;
    // The ZIP64 records count only where the end record says its own fields overflowed: bytes
    // that happen to look like a locator (in a comment, say) are not one.
    bool saturated = entries == 0xFFFF || cd_size == U32_MAX || cd_offset == U32_MAX;
    // An archive may hold exactly 65,535 members without ZIP64 records, so a missing locator is no
    // error: the plain values stand and face the checks below.
    if (saturated && eocd_pos >= 20) {
        Bytes loc = read_exact(read_at, eocd_pos - 20, 20);
        if (le32_at(loc, 0) == SIG_EOCD64_LOCATOR) {
            ByteReader lr(loc);
            lr.skip(8);
            std::uint64_t pos = lr.u64le();
            // The comparison comes before the subtraction so that the unsigned difference can't
            // wrap. The 56 bytes read next must end at or before the locator.
            if (pos > eocd_pos - 20 || eocd_pos - 20 - pos < 56) not_zip();
            Bytes rec = read_exact(read_at, pos, 56);
            ByteReader r(rec);
            if (r.u32le() != SIG_EOCD64) not_zip();
            r.skip(20);
            entries = r.u64le();
            r.u64le();
            cd_size = r.u64le();
            cd_offset = r.u64le();
            // The directory now has to end where the ZIP64 record starts, not at the plain end
            // record.
            cd_end_limit = pos;
        }
    }
    if (entries > MAX_MEMBERS) too_large();
    if (cd_size > MAX_DIRECTORY_BYTES) too_large();
    // Data in front of the archive (a self-extractor's program) is not supported: offsets
    // would have to be guessed.
    if (cd_offset > cd_end_limit || cd_end_limit - cd_offset != cd_size) crafted();
    // What gets here has a directory that fills the gap to its end record exactly. A directory of
    // 100 bytes at offset 900 must end at 1000; with 50 bytes put in front of the file the end
    // record would sit at 1050, and a gap of 150 is refused.
    Bytes cd = read_exact(read_at, cd_offset, cd_size);
    ByteReader r(cd);
    std::uint64_t total = 0;
    dir.entries.reserve(static_cast<std::size_t>(entries));
    for (std::uint64_t n = 0; n < entries; ++n) {
        Entry e;
        if (r.u32le() != SIG_CENTRAL) not_zip();
        e.made_by = r.u16le();
        e.needed = r.u16le();
        e.flags = r.u16le();
        e.method = r.u16le();
        e.dos_time = r.u16le();
        e.dos_date = r.u16le();
        e.crc = r.u32le();
        std::uint32_t csize = r.u32le();
        std::uint32_t usize = r.u32le();
        std::uint16_t name_len = r.u16le();
        std::uint16_t extra_len = r.u16le();
        std::uint16_t comment_len = r.u16le();
        std::uint16_t disk = r.u16le();
        e.internal = r.u16le();
        e.external = r.u32le();
        std::uint32_t offset = r.u32le();
        ByteSpan name = r.take(name_len);
        ByteSpan extra = r.take(extra_len);
        ByteSpan comment = r.take(comment_len);
        if (!r.ok() || disk != 0) not_zip();
        if (name_len > MAX_NAME_BYTES) too_large();
        e.name = std::string(as_chars(name));
        e.central_extra.assign(extra.begin(), extra.end());
        e.comment = std::string(as_chars(comment));
        e.csize = csize;
        e.usize = usize;
        e.local_offset = offset;
        // Runs after the 32-bit values are stored, since it replaces only the saturated ones and
        // leaves the others as they are.
        apply_zip64(e, extra, usize, csize, offset);
        if (escapes(e.name)) escaping();
        // Clamped to one byte over the limit before it is added, so a ZIP64 size near 2^64 can't
        // wrap the sum back to a small number.
        total += std::min(e.usize, MAX_TOTAL_UNPACKED_BYTES + 1);
        if (total > MAX_TOTAL_UNPACKED_BYTES) too_large();
        dir.entries.push_back(std::move(e));
    }
    // Leftover bytes mean that the number of entries and the directory's size disagree.
    if (!r.at_end()) crafted();

    // Each local header must agree with its directory record, and the members' stored bytes
    // must lie one after another, apart, before the directory.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (Entry& e : dir.entries) {
        // Here too the order matters: once the offset is known to be at most cd_offset, the
        // subtraction gives the room left, which must hold at least a bare local header.
        if (e.local_offset > cd_offset || cd_offset - e.local_offset < LOCAL_SIZE) crafted();
        Bytes head = read_exact(read_at, e.local_offset, LOCAL_SIZE);
        ByteReader h(head);
        if (h.u32le() != SIG_LOCAL) crafted();
        h.u16le();
        std::uint16_t flags = h.u16le();
        std::uint16_t method = h.u16le();
        h.u32le();
        std::uint32_t crc = h.u32le();
        std::uint32_t csize = h.u32le();
        std::uint32_t usize = h.u32le();
        std::uint16_t name_len = h.u16le();
        std::uint16_t extra_len = h.u16le();
        if (method != e.method || (flags & FLAG_ENCRYPTED) != (e.flags & FLAG_ENCRYPTED)) crafted();
        std::uint64_t after = e.local_offset + LOCAL_SIZE;
        if (cd_offset - after < std::uint64_t(name_len) + extra_len) crafted();
        Bytes name_extra = read_exact(read_at, after, std::uint64_t(name_len) + extra_len);
        if (as_chars(ByteSpan(name_extra).first(name_len)) != e.name) crafted();
        e.local_extra.assign(name_extra.begin() + name_len, name_extra.end());
        // A writer that uses a data descriptor may not know the sizes and CRC when it writes this
        // header, so they aren't compared. The data is read by the directory's values in either
        // case.
        if (!(flags & FLAG_DESCRIPTOR)) {
            Entry local;
            local.csize = csize;
            local.usize = usize;
            // The offset is passed as 0, not saturated, because a local header has none and its
            // ZIP64 field must not be read for one.
            apply_zip64(local, e.local_extra, usize, csize, 0);
            if (crc != e.crc || local.csize != e.csize || local.usize != e.usize) crafted();
        }
        e.data_offset = after + name_len + extra_len;
        if (e.data_offset > cd_offset || cd_offset - e.data_offset < e.csize) crafted();
        spans.emplace_back(e.local_offset, e.data_offset + e.csize);
    }
    // Once sorted, each member only has to start at or after the end of the one before. Two
    // entries that share a local header overlap and are refused. Gaps, such as those that hold
    // data descriptors, are let through, and zip_clean doesn't copy them.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) crafted();
    return dir;
}

// The member's stored bytes, held to the limits before they are read.
Bytes stored_bytes(const ReadAt& read_at, const Entry& e) {
    if (e.csize > MAX_MEMBER_BYTES || e.usize > MAX_MEMBER_BYTES)
        throw Refused(
            N_("A file inside this archive is too large to clean in memory, so the archive wasn't cleaned."));
    // The division keeps the test free of overflow. A member of 100 MiB must have at least 512 KiB
    // packed: 104,857,600 / 200 is 524,288. At 16 MiB or less the ratio isn't looked at.
    if (e.usize > RATIO_FREE_BYTES && e.usize / MAX_RATIO > e.csize)
        throw Refused(
            N_("This archive unpacks to far more than its size (an archive bomb), so Quietfile didn't open "
               "it."));
    return read_exact(read_at, e.data_offset, e.csize);
}

Bytes unpacked(const ReadAt& read_at, const Entry& e) {
    Bytes packed = stored_bytes(read_at, e);
    Bytes data = e.method == METHOD_STORED ? std::move(packed) : inflate_exact(packed, e.usize);
    // A stored member comes out with csize bytes, so this also refuses one whose two sizes differ.
    if (data.size() != e.usize || crc32_of(data) != e.crc)
        throw Refused(N_("This archive is damaged: a file inside it can't be unpacked."));
    return data;
}

// The first bytes of a member, for telling its kind.
Bytes head_of(const ReadAt& read_at, const Entry& e) {
    // An empty result leaves the member's name as the only thing member_supported can go by.
    if (!e.unpackable() || e.csize == 0) return {};
    std::uint64_t take =
        std::min<std::uint64_t>(e.csize, e.method == METHOD_STORED ? SNIFF_BYTES : 64 * 1024);
    // For deflate this may cut the stream short, which is fine because only the first SNIFF_BYTES
    // of output are wanted. Neither size nor CRC is checked here; unpacked() does that.
    Bytes packed = read_exact(read_at, e.data_offset, take);
    if (e.method == METHOD_STORED) return packed;
    return inflate_head(packed, SNIFF_BYTES);
}

// ---- the reveal ----

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that a leap day is the last day of its year, in eras of 400
    // years or 146,097 days. For 1970-01-01 the year becomes 1969, the era 4 and the day within
    // the era 135,080; 584,388 + 135,080 - 719,468 is 0.
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct DosTime {
    unsigned year, month, day, hour, minute, second;
    // An unset date of 0 has month 0 and fails here, so it gives no finding. The day needs no
    // upper test because its five bits stop at 31, while the seconds field can reach 62.
    bool valid() const {
        return month >= 1 && month <= 12 && day >= 1 && hour < 24 && minute < 60 && second < 60;
    }
    // Reads the local clock time as if it were UTC. That is wrong as a moment, but its distance
    // from the true UTC time is the zone offset that zip_reveal looks for.
    std::int64_t as_utc() const {
        return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    }
};

// The date 0x5A21 splits into 45, 1 and 1, which is 2025-01-01; the time 0x6C0F splits into 13, 32
// and 15, which is 13:32:30, as seconds are stored halved.
DosTime dos_time(std::uint16_t date, std::uint16_t time) {
    return {1980u + (date >> 9),  (date >> 5) & 15u, date & 31u,
            unsigned(time >> 11), (time >> 5) & 63u, (time & 31u) * 2};
}

std::string dos_text(const DosTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

std::string system_name(std::uint8_t os) {
    switch (os) {
        case 0:
            return "MS-DOS or Windows (FAT)";
        case 3:
            return "Unix";
        case 7:
            return "Macintosh";
        case 10:
            return "Windows (NTFS)";
        case 11:
            return "MVS";
        case 14:
            return "Windows (VFAT)";
        case 19:
            return "macOS";
        default:
            return "system " + std::to_string(os);
    }
}

struct MemberTimes {
    std::optional<std::int64_t> modified, accessed, created;
};

// Seconds from 1601, where FILETIME starts, to 1970. A FILETIME of 133,485,408,000,000,000 ticks
// of 100 ns is 13,348,540,800 seconds, less this 1,704,067,200, the start of 2024.
constexpr std::int64_t FILETIME_TO_UNIX = 11644473600;

// The extra fields' times and owner ids, and the ids of fields of no known meaning.
void read_extras(const Entry& e, std::vector<Field>& out, const std::string& path, MemberTimes& times) {
    auto add = [&](std::string_view group, std::string_view key, const Value& v) {
        Field f = _field(group, key, v);
        f.member = path;
        out.push_back(std::move(f));
    };
    std::set<std::uint16_t> unknown;
    std::optional<std::uint64_t> uid, gid;
    // The local block goes first, so a value in the directory's block replaces it. Times that only
    // the local block holds stay as they were read.
    for (const Bytes* block : {&e.local_extra, &e.central_extra}) {
        for (auto& [id, data] : extra_fields(*block)) {
            ByteReader r(data);
            switch (id) {
                case EXTRA_ZIP64:
                    break;
                case 0x5455: {  // Info-ZIP extended time: flags, then the times it says, UTC
                    std::uint8_t flags = r.u8();
                    // The length is tested besides the flag because the directory's version of
                    // this field may flag all three times and yet hold only the first. The cast to
                    // a signed type keeps times before 1970 negative.
                    if ((flags & 1) && r.remaining() >= 4)
                        times.modified = static_cast<std::int32_t>(r.u32le());
                    if ((flags & 2) && r.remaining() >= 4)
                        times.accessed = static_cast<std::int32_t>(r.u32le());
                    if ((flags & 4) && r.remaining() >= 4)
                        times.created = static_cast<std::int32_t>(r.u32le());
                    break;
                }
                case 0x000a: {  // NTFS: tagged attributes; tag 1 holds three FILETIMEs
                    r.skip(4);
                    while (r.remaining() >= 4) {
                        std::uint16_t tag = r.u16le();
                        ByteReader t = r.sub(r.u16le());
                        if (tag != 1) continue;
                        // Reads its eight bytes even when the time is 0 and counts as unset, so
                        // the next call still starts at the right place.
                        auto ft = [&]() -> std::optional<std::int64_t> {
                            std::uint64_t v = t.u64le();
                            if (!t.ok() || v == 0) return std::nullopt;
                            return static_cast<std::int64_t>(v / 10'000'000) - FILETIME_TO_UNIX;
                        };
                        if (auto m = ft()) times.modified = m;
                        if (auto a = ft()) times.accessed = a;
                        if (auto c = ft()) times.created = c;
                    }
                    break;
                }
                case 0x7875: {  // Info-ZIP Unix, new: version, then sized uid and gid
                    r.u8();
                    auto sized = [&]() -> std::optional<std::uint64_t> {
                        std::uint8_t n = r.u8();
                        if (n == 0 || n > 8 || r.remaining() < n) return std::nullopt;
                        std::uint64_t v = 0;
                        ByteSpan b = r.take(n);
                        // The id is little-endian, so it is built from its last byte down: E8 03
                        // gives 0x03E8, which is 1000.
                        for (std::size_t i = n; i-- > 0;) v = (v << 8) | b[i];
                        return v;
                    };
                    if (auto u = sized()) uid = u;
                    if (auto g = sized()) gid = g;
                    break;
                }
                case 0x7855:  // Info-ZIP Unix: 16-bit uid and gid in the local header
                    // The directory's version of this field may be empty, so the length is tested
                    // before the ids are taken from it.
                    if (data.size() >= 4) {
                        uid = r.u16le();
                        gid = r.u16le();
                    }
                    break;
                case 0x5855:  // Info-ZIP Unix, old: access and modification times, then ids
                    if (data.size() >= 8) {
                        times.accessed = static_cast<std::int32_t>(r.u32le());
                        times.modified = static_cast<std::int32_t>(r.u32le());
                        if (data.size() >= 12) {
                            uid = r.u16le();
                            gid = r.u16le();
                        }
                    }
                    break;
                default:
                    unknown.insert(id);
            }
        }
    }
    if (uid) add(GROUP_IDENTITY, N_("Owner ID"), *uid);
    if (gid) add(GROUP_IDENTITY, N_("Group ID"), *gid);
    if (times.modified) add(GROUP_TIMESTAMPS, N_("Modified"), utc_text(*times.modified));
    if (times.accessed) add(GROUP_TIMESTAMPS, N_("Accessed"), utc_text(*times.accessed));
    if (times.created) add(GROUP_TIMESTAMPS, N_("Created"), utc_text(*times.created));
    std::vector<std::string> ids;
    // The set has dropped ids that occur in both blocks and sorted the rest, so a member gets a
    // single finding that lists each id once.
    for (std::uint16_t id : unknown) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%04x", id);
        ids.emplace_back(buf);
    }
    if (!ids.empty()) add(GROUP_OTHER, N_("Extra fields"), ids);
}

std::string zone_text(std::int64_t offset) {
    char buf[32];
    // The sign is taken off first and printed by itself, so an offset of less than an hour keeps
    // it: -1800 gives "UTC-00:30", and 19800 gives "UTC+05:30".
    std::int64_t a = offset < 0 ? -offset : offset;
    std::snprintf(buf, sizeof buf, "UTC%c%02lld:%02lld", offset < 0 ? '-' : '+',
                  static_cast<long long>(a / 3600), static_cast<long long>(a / 60 % 60));
    return buf;
}

}  // namespace

bool zip_sniff(ByteSpan head) {
    if (!starts_with(head, "PK\x03\x04") || head.size() < LOCAL_SIZE) return false;
    std::size_t name_len = le16_at(head, 26);
    // The name may run past the sniffed bytes, so it is cut to what is there. The size test above
    // keeps the subtraction from wrapping.
    std::string_view name = as_chars(head.subspan(LOCAL_SIZE, std::min(name_len, head.size() - LOCAL_SIZE)));
    // The first members that other ZIP-based formats begin with: OpenDocument and EPUB
    // ("mimetype"), Java and Android packages, Office packages. Those go by their own format or
    // their extension, never taken for a plain archive.
    static constexpr std::string_view OWNED[] = {
        "mimetype", "META-INF/", "AndroidManifest.xml", "[Content_Types].xml", "_rels/", "docProps/", "word/",
        "xl/",      "ppt/"};
    for (auto prefix : OWNED)
        if (name.substr(0, prefix.size()) == prefix) return false;
    return true;
}

std::vector<Field> zip_reveal(const ReadAt& read_at, std::uint64_t size) {
    DepthGuard guard;
    Directory dir = parse(read_at, size);
    std::vector<Field> out;
    if (!dir.comment.empty())
        out.push_back(_field(GROUP_OTHER, N_("Archive comment"), shown_text(dir.comment), true));
    std::set<std::string> systems;
    std::optional<std::int64_t> zone;
    std::size_t encrypted = 0;
    for (const Entry& e : dir.entries) {
        if (out.size() >= MAX_FIELDS) break;
        std::string path = shown_name(e.name);
        auto add = [&](std::string_view group, std::string_view key, const Value& v,
                       std::optional<bool> s = {}) { add_member_field(out, path, group, key, v, s); };
        unsigned ver = e.made_by & 0xFF;
        // The low byte of made_by is the version times ten, so 63 reads as "6.3". A set is used
        // because members usually share one maker, and each distinct one is reported once.
        systems.insert(system_name(static_cast<std::uint8_t>(e.made_by >> 8)) + ", zip " +
                       std::to_string(ver / 10) + "." + std::to_string(ver % 10));
        if (!e.comment.empty()) add(GROUP_OTHER, N_("Comment"), shown_text(e.comment), true);
        DosTime t = dos_time(e.dos_date, e.dos_time);
        bool fixed = e.dos_date == FIXED_DOS_DATE && e.dos_time == FIXED_DOS_TIME;
        if (!fixed && t.valid()) add(GROUP_TIMESTAMPS, N_("Modified (local time)"), dos_text(t));
        MemberTimes times;
        read_extras(e, out, path, times);
        if (!zone && !fixed && t.valid() && times.modified) {
            // The first member with both a local and a UTC modification time can settle the zone,
            // and later ones are then not asked.
            std::int64_t diff = t.as_utc() - *times.modified;
            // Rounds to the nearest quarter hour, with the sign of the half step following diff
            // because division cuts towards zero. A diff of 7199 gives 7649 / 900 = 8, so 7200 or
            // UTC+02:00. The two seconds allowed cover the DOS clock's two-second steps; a larger
            // remainder means the times don't belong together.
            std::int64_t rounded = (diff >= 0 ? diff + 450 : diff - 450) / 900 * 900;
            if (rounded >= -14 * 3600 && rounded <= 14 * 3600 && std::abs(diff - rounded) <= 2)
                zone = rounded;
        }
        // Comes after the header fields, so an encrypted member's name, times and owner are still
        // reported; only its contents are passed over.
        if (e.encrypted()) {
            ++encrypted;
            continue;
        }
        if (!e.unpackable() || e.is_dir()) continue;
        Bytes head = head_of(read_at, e);
        if (!member_supported(e.name, head)) continue;
        // Tested before unpacked(), which would refuse the whole archive for this member, so that
        // here it becomes a note and the listing goes on.
        if (e.usize > MAX_MEMBER_BYTES) {
            add(GROUP_OTHER, N_("Not read"), N_("too large to read in memory"), false);
            continue;
        }
        Bytes data = unpacked(read_at, e);
        add_member_findings(out, e.name, data);
    }
    if (zone) out.push_back(_field(GROUP_TIMESTAMPS, N_("Time zone"), zone_text(*zone)));
    for (auto& s : systems) out.push_back(_field(GROUP_OTHER, N_("Archived on"), s, false));
    if (encrypted) out.push_back(_field(GROUP_OTHER, N_("Encrypted files"), encrypted, false));
    // A comment of spaces shows as nothing: it is no finding.
    std::erase_if(out, [](const Field& f) { return f.value.empty(); });
    return out;
}

// ---- the clean copy ----

namespace {

// Counts what goes to the sink, since offsets in the directory and end records come from pos().
// Bytes written to the sink directly would make each later offset wrong.
class Counter {
  public:
    explicit Counter(Sink& out) : out_(out) {}
    void write(ByteSpan b) {
        out_.write(b);
        pos_ += b.size();
    }
    std::uint64_t pos() const { return pos_; }

  private:
    Sink& out_;
    std::uint64_t pos_ = 0;
};

// The extra block without its ZIP64 field, which the writer makes anew where it is needed.
Bytes without_zip64(ByteSpan extra) {
    // Rebuilt field by field, so stray bytes after the last whole field are dropped as well.
    Bytes out;
    for (auto& [id, data] : extra_fields(extra)) {
        if (id == EXTRA_ZIP64) continue;
        put_le(out, id, 2);
        put_le(out, data.size(), 2);
        put(out, data);
    }
    return out;
}

// Unix permissions as a clean copy states them: the file type, and 0755 or 0644 by whether the
// source gave any execute bit; a member from another system gets those of a plain file or
// folder.
std::uint32_t clean_external(const Entry& e) {
    std::uint32_t dos = e.external & 0x10;  // the folder attribute
    std::uint32_t mode = 0;
    // High byte 3 means a Unix maker, whose mode is in the upper 16 bits. A mode of 0 there says
    // nothing and is handled like that of another system.
    if ((e.made_by >> 8) == 3 && (e.external >> 16) != 0) {
        std::uint32_t src = e.external >> 16;
        std::uint32_t type = src & 0170000;
        if (type != 0040000 && type != 0100000 && type != 0120000) type = 0100000;
        // Only the type and one execute decision survive: 0100700 becomes 0100755, 0100600 becomes
        // 0100644, and set-user-ID or sticky bits are gone. Types other than folder, file and link
        // were turned into a plain file above.
        mode = type | ((src & 0111) || type == 0040000 ? 0755 : 0644);
    } else {
        mode = e.is_dir() || dos ? 0040755 : 0100644;
    }
    return (mode << 16) | dos;
}

}  // namespace

// Encrypted members are looked for before anything is written, but other refusals can come midway,
// so the sink's contents count only once this returns.
void zip_clean(const ReadAt& read_at, std::uint64_t size, Sink& sink, const CleanMode& mode) {
    DepthGuard guard;
    Directory dir = parse(read_at, size);
    for (const Entry& e : dir.entries)
        if (e.encrypted())
            throw Refused(
                N_("This archive holds encrypted files, which Quietfile can't read and so can't clean."));
    bool every = mode.everything();
    Counter out(sink);
    struct Written {
        // Points into dir.entries, which must not grow or move until the directory has been
        // written.
        const Entry* src;
        std::uint16_t flags, method, needed, dos_time, dos_date;
        std::uint32_t crc;
        std::uint64_t csize, usize, offset;
    };
    // The fields the local header and the directory record share, from the version needed to
    // the unpacked size; a large member's sizes are in its ZIP64 extra field instead.
    auto put_shared = [](Bytes& b, const Written& w, bool big) {
        put_le(b, w.needed, 2);
        put_le(b, w.flags, 2);
        put_le(b, w.method, 2);
        put_le(b, w.dos_time, 2);
        put_le(b, w.dos_date, 2);
        put_le(b, w.crc, 4);
        put_le(b, big ? U32_MAX : w.csize, 4);
        put_le(b, big ? U32_MAX : w.usize, 4);
    };
    std::vector<Written> written;
    written.reserve(dir.entries.size());
    for (const Entry& e : dir.entries) {
        // out.pos() is taken before the member's header is written, so it is the local header's
        // offset that the directory needs.
        Written w{&e,         e.flags, e.method, e.needed, e.dos_time,
                  e.dos_date, e.crc,   e.csize,  e.usize,  out.pos()};
        std::optional<Bytes> fresh;
        if (!e.is_dir() && e.usize > 0) {
            Bytes head = head_of(read_at, e);
            if (member_supported(e.name, head)) {
                if (!e.unpackable())
                    throw Refused(
                        N_("A file inside this archive is packed in a way Quietfile can't unpack, so the "
                           "archive wasn't cleaned."));
                Bytes data = unpacked(read_at, e);
                Bytes clean = clean_member_or_refuse(e.name, data, mode.opts);
                // If cleaning changed nothing, fresh stays empty and the stored bytes are copied
                // with their CRC and sizes. Otherwise the new data is packed by the member's own
                // method, so w.method still holds.
                if (clean != data) {
                    w.crc = crc32_of(clean);
                    w.usize = clean.size();
                    if (e.method == METHOD_DEFLATE) {
                        fresh = deflate_raw(clean);
                    } else {
                        fresh = std::move(clean);
                    }
                    w.csize = fresh->size();
                }
            }
        }
        // The sizes go in the local header, so no data descriptor follows the data.
        w.flags = every ? (e.flags & (FLAG_UTF8 | 0x0006)) : (e.flags & ~FLAG_DESCRIPTOR);
        // The fixed date and time are the ones zip_reveal leaves out, so a copy cleaned of
        // everything shows no local time.
        if (every) {
            w.dos_time = FIXED_DOS_TIME;
            w.dos_date = FIXED_DOS_DATE;
        }
        // The test includes U32_MAX itself, because a size of exactly that value would be read as
        // the marker for ZIP64.
        bool big = w.csize >= U32_MAX || w.usize >= U32_MAX;
        w.needed = big ? 45 : 20;
        if (!every) w.needed = std::max(w.needed, e.needed);
        Bytes local_extra = every ? Bytes{} : without_zip64(e.local_extra);
        if (big) {
            // Both sizes are written even if only one is large, since put_shared saturates both
            // slots, and they stand in the order in which apply_zip64 reads them.
            Bytes z;
            put_le(z, EXTRA_ZIP64, 2);
            put_le(z, 16, 2);
            put_le(z, w.usize, 8);
            put_le(z, w.csize, 8);
            local_extra.insert(local_extra.begin(), z.begin(), z.end());
        }
        // The length field has 16 bits, and the 20 bytes just put in front can push a nearly full
        // block over it.
        if (local_extra.size() > 0xFFFF)
            throw Refused(N_("This archive is damaged or is not a ZIP archive."));
        Bytes h;
        put_le(h, SIG_LOCAL, 4);
        put_shared(h, w, big);
        put_le(h, e.name.size(), 2);
        put_le(h, local_extra.size(), 2);
        put(h, as_bytes(e.name));
        put(h, local_extra);
        out.write(h);
        if (fresh) {
            out.write(*fresh);
        } else {
            // Copied as stored: never unpacked, never packed again.
            Bytes buf(std::min<std::uint64_t>(e.csize, 1 << 20));
            // read_at may return less than asked, so the position moves by what came. A member of
            // 0 bytes skips the loop, and an early end of the source refuses the archive.
            for (std::uint64_t at = 0; at < e.csize;) {
                std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), e.csize - at));
                std::size_t got = read_at(e.data_offset + at, buf.data(), k);
                if (got == 0) not_zip();
                out.write(ByteSpan(buf).first(got));
                at += got;
            }
        }
        written.push_back(w);
    }
    std::uint64_t cd_start = out.pos();
    for (const Written& w : written) {
        const Entry& e = *w.src;
        bool big = w.csize >= U32_MAX || w.usize >= U32_MAX;
        // Separate from the sizes: a small member that lies beyond 4 GiB needs only its offset in
        // the ZIP64 field.
        bool far = w.offset >= U32_MAX;
        Bytes extra = every ? Bytes{} : without_zip64(e.central_extra);
        if (big || far) {
            Bytes z;
            put_le(z, EXTRA_ZIP64, 2);
            // The length follows from what is present: 16 for the sizes, 8 for the offset alone,
            // 24 for both. Slots that aren't saturated must not appear, or a reader would take one
            // value for another.
            put_le(z, (big ? 16 : 0) + (far ? 8 : 0), 2);
            if (big) {
                put_le(z, w.usize, 8);
                put_le(z, w.csize, 8);
            }
            if (far) put_le(z, w.offset, 8);
            extra.insert(extra.begin(), z.begin(), z.end());
        }
        if (extra.size() > 0xFFFF) throw Refused(N_("This archive is damaged or is not a ZIP archive."));
        std::string comment = every ? std::string() : e.comment;
        Bytes c;
        put_le(c, SIG_CENTRAL, 4);
        // States a Unix maker, version 2.0, to match the Unix mode that clean_external puts in the
        // upper half of the attributes.
        put_le(c, every ? (3 << 8) | 20 : e.made_by, 2);
        put_shared(c, w, big);
        put_le(c, e.name.size(), 2);
        put_le(c, extra.size(), 2);
        put_le(c, comment.size(), 2);
        put_le(c, 0, 2);
        put_le(c, every ? 0 : e.internal, 2);
        put_le(c, every ? clean_external(e) : e.external, 4);
        put_le(c, far ? U32_MAX : w.offset, 4);
        put(c, as_bytes(e.name));
        put(c, extra);
        put(c, as_bytes(comment));
        out.write(c);
    }
    std::uint64_t cd_size = out.pos() - cd_start;
    std::uint64_t count = written.size();
    // The markers themselves count as overflow here too: exactly 65,535 members already get ZIP64
    // records.
    bool zip64 = count >= 0xFFFF || cd_start >= U32_MAX || cd_size >= U32_MAX;
    Bytes end;
    if (zip64) {
        // Taken before the end records go out, so it is where the ZIP64 record will start, the
        // position its locator has to give.
        std::uint64_t at = out.pos();
        put_le(end, SIG_EOCD64, 4);
        // The record's size leaves out its signature and this field itself: 56 bytes in all, less
        // 12.
        put_le(end, 44, 8);
        put_le(end, 45, 2);
        put_le(end, 45, 2);
        put_le(end, 0, 4);
        put_le(end, 0, 4);
        put_le(end, count, 8);
        put_le(end, count, 8);
        put_le(end, cd_size, 8);
        put_le(end, cd_start, 8);
        put_le(end, SIG_EOCD64_LOCATOR, 4);
        put_le(end, 0, 4);
        put_le(end, at, 8);
        put_le(end, 1, 4);
    }
    std::string comment = every ? std::string() : dir.comment;
    put_le(end, SIG_EOCD, 4);
    put_le(end, 0, 2);
    put_le(end, 0, 2);
    // Once ZIP64 records exist all the counts and sizes here are saturated, so a reader that looks
    // at just one of them still goes to the locator, as parse() does.
    put_le(end, zip64 ? 0xFFFF : count, 2);
    put_le(end, zip64 ? 0xFFFF : count, 2);
    put_le(end, zip64 ? U32_MAX : cd_size, 4);
    put_le(end, zip64 ? U32_MAX : cd_start, 4);
    put_le(end, comment.size(), 2);
    put(end, as_bytes(comment));
    out.write(end);
}

}  // namespace quietfile::engine::archive
