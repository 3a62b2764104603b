// IPTC-IIM datasets: reading and the location filter.
#include <algorithm>
#include <cstring>
#include <set>

#include "engine/metadata/blocks.h"
#include "engine/metadata/limits.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::metadata {

// Splits an IPTC-IIM block into datasets, decodes their text and drops the location ones, either
// into new bytes or inside a TIFF's own buffer. Reading and filtering step over the same five-byte
// heads and stop at the first malformed or cut dataset, keeping what came before. The TIFF path
// follows the page chain and writes each filtered value back at its old length, so no offset in
// the file moves.
std::vector<IptcDataset> read_iptc(ByteSpan block) {
    std::vector<IptcDataset> out;
    ByteReader r(block);
    while (r.remaining() >= 5 && out.size() < MAX_IPTC_DATASETS) {
        auto start = r.pos();
        if (r.u8() != 0x1C) break;
        IptcDataset d;
        d.record = r.u8();
        d.number = r.u8();
        std::uint16_t len = r.u16be();
        // The extended length form (top bit set) is not supported.
        if (len & 0x8000) break;
        d.data = r.take(len);
        if (!r.ok()) break;
        (void)start;
        out.push_back(d);
    }
    return out;
}

std::string text_utf8_or_latin1(ByteSpan b) {
    std::string utf8 = decode_utf8(b);
    // The decoder only changes bytes that are not valid UTF-8.
    if (utf8 == as_chars(b)) return utf8;
    return decode_latin1(b);
}

bool iptc_declares_utf8(ByteSpan iptc) {
    // The first 1:90 dataset decides; the value compared is the ISO 2022 escape that selects
    // UTF-8.
    for (auto& d : read_iptc(iptc))
        if (d.record == 1 && d.number == 90) return as_chars(d.data) == "\x1b%G";
    return false;
}

std::string iptc_text(ByteSpan value, bool utf8_declared) {
    return utf8_declared ? decode_utf8(value) : text_utf8_or_latin1(value);
}

namespace {

bool is_location(const IptcDataset& d) {
    return d.record == 2 && std::find(std::begin(IPTC_LOCATION_DS), std::end(IPTC_LOCATION_DS), d.number) !=
                                std::end(IPTC_LOCATION_DS);
}

// Writes `now` over the value at `at` (of `len` bytes), zero-filled; true when a byte changed.
bool overwrite(std::span<std::uint8_t> tiff, std::size_t at, std::size_t len, Bytes now) {
    while (now.size() > len && now.back() == 0) now.pop_back();
    // A result still too long is dropped whole, not cut: with len 10, 12 bytes ending in two zeros
    // fit, but with one zero they become 11 and the value is zeroed.
    if (now.size() > len) now.clear();
    now.resize(len, 0);
    if (std::memcmp(tiff.data() + at, now.data(), len) == 0) return false;
    std::memcpy(tiff.data() + at, now.data(), len);
    return true;
}

}  // namespace

bool tiff_iptc_location_in_place(std::span<std::uint8_t> tiff) {
    auto v = TiffView::open(tiff);
    if (!v) return false;
    bool changed = false;
    // A repeated offset ends the walk, so a page chain that loops back terminates; the set's size
    // also counts pages against the limit.
    std::set<std::uint64_t> seen;
    for (std::uint64_t off = v->first_ifd();
         off != 0 && seen.size() < MAX_TIFF_PAGES && seen.insert(off).second;) {
        auto ifd = v->read_ifd(off);
        if (!ifd) break;
        for (auto& e : ifd->entries) {
            if (!e.value_ok || e.value.size() <= v->offset_size()) continue;
            // This needs e.value to be a view into tiff, since the write goes through the
            // position.
            std::size_t at = std::size_t(e.value.data() - tiff.data()), len = e.value.size();
            if (e.tag == TAG_IPTC) {
                auto sets = read_iptc(e.value);
                if (std::none_of(sets.begin(), sets.end(), is_location)) continue;
                changed |= overwrite(tiff, at, len, iptc_filter_datasets(e.value));
            } else if (e.tag == TAG_PHOTOSHOP) {
                // The signature is put in front for the filter and stripped again below; when the
                // filter returns nothing, the whole value is zeroed.
                Bytes whole(PHOTOSHOP_SIGNATURE.begin(), PHOTOSHOP_SIGNATURE.end());
                whole.insert(whole.end(), e.value.begin(), e.value.end());
                auto kept = iptc_filter_location(whole);
                Bytes now = kept ? Bytes(kept->begin() + PHOTOSHOP_SIGNATURE.size(), kept->end()) : Bytes{};
                changed |= overwrite(tiff, at, len, std::move(now));
            }
        }
        off = ifd->next;
    }
    return changed;
}

Bytes iptc_filter_datasets(ByteSpan iptc) {
    Bytes out;
    std::size_t pos = 0;
    while (iptc.size() - pos >= 5) {
        if (iptc[pos] != 0x1C) break;
        std::uint8_t record = iptc[pos + 1], number = iptc[pos + 2];
        std::uint16_t len = be16_at(iptc, pos + 3);
        if (len & 0x8000) break;
        // The loop condition leaves at least 5 bytes, so this subtraction cannot wrap.
        if (iptc.size() - pos - 5 < len) break;
        bool location = record == 2 && std::find(std::begin(IPTC_LOCATION_DS), std::end(IPTC_LOCATION_DS),
                                                 number) != std::end(IPTC_LOCATION_DS);
        if (!location) out.insert(out.end(), iptc.begin() + pos, iptc.begin() + pos + 5 + len);
        // A length of 3 moves pos by 8, kept or not.
        pos += 5 + len;
    }
    return out;
}

}  // namespace quietfile::engine::metadata
