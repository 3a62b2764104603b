/*
 * Reads and writes zip packages through libzip, and parses the central directory a second time on
 * its own, because that is where the stored DOS times can be had exactly. A source package opens
 * an archive, lists its names and keeps the parsed records only when they match libzip's listing;
 * the writer takes members from it, either as packed bytes or with new content. libzip collects
 * those members and writes them at close, through a callback that turns its commands into reads
 * and writes on a sink. The writer notes the time each member must carry, and after closing it
 * reads the finished directory back and patches the times that came out differently. All libzip
 * calls go through one table of function pointers, filled on first use.
 */
#include "engine/io/zip_libzip.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "engine/io/fileio.h"
#include "engine/io/library.h"
#include "engine/io/path_text.h"

namespace quietfile::engine {

namespace {

// Fills the table from the opened library or from the linked functions. A table with a gap is
// refused as a whole, so code that holds one can call through it without testing pointers.
std::optional<ZipCalls> load_zip() {
    ZipCalls calls;
#ifdef QF_ZIP_LIBRARY
    void* library = open_library(QF_ZIP_LIBRARY);
    if (!library) return std::nullopt;
    bool complete = true;
// The lookup stands before "&& complete", so the remaining symbols are still tried after one has
// failed, and a single miss keeps the result false.
#define QF_ZIP_LOOKUP(name) complete = bind_symbol(library, #name, calls.name) && complete;
    QF_ZIP_CALLS(QF_ZIP_LOOKUP)
#undef QF_ZIP_LOOKUP
    if (!complete) return std::nullopt;
#else
#define QF_ZIP_LINKED(name) calls.name = &::name;
    QF_ZIP_CALLS(QF_ZIP_LINKED)
#undef QF_ZIP_LINKED
#endif
    return calls;
}

}  // namespace

const ZipCalls& zip_lib() {
    // Settled once per process; a function-local static is initialised exactly once even when
    // several threads reach it together.
    static const std::optional<ZipCalls> calls = load_zip();
    // A failed load is remembered too: the static then holds nullopt, and later calls throw again
    // without another attempt.
    if (!calls) throw ZipError("libzip is unavailable");
    return *calls;
}

namespace {

using namespace zip;

// The comment's length is a 16-bit field, which bounds how far before the end of the file the end
// record can start.
constexpr std::size_t MAX_ARCHIVE_COMMENT = 0xFFFF;
// Bit 11 of a member's flags: its name is stored as UTF-8.
constexpr std::uint16_t FLAG_UTF8_NAME = 0x0800;
constexpr std::size_t READ_CHUNK = 1 << 16;
// Changed members are deflated at zlib's own default level; libzip's default is the slowest
// level, which costs three times the time on a large body for a few percent of size.
constexpr zip_uint32_t DEFLATE_LEVEL = 6;

// Copies the description into the exception, so the caller may finalize `err` or close its owner
// afterwards. It does not finalize `err` itself.
ZipError error_from(zip_error_t* err) {
    int sys = zip_lib().zip_error_system_type(err) == ZIP_ET_SYS ? zip_lib().zip_error_code_system(err) : 0;
    return ZipError(zip_lib().zip_error_strerror(err), sys);
}

// ZipError carries an errno value, so a system's own error code is mapped to one first.
ZipError error_from_system(const std::system_error& e) {
    // A code without a generic equivalent keeps its own category and gives 0, the value that
    // stands for no system error.
    auto cond = e.code().default_error_condition();
    return ZipError(e.code().message(), cond.category() == std::generic_category() ? cond.value() : 0);
}

// For calls that report a bare code instead of a zip_error_t. libzip takes the system's number
// from errno when the code is of the system kind, so this has to follow the failed call directly.
ZipError error_from_code(int code) {
    zip_error_t err;
    zip_lib().zip_error_init_with_code(&err, code);
    ZipError e = error_from(&err);
    zip_lib().zip_error_fini(&err);
    return e;
}

// Returns what could be read, which may be fewer than `n` bytes. Callers compare the size of the
// result with what they asked for.
Bytes read_exact(const ReadAt& read_at, std::uint64_t offset, std::size_t n) {
    Bytes b(n);
    std::size_t got = n ? read_at(offset, b.data(), n) : 0;
    b.resize(got);
    return b;
}

// Central directory position and extent, from the end records.
struct DirectoryInfo {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    // Where the directory is expected to end: the end record, or the ZIP64 end record when there
    // is one.
    std::uint64_t eocd_pos = 0;
};

// Reads the longest tail that can hold the end record and its comment, searches it backwards for
// the signature, and follows the ZIP64 locator if one stands in front. Absent when no end record
// fits or a ZIP64 record cannot be read.
std::optional<DirectoryInfo> find_directory(const ReadAt& read_at, std::uint64_t size) {
    if (size < EOCD_SIZE) return std::nullopt;
    std::uint64_t tail_len = std::min<std::uint64_t>(size, EOCD_SIZE + MAX_ARCHIVE_COMMENT);
    std::uint64_t tail_pos = size - tail_len;
    Bytes tail = read_exact(read_at, tail_pos, static_cast<std::size_t>(tail_len));
    if (tail.size() != tail_len) return std::nullopt;
    ByteSpan t(tail);
    // The decrement in the condition makes the first index tested size - EOCD_SIZE and the last
    // one 0. Going backwards finds the last end record first, so a signature inside earlier member
    // data is not reached when a real one follows it.
    for (std::size_t i = tail.size() - EOCD_SIZE + 1; i-- > 0;) {
        if (le32_at(t, i) != SIG_EOCD) continue;
        std::uint16_t comment_len = le16_at(t, i + 20);
        // The signature can turn up by chance, so the comment it declares must fit into the tail.
        // Bytes left over behind the comment are tolerated.
        if (i + EOCD_SIZE + comment_len > tail.size()) continue;
        DirectoryInfo d;
        d.entries = le16_at(t, i + 10);
        d.size = le32_at(t, i + 12);
        d.offset = le32_at(t, i + 16);
        d.eocd_pos = tail_pos + i;
        // A ZIP64 locator is 20 bytes long and stands directly before the end record, so a smaller
        // position leaves no room for one.
        if (d.eocd_pos >= 20) {
            Bytes loc = read_exact(read_at, d.eocd_pos - 20, 20);
            if (loc.size() == 20 && le32_at(loc, 0) == SIG_EOCD64_LOCATOR) {
                // The locator holds the 64-bit position of the ZIP64 end record at offset 8, read
                // here as two 32-bit halves, low half first.
                std::uint64_t pos = std::uint64_t(le32_at(loc, 8)) | (std::uint64_t(le32_at(loc, 12)) << 32);
                Bytes rec = pos < size ? read_exact(read_at, pos, 56) : Bytes{};
                // With a locator present the 16 and 32-bit fields may be mere overflow markers, so
                // there is no falling back to them.
                if (rec.size() != 56 || le32_at(rec, 0) != SIG_EOCD64) return std::nullopt;
                auto u64 = [&](std::size_t off) {
                    return std::uint64_t(le32_at(rec, off)) | (std::uint64_t(le32_at(rec, off + 4)) << 32);
                };
                d.entries = u64(32);
                d.size = u64(40);
                d.offset = u64(48);
                // The directory is followed by the ZIP64 record in this case, so a position
                // computed back from its end must start here.
                d.eocd_pos = pos;
            }
        }
        return d;
    }
    return std::nullopt;
}

// All or nothing: a wrong signature or a reader that is no longer ok gives an empty list, never
// the records read so far. `base` is the directory's position in the archive.
std::vector<CentralEntry> parse_directory(ByteSpan cd, std::uint64_t entries, std::uint64_t base) {
    std::vector<CentralEntry> out;
    ByteReader r(cd);
    for (std::uint64_t n = 0; n < entries; ++n) {
        CentralEntry e;
        // Taken before the signature is read, so it points at the start of the record.
        // restore_times later writes at a fixed distance from it.
        e.record_offset = base + r.pos();
        if (r.u32le() != SIG_CENTRAL) return {};
        std::uint16_t made_by = r.u16le();
        // The high byte names the system, the low one the version of the format: 0x0314 gives 3,
        // which is Unix.
        e.made_by_os = static_cast<std::uint8_t>(made_by >> 8);
        r.u16le();  // version needed
        e.flags = r.u16le();
        e.method = r.u16le();
        e.dos_time = r.u16le();
        e.dos_date = r.u16le();
        r.u32le();  // crc
        std::uint32_t csize = r.u32le();
        std::uint32_t usize = r.u32le();
        std::uint16_t name_len = r.u16le();
        std::uint16_t extra_len = r.u16le();
        std::uint16_t comment_len = r.u16le();
        r.u16le();  // disk
        r.u16le();  // internal attributes
        e.external_attributes = r.u32le();
        e.local_header_offset = r.u32le();
        e.unpacked_size = usize;
        ByteSpan name = r.take(name_len);
        // The extra fields get a reader of their own and are walked only after the whole record
        // has passed the check below.
        ByteReader extra = r.sub(extra_len);
        r.skip(comment_len);
        if (!r.ok()) return {};
        // A ZIP64 field holds, in this order, the sizes and the offset that did not fit.
        while (extra.remaining() >= 4) {
            std::uint16_t id = extra.u16le();
            ByteReader field = extra.sub(extra.u16le());
            // The field's bytes have already been taken from `extra`, so skipping it needs no
            // further step.
            if (id != 0x0001) continue;
            if (usize == 0xFFFFFFFF) {
                std::uint64_t big = field.u64le();
                if (field.ok()) e.unpacked_size = big;
            }
            // The packed size is not kept, but it stands before the offset and must be stepped
            // over. With only packed size and offset marked, the field holds 16 bytes: the first 8
            // are dropped here and the next 8 are the offset.
            if (csize == 0xFFFFFFFF) field.u64le();
            if (e.local_header_offset == 0xFFFFFFFF) {
                std::uint64_t off = field.u64le();
                if (field.ok()) e.local_header_offset = off;
            }
        }
        e.name.assign(name.begin(), name.end());
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

// Empty for every kind of failure and also for an archive without members, so callers treat an
// empty result as "no exact records" and not as an error.
std::vector<CentralEntry> read_central_directory(const ReadAt& read_at, std::uint64_t size) {
    auto d = find_directory(read_at, size);
    // These numbers come from the file itself, so they are held to the limits before memory is set
    // aside for the directory.
    if (!d || d->entries > MAX_PACKAGE_MEMBERS || d->size > MAX_CENTRAL_DIRECTORY_BYTES) return {};
    if (d->entries == 0) return {};
    // Archives with data in front of them (self-extractors) have their offsets shifted; the
    // directory then ends where the end record begins.
    std::uint64_t candidates[2] = {d->offset, d->eocd_pos >= d->size ? d->eocd_pos - d->size : d->offset};
    // With 100 bytes in front, a stated offset of 800, a size of 150 and the end record at 1050,
    // the first candidate finds no record signature at 800 and the second tries 1050 - 150 = 900.
    for (std::uint64_t off : candidates) {
        // `off` is compared first so that the unsigned subtraction cannot wrap.
        if (off > size || size - off < d->size) continue;
        Bytes cd = read_exact(read_at, off, static_cast<std::size_t>(d->size));
        if (cd.size() != d->size) continue;
        auto entries = parse_directory(cd, d->entries, off);
        // The entry count is not 0 at this point, so an empty list can only mean that parsing
        // failed at this offset.
        if (!entries.empty()) return entries;
    }
    return {};
}

// The size is what the directory claims; no member is unpacked to check it. A file without a
// readable directory gives 0.
std::uint64_t largest_declared_member(const fs::path& path) {
    // A pipe or a device is never opened here: opening a pipe waits for a writer.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return 0;
    try {
        InputFile in(path);
        std::uint64_t largest = 0;
        for (const CentralEntry& e : read_central_directory(
                 [&](std::uint64_t off, void*buf, std::size_t n) { return in.read_at(off, buf, n); },
                 in.size()))
            largest = std::max(largest, e.unpacked_size);
        return largest;
    } catch (const std::exception&) {
        return 0;  // an unreadable file declares nothing; its read reports why
    }
}

// ---- SourcePackage ----

SourcePackage::SourcePackage(zip_t* za) : za_(za) {}

// The source's handle is set to null, so that its destructor does not discard the archive this
// object now owns.
SourcePackage::SourcePackage(SourcePackage&& other) noexcept
    : za_(std::exchange(other.za_, nullptr)), names_(std::move(other.names_)), raw_(std::move(other.raw_)) {}

SourcePackage::~SourcePackage() {
    if (za_) zip_lib().zip_discard(za_);
}

SourcePackage SourcePackage::open_file(const fs::path& path) {
    int code = 0;
    zip_t* za = zip_lib().zip_open(utf8_of(path).c_str(), ZIP_RDONLY, &code);
    if (!za) throw error_from_code(code);
    // The package owns the handle from here on, so an exception from opening the file again or
    // from load still releases it.
    SourcePackage pkg(za);
    // A second, independent opening of the file, for reading the directory's bytes. It is needed
    // only until load returns.
    InputFile in(path);
    pkg.load([&](std::uint64_t off, void* buf, std::size_t n) { return in.read_at(off, buf, n); }, in.size());
    return pkg;
}

SourcePackage SourcePackage::open_memory(ByteSpan data) {
    // As with a file: no bytes at all are no archive, not an empty one.
    if (data.empty()) throw error_from_code(ZIP_ER_NOZIP);
    zip_error_t err;
    zip_lib().zip_error_init(&err);
    // The 0 leaves the buffer with the caller: libzip neither copies nor frees it, so `data` must
    // stay valid as long as the package is in use.
    zip_source_t* src = zip_lib().zip_source_buffer_create(data.data(), data.size(), 0, &err);
    if (!src) {
        ZipError e = error_from(&err);
        zip_lib().zip_error_fini(&err);
        throw e;
    }
    zip_t* za = zip_lib().zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za) {
        // libzip takes over the source only when the opening succeeds; after a failure it is still
        // ours to free.
        zip_lib().zip_source_free(src);
        ZipError e = error_from(&err);
        zip_lib().zip_error_fini(&err);
        throw e;
    }
    zip_lib().zip_error_fini(&err);
    SourcePackage pkg(za);
    pkg.load(
        [data](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
            // Behaves like a file: nothing past the end, and a short count when the range reaches
            // over it.
            if (off >= data.size()) return 0;
            std::size_t k = std::min<std::uint64_t>(n, data.size() - off);
            std::memcpy(buf, data.data() + off, k);
            return k;
        },
        data.size());
    return pkg;
}

// Lists the names through libzip, then reads the directory independently and keeps its records
// only if both views agree.
void SourcePackage::load(const ReadAt& read_at, std::uint64_t size) {
    zip_int64_t n = zip_lib().zip_get_num_entries(za_, 0);
    if (n < 0) throw ZipError("the archive cannot be listed");
    if (static_cast<std::uint64_t>(n) > MAX_PACKAGE_MEMBERS) throw ZipError("the archive has too many parts");
    names_.reserve(static_cast<std::size_t>(n));
    for (zip_int64_t i = 0; i < n; ++i) {
        // The raw form gives the name's bytes unconverted, which the comparison with the directory
        // below depends on. A missing name becomes an empty one, so that indices still match
        // libzip's.
        const char* name = zip_lib().zip_get_name(za_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        names_.emplace_back(name ? name : "");
    }
    // libzip keeps the stored date and time only as a converted local time, which does not
    // survive the way back for every stored value; the directory gives them as they are.
    auto raw = read_central_directory(read_at, size);
    // Records are used by index, so the count and the name at each position must match. Otherwise
    // raw_ stays empty, exact_times() is false and entry() falls back to what libzip reports.
    bool agrees = raw.size() == names_.size();
    for (std::size_t i = 0; agrees && i < raw.size(); ++i) agrees = raw[i].name == names_[i];
    if (agrees) raw_ = std::move(raw);
}

std::optional<std::size_t> SourcePackage::find(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return i;
    return std::nullopt;
}

// A field of the result counts only when its bit is set in `valid`, which is why callers test the
// bit before they rely on a size or method.
zip_stat_t SourcePackage::stat(std::size_t i) const {
    zip_stat_t st;
    zip_lib().zip_stat_init(&st);
    if (zip_lib().zip_stat_index(za_, i, 0, &st) != 0) throw error_from(zip_lib().zip_get_error(za_));
    return st;
}

namespace {

// Reads a member in chunks, unpacked or as stored depending on `flags`. Absent means too large, an
// exception means unreadable. `declared` is 0 when the size is unknown, and then the check on the
// running total alone enforces the cap.
std::optional<std::string> read_member(zip_t* za, std::size_t i, zip_flags_t flags, std::uint64_t declared,
                                       std::uint64_t cap) {
    if (declared > cap) return std::nullopt;
    zip_file_t* f = zip_lib().zip_fopen_index(za, i, flags);
    if (!f) throw error_from(zip_lib().zip_get_error(za));
    std::string out;
    // The declared size may be false, so it only earns a reservation up to a fixed limit; beyond
    // that the string grows with the data that really arrives.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, MAX_MEMBER_RESERVE_BYTES)));
    std::string chunk(READ_CHUNK, '\0');
    for (;;) {
        zip_int64_t got = zip_lib().zip_fread(f, chunk.data(), chunk.size());
        if (got < 0) {
            // The error belongs to the open member, so it is copied out before the member is
            // closed.
            ZipError e = error_from(zip_lib().zip_file_get_error(f));
            zip_lib().zip_fclose(f);
            throw e;
        }
        if (got == 0) break;
        // The total is checked before appending, and a member of exactly `cap` bytes passes: with
        // a cap of 100 and 60 bytes held, 40 more are accepted and 41 are not.
        if (out.size() + static_cast<std::uint64_t>(got) > cap) {
            zip_lib().zip_fclose(f);
            return std::nullopt;
        }
        out.append(chunk.data(), static_cast<std::size_t>(got));
    }
    zip_lib().zip_fclose(f);
    return out;
}

}  // namespace

std::optional<std::string> SourcePackage::read(std::size_t i, std::uint64_t cap) const {
    zip_stat_t st = stat(i);
    return read_member(za_, i, 0, (st.valid & ZIP_STAT_SIZE) ? st.size : 0, cap);
}

std::string SourcePackage::read_head(std::size_t i, std::size_t n) const {
    zip_file_t* f = zip_lib().zip_fopen_index(za_, i, 0);
    if (!f) throw error_from(zip_lib().zip_get_error(za_));
    std::string out(n, '\0');
    std::size_t have = 0;
    // One call may return fewer bytes than requested, so reading goes on until `n` are there or
    // the member ends. Nothing beyond them is asked for.
    while (have < n) {
        zip_int64_t got = zip_lib().zip_fread(f, out.data() + have, n - have);
        if (got < 0) {
            ZipError e = error_from(zip_lib().zip_file_get_error(f));
            zip_lib().zip_fclose(f);
            throw e;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    zip_lib().zip_fclose(f);
    out.resize(have);
    return out;
}

// Here the cap applies to the packed size, since ZIP_FL_COMPRESSED makes libzip hand out the
// stored bytes without unpacking them.
std::optional<std::string> SourcePackage::read_raw(std::size_t i, std::uint64_t cap) const {
    zip_stat_t st = stat(i);
    return read_member(za_, i, ZIP_FL_COMPRESSED, (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0, cap);
}

// A rebuilt record has only the name, method and attributes filled in. Its date and time must not
// be used, so callers ask exact_times() first.
CentralEntry SourcePackage::entry(std::size_t i) const {
    if (!raw_.empty()) return raw_.at(i);
    CentralEntry e;
    e.name = names_.at(i);
    zip_stat_t st = stat(i);
    e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<std::uint16_t>(st.comp_method) : 0;
    zip_uint8_t os = 0;
    zip_uint32_t attr = 0;
    if (zip_lib().zip_file_get_external_attributes(za_, i, 0, &os, &attr) == 0) {
        e.made_by_os = os;
        e.external_attributes = attr;
    }
    return e;
}

// ---- Sinks ----

std::uint64_t FileSink::size() const { return out_.size(); }

std::size_t FileSink::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    return out_.read_at(offset, buf, n);
}

void FileSink::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    out_.write_at(offset, data, n);
}

std::size_t MemorySink::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    if (offset >= data_.size()) return 0;
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, data_.size() - offset));
    std::memcpy(buf, data_.data() + offset, k);
    return k;
}

// Overwrites what exists and appends the rest. Writing 6 bytes at offset 8 of a 10-byte buffer
// replaces 2 and adds 4, giving 14.
void MemorySink::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    // A gap before the offset is filled with zeros, which also ensures that the subtraction below
    // cannot wrap.
    if (offset > data_.size()) data_.resize(static_cast<std::size_t>(offset), '\0');
    std::size_t overlap = std::min(n, data_.size() - static_cast<std::size_t>(offset));
    std::memcpy(data_.data() + offset, data, overlap);
    data_.append(static_cast<const char*>(data) + overlap, n - overlap);
}

// ---- PackageWriter ----

// libzip writes the new archive through this source rather than through a file of its own, so
// it never creates, renames or removes a file: the bytes go straight into the sink.
zip_int64_t PackageWriter::sink_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    // The writer's own address was registered with the source, so the object must stay where it is
    // while the archive is open; its copy operations are deleted.
    auto* w = static_cast<PackageWriter*>(state);
    // libzip sees only the -1 and fetches the reason afterwards with ZIP_SOURCE_ERROR, which reads
    // error_.
    auto fail_with = [w](int code, int sys) -> zip_int64_t {
        zip_lib().zip_error_set(&w->error_, code, sys);
        return -1;
    };
    // The sink reports failure by throwing, but the caller is C code that an exception must not
    // pass through, so exceptions are turned into error codes at the end.
    try {
        switch (cmd) {
            case ZIP_SOURCE_SUPPORTS:
                // libzip uses this list to learn what the source can do, so a command added to the
                // switch belongs here as well. The -1 ends the list.
                return zip_lib().zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                    ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                    ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                    ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE,
                    ZIP_SOURCE_ACCEPT_EMPTY, -1);
            case ZIP_SOURCE_STAT: {
                if (len < sizeof(zip_stat_t)) return fail_with(ZIP_ER_INVAL, 0);
                auto* st = static_cast<zip_stat_t*>(data);
                zip_lib().zip_stat_init(st);
                st->size = w->sink_.size();
                st->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_lib().zip_error_to_data(&w->error_, data, len);
            case ZIP_SOURCE_OPEN:
                // Reading and writing keep separate positions, so a seek for one does not move the
                // other.
                w->read_pos_ = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                std::size_t got = w->sink_.read_at(w->read_pos_, data, static_cast<std::size_t>(len));
                w->read_pos_ += got;
                return static_cast<zip_int64_t>(got);
            }
            case ZIP_SOURCE_SEEK: {
                // `data` and `len` carry the offset and its origin. The helper resolves them
                // against the current position and size, and sets error_ itself when the target is
                // invalid.
                zip_int64_t at = zip_lib().zip_source_seek_compute_offset(w->read_pos_, w->sink_.size(), data,
                                                                          len, &w->error_);
                if (at < 0) return -1;
                w->read_pos_ = static_cast<std::uint64_t>(at);
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return static_cast<zip_int64_t>(w->read_pos_);
            case ZIP_SOURCE_BEGIN_WRITE:
                // The sink is empty: the driver hands over a new file, a nested package a new buffer.
                w->write_pos_ = 0;
                return 0;
            case ZIP_SOURCE_WRITE:
                // write_at either takes all the bytes or throws, so the full length can be
                // reported. The position may lie inside data already written, after a seek back.
                w->sink_.write_at(w->write_pos_, data, static_cast<std::size_t>(len));
                w->write_pos_ += len;
                return static_cast<zip_int64_t>(len);
            case ZIP_SOURCE_SEEK_WRITE: {
                zip_int64_t at = zip_lib().zip_source_seek_compute_offset(w->write_pos_, w->sink_.size(),
                                                                          data, len, &w->error_);
                if (at < 0) return -1;
                w->write_pos_ = static_cast<std::uint64_t>(at);
                return 0;
            }
            case ZIP_SOURCE_TELL_WRITE:
                return static_cast<zip_int64_t>(w->write_pos_);
            case ZIP_SOURCE_ACCEPT_EMPTY:
                // A package without members is written as an empty archive rather than removed.
                return 1;
            // Nothing is left to do: the bytes are already in the sink, and the sink belongs to
            // the writer's caller. A rollback therefore leaves behind what was written so far.
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_COMMIT_WRITE:
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE:
            case ZIP_SOURCE_FREE:
                return 0;
            default:
                return fail_with(ZIP_ER_OPNOTSUPP, 0);
        }
    } catch (const std::system_error& e) {
        auto cond = e.code().default_error_condition();
        // ZIP_ER_WRITE is of libzip's system kind, so the number passed here comes back through
        // error_from as sys_errno. EIO stands in where no errno value fits.
        return fail_with(ZIP_ER_WRITE, cond.category() == std::generic_category() ? cond.value() : EIO);
    } catch (const std::bad_alloc&) {
        return fail_with(ZIP_ER_MEMORY, 0);
    }
}

