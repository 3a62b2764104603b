/*
 * Reads, checks and writes the index that lists the pictures stored behind the first one in a JPEG
 * file. For reading, the index segment is found among the header segments, its payload is parsed
 * into entries, and each further entry is then checked against the file's real bytes before a span
 * of it is handed out. For writing, a payload is laid out first with whatever sizes and offsets
 * the entries hold, and the join step patches the true ones in once the lengths are known. Entry
 * offsets count from the TIFF header, four bytes into the payload, so both directions add or
 * subtract that same base.
 */
#include "engine/formats/image/mpf.h"

#include <algorithm>
#include <limits>

#include "engine/formats/image/limits.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::image {

using namespace metadata;
namespace {

constexpr std::uint16_t TAG_MPF_VERSION = 0xB000;
constexpr std::uint16_t TAG_NUMBER_OF_IMAGES = 0xB001;
constexpr std::uint16_t TAG_MP_ENTRY = 0xB002;
constexpr std::size_t ENTRY_SIZE = 16;

// "MPF", NUL and a TIFF header whose first directory follows it at offset 8.
Bytes header(bool little, std::size_t size) {
    Bytes b(size, 0);
    b[0] = 'M', b[1] = 'P', b[2] = 'F', b[3] = 0;
    b[4] = b[5] = little ? 'I' : 'M';
    put16_at(b, 6, 42, little);
    put32_at(b, 8, 8, little);
    return b;
}

// One directory entry at `at` (offsets counted from the TIFF header, four bytes in).
void entry(Bytes& b, std::size_t at, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
           std::uint32_t value, bool little) {
    put16_at(b, at, tag, little);
    put16_at(b, at + 2, type, little);
    put32_at(b, at + 4, count, little);
    put32_at(b, at + 8, value, little);
}

// Stops at the first scan, so only header segments can supply the index. The pointer refers into
// `layout.segments`, so the layout must outlive it.
const JpegSegment* index_segment(const JpegLayout& layout) {
    for (auto& s : layout.segments) {
        if (s.marker == M_SOS) break;
        if (s.marker == M_APP2 && starts_with(s.payload, MPF_SIGNATURE)) return &s;
    }
    return nullptr;
}

}  // namespace

std::optional<MpfIndexData> parse_mpf_payload(ByteSpan payload) {
    if (!starts_with(payload, MPF_SIGNATURE)) return std::nullopt;
    ByteSpan tiff = payload.subspan(MPF_SIGNATURE.size());
    auto view = TiffView::open(tiff);
    if (!view || view->big_tiff()) return std::nullopt;
    auto ifd = view->read_ifd(view->first_ifd());
    if (!ifd) return std::nullopt;
    const TiffEntry* count_entry = ifd->find(TAG_NUMBER_OF_IMAGES);
    const TiffEntry* table = ifd->find(TAG_MP_ENTRY);
    auto n = count_entry ? view->first_uint(*count_entry) : std::nullopt;
    // Zero is refused here, which lets callers use `entries.front()` unchecked. The count is
    // bounded before it is multiplied, and the table must be exactly that long: two pictures need
    // 32 bytes, so the reads below stay inside it.
    if (!n || *n == 0 || *n > MAX_MPF_PICTURES || !table || !table->value_ok ||
        table->value.size() != *n * ENTRY_SIZE)
        return std::nullopt;
    MpfIndexData out;
    out.little = view->little();
    // The value is a span into `tiff`, so pointer distance gives the table's place. `out.table`
    // adds the signature because it counts from the payload instead.
    std::uint64_t at = std::uint64_t(table->value.data() - tiff.data());
    out.table = std::size_t(at) + MPF_SIGNATURE.size();
    for (std::uint64_t i = 0; i < *n; ++i, at += ENTRY_SIZE) {
        MpfEntry e;
        e.attribute = view->u32(at);
        e.size = view->u32(at + 4);
        e.offset = view->u32(at + 8);
        e.dependent1 = view->u16(at + 12);
        e.dependent2 = view->u16(at + 14);
        out.entries.push_back(e);
    }
    return out;
}

std::optional<MpfPictures> mpf_pictures(ByteSpan jpeg, const JpegLayout& layout) {
    // Without an end marker there is no known end of the first picture to hold the others against.
    if (!layout.eoi) return std::nullopt;
    const JpegSegment* seg = index_segment(layout);
    if (!seg) return std::nullopt;
    auto index = parse_mpf_payload(seg->payload);
    if (!index || index->entries.front().offset != 0) return std::nullopt;
    // Offsets count from the TIFF header inside the index segment.
    const std::uint64_t base = std::uint64_t(seg->payload.data() - jpeg.data()) + MPF_SIGNATURE.size();
    MpfPictures out;
    out.segment = seg;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::size_t i = 1; i < index->entries.size(); ++i) {
        const MpfEntry& e = index->entries[i];
        std::uint64_t start = base + e.offset;
        // The order matters: `start` is compared with the file size before the subtraction, which
        // would otherwise wrap, and a size of at least 4 that fits the remainder makes `start + 1`
        // readable.
        if (e.offset == 0 || e.size < 4 || start < layout.end || start > jpeg.size() ||
            e.size > jpeg.size() - start || jpeg[start] != 0xFF || jpeg[start + 1] != M_SOI)
            return std::nullopt;
        ranges.emplace_back(start, start + e.size);
        out.pictures.push_back(jpeg.subspan(std::size_t(start), e.size));
    }
    // Entries may list pictures in any order, so a sorted copy is checked while `pictures` keeps
    // entry order. The ranges are half-open: 100–200 and 200–300 may touch, but a start of 199
    // fails.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) return std::nullopt;
    out.index = std::move(*index);
    return out;
}

