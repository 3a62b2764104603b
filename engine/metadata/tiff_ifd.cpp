#include "engine/metadata/tiff_ifd.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/metadata/limits.h"
#include "engine/metadata/makernotes.h"

namespace quietfile::engine::metadata {

std::size_t tiff_type_size(std::uint16_t type) {
    switch (type) {
        case T_BYTE:
        case T_ASCII:
        case T_SBYTE:
        case T_UNDEFINED:
            return 1;
        case T_SHORT:
        case T_SSHORT:
            return 2;
        case T_LONG:
        case T_SLONG:
        case T_FLOAT:
        case T_IFD:
            return 4;
        case T_RATIONAL:
        case T_SRATIONAL:
        case T_DOUBLE:
        case T_LONG8:
        case T_SLONG8:
        case T_IFD8:
            return 8;
        default:
            return 0;
    }
}

const TiffEntry* TiffIfd::find(std::uint16_t tag) const {
    for (auto& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

std::optional<TiffView> TiffView::open(ByteSpan data) {
    if (data.size() < 8) return std::nullopt;
    TiffView v;
    v.data_ = data;
    if (data[0] == 'I' && data[1] == 'I')
        v.little_ = true;
    else if (data[0] == 'M' && data[1] == 'M')
        v.little_ = false;
    else
        return std::nullopt;
    auto magic = v.u16(2);
    if (magic == 42) {
        v.first_ = v.u32(4);
    } else if (magic == 43) {
        if (data.size() < 16 || v.u16(4) != 8 || v.u16(6) != 0) return std::nullopt;
        v.big_ = true;
        v.first_ = v.u64(8);
    } else {
        return std::nullopt;
    }
    return v;
}

std::uint16_t TiffView::u16(std::uint64_t off) const {
    if (off > data_.size()) return 0;
    return little_ ? le16_at(data_, off) : be16_at(data_, off);
}
std::uint32_t TiffView::u32(std::uint64_t off) const {
    if (off > data_.size()) return 0;
    return little_ ? le32_at(data_, off) : be32_at(data_, off);
}
std::uint64_t TiffView::u64(std::uint64_t off) const {
    if (off > data_.size() || data_.size() - off < 8) return 0;
    std::uint64_t lo = u32(off), hi = u32(off + 4);
    return little_ ? (hi << 32 | lo) : (lo << 32 | hi);
}

std::optional<TiffIfd> TiffView::read_ifd(std::uint64_t offset) const {
    const std::uint64_t n = data_.size();
    if (offset < 8 || offset >= n || n - offset < count_size()) return std::nullopt;
    std::uint64_t count = big_ ? u64(offset) : u16(offset);
    if (count == 0 || count > MAX_IFD_ENTRIES) return std::nullopt;
    std::uint64_t table = count * entry_size();
    if (n - offset - count_size() < table) return std::nullopt;
    TiffIfd ifd;
    ifd.offset = offset;
    ifd.entries.reserve(count);
    std::uint64_t p = offset + count_size();
    for (std::uint64_t i = 0; i < count; ++i, p += entry_size()) {
        TiffEntry e;
        e.tag = u16(p);
        e.type = u16(p + 2);
        e.count = big_ ? u64(p + 4) : u32(p + 4);
        std::uint64_t field = p + (big_ ? 12 : 8);
        std::size_t unit = tiff_type_size(e.type);
        if (unit != 0 && e.count <= MAX_TIFF_VALUE_BYTES / unit) {
            std::uint64_t len = e.count * unit;
            std::uint64_t at = len <= offset_size() ? field : uoff(field);
            if (at <= n && len <= n - at) {
                e.value = data_.subspan(at, len);
                e.value_ok = true;
            }
        }
        ifd.entries.push_back(e);
    }
    std::uint64_t next_at = offset + count_size() + table;
    ifd.next = n - next_at >= offset_size() ? uoff(next_at) : 0;
    return ifd;
}

std::vector<std::optional<double>> TiffView::numbers(const TiffEntry& e) const {
    std::vector<std::optional<double>> out;
    if (!e.value_ok) return out;
    std::size_t unit = tiff_type_size(e.type);
    // The value bytes sit inside data_, so their offset is known.
    std::uint64_t base = e.value.data() - data_.data();
    std::size_t count = std::min<std::uint64_t>(e.count, 4096);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t at = base + i * unit;
        switch (e.type) {
            case T_BYTE:
                out.push_back(double(data_[at]));
                break;
            case T_SBYTE:
                out.push_back(double(std::int8_t(data_[at])));
                break;
            case T_SHORT:
                out.push_back(double(u16(at)));
                break;
            case T_SSHORT:
                out.push_back(double(std::int16_t(u16(at))));
                break;
            case T_LONG:
            case T_IFD:
                out.push_back(double(u32(at)));
                break;
            case T_SLONG:
                out.push_back(double(std::int32_t(u32(at))));
                break;
            case T_LONG8:
            case T_IFD8:
                out.push_back(double(u64(at)));
                break;
            case T_SLONG8:
                out.push_back(double(std::int64_t(u64(at))));
                break;
            case T_RATIONAL: {
                std::uint32_t num = u32(at), den = u32(at + 4);
                out.push_back(den == 0 ? std::nullopt : std::optional<double>(double(num) / den));
                break;
            }
            case T_SRATIONAL: {
                auto num = std::int32_t(u32(at)), den = std::int32_t(u32(at + 4));
                out.push_back(den == 0 ? std::nullopt : std::optional<double>(double(num) / den));
                break;
            }
            case T_FLOAT: {
                std::uint32_t bits = u32(at);
                float f;
                std::memcpy(&f, &bits, 4);
                out.push_back(double(f));
                break;
            }
            case T_DOUBLE: {
                std::uint64_t bits = u64(at);
                double d;
                std::memcpy(&d, &bits, 8);
                out.push_back(d);
                break;
            }
            default:
                return {};
        }
    }
    return out;
}

std::optional<std::uint64_t> TiffView::first_uint(const TiffEntry& e) const {
    if (!e.value_ok || e.count == 0) return std::nullopt;
    std::uint64_t at = e.value.data() - data_.data();
    switch (e.type) {
        case T_BYTE:
            return data_[at];
        case T_SHORT:
            return u16(at);
        case T_LONG:
        case T_IFD:
            return u32(at);
        case T_LONG8:
        case T_IFD8:
            return u64(at);
        default:
            return std::nullopt;
    }
}

std::optional<std::uint64_t> TiffView::pointer(const TiffEntry& e) const {
    if (!e.value_ok || e.count == 0) return std::nullopt;
    std::uint64_t at = e.value.data() - data_.data();
    switch (e.type) {
        case T_LONG:
        case T_IFD:
            return u32(at);
        case T_SLONG: {
            auto s = std::int32_t(u32(at));
            if (s <= 0) return std::nullopt;
            return std::uint64_t(s);
        }
        case T_LONG8:
        case T_IFD8:
            return u64(at);
        default:
            return std::nullopt;
    }
}

std::string tiff_text(const TiffEntry& e) {
    if (!e.value_ok) return {};
    std::size_t n = e.value.size();
    while (n > 0 && e.value[n - 1] == 0) --n;
    return std::string(as_chars(e.value.first(n)));
}

namespace {

std::optional<TiffIfd> sub_ifd(const TiffView& v, const std::optional<TiffIfd>& parent, std::uint16_t tag,
                               std::set<std::uint64_t>& seen) {
    if (!parent) return std::nullopt;
    auto* e = parent->find(tag);
    if (!e) return std::nullopt;
    auto off = v.pointer(*e);
    if (!off || !seen.insert(*off).second) return std::nullopt;
    return v.read_ifd(*off);
}

}  // namespace

ExifTree read_exif_tree(ByteSpan tiff) {
    ExifTree t;
    t.view = TiffView::open(tiff);
    if (!t.view) return t;
    std::set<std::uint64_t> seen{t.view->first_ifd()};
    t.ifd0 = t.view->read_ifd(t.view->first_ifd());
    t.exif = sub_ifd(*t.view, t.ifd0, TAG_EXIF_IFD, seen);
    t.gps = sub_ifd(*t.view, t.ifd0, TAG_GPS_IFD, seen);
    return t;
}

namespace {

struct Walker {
    const TiffView& v;
    std::set<std::uint64_t> seen;
    std::size_t count = 0;
    // When set, every directory read is kept here.
    std::vector<TiffIfd>* keep = nullptr;
    // The GPS pointer of the directory at this offset is not followed (0: every one is).
    std::uint64_t skip_gps_of = 0;

    void found(const TiffIfd& ifd) {
        ++count;
        if (keep) keep->push_back(ifd);
    }

    void chain(std::uint64_t offset, std::size_t depth) {
        // Follows next-directory pointers iteratively; the loop guard ends a chain that points back.
        while (offset != 0 && count < MAX_IFDS && seen.insert(offset).second) {
            auto ifd = v.read_ifd(offset);
            if (!ifd) return;
            found(*ifd);
            if (depth < MAX_IFD_DEPTH) {
                for (auto& e : ifd->entries) {
                    if (e.tag == TAG_GPS_IFD && offset == skip_gps_of) continue;
                    if (e.tag == TAG_EXIF_IFD || e.tag == TAG_GPS_IFD || e.tag == TAG_INTEROP_IFD) {
                        if (auto off = v.pointer(e)) chain_one(*off, depth + 1);
                    } else if (e.tag == TAG_SUB_IFDS && e.value_ok) {
                        std::uint64_t base = e.value.data() - v.data().data();
                        std::size_t unit = tiff_type_size(e.type);
                        for (std::uint64_t i = 0; i < e.count && i < 64 && unit >= 4; ++i)
                            chain(unit == 8 ? v.u64(base + i * 8) : v.u32(base + i * 4), depth + 1);
                    }
                }
            }
            offset = ifd->next;
        }
    }
    void chain_one(std::uint64_t offset, std::size_t depth) {
        if (count >= MAX_IFDS || !seen.insert(offset).second) return;
        auto ifd = v.read_ifd(offset);
        if (!ifd) return;
        found(*ifd);
        if (depth >= MAX_IFD_DEPTH) return;
        if (auto* e = ifd->find(TAG_INTEROP_IFD))
            if (auto off = v.pointer(*e)) chain_one(*off, depth + 1);
    }
};

void put64(std::span<std::uint8_t> d, std::uint64_t off, std::uint64_t v, bool little) {
    for (int i = 0; i < 8; ++i) d[off + (little ? i : 7 - i)] = std::uint8_t(v >> (8 * i));
}

// Byte ranges [begin, end) of a TIFF structure, merged, for overlap questions.
class Ranges {
  public:
    void add(std::uint64_t begin, std::uint64_t len) {
        if (len == 0) return;
        if (all_.size() >= MAX_PROTECTED_RANGES) {
            full_ = true;
            return;
        }
        all_.emplace_back(begin, begin + len);
    }
    bool full() const { return full_; }
    void merge() {
        std::sort(all_.begin(), all_.end());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (auto& r : all_) {
            if (!out.empty() && r.first <= out.back().second)
                out.back().second = std::max(out.back().second, r.second);
            else
                out.push_back(r);
        }
        all_ = std::move(out);
    }
    // After merge(): whether [begin, begin + len) shares a byte with any range.
    bool overlaps(std::uint64_t begin, std::uint64_t len) const {
        auto it = std::upper_bound(all_.begin(), all_.end(), begin,
                                   [](std::uint64_t b, const auto& r) { return b < r.second; });
        return it != all_.end() && it->first < begin + len;
    }

    // After merge(): the ranges in order, none touching another.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans() const { return all_; }

  private:
    // Far beyond any photo's strips; a file that needs more gets its GPS values left in place
    // rather than risk blanking bytes that are not provably the GPS directory's own.
    static constexpr std::size_t MAX_PROTECTED_RANGES = 1u << 20;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> all_;
    bool full_ = false;
};

// The index-th integer of an offsets or byte-counts entry (SHORT, LONG or LONG8).
std::optional<std::uint64_t> uint_at(const TiffView& v, const TiffEntry& e, std::uint64_t index) {
    std::size_t unit = tiff_type_size(e.type);
    if (!e.value_ok || index >= e.count || (unit != 2 && unit != 4 && unit != 8)) return std::nullopt;
    std::uint64_t at = std::uint64_t(e.value.data() - v.data().data()) + index * unit;
    if (e.type == T_SHORT) return v.u16(at);
    if (e.type == T_LONG || e.type == T_IFD) return v.u32(at);
    if (e.type == T_LONG8 || e.type == T_IFD8) return v.u64(at);
    return std::nullopt;
}

// Everything a GPS value must not share a byte with: the header, every directory but the one
// being removed (its table, next pointer and out-of-line values) and the image data that the
// directories point at (strips, tiles, a JPEG thumbnail).
Ranges protected_ranges(const TiffView& v, const std::vector<TiffIfd>& ifds) {
    constexpr std::pair<std::uint16_t, std::uint16_t> DATA_TAGS[] = {
        {273, 279},  // StripOffsets, StripByteCounts
        {324, 325},  // TileOffsets, TileByteCounts
        {513, 514},  // JPEGInterchangeFormat, JPEGInterchangeFormatLength
    };
    Ranges r;
    r.add(0, v.big_tiff() ? 16 : 8);
    for (auto& ifd : ifds) {
        r.add(ifd.offset, v.count_size() + ifd.entries.size() * v.entry_size() + v.offset_size());
        for (auto& e : ifd.entries)
            if (e.value_ok && e.value.size() > v.offset_size())
                r.add(std::uint64_t(e.value.data() - v.data().data()), e.value.size());
        for (auto [off_tag, len_tag] : DATA_TAGS) {
            const TiffEntry* offs = ifd.find(off_tag);
            const TiffEntry* lens = ifd.find(len_tag);
            if (!offs || !lens) continue;
            for (std::uint64_t i = 0; i < offs->count && !r.full(); ++i) {
                auto at = uint_at(v, *offs, i), len = uint_at(v, *lens, i);
                if (!at || !len) break;
                r.add(*at, *len);
            }
        }
    }
    r.merge();
    return r;
}

}  // namespace

std::size_t walk_all_ifds(ByteSpan tiff) {
    auto v = TiffView::open(tiff);
    if (!v) return 0;
    Walker w{*v, {}, 0};
    w.chain(v->first_ifd(), 0);
    return w.count;
}

namespace {

// Writers align values to two, four or eight bytes (a few to sixteen): a shorter gap between
// referenced bytes is alignment, not a place that hides anything.
constexpr std::uint64_t MIN_HIDDEN_GAP = 16;

// The out-of-line values of the directory that many maker notes start with (at once, or after
// a maker's signature of up to 18 bytes), whose offsets count from the TIFF header; the other
// kinds keep their values inside the note.
void maker_note_values(const TiffView& v, const TiffEntry& note, Ranges& r) {
    if (!note.value_ok) return;
    std::uint64_t at = std::uint64_t(note.value.data() - v.data().data());
    for (std::uint64_t skip : {0, 8, 10, 12, 14, 18}) {
        if (skip + v.count_size() > note.value.size()) return;
        auto ifd = v.read_ifd(at + skip);
        if (!ifd || ifd->entries.empty()) continue;
        bool plausible = std::all_of(ifd->entries.begin(), ifd->entries.end(),
                                     [](const TiffEntry& e) { return tiff_type_size(e.type) != 0; });
        if (!plausible) continue;
        for (auto& e : ifd->entries)
            if (e.value_ok && e.value.size() > v.offset_size())
                r.add(std::uint64_t(e.value.data() - v.data().data()), e.value.size());
        return;
    }
}

bool filler(ByteSpan b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; }) ||
           std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0xFF; });
}

}  // namespace