PackageWriter::PackageWriter(PackageSink& out) : sink_(out) {
    // The callback reports through error_, so it is made ready before the source that can call it
    // exists.
    zip_lib().zip_error_init(&error_);
    zip_error_t err;
    zip_lib().zip_error_init(&err);
    zip_source_t* src = zip_lib().zip_source_function_create(sink_callback, this, &err);
    if (src) {
        // ZIP_TRUNCATE makes libzip start from an empty archive instead of reading one from the
        // sink.
        za_ = zip_lib().zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!za_) zip_lib().zip_source_free(src);
    }
    // The destructor does not run when the constructor throws, so both error objects are finalized
    // here.
    if (!za_) {
        ZipError e = error_from(&err);
        zip_lib().zip_error_fini(&err);
        zip_lib().zip_error_fini(&error_);
        throw e;
    }
    zip_lib().zip_error_fini(&err);
}

PackageWriter::~PackageWriter() {
    // Reached with an open archive when close was not called or has failed; discarding drops the
    // collected members without writing them. error_ goes last, because releasing the archive also
    // releases the source that refers to it.
    if (za_) zip_lib().zip_discard(za_);
    zip_lib().zip_error_fini(&error_);
}

// Reads the error from the archive handle, so it may only be called while za_ is open.
void PackageWriter::fail() { throw error_from(zip_lib().zip_get_error(za_)); }