std::vector<ByteSpan> mpf_secondary_pictures(ByteSpan jpeg) {
    // Most photos have no index; only those that do are walked through their scans.
    auto head = walk_jpeg(jpeg, false);
    if (!head || !index_segment(*head)) return {};
    auto layout = walk_jpeg(jpeg, true);
    if (!layout) return {};
    auto p = mpf_pictures(jpeg, *layout);
    return p ? p->pictures : std::vector<ByteSpan>{};
}

Bytes mpf_index_payload(const std::vector<MpfEntry>& entries, bool little) {
    // Directory of three entries at 8, its next-directory link, then the entry table.
    constexpr std::size_t table = 8 + 2 + 3 * 12 + 4;
    const std::size_t tiff_size = table + entries.size() * ENTRY_SIZE;
    Bytes b = header(little, MPF_SIGNATURE.size() + tiff_size);
    const std::size_t t = MPF_SIGNATURE.size();
    put16_at(b, t + 8, 3, little);
    entry(b, t + 10, TAG_MPF_VERSION, T_UNDEFINED, 4, 0, little);
    // The value field lies 8 bytes into the entry at 10, hence 18. The four characters go in
    // directly because their order does not depend on `little`.
    std::copy_n("0100", 4, b.begin() + long(t + 18));
    entry(b, t + 22, TAG_NUMBER_OF_IMAGES, T_LONG, 1, std::uint32_t(entries.size()), little);
    entry(b, t + 34, TAG_MP_ENTRY, T_UNDEFINED, std::uint32_t(entries.size() * ENTRY_SIZE),
          std::uint32_t(table), little);
    // Sizes and offsets are written as given; `mpf_join` overwrites them when the pictures are put
    // together.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t at = t + table + i * ENTRY_SIZE;
        put32_at(b, at, entries[i].attribute, little);
        put32_at(b, at + 4, entries[i].size, little);
        put32_at(b, at + 8, entries[i].offset, little);
        put16_at(b, at + 12, entries[i].dependent1, little);
        put16_at(b, at + 14, entries[i].dependent2, little);
    }
    return b;
}

Bytes mpf_attribute_payload(bool little) {
    const std::size_t t = MPF_SIGNATURE.size();
    // Signature, TIFF header, entry count, one entry and a zero next-directory link: 4 + 8 + 2 +
    // 12 + 4 = 30 bytes.
    Bytes b = header(little, t + 8 + 2 + 12 + 4);
    put16_at(b, t + 8, 1, little);
    entry(b, t + 10, TAG_MPF_VERSION, T_UNDEFINED, 4, 0, little);
    std::copy_n("0100", 4, b.begin() + long(t + 18));
    return b;
}

std::optional<Bytes> mpf_join(Bytes first, const std::vector<Bytes>& further) {
    auto layout = walk_jpeg(first, false);
    const JpegSegment* seg = layout ? index_segment(*layout) : nullptr;
    auto index = seg ? parse_mpf_payload(seg->payload) : std::nullopt;
    if (!index || index->entries.size() != further.size() + 1) return std::nullopt;
    // Places are kept as numbers, not pointers, since the buffer is later moved and may be
    // reallocated by the reserve.
    const std::size_t payload_at = std::size_t(seg->payload.data() - first.data());
    const std::uint64_t base = payload_at + MPF_SIGNATURE.size();
    const std::size_t table = payload_at + index->table;
    const bool little = index->little;
    std::uint64_t total = first.size();
    for (auto& f : further) total += f.size();
    // Sizes and offsets are 32-bit fields; bounding the whole length bounds every value stored
    // below.
    if (total > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    put32_at(first, table + 4, std::uint32_t(first.size()), little);
    put32_at(first, table + 8, 0, little);
    std::uint64_t at = first.size();
    for (std::size_t i = 0; i < further.size(); ++i) {
        std::size_t e = table + (i + 1) * ENTRY_SIZE;
        put32_at(first, e + 4, std::uint32_t(further[i].size()), little);
        // With a first picture of 1000 bytes, a payload at 30 and further pictures of 200 and 300
        // bytes, the base is 34 and the offsets become 966 and 1166.
        put32_at(first, e + 8, std::uint32_t(at - base), little);
        at += further[i].size();
    }
    Bytes out = std::move(first);
    out.reserve(std::size_t(total));
    for (auto& f : further) out.insert(out.end(), f.begin(), f.end());
    return out;
}

}  // namespace quietfile::engine::image