std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> tiff_unreferenced_ranges(ByteSpan tiff) {
    auto v = TiffView::open(tiff);
    if (!v) return std::nullopt;
    std::vector<TiffIfd> all;
    Walker w{*v, {}, 0, &all};
    w.chain(v->first_ifd(), 0);
    if (all.empty() || w.count >= MAX_IFDS) return std::nullopt;
    // Without the byte counts of its strips or tiles a page's picture has no known extent.
    for (auto& ifd : all)
        if ((ifd.find(273) && !ifd.find(279)) || (ifd.find(324) && !ifd.find(325))) return std::nullopt;
    Ranges r = protected_ranges(*v, all);
    for (auto& ifd : all)
        if (auto* note = ifd.find(TAG_MAKER_NOTE)) maker_note_values(*v, *note, r);
    if (r.full()) return std::nullopt;
    r.merge();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> hidden;
    std::uint64_t from = 0;
    auto gap = [&](std::uint64_t to) {
        to = std::min<std::uint64_t>(to, tiff.size());
        if (to <= from || to - from < MIN_HIDDEN_GAP) return;
        if (!filler(tiff.subspan(std::size_t(from), std::size_t(to - from)))) hidden.emplace_back(from, to);
    };
    for (auto& [begin, end] : r.spans()) {
        gap(begin);
        from = std::max(from, end);
    }
    gap(tiff.size());
    return hidden;
}

