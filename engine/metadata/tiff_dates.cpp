/*
 * Carries capture dates from one TIFF/EXIF block to another. One function collects the date
 * entries that pass its checks, and the other two write such entries back, either as a new minimal
 * big-endian block or into an existing classic TIFF that has no EXIF directory. Both writers share
 * one routine that appends the EXIF directory at the end of the buffer, so each must point at that
 * end before calling it.
 */
#include "engine/metadata/dates.h"

#include <algorithm>

#include "engine/metadata/limits.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::metadata {

namespace {

void put_n(Bytes& out, std::uint64_t v, int n, bool little) {
    // Emits the low n bytes of v: 0x0102 with n = 2 gives 02 01 when little, 01 02 otherwise.
    for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * (little ? i : n - 1 - i))));
}

// Appends one directory of ASCII entries (sorted by tag) at the end of `out`, which must be at
// an even offset, with their values after it; returns the directory's offset.
std::uint32_t append_ascii_ifd(Bytes& out, const std::vector<DateEntry>& entries, bool little) {
    const std::size_t at = out.size();
    // Values start after the entry count, the 12-byte entries and the next pointer: one entry at
    // offset 26 puts them at 26 + 2 + 12 + 4 = 44.
    const std::size_t values_at = at + 2 + 12 * entries.size() + 4;
    Bytes values;
    put_n(out, entries.size(), 2, little);
    for (const DateEntry& e : entries) {
        const std::size_t count = e.text.size() + 1;  // with its terminating NUL
        put_n(out, e.tag, 2, little);
        put_n(out, T_ASCII, 2, little);
        put_n(out, count, 4, little);
        Bytes value(e.text.begin(), e.text.end());
        value.push_back(0);
        // TIFF keeps a value of up to four bytes, NUL included, in the offset field itself, padded
        // with zeros.
        if (count <= 4) {
            value.resize(4, 0);
            put(out, value);
        } else {
            put_n(out, values_at + values.size(), 4, little);
            put(values, value);
            // Keeps the next value on an even offset; the padding byte is not part of the entry's
            // count.
            if (values.size() % 2) values.push_back(0);
        }
    }
    put_n(out, 0, 4, little);  // no next directory
    put(out, values);
    return std::uint32_t(at);
}

}  // namespace

std::vector<DateEntry> date_taken_entries(ByteSpan tiff) {
    std::vector<DateEntry> out;
    ExifTree tree = read_exif_tree(tiff);
    if (!tree.exif) return out;
    // Results follow the order of this list, and append_ascii_ifd does not sort, so the order here
    // becomes the order on disk.
    for (std::uint16_t tag : DATE_TAKEN_TAGS) {
        const TiffEntry* e = tree.exif->find(tag);
        if (!e || e->type != T_ASCII || !e->value_ok) continue;
        std::string text = tiff_text(*e);
        if (plain_date(text)) out.push_back({tag, std::move(text)});
    }
    return out;
}

std::optional<Bytes> date_taken_exif(const std::vector<DateEntry>& entries, int orientation) {
    if (entries.empty()) return std::nullopt;
    // Orientation 1 is the default and needs no entry; values outside 2 to 8 are dropped too.
    const bool turned = orientation >= 2 && orientation <= 8;
    const std::size_t n0 = turned ? 2 : 1;
    Bytes out{'M', 'M', 0, 42, 0, 0, 0, 8};
    put_be16(out, std::uint16_t(n0));
    if (turned) {
        put_be16(out, TAG_ORIENTATION);
        put_be16(out, T_SHORT);
        put_be32(out, 1);
        put_be16(out, std::uint16_t(orientation));
        // A big-endian SHORT sits in the first two bytes of the four-byte field, so the filler
        // follows it.
        put_be16(out, 0);
    }
    put_be16(out, TAG_EXIF_IFD);
    put_be16(out, T_LONG);
    put_be32(out, 1);
    // Offset where append_ascii_ifd will write: 26 with the pointer alone, 38 with orientation as
    // well.
    put_be32(out, std::uint32_t(8 + 2 + 12 * n0 + 4));
    put_be32(out, 0);
    append_ascii_ifd(out, entries, false);
    return out;
}

// Rebuilds the primary directory at the end with one more entry. Work happens on a copy, so `tiff`
// is unchanged whenever this returns false.
bool add_date_taken_directory(Bytes& tiff, const std::vector<DateEntry>& entries) {
    if (entries.empty()) return false;
    auto view = TiffView::open(tiff);
    if (!view || view->big_tiff()) return false;
    auto ifd0 = view->read_ifd(view->first_ifd());
    if (!ifd0 || ifd0->find(TAG_EXIF_IFD) || ifd0->entries.size() >= MAX_IFD_ENTRIES) return false;
    const bool little = view->little();
    const std::uint64_t table = ifd0->offset + 2;
    // The new directory and its EXIF directory must lie within the 32-bit offsets.
    if (tiff.size() + 2 * (2 + 12 * (ifd0->entries.size() + 1 + entries.size()) + 4) + 256 +
            entries.size() * MAX_DATE_CHARS >
        0xFFFFFFFFu)
        return false;

    Bytes grown = tiff;
    if (grown.size() % 2) grown.push_back(0);
    const std::size_t at = grown.size();
    const std::size_t n = ifd0->entries.size() + 1;
    const std::size_t exif_at = at + 2 + 12 * n + 4;
    put_n(grown, n, 2, little);
    bool placed = false;
    auto put_pointer = [&] {
        put_n(grown, TAG_EXIF_IFD, 2, little);
        put_n(grown, T_LONG, 2, little);
        put_n(grown, 1, 4, little);
        put_n(grown, exif_at, 4, little);
        placed = true;
    };
    for (std::size_t i = 0; i < ifd0->entries.size(); ++i) {
        // Keeps the tags ascending: with 274 and 34853 present, the pointer (34665) goes between
        // them.
        if (!placed && ifd0->entries[i].tag > TAG_EXIF_IFD) put_pointer();
        // The entry's twelve bytes as they are: an inline value stays, an offset still points
        // where its value lies.
        const std::uint64_t from = table + 12 * i;
        if (from + 12 > tiff.size()) return false;
        grown.insert(grown.end(), tiff.begin() + std::ptrdiff_t(from),
                     tiff.begin() + std::ptrdiff_t(from + 12));
    }
    if (!placed) put_pointer();
    // Carries over the old link, so later directories such as a thumbnail's stay reachable.
    put_n(grown, ifd0->next, 4, little);
    append_ascii_ifd(grown, entries, little);
    // Bytes 4 to 7 of the header hold the first directory's offset; from here the new table
    // replaces the old one.
    if (!put32_at(grown, 4, std::uint32_t(at), little)) return false;
    // The old table is zeroed, so the copy holds no directory that nothing points at.
    const std::uint64_t old_end = std::min<std::uint64_t>(table + 12 * ifd0->entries.size() + 4, tiff.size());
    std::fill(grown.begin() + std::ptrdiff_t(ifd0->offset), grown.begin() + std::ptrdiff_t(old_end), 0);
    tiff = std::move(grown);
    return true;
}

}  // namespace quietfile::engine::metadata
