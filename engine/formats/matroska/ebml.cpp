/*
 * Decodes EBML element headers from a file or a buffer, and builds the Void headers and checksums
 * needed to overwrite elements in place. Header parsing goes through Source::read_at, so it works
 * the same over both sources and treats a short read as the end of the data. The file source keeps
 * one window of recent bytes, which const reads replace, so an object must not be used by two
 * threads at once.
 */
#include "engine/formats/matroska/ebml.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/io/fileio.h"

namespace quietfile::engine::matroska {

namespace {

constexpr std::size_t CACHE_BYTES = 64 << 10;

// An EBML variable-length integer's length from its first byte (1 to 8), or 0 when the byte is 0.
int vint_length(std::uint8_t first) { return first == 0 ? 0 : std::countl_zero(first) + 1; }

}  // namespace

Bytes Source::read(std::uint64_t offset, std::size_t n) const {
    Bytes out(n);
    out.resize(read_at(offset, out.data(), n));
    return out;
}

// The offset is checked first, so the subtraction that shortens n cannot wrap.
std::size_t MemorySource::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    if (n == 0 || offset >= data_.size()) return 0;
    n = std::size_t(std::min<std::uint64_t>(n, data_.size() - offset));
    std::memcpy(buf, data_.data() + offset, n);
    return n;
}

FileSource::FileSource(const InputFile& in) : in_(in) {}

std::uint64_t FileSource::size() const { return in_.size(); }

std::size_t FileSource::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    if (n == 0) return 0;
    // Reads above 16 KiB go straight to the file and leave the cached window in place for the next
    // headers.
    if (n > CACHE_BYTES / 4) return in_.read_at(offset, buf, n);
    if (offset < cache_at_ || offset + n > cache_at_ + cache_.size()) {
        cache_.resize(CACHE_BYTES);
        // Shrinking to the count actually read makes cache_.size() the number of valid bytes,
        // which the range checks rely on near the end of the file.
        cache_.resize(in_.read_at(offset, cache_.data(), CACHE_BYTES));
        cache_at_ = offset;
    }
    if (offset >= cache_at_ + cache_.size()) return 0;
    std::size_t have = std::size_t(std::min<std::uint64_t>(n, cache_at_ + cache_.size() - offset));
    std::memcpy(buf, cache_.data() + (offset - cache_at_), have);
    return have;
}

std::optional<Element> read_header(const Source& src, std::uint64_t pos, std::uint64_t limit) {
    if (pos >= limit) return std::nullopt;
    // Twelve bytes hold the longest header accepted: a 4-byte id and an 8-byte size.
    std::array<std::uint8_t, 12> h{};
    std::size_t got = src.read_at(pos, h.data(), std::size_t(std::min<std::uint64_t>(h.size(), limit - pos)));
    if (got < 2) return std::nullopt;
    int id_len = vint_length(h[0]);
    if (id_len == 0 || id_len > 4 || std::size_t(id_len) >= got) return std::nullopt;
    Element e;
    e.start = pos;
    for (int i = 0; i < id_len; ++i) e.id = (e.id << 8) | h[i];
    int size_len = vint_length(h[id_len]);
    if (size_len == 0 || std::size_t(id_len + size_len) > got) return std::nullopt;
    // The id keeps its length marker but the size drops it: 0x40 0x02 has length 2, is masked with
    // 0x3F and gives 2. A lone 0xFF gives 127, all ones, which means unknown.
    std::uint64_t size = h[id_len] & (0xFFu >> size_len);
    std::uint64_t all_ones = (std::uint64_t(1) << (7 * size_len)) - 1;
    for (int i = 1; i < size_len; ++i) size = (size << 8) | h[id_len + i];
    e.data = pos + id_len + size_len;
    if (size == all_ones) {
        e.unknown_size = true;
        e.end = limit;
        return e;
    }
    // The header was read within the limit, so e.data cannot exceed it and the subtraction cannot
    // wrap.
    if (size > limit - e.data) return std::nullopt;
    e.end = e.data + size;
    return e;
}

// Void and CRC-32 are not listed because they may occur at any level, so meeting one says nothing
// about where the parent ends.
bool ends_unknown_size(std::uint32_t id) {
    switch (id) {
        case ID_EBML:
        case ID_SEGMENT:
        case ID_SEEKHEAD:
        case ID_INFO:
        case ID_TRACKS:
        case ID_CLUSTER:
        case ID_CUES:
        case ID_ATTACHMENTS:
        case ID_CHAPTERS:
        case ID_TAGS:
            return true;
        default:
            return false;
    }
}

Bytes void_header(std::uint64_t total) {
    // One size byte holds up to 126 (127 would read as an unknown size); past that an
    // eight-byte size, which holds any length a file can have.
    if (total < 2) return {};
    // A total of 10 gives EC 88, with 8 zeros to follow.
    if (total - 2 <= 126) return {std::uint8_t(ID_VOID), std::uint8_t(0x80 | (total - 2))};
    Bytes h = {std::uint8_t(ID_VOID), 0x01};
    // Nine bytes are the header itself, so a total of 129 states a size of 120.
    put_be(h, total - 9, 7);
    return h;
}

// Takes and returns the running value without the final inversion, so data can be fed in pieces.
std::uint32_t crc32_update(std::uint32_t crc, ByteSpan data) {
    static const auto TABLE = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    for (std::uint8_t b : data) crc = TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace quietfile::engine::matroska