std::optional<std::uint64_t> tiff_unreferenced_bytes(ByteSpan tiff) {
    auto ranges = tiff_unreferenced_ranges(tiff);
    if (!ranges) return std::nullopt;
    std::uint64_t n = 0;
    for (auto& [begin, end] : *ranges) n += end - begin;
    return n;
}

namespace {

bool remove_gps_ifd_in_place(std::span<std::uint8_t> tiff) {
    auto v = TiffView::open(tiff);
    if (!v) return false;
    auto ifd0 = v->read_ifd(v->first_ifd());
    if (!ifd0) return false;
    std::size_t index = ifd0->entries.size();
    for (std::size_t i = 0; i < ifd0->entries.size(); ++i)
        if (ifd0->entries[i].tag == TAG_GPS_IFD) {
            index = i;
            break;
        }
    if (index == ifd0->entries.size()) return false;

    const std::uint64_t table = ifd0->offset + v->count_size();
    const std::size_t es = v->entry_size();
    const std::size_t n = ifd0->entries.size();
    // The primary table's bytes, kept to rebuild it once the GPS directory is blanked.
    // The next-directory offset may be cut off by the end of the data; the entries never are.
    const std::uint64_t span = std::min<std::uint64_t>(n * es + v->offset_size(), tiff.size() - table);
    std::vector<std::uint8_t> saved(tiff.begin() + table, tiff.begin() + table + span);

    if (auto off = v->pointer(ifd0->entries[index]); off && *off != ifd0->offset) {
        if (auto gps = v->read_ifd(*off)) {
            // Every other directory, reached without this GPS pointer.
            std::vector<TiffIfd> others;
            Walker w{*v, {}, 0, &others, ifd0->offset};
            w.chain(v->first_ifd(), 0);
            bool shared = std::any_of(others.begin(), others.end(),
                                      [&](const TiffIfd& d) { return d.offset == gps->offset; });
            Ranges keep = protected_ranges(*v, others);
            if (!shared && !keep.full()) {
                // Values that overlap anything else (the header at offset 0, a directory, the
                // strips) are not the GPS directory's own and stay as they are.
                for (auto& e : gps->entries) {
                    if (!e.value_ok || e.value.size() <= v->offset_size()) continue;
                    std::uint64_t at = e.value.data() - tiff.data();
                    if (!keep.overlaps(at, e.value.size())) std::memset(tiff.data() + at, 0, e.value.size());
                }
                std::uint64_t len = v->count_size() + gps->entries.size() * es + v->offset_size();
                len = std::min<std::uint64_t>(len, tiff.size() - gps->offset);
                if (!keep.overlaps(gps->offset, len)) std::memset(tiff.data() + gps->offset, 0, len);
            }
        }
    }

    // Rewrite the primary table without the pointer entry: the entries after it move up one
    // slot, the next-directory offset follows them, and the freed slot at the end is zeroed.
    std::vector<std::uint8_t> rebuilt;
    rebuilt.insert(rebuilt.end(), saved.begin(), saved.begin() + index * es);
    rebuilt.insert(rebuilt.end(), saved.begin() + (index + 1) * es, saved.begin() + n * es);
    rebuilt.insert(rebuilt.end(), saved.begin() + n * es, saved.end());
    rebuilt.resize(saved.size(), 0);
    std::memcpy(tiff.data() + table, rebuilt.data(), rebuilt.size());
    if (v->big_tiff())
        put64(tiff, ifd0->offset, n - 1, v->little());
    else
        put16_at(tiff, std::size_t(ifd0->offset), std::uint16_t(n - 1), v->little());
    return true;
}

}  // namespace

bool remove_gps_in_place(std::span<std::uint8_t> tiff) {
    // The maker note's city settings go with the GPS directory: they name where the camera was set.
    bool notes = makernote_location_in_place(tiff);
    return remove_gps_ifd_in_place(tiff) || notes;
}

}  // namespace quietfile::engine::metadata