namespace {

// A source that owns a copy of the data (libzip frees it with the source).
zip_source_t* buffer_source(zip_t* za, std::string_view data) {
    // An empty member gets a null buffer, since malloc(0) may return null and would look like a
    // lack of memory.
    if (data.empty()) return zip_lib().zip_source_buffer(za, nullptr, 0, 0);
    void* buf = std::malloc(data.size());
    if (!buf) throw std::bad_alloc();
    std::memcpy(buf, data.data(), data.size());
    // The 1 hands the buffer to libzip, which releases it with free(); that is why it comes from
    // malloc and not from new. If no source is made, the buffer is still ours.
    zip_source_t* s = zip_lib().zip_source_buffer(za, buf, data.size(), 1);
    if (!s) std::free(buf);
    return s;
}

// Extra fields that hold a member's own times (extended timestamp, NTFS times, the old Unix
// field) or its owner's user and group ids.
bool is_owner_field(zip_uint16_t id) {
    return id == 0x5455 || id == 0x000A || id == 0x5855 || id == 0x7855 || id == 0x7875;
}

zip_flags_t name_encoding(const CentralEntry& e) {
    // Names flagged as UTF-8 keep the flag; any other name is written back byte for byte.
    if ((e.flags & FLAG_UTF8_NAME) && decode_utf8(e.name) == e.name) return ZIP_FL_ENC_UTF_8;
    // A name that carries the flag but does not come out of decode_utf8 unchanged ends up here
    // too.
    return ZIP_FL_ENC_CP437;
}

// The method a member is stored with, as libzip reports it or else as its record says.
std::uint16_t stored_method(const zip_stat_t& st, const CentralEntry& e) {
    return (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<std::uint16_t>(st.comp_method) : e.method;
}

}  // namespace

// Ownership of the source passes to the archive only when the add succeeds, so a failed add frees
// it here.
zip_int64_t PackageWriter::add_source(const std::string& name, zip_source_t* s, zip_flags_t flags) {
    if (!s) fail();
    zip_int64_t idx = zip_lib().zip_file_add(za_, name.c_str(), s, flags);
    if (idx < 0) {
        zip_lib().zip_source_free(s);
        fail();
    }
    return idx;
}

// Sets what adding a member leaves open: method, time, attributes and, given a source member, its
// comment and extra fields. The fixed time goes before the stored one, and `mtime` serves only
// when neither applies.
void PackageWriter::finish_entry(zip_int64_t idx, const CentralEntry& e, std::uint16_t method,
                                 bool exact_time, std::time_t mtime, const SourcePackage* src,
                                 std::size_t src_index) {
    auto i = static_cast<zip_uint64_t>(idx);
    if (zip_lib().zip_set_file_compression(za_, i, method, method == ZIP_CM_DEFLATE ? DEFLATE_LEVEL : 0) != 0)
        fail();
    // The list grows even if no exact time follows, because restore_times compares its length with
    // the number of entries written.
    if (times_.size() <= i) times_.resize(i + 1);
    if (fixed_times_) {
        // The time is recorded for restore_times as well as given to libzip, whose conversion may
        // change it.
        times_[i] = std::make_pair(FIXED_DOS_TIME, FIXED_DOS_DATE);
        if (zip_lib().zip_file_set_dostime(za_, i, FIXED_DOS_TIME, FIXED_DOS_DATE, 0) != 0) fail();
    } else if (exact_time) {
        times_[i] = std::make_pair(e.dos_time, e.dos_date);
        if (zip_lib().zip_file_set_dostime(za_, i, e.dos_time, e.dos_date, 0) != 0) fail();
    } else if (zip_lib().zip_file_set_mtime(za_, i, mtime, 0) != 0) {
        fail();
    }
    if (zip_lib().zip_file_set_external_attributes(za_, i, 0, e.made_by_os, e.external_attributes) != 0)
        fail();
    // A member made by add has no source to take a comment or extra fields from.
    if (!src) return;
    zip_uint32_t comment_len = 0;
    const char* comment =
        zip_lib().zip_file_get_comment(src->handle(), src_index, &comment_len, ZIP_FL_ENC_RAW);
    // The setter takes a 16-bit length, so the bound keeps the cast from cutting the value.
    if (comment && comment_len > 0 && comment_len <= 0xFFFF &&
        zip_lib().zip_file_set_comment(za_, i, comment, static_cast<zip_uint16_t>(comment_len), 0) != 0)
        fail();
    // The local header and the directory have separate lists that may differ, so each is copied to
    // its own side.
    for (zip_flags_t where : {zip_flags_t(ZIP_FL_LOCAL), zip_flags_t(ZIP_FL_CENTRAL)}) {
        zip_int16_t n = zip_lib().zip_file_extra_fields_count(src->handle(), src_index, where);
        // A count of -1, libzip's failure value, simply skips the loop.
        for (zip_int16_t k = 0; k < n; ++k) {
            zip_uint16_t id = 0, len = 0;
            const zip_uint8_t* data = zip_lib().zip_file_extra_field_get(
                src->handle(), src_index, static_cast<zip_uint16_t>(k), &id, &len, where);
            if (!data || (fixed_times_ && is_owner_field(id))) continue;
            // libzip refuses the fields it writes itself (ZIP64 sizes, Unicode names); those it
            // produces again where they are needed.
            zip_lib().zip_file_extra_field_set(za_, i, id, ZIP_EXTRA_FIELD_NEW, data, len, where);
        }
    }
}

void PackageWriter::copy_raw(const SourcePackage& src, std::size_t i) {
    CentralEntry e = src.entry(i);
    zip_stat_t st = src.stat(i);
    // Offset 0 and length -1 stand for the whole member. libzip fetches the bytes only when the
    // new archive is closed, so `src` must stay open until then.
    zip_int64_t idx = add_source(
        e.name, zip_lib().zip_source_zip(za_, src.handle(), i, ZIP_FL_COMPRESSED, 0, -1), name_encoding(e));
    std::uint16_t method = stored_method(st, e);
    // The compressed bytes go through untouched only when the entry asks for the method they
    // are in; any method is accepted for such a copy.
    auto ui = static_cast<zip_uint64_t>(idx);
    // finish_entry sets the compression method, which libzip refuses for one it cannot write. Such
    // a member keeps the method that comes with its source, and only its time and attributes are
    // set here.
    if (method == ZIP_CM_STORE || zip_lib().zip_compression_method_supported(method, 1)) {
        finish_entry(idx, e, method, src.exact_times(), st.mtime, &src, i);
    } else {
        if (fixed_times_) {
            e.dos_time = FIXED_DOS_TIME;
            e.dos_date = FIXED_DOS_DATE;
        }
        // By now the record holds either the fixed time or the stored one, so both cases are
        // handled alike.
        if (src.exact_times() || fixed_times_) {
            if (times_.size() <= ui) times_.resize(ui + 1);
            times_[ui] = std::make_pair(e.dos_time, e.dos_date);
            if (zip_lib().zip_file_set_dostime(za_, ui, e.dos_time, e.dos_date, 0) != 0) fail();
        } else if (zip_lib().zip_file_set_mtime(za_, ui, st.mtime, 0) != 0) {
            fail();
        }
        if (zip_lib().zip_file_set_external_attributes(za_, ui, 0, e.made_by_os, e.external_attributes) != 0)
            fail();
    }
}

void PackageWriter::replace(const SourcePackage& src, std::size_t i, std::string data) {
    CentralEntry e = src.entry(i);
    zip_stat_t st = src.stat(i);
    zip_source_t* s = buffer_source(za_, data);
    // The source has its own copy by now. Swapping with an empty string releases this one's memory
    // at once, which clear() need not do.
    std::string().swap(data);
    zip_int64_t idx = add_source(e.name, s, name_encoding(e));
    // Stored members stay stored; compressed ones keep their method where libzip can write it.
    std::uint16_t method = stored_method(st, e);
    // The packed form is made anew, so libzip must be able to compress with the method, not merely
    // to read it; deflate takes over where it cannot.
    if (method != ZIP_CM_STORE && !zip_lib().zip_compression_method_supported(method, 1))
        method = ZIP_CM_DEFLATE;
    finish_entry(idx, e, method, src.exact_times(), st.mtime, &src, i);
}

void PackageWriter::add(const PackageMember& m) {
    zip_int64_t idx = add_source(m.name, buffer_source(za_, m.data), ZIP_FL_ENC_GUESS);
    CentralEntry e;
    e.name = m.name;
    e.dos_time = m.dos_time;
    e.dos_date = m.dos_date;
    e.made_by_os = m.made_by_os;
    e.external_attributes = m.external_attributes;
    // The member's DOS time counts as exact, so the 0 given as mtime is not used.
    finish_entry(idx, e, m.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, true, 0, nullptr, 0);
    // These fields are set explicitly by the caller, so a refusal is an error here, unlike the
    // copied ones in finish_entry. Each goes into both the local header and the directory.
    for (const auto& [id, data] : m.extra_fields)
        if (zip_lib().zip_file_extra_field_set(za_, static_cast<zip_uint64_t>(idx), id, ZIP_EXTRA_FIELD_NEW,
                                               reinterpret_cast<const zip_uint8_t*>(data.data()),
                                               static_cast<zip_uint16_t>(data.size()),
                                               ZIP_FL_LOCAL | ZIP_FL_CENTRAL) != 0)
            fail();
}

// Here the archive is really written, through sink_callback. A failed zip_close leaves the handle
// open, so fail can read its error and the destructor can discard it.
void PackageWriter::close() {
    if (zip_lib().zip_close(za_) != 0) fail();
    // A successful zip_close has freed the handle; clearing it keeps the destructor from
    // discarding it again.
    za_ = nullptr;
    restore_times();
}

// Compares the times in the finished directory with those wanted and overwrites the ones that
// differ. It works on the sink directly and must run after libzip has finished with it.
void PackageWriter::restore_times() {
    bool any = std::any_of(times_.begin(), times_.end(), [](const auto& t) { return t.has_value(); });
    if (!any) return;
    // A read that fails counts as a short one: the directory then does not match and the times stay.
    auto read_at = [this](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
        try {
            return sink_.read_at(off, buf, n);
        } catch (const std::system_error&) {
            return 0;
        }
    };
    auto entries = read_central_directory(read_at, sink_.size());
    // Entries and wanted times are paired by index, so with differing counts nothing is patched.
    if (entries.size() != times_.size()) return;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& want = times_[i];
        const auto& e = entries[i];
        if (!want || (e.dos_time == want->first && e.dos_date == want->second)) continue;
        // Time first, then date, each with its low byte first, as both headers hold them: 0x53C0
        // and 0x5865 become C0 53 65 58.
        std::uint8_t le[4] = {std::uint8_t(want->first), std::uint8_t(want->first >> 8),
                              std::uint8_t(want->second), std::uint8_t(want->second >> 8)};
        // The local header is patched only if its signature is found at the recorded offset, so a
        // wrong offset cannot overwrite member data.
        std::uint8_t sig[4] = {};
        // Both copies of the record: the directory's and the local header's.
        bool local_ok =
            read_at(e.local_header_offset, sig, 4) == 4 && le32_at(ByteSpan(sig, 4), 0) == zip::SIG_LOCAL;
        try {
            // The time follows the signature and four 16-bit fields in the directory record (4 + 8
            // = 12), but only three of them in the local header (4 + 6 = 10).
            sink_.write_at(e.record_offset + 12, le, 4);
            if (local_ok) sink_.write_at(e.local_header_offset + 10, le, 4);
        } catch (const std::system_error& err) {
            throw error_from_system(err);
        }
    }
}

// ---- Helpers for the fixture builder and the tests ----

void write_package(const fs::path& path, const std::vector<PackageMember>& members) {
    try {
        // The order of these three matters: each refers to the one before and is destroyed ahead
        // of it. The writer is also closed before the file, because restore_times still writes to
        // it.
        OutputFile out(path);
        FileSink sink(out);
        PackageWriter w(sink);
        for (const auto& m : members) w.add(m);
        w.close();
        out.close();
    } catch (const std::system_error& e) {
        throw std::runtime_error(std::string("cannot write package: ") + e.what());
    } catch (const ZipError& e) {
        throw std::runtime_error(std::string("cannot write package: ") + e.what());
    }
}

std::vector<PackageEntry> read_package(const fs::path& path) {
    try {
        SourcePackage pkg = SourcePackage::open_file(path);
        std::vector<PackageEntry> out;
        for (std::size_t i = 0; i < pkg.count(); ++i) {
            PackageEntry p;
            p.entry = pkg.entry(i);
            zip_stat_t st = pkg.stat(i);
            p.compressed_size = st.comp_size;
            p.crc = st.crc;
            // A member above the limit shows up as an empty string, here and in `data`, while its
            // sizes and checksum are still reported.
            p.raw = pkg.read_raw(i, MAX_READ_PACKAGE_MEMBER_BYTES).value_or("");
            p.data = pkg.read(i, MAX_READ_PACKAGE_MEMBER_BYTES).value_or("");
            out.push_back(std::move(p));
        }
        return out;
    } catch (const ZipError& e) {
        throw std::runtime_error(std::string("cannot read package: ") + e.what());
    }
}

}  // namespace quietfile::engine
