/*
 * Reads the box structure of a HEIF file into a HeifFile, writes new files from it, and checks a
 * written copy against its source. parse_heif collects the item list first and hangs locations,
 * properties and references on it; the result holds spans into the caller's bytes, which must
 * outlive it. rewrite_heif and write_pieces both build the meta box twice, once to learn its size
 * and once with the real file offsets, because the picture data comes after it.
 * verify_heif_rewrite parses the copy again and compares it with the source item by item. A layout
 * that breaks a rule ends in a HeifLayoutError rather than in a partial result.
 */
#include "engine/formats/image/heif_boxes.h"

#include "engine/io/iso_boxes.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quietfile::engine::image {
namespace {

// Being noreturn, this lets read_sized end its switch without a value and lets code after a failed
// check rely on the condition. Only has_track catches the error here; elsewhere it leaves the
// calling function.
[[noreturn]] void bad(const char* why) { throw HeifLayoutError(why); }

// A four-character code; empty when fewer than four bytes are there.
std::string fourcc(ByteSpan b) { return b.size() < 4 ? std::string() : std::string(as_chars(b.first(4))); }

// The boxes of one level, each within `s`. A size of 0 runs to the end of the level. With
// `cut_end` (the file's top level) the last box may run a little past the end, and is taken to
// end there, and a few bytes too short for a box header may follow it: a file cut short or padded by a
// copy. Whether the items' data is all there is checked against the boxes as found.
std::vector<HeifBox> walk_boxes(ByteSpan s, std::size_t max_boxes, bool cut_end = false) {
    std::vector<HeifBox> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        // The test runs before a box is added, so exactly max_boxes boxes pass and one more
        // throws.
        if (out.size() >= max_boxes) bad("too many boxes");
        std::size_t room = s.size() - pos;
        // A header takes 8 bytes, or 16 when its 32-bit size field is 1, which announces a 64-bit
        // size after the type. With 12 bytes left, a size field of 1 is therefore cut short while
        // any other value is not. The room test comes first so that the size field is read only
        // when it is there.
        bool short_header = room < 8 || (be32_at(s, pos) == 1 && room < 16);
        // At least one box must have been found, so a file of only a few stray bytes still throws
        // instead of giving an empty list.
        if (short_header && cut_end && !out.empty()) break;
        if (short_header) bad("a box header is cut short");
        auto h = iso_box_header(s.subspan(pos, std::min<std::size_t>(16, room)), room);
        if (!h && cut_end && !out.empty()) {
            // The second reading passes no real limit, only to learn the size the box declares. A
            // box declaring 1000 bytes with 990 left overruns by 10; if that is within
            // MAX_HEIF_BOX_OVERRUN its size becomes 990. The header must still fit in the room, or
            // taking the payload below would start past the end.
            h = iso_box_header(s.subspan(pos, std::min<std::size_t>(16, room)), UINT64_MAX);
            if (h && h->size > room && h->size - room <= MAX_HEIF_BOX_OVERRUN && h->header <= room)
                h->size = room;
            else
                h.reset();
        }
        if (!h) bad("a box runs past its container");
        HeifBox b;
        b.type = fourcc(s.subspan(pos + 4, 4));
        b.whole = s.subspan(pos, std::size_t(h->size));
        b.payload = b.whole.subspan(h->header);
        out.push_back(b);
        pos += std::size_t(h->size);
    }
    return out;
}

// The payload of a box that begins with a version byte and 24 bits of flags. Bytes 02 00 00 01
// give version 2 and flags 1, with the body starting at the fifth byte; the body may be empty.
struct Full {
    std::uint8_t version;
    std::uint32_t flags;
    ByteSpan body;
};

Full full_box(ByteSpan payload) {
    if (payload.size() < 4) bad("a full box is cut short");
    return {payload[0], (std::uint32_t(payload[1]) << 16) | (std::uint32_t(payload[2]) << 8) | payload[3],
            payload.subspan(4)};
}

// The width comes from a four-bit field of the location box. Width 0 means the field is not
// stored: it reads as 0 and consumes nothing. A read past the end is not reported here, so callers
// test r.ok() afterwards.
std::uint64_t read_sized(ByteReader& r, unsigned size) {
    switch (size) {
        case 0:
            return 0;
        case 4:
            return r.u32be();
        case 8:
            return r.u64be();
        default:
            bad("an unsupported field size");
    }
}

// A NUL-terminated string inside an item-information box; absent at the end of the box.
std::string c_string(ByteReader& r) {
    auto rest = r.rest();
    auto text = as_chars(rest);
    auto nul = text.find('\0');
    if (nul == std::string_view::npos) {
        r.skip(rest.size());
        return std::string(text);
    }
    // Skipping one byte more than the text passes the terminator, so the next call starts on the
    // next string.
    r.skip(nul + 1);
    return std::string(text.substr(0, nul));
}

// Fills one item from its information box. Version 2 stores a 16-bit item number and later
// versions a 32-bit one; versions 0 and 1 take the other branch.
void parse_infe(ByteSpan whole, ByteSpan payload, HeifItem& it) {
    auto fb = full_box(payload);
    ByteReader r(fb.body);
    // The whole box is kept because rewrite_heif copies it byte for byte, which carries over the
    // name and flags that are not parsed.
    it.infe = whole;
    if (fb.version >= 2) {
        it.id = fb.version == 2 ? r.u16be() : r.u32be();
        if (r.u16be() != 0) bad("a protected item");
        it.type = fourcc(r.take(4));
        if (!r.ok()) bad("an item-information box is cut short");
        (void)c_string(r);  // item name
        // Only this item type is followed by a content type and encoding here; heif_is_xmp depends
        // on the content type being filled in.
        if (it.type == "mime") {
            it.content_type = c_string(r);
            it.content_encoding = c_string(r);
        }
    } else {
        // The early form names no item type; its items are described by a content type.
        it.id = r.u16be();
        if (r.u16be() != 0) bad("a protected item");
        if (!r.ok()) bad("an item-information box is cut short");
        (void)c_string(r);
        it.content_type = c_string(r);
        it.content_encoding = c_string(r);
        // Giving early items this type lets the rest of the code treat them like newer ones: an
        // early item of content type application/rdf+xml is recognised as XMP with no special
        // case.
        it.type = "mime";
    }
}

// Appends the items in file order. The number lookup f.by_id is not touched here; parse_heif
// builds it once the list is complete.
void parse_iinf(ByteSpan payload, HeifFile& f) {
    auto fb = full_box(payload);
    f.iinf_version = fb.version;
    ByteReader r(fb.body);
    std::uint32_t count = fb.version == 0 ? r.u16be() : r.u32be();
    if (!r.ok()) bad("the item list is cut short");
    if (count > MAX_HEIF_ITEMS) bad("too many items");
    auto boxes = walk_boxes(r.rest(), MAX_HEIF_ITEMS);
    std::size_t n = 0;
    for (auto& b : boxes) {
        // Other boxes in the list are passed over and not counted, so the declared count has to
        // match the infe boxes alone.
        if (b.type != "infe") continue;
        HeifItem it;
        parse_infe(b.whole, b.payload, it);
        f.items.push_back(std::move(it));
        ++n;
    }
    if (n != count) bad("the item count does not match the item list");
}

// Records where each item's data lies, as absolute positions in its data space: the file for
// method 0, the idat payload for method 1. It looks items up through f.by_id, which must be filled
// before the call.
void parse_iloc(ByteSpan payload, HeifFile& f, std::set<std::uint32_t>& seen) {
    auto fb = full_box(payload);
    if (fb.version > 2) bad("an unknown location box version");
    ByteReader r(fb.body);
    std::uint8_t a = r.u8(), b = r.u8();
    // Each half byte is a field width in bytes. A first byte of 0x44 means 4-byte offsets and
    // 4-byte lengths; a second byte of 0x80 means 8-byte base offsets and no extent indexes.
    unsigned offset_size = a >> 4, length_size = a & 15, base_size = b >> 4;
    unsigned index_size = fb.version >= 1 ? (b & 15) : 0;
    std::uint32_t count = fb.version < 2 ? r.u16be() : r.u32be();
    if (!r.ok()) bad("the location box is cut short");
    if (count > MAX_HEIF_ITEMS) bad("too many items");
    std::size_t extents_total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = fb.version < 2 ? r.u16be() : r.u32be();
        std::uint8_t method = 0;
        // Only the low four bits hold the method. Version 0 has no such field, so its items stay
        // at method 0.
        if (fb.version >= 1) method = std::uint8_t(r.u16be() & 15);
        std::uint16_t data_ref = r.u16be();
        std::uint64_t base = read_sized(r, base_size);
        std::uint16_t n = r.u16be();
        if (!r.ok()) bad("the location box is cut short");
        if (method > 1) bad("an item located by another item's data");
        if (data_ref != 0) bad("an item stored in another file");
        std::size_t per = index_size + offset_size + length_size;
        // The extent count is held against the bytes left before anything is reserved: 1000
        // extents of 8 bytes with 400 bytes left fail, as only 50 fit. The test for zero also
        // keeps the division valid, and applies even to an item without extents.
        if (per == 0 || n > r.remaining() / per) bad("more extents than the location box holds");
        extents_total += n;
        if (extents_total > MAX_HEIF_EXTENTS) bad("too many extents");
        if (!seen.insert(id).second) bad("an item located twice");
        auto at = f.by_id.find(id);
        if (at == f.by_id.end()) bad("a located item has no information entry");
        // by_id holds positions in f.items, so the list must not be reordered or shortened once
        // the lookup exists.
        auto found = f.items.begin() + std::ptrdiff_t(at->second);
        found->located = true;
        found->method = method;
        found->extents.reserve(n);
        for (std::uint16_t e = 0; e < n; ++e) {
            (void)read_sized(r, index_size);
            std::uint64_t off = read_sized(r, offset_size);
            std::uint64_t len = read_sized(r, length_size);
            if (!r.ok()) bad("the location box is cut short");
            // In the format a zero length stands for the whole data source. Refusing it lets later
            // code take every length as a real byte count.
            if (len == 0) bad("an extent without a length");
            // Comparing with the room left above the base avoids a sum that wraps round: if base
            // is 10 below the maximum, an offset of 11 is refused before it is added.
            if (off > std::numeric_limits<std::uint64_t>::max() - base) bad("an extent offset overflows");
            found->extents.push_back({base + off, len});
        }
    }
}

// Each child box is one list: its box type names the kind of reference, followed by one source
// item and its targets. The numbers are 16-bit in version 0 and 32-bit in version 1. Whether they
// name real items is tested later, in parse_heif.
void parse_iref(ByteSpan payload, HeifFile& f) {
    auto fb = full_box(payload);
    if (fb.version > 1) bad("an unknown reference box version");
    f.iref_version = fb.version;
    std::size_t total = 0;
    for (auto& b : walk_boxes(fb.body, MAX_HEIF_REFERENCES)) {
        ByteReader r(b.payload);
        HeifReference ref;
        ref.type = b.type;
        ref.from = fb.version == 0 ? r.u16be() : r.u32be();
        std::uint16_t n = r.u16be();
        unsigned width = fb.version == 0 ? 2 : 4;
        // Checked before the reserve, so a large count in a short box cannot ask for memory its
        // bytes do not back.
        if (!r.ok() || n > r.remaining() / width) bad("a reference list is cut short");
        total += n;
        if (total > MAX_HEIF_REFERENCES) bad("too many references");
        ref.to.reserve(n);
        for (std::uint16_t i = 0; i < n; ++i) ref.to.push_back(fb.version == 0 ? r.u16be() : r.u32be());
        f.refs.push_back(std::move(ref));
    }
}

// Collects the property boxes whole and in order, then attaches them to items by number. The
// position in f.properties matters: associations count from 1, so property 3 is f.properties[2].
void parse_iprp(ByteSpan payload, HeifFile& f) {
    bool have_ipco = false, have_ipma = false;
    for (auto& b : walk_boxes(payload, 64)) {
        if (b.type == "ipco") {
            if (have_ipco) bad("two property containers");
            have_ipco = true;
            for (auto& p : walk_boxes(b.payload, MAX_HEIF_PROPERTIES)) f.properties.push_back(p.whole);
        } else if (b.type == "ipma") {
            // Several association boxes are allowed but never written in practice; one keeps the
            // rewrite exact.
            if (have_ipma) bad("two property association boxes");
            have_ipma = true;
            auto fb = full_box(b.payload);
            f.ipma_version = fb.version;
            f.ipma_flags = fb.flags;
            ByteReader r(fb.body);
            std::uint32_t count = r.u32be();
            if (!r.ok() || count > MAX_HEIF_ITEMS) bad("too many property associations");
            std::set<std::uint32_t> seen;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t id = fb.version < 1 ? r.u16be() : r.u32be();
                std::uint8_t n = r.u8();
                if (!r.ok()) bad("the property associations are cut short");
                if (!seen.insert(id).second) bad("an item associated twice");
                auto at = f.by_id.find(id);
                if (at == f.by_id.end()) bad("properties for an unknown item");
                auto it = f.items.begin() + std::ptrdiff_t(at->second);
                for (std::uint8_t k = 0; k < n; ++k) {
                    HeifAssociation a;
                    // The lowest flag bit chooses 16-bit entries over 8-bit ones; in both the top
                    // bit marks the property as essential. 0x8003 in the wide form and 0x83 in the
                    // narrow one both mean essential, property 3.
                    if (fb.flags & 1) {
                        std::uint16_t v = r.u16be();
                        a.essential = (v & 0x8000) != 0;
                        a.property = v & 0x7FFF;
                    } else {
                        std::uint8_t v = r.u8();
                        a.essential = (v & 0x80) != 0;
                        a.property = v & 0x7F;
                    }
                    if (!r.ok()) bad("the property associations are cut short");
                    it->props.push_back(a);
                }
            }
        } else {
            bad("an unknown box among the item properties");
        }
    }
    // Done after the loop because the association box may come before the property container.
    // Index 0 passes, as it names no property, and code that uses an index must skip it before
    // subtracting 1.
    for (auto& it : f.items)
        for (auto& a : it.props)
            if (a.property > f.properties.size()) bad("an association to a missing property");
}

bool has_track(const HeifBox& moov) {
    try {
        for (auto& c : walk_boxes(moov.payload, MAX_HEIF_TOP_BOXES))
            if (c.type == "trak") return true;
        return false;
    } catch (const HeifLayoutError&) {
        return true;  // a movie box that does not hold together is not dropped unread
    }
}

void check_extents(HeifFile& f, const std::vector<HeifBox>& top) {
    // Every extent lies inside the file's data boxes (or idat) and no two overlap. A metadata
    // item whose data runs past the file's end is marked cut: no copy keeps it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans[2];
    // Only data addressed from the start of the file can be marked cut. In a file of 1000 bytes,
    // an Exif item at 990 with length 20 is marked, while a picture item at the same place throws
    // below.
    for (auto& it : f.items) {
        bool metadata = heif_is_exif(it) || it.type == "mime" || it.type == "uri ";
        for (auto& e : it.extents)
            if (it.method == 0 && metadata &&
                (e.offset > f.data.size() || e.length > f.data.size() - e.offset))
                it.cut = true;
        // A cut item takes no part in the checks that follow, not even with those of its extents
        // that lie inside the file.
        if (it.cut) continue;
        for (auto& e : it.extents) {
            std::uint64_t limit = it.method == 0 ? f.data.size() : f.idat.size();
            if (it.method == 1 && !f.has_idat) bad("an item in idat without an idat box");
            // Testing the length against what is left after the offset avoids adding the two,
            // which could overflow: with a limit of 1000, offset 900 and length 200 fail because
            // 200 exceeds 100.
            if (e.offset > limit || e.length > limit - e.offset) bad("an extent lies outside its data");
            spans[it.method].emplace_back(e.offset, e.offset + e.length);
        }
    }
    for (auto& s : spans) {
        // Once sorted by start, comparing neighbours is enough to find any overlap. Ranges are
        // half open, so 10 to 20 followed by 20 to 30 passes, while 10 to 20 followed by 15 to 30
        // throws. Two items sharing the same bytes are refused too.
        std::sort(s.begin(), s.end());
        for (std::size_t i = 1; i < s.size(); ++i)
            if (s[i].first < s[i - 1].second) bad("two extents overlap");
    }
    // File extents must lie in a box that carries data, not in the structure being rewritten.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> boxes;  // payload ranges, in file order
    for (auto& b : top) {
        if (b.type == "ftyp" || b.type == "meta") continue;
        std::uint64_t start = std::uint64_t(b.payload.data() - f.data.data());
        boxes.emplace_back(start, start + b.payload.size());
    }
    // The search finds the first box starting after the extent's start, so the box before it is
    // the only one that can hold the extent. With payloads 100 to 200 and 208 to 500, an extent
    // 210 to 300 fits the second, while 190 to 210 starts in the first, ends past 200 and throws.
    // The boxes are already sorted because they were walked in file order.
    for (auto& [lo, hi] : spans[0]) {
        auto after = std::upper_bound(boxes.begin(), boxes.end(), std::make_pair(lo, UINT64_MAX));
        if (after == boxes.begin() || hi > std::prev(after)->second)
            bad("an extent lies outside the data boxes");
    }
}

// The box writer, failing the rewrite where a box outgrows its 32-bit size.
void close_heif_box(Bytes& o, std::size_t at) {
    if (!close_box(o, at)) bad("a structure box is too large");
}

using IdSet = std::unordered_set<std::uint32_t>;

bool contains(const IdSet& s, std::uint32_t id) { return s.count(id) != 0; }

// Where each kept item's data goes in the copy.
struct Placed {
    std::vector<HeifExtent> extents;
};

}  // namespace

// Returns null for an unknown number. The pointer leads into items and is good only while that
// list is unchanged.
const HeifItem* HeifFile::item(std::uint32_t id) const {
    auto at = by_id.find(id);
    return at == by_id.end() ? nullptr : &items[at->second];
}

bool heif_is_exif(const HeifItem& item) { return item.type == "Exif"; }

// The comparison is exact, so a content type with added parameters or other letter case does not
// count as XMP.
bool heif_is_xmp(const HeifItem& item) {
    return item.type == "mime" && item.content_type == "application/rdf+xml";
}

// Expects the whole box: four bytes of size, the type at 4 and the kind of colour description at
// 8. A coded description such as nclx is not a profile, so dropping ICC leaves it in place.
bool heif_is_icc_property(ByteSpan property) {
    if (property.size() < 12 || as_chars(property.subspan(4, 4)) != "colr") return false;
    auto kind = as_chars(property.subspan(8, 4));
    return kind == "prof" || kind == "rICC";
}

// Runs in dependent steps: top-level boxes, children of meta, the item list and its lookup, then
// the boxes that refer to items, and last the checks across them. Callers get either a HeifFile
// whose references and property indexes resolve, or an exception.
HeifFile parse_heif(ByteSpan data) {
    HeifFile f;
    f.data = data;
    auto top = walk_boxes(data, MAX_HEIF_TOP_BOXES, true);
    if (top.empty() || top[0].type != "ftyp") bad("the file does not begin with a file-type box");
    const HeifBox* meta = nullptr;
    for (auto& b : top) {
        // A movie box with tracks is an image sequence or a live photo's video, left to libheif;
        // one without any (a stray header a tool appended) is dropped with the other boxes the
        // rewrite does not carry.
        if (b.type == "moov" && has_track(b)) bad("the file has tracks");
        if (b.type == "meta") {
            if (meta) bad("two meta boxes");
            meta = &b;
        }
        // Comparing addresses picks out the first box itself, so any later box of the same type is
        // the second one.
        if (b.type == "ftyp" && &b != &top[0]) bad("two file-type boxes");
    }
    if (!meta) bad("the file has no meta box");
    f.ftyp = top[0].whole;
    if (top[0].payload.size() < 8 || top[0].payload.size() % 4 != 0) bad("a malformed file-type box");
    // The first step is 8 to pass over the minor version, which sits between the major brand and
    // the compatible ones. A payload of 24 bytes is read at 0, 8, 12, 16 and 20, giving five
    // brands.
    for (std::size_t p = 0; p + 4 <= top[0].payload.size(); p += p == 0 ? 8 : 4)
        f.brands.push_back(fourcc(top[0].payload.subspan(p, 4)));

    auto fb = full_box(meta->payload);
    f.meta_version = fb.version;
    f.meta_flags = fb.flags;
    f.meta_children = walk_boxes(fb.body, 256);
    bool have_hdlr = false, have_pitm = false, have_iinf = false, have_iloc = false, have_iprp = false;
    for (auto& c : f.meta_children) {
        if (c.type == "hdlr") {
            auto h = full_box(c.payload);
            // The handler type sits in bytes 4 to 7 of the body, after a 32-bit field that is not
            // looked at.
            if (h.body.size() < 8 || as_chars(h.body.subspan(4, 4)) != "pict") bad("not a picture file");
            have_hdlr = true;
        } else if (c.type == "idat") {
            if (f.has_idat) bad("two idat boxes");
            f.has_idat = true;
            // Extents of method 1 count from the start of this payload, not from the start of the
            // file.
            f.idat = c.payload;
        } else if (c.type == "ipro") {
            bad("the file has protected items");
        }
    }
    if (!have_hdlr) bad("the meta box has no handler");
    // Items first: the location, reference and property boxes refer to them.
    for (auto& c : f.meta_children)
        if (c.type == "iinf") {
            if (have_iinf) bad("two item lists");
            have_iinf = true;
            parse_iinf(c.payload, f);
        }
    if (!have_iinf) bad("the meta box has no item list");
    // Positions are stored rather than pointers, so the lookup stays right when the HeifFile is
    // moved or returned. emplace does not replace an existing entry, which is how a repeated
    // number shows.
    for (std::size_t i = 0; i < f.items.size(); ++i)
        if (!f.by_id.emplace(f.items[i].id, i).second) bad("two items with one number");
    std::set<std::uint32_t> located;
    bool have_iref = false;
    // These four boxes depend on the items but not on each other, so they may come in any order.
    for (auto& c : f.meta_children) {
        if (c.type == "pitm") {
            if (have_pitm) bad("two primary items");
            have_pitm = true;
            auto p = full_box(c.payload);
            ByteReader r(p.body);
            f.primary = p.version == 0 ? r.u16be() : r.u32be();
            if (!r.ok()) bad("the primary item box is cut short");
        } else if (c.type == "iloc") {
            if (have_iloc) bad("two location boxes");
            have_iloc = true;
            parse_iloc(c.payload, f, located);
        } else if (c.type == "iref") {
            if (have_iref) bad("two reference boxes");
            have_iref = true;
            parse_iref(c.payload, f);
        } else if (c.type == "iprp") {
            if (have_iprp) bad("two property boxes");
            have_iprp = true;
            parse_iprp(c.payload, f);
        }
    }
    // Without a primary item box, a file of one picture (and its metadata) can only mean that one.
    if (!have_pitm) {
        // One picture item beside an Exif item settles the choice; a grid with its tiles counts as
        // several pictures and leaves the file refused. rewrite_heif adds no primary item box in
        // this case, so parsing the copy makes the same deduction again.
        std::vector<std::uint32_t> pictures;
        for (auto& it : f.items)
            if (!heif_is_exif(it) && it.type != "mime" && it.type != "uri ") pictures.push_back(it.id);
        if (pictures.size() == 1) {
            f.primary = pictures[0];
            have_pitm = true;
        }
    }
    if (!have_pitm || !f.item(f.primary)) bad("the primary item is missing");
    // After this loop the rewrite can filter and copy references without testing the numbers
    // again.
    for (auto& r : f.refs) {
        if (!f.by_id.count(r.from)) bad("a reference from an unknown item");
        for (auto to : r.to)
            if (!f.by_id.count(to)) bad("a reference to an unknown item");
    }
    check_extents(f, top);
    return f;
}

// Joins the extents in the order the location box lists them, which need not be their order in the
// file. An item without a location has no extents and gives empty bytes.
Bytes heif_item_data(const HeifFile& f, const HeifItem& item) {
    ByteSpan space = item.method == 0 ? f.data : f.idat;
    Bytes out;
    std::uint64_t total = 0;
    for (auto& e : item.extents) total += e.length;
    if (total > space.size()) bad("an item larger than its data");
    out.reserve(std::size_t(total));
    for (auto& e : item.extents) {
        // Needed here as well because check_extents leaves cut items out of its range test; asking
        // for the data of one ends in this error instead of a read past the end.
        if (e.offset > space.size() || e.length > space.size() - e.offset)
            bad("an extent lies outside its data");
        put(out, space.subspan(std::size_t(e.offset), std::size_t(e.length)));
    }
    return out;
}

namespace {

// The grouping box with dropped items taken out of every group, and groups left empty gone.
Bytes rewrite_grpl(const HeifBox& grpl, const IdSet& drop) {
    Bytes o;
    auto at = open_box(o, "grpl");
    for (auto& g : walk_boxes(grpl.payload, 4096)) {
        auto fb = full_box(g.payload);
        ByteReader r(fb.body);
        std::uint32_t group_id = r.u32be();
        std::uint32_t n = r.u32be();
        // Each number takes four bytes, so dividing what remains bounds the count without a
        // multiplication that could overflow.
        if (!r.ok() || n > r.remaining() / 4) bad("an entity group is cut short");
        std::vector<std::uint32_t> kept;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t id = r.u32be();
            if (!contains(drop, id)) kept.push_back(id);
        }
        // Left before the group's box is opened, so nothing of an empty group is written. A group
        // of items 1, 2 and 3 with 2 dropped is written with a count of 2 and the numbers 1 and 3.
        if (kept.empty()) continue;
        auto g_at = open_box(o, g.type);
        put_full_box(o, fb.version, fb.flags);
        put_be32(o, group_id);
        put_be32(o, std::uint32_t(kept.size()));
        for (auto id : kept) put_be32(o, id);
        // Whatever follows the number list in a group is passed on unchanged.
        put(o, r.rest());
        close_heif_box(o, g_at);
    }
    close_heif_box(o, at);
    return o;
}

}  // namespace

// Item numbers do not change; data positions and property indexes do. The edit is checked first,
// then the new position of each extent is worked out, then the field widths are fixed, and only
// then are bytes written.
Bytes rewrite_heif(const HeifFile& f, const HeifEdit& e) {
    IdSet drop(e.drop.begin(), e.drop.end());
    const HeifEdit& edit = e;
    if (contains(drop, f.primary)) bad("the primary item cannot be dropped");
    for (auto id : edit.drop)
        if (!f.item(id)) bad("an unknown item to drop");
    for (auto& [id, bytes] : edit.replace) {
        const HeifItem* it = f.item(id);
        // A replacement needs a location entry, because an item without one has nowhere to say
        // where its new data lies.
        if (!it || !it->located) bad("an unknown item to replace");
        if (contains(drop, id)) bad("an item both dropped and replaced");
    }
    std::unordered_map<std::uint32_t, const Bytes*> replaced;
    for (auto& [id, bytes] : edit.replace) replaced[id] = &bytes;
    // Gives null for an item that keeps its own data, which the code below uses to choose between
    // the two sources.
    auto replacement = [&](std::uint32_t id) -> const Bytes* {
        auto at = replaced.find(id);
        return at == replaced.end() ? nullptr : at->second;
    };

    std::vector<const HeifItem*> kept;
    for (auto& it : f.items)
        if (!contains(drop, it.id)) {
            // Its data is not all in the file, so it cannot be copied.
            if (it.cut && !replaced.count(it.id)) bad("an item cut short by the file's end is kept");
            kept.push_back(&it);
        }

    // Properties left out, and the new 1-based index of each kept one.
    std::vector<std::uint16_t> new_index(f.properties.size() + 1, 0);
    // For properties A, an ICC profile and B with drop_icc set, new_index becomes 0, 1, 0, 2: B
    // moves from 3 to 2, and the 0 at place 2 marks the profile as gone. Place 0 is unused, since
    // indexes start at 1.
    std::uint16_t next = 0;
    for (std::size_t i = 0; i < f.properties.size(); ++i) {
        if (edit.drop_icc && heif_is_icc_property(f.properties[i])) continue;
        new_index[i + 1] = ++next;
    }

    // Lays out the kept extents of each data space (file and idat) in their original order, then
    // the replaced items' data.
    struct Piece {
        const HeifItem* item;
        std::size_t extent;  // index into item->extents, or SIZE_MAX for a replacement
        // A replacement carries the largest possible value here, which sorts it behind the copied
        // extents.
        std::uint64_t src_offset;
        std::uint64_t length;
    };
    // Indexed by the item's method: 0 for data going to mdat, 1 for idat. A replacement stays in
    // the space its item used before.
    std::vector<Piece> pieces[2];
    for (auto* it : kept) {
        if (!it->located) continue;
        if (replacement(it->id)) {
            pieces[it->method].push_back(
                {it, SIZE_MAX, std::numeric_limits<std::uint64_t>::max(), replacement(it->id)->size()});
            continue;
        }
        for (std::size_t e = 0; e < it->extents.size(); ++e)
            pieces[it->method].push_back({it, e, it->extents[e].offset, it->extents[e].length});
    }
    // One list for each source item, by position in f.items. Offsets count from the start of the
    // data space; the file position of mdat is added when the location box is written.
    std::vector<std::vector<HeifExtent>> placed(f.items.size());
    auto index_of = [&](const HeifItem* it) { return std::size_t(it - f.items.data()); };
    std::uint64_t space_size[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        // Replacements all share one key, so a stable sort is what keeps them in item order.
        std::stable_sort(pieces[s].begin(), pieces[s].end(),
                         [](const Piece& a, const Piece& b) { return a.src_offset < b.src_offset; });
        for (auto& p : pieces[s]) {
            auto& v = placed[index_of(p.item)];
            if (p.extent == SIZE_MAX)
                v.assign(1, HeifExtent{space_size[s], p.length});
            else {
                // Pieces arrive in file order, which may differ from an item's own extent order.
                // Storing each at its extent number keeps the item's bytes joining up correctly
                // when read back.
                if (v.size() < p.item->extents.size()) v.resize(p.item->extents.size());
                v[p.extent] = HeifExtent{space_size[s], p.length};
            }
            // The running total closes the gaps left by dropped data: extents at 500 with length
            // 100 and at 700 with length 50 land at 0 and 100, and the space is then 150 bytes.
            space_size[s] += p.length;
        }
    }
    if (!f.has_idat && space_size[1] > 0) bad("idat data without an idat box");

    bool wide_ids = false;
    std::uint64_t max_length = 0;
    for (auto* it : kept) {
        // One kept number above 65535 widens the item numbers in both the location and the
        // association box.
        wide_ids = wide_ids || it->id > 0xFFFF;
        for (auto& e : placed[index_of(it)]) max_length = std::max(max_length, e.length);
    }
    // The copy is never larger than the source, the replaced data and the widest location
    // entries (which may be wider than the source's); that bounds every offset.
    std::uint64_t bound = f.data.size() + 64;
    // An entry's fixed fields take at most 10 bytes with 32-bit numbers, and an extent at most 16
    // with 8-byte offset and length, so 24 plus 16 for each extent covers it.
    for (auto* it : kept) bound += 24 + 16 * it->extents.size();
    for (auto& [id, bytes] : edit.replace) bound += bytes.size();
    // The width has to be settled from a bound, since the real offsets depend on the size of the
    // meta box, which depends on this width.
    unsigned offset_size = bound > 0xFFFFFFFFu ? 8 : 4;
    unsigned length_size = max_length > 0xFFFFFFFFu ? 8 : 4;
    // The 16 allows for the longer mdat header, so the choice holds whichever header is written.
    bool large_mdat = space_size[0] + 16 > 0xFFFFFFFFu;

    // Called twice with different arguments, so its size must not depend on mdat_payload: the
    // argument may change the value of an offset but never its width or whether a box is written.
    auto build_meta = [&](std::uint64_t mdat_payload) {
        Bytes o;
        auto meta_at = open_box(o, "meta");
        put_full_box(o, f.meta_version, f.meta_flags);
        for (auto& c : f.meta_children) {
            // These can be copied as they are because the primary item is never dropped and item
            // numbers stay the same.
            if (c.type == "hdlr" || c.type == "pitm" || c.type == "dinf") {
                put(o, c.whole);
            } else if (c.type == "iinf") {
                auto at = open_box(o, "iinf");
                std::uint8_t v = kept.size() > 0xFFFF ? 1 : f.iinf_version;
                put_full_box(o, v, 0);
                if (v == 0)
                    put_be16(o, std::uint16_t(kept.size()));
                else
                    put_be32(o, std::uint32_t(kept.size()));
                for (auto* it : kept) put(o, it->infe);
                close_heif_box(o, at);
            } else if (c.type == "iloc") {
                auto at = open_box(o, "iloc");
                // Version 1 is the lowest that stores a method, which items in idat need; version
                // 2 adds 32-bit item numbers.
                std::uint8_t v = wide_ids ? 2 : 1;
                put_full_box(o, v, 0);
                o.push_back(std::uint8_t((offset_size << 4) | length_size));
                o.push_back(0);  // no base offsets, no extent indexes
                std::size_t n = 0;
                // The count has to leave out kept items without a location, as the loop below
                // skips them too.
                for (auto* it : kept) n += it->located ? 1 : 0;
                if (v == 2)
                    put_be32(o, std::uint32_t(n));
                else
                    put_be16(o, std::uint16_t(n));
                for (auto* it : kept) {
                    if (!it->located) continue;
                    if (v == 2)
                        put_be32(o, it->id);
                    else
                        put_be16(o, std::uint16_t(it->id));
                    put_be16(o, it->method);
                    put_be16(o, 0);  // this file
                    auto& ex = placed[index_of(it)];
                    put_be16(o, std::uint16_t(ex.size()));
                    for (auto& e : ex) {
                        // Offsets into idat are relative to that box, so only those into the file
                        // are moved by the position of mdat's payload.
                        put_be(o, e.offset + (it->method == 0 ? mdat_payload : 0), offset_size == 4 ? 4 : 8);
                        put_be(o, e.length, length_size == 4 ? 4 : 8);
                    }
                }
                close_heif_box(o, at);
            } else if (c.type == "iref") {
                // The lists are gathered apart first, so that no reference box is written when
                // none is left.
                Bytes body;
                for (auto& r : f.refs) {
                    if (contains(drop, r.from)) continue;
                    std::vector<std::uint32_t> to;
                    for (auto t : r.to)
                        if (!contains(drop, t)) to.push_back(t);
                    // A list whose targets are all dropped goes as a whole. An Exif item pointing
                    // to the picture keeps its list, while dropping the Exif item removes it
                    // through the source test above.
                    if (to.empty()) continue;
                    auto at = open_box(body, r.type);
                    if (f.iref_version == 0)
                        put_be16(body, std::uint16_t(r.from));
                    else
                        put_be32(body, r.from);
                    put_be16(body, std::uint16_t(to.size()));
                    for (auto t : to) {
                        if (f.iref_version == 0)
                            put_be16(body, std::uint16_t(t));
                        else
                            put_be32(body, t);
                    }
                    close_heif_box(body, at);
                }
                if (body.empty()) continue;
                auto at = open_box(o, "iref");
                put_full_box(o, f.iref_version, 0);
                put(o, body);
                close_heif_box(o, at);
            } else if (c.type == "iprp") {
                auto at = open_box(o, "iprp");
                auto co = open_box(o, "ipco");
                for (std::size_t i = 0; i < f.properties.size(); ++i)
                    if (new_index[i + 1]) put(o, f.properties[i]);
                close_heif_box(o, co);
                auto ma = open_box(o, "ipma");
                std::uint8_t v = wide_ids ? 1 : f.ipma_version;
                put_full_box(o, v, f.ipma_flags);
                std::size_t count_at = o.size();
                // Holds the place of the entry count, known only after items without associations
                // have been skipped; it is filled in below.
                put_be32(o, 0);
                std::uint32_t count = 0;
                for (auto* it : kept) {
                    std::vector<HeifAssociation> assoc;
                    for (auto& a : it->props)
                        if (a.property == 0 || new_index[a.property]) assoc.push_back(a);
                    // An item that never had associations gets no entry, but one that lost its
                    // only property to drop_icc still gets an entry with a count of 0.
                    if (assoc.empty() && it->props.empty()) continue;
                    if (assoc.size() > 255) bad("too many properties on one item");
                    ++count;
                    if (v < 1)
                        put_be16(o, std::uint16_t(it->id));
                    else
                        put_be32(o, it->id);
                    o.push_back(std::uint8_t(assoc.size()));
                    for (auto& a : assoc) {
                        // New indexes are never larger than the old ones, so an index that fitted
                        // the source's 7 or 15 bits still fits with the same flags.
                        std::uint16_t idx = a.property == 0 ? 0 : new_index[a.property];
                        if (f.ipma_flags & 1)
                            put_be16(o, std::uint16_t((a.essential ? 0x8000 : 0) | idx));
                        else
                            o.push_back(std::uint8_t((a.essential ? 0x80 : 0) | idx));
                    }
                }
                // Written highest byte first: a count of 300 becomes 00 00 01 2C.
                for (int i = 0; i < 4; ++i)
                    o[count_at + std::size_t(i)] = std::uint8_t(count >> (24 - 8 * i));
                close_heif_box(o, ma);
                close_heif_box(o, at);
            } else if (c.type == "idat") {
                auto at = open_box(o, "idat");
                // Must run through the pieces in the order used for the layout above, or the
                // offsets in the location box would point at other bytes.
                for (auto& p : pieces[1]) {
                    if (p.extent == SIZE_MAX)
                        put(o, *replacement(p.item->id));
                    else
                        put(o, f.idat.subspan(std::size_t(p.src_offset), std::size_t(p.length)));
                }
                close_heif_box(o, at);
            } else if (c.type == "grpl") {
                put(o, rewrite_grpl(c, drop));
            }
            // Anything else (free space, XML boxes, vendor boxes) is left out: none of it is
            // needed to show the picture.
        }
        close_heif_box(o, meta_at);
        return o;
    };

    std::uint64_t header = large_mdat ? 16 : 8;
    std::uint64_t meta_size = build_meta(0).size();
    // With a 24-byte file-type box, a 400-byte meta box and an 8-byte header, the payload starts
    // at 432, and an extent placed at 100 is written as 532.
    std::uint64_t mdat_payload = f.ftyp.size() + meta_size + header;
    Bytes out;
    out.reserve(std::size_t(mdat_payload + space_size[0]));
    put(out, f.ftyp);
    auto meta = build_meta(mdat_payload);
    // If the second build had another length, every file offset in it would be wrong, so the copy
    // is given up.
    if (meta.size() != meta_size) bad("the structure changed size while being written");
    put(out, meta);
    if (large_mdat) {
        // A 32-bit size of 1 tells readers that the real size follows the type as a 64-bit number.
        put_be32(out, 1);
        put(out, as_bytes("mdat"));
        put_be64(out, header + space_size[0]);
    } else {
        put_be32(out, std::uint32_t(header + space_size[0]));
        put(out, as_bytes("mdat"));
    }
    // Only bytes that belong to kept items are copied, so data of dropped items and unused gaps in
    // the source's data boxes do not reach the copy.
    for (auto& p : pieces[0]) {
        if (p.extent == SIZE_MAX)
            put(out, *replacement(p.item->id));
        else
            put(out, f.data.subspan(std::size_t(p.src_offset), std::size_t(p.length)));
    }
    return out;
}

namespace {

// One item of a file written from pieces: its type, its properties and its data.
struct Piece {
    std::string type;
    std::vector<std::pair<ByteSpan, bool>> props;  // whole property boxes, essential or not
    // A view only: the bytes it points to must stay alive until write_pieces has returned.
    ByteSpan data;
};

// A file of these pieces, numbered from 1, the first one primary, with the source's file-type
// and handler boxes, every piece's data in one mdat; `tiles` makes the first a grid of the rest.
Bytes write_pieces(const HeifFile& f, const std::vector<Piece>& pieces, bool tiles) {
    const HeifBox* hdlr = nullptr;
    for (auto& c : f.meta_children)
        if (c.type == "hdlr") hdlr = &c;
    if (!hdlr) bad("the meta box has no handler");
    std::vector<ByteSpan> props;  // shared where the same box
    std::vector<std::vector<std::uint16_t>> assoc;
    for (auto& p : pieces) {
        assoc.emplace_back();
        for (auto& [prop, essential] : p.props) {
            const ByteSpan box = prop;  // a lambda cannot capture the binding itself
            // Boxes are compared by content, so tiles with the same size or decoder settings share
            // one stored property.
            auto at = std::find_if(props.begin(), props.end(), [&](ByteSpan q) {
                return q.size() == box.size() && std::equal(q.begin(), q.end(), box.begin());
            });
            if (at == props.end()) at = props.insert(props.end(), box);
            // The position counts from 1 and the top bit marks an essential property, so the first
            // box stored as essential is written as 0x8001.
            assoc.back().push_back(std::uint16_t((essential ? 0x8000 : 0) | (at - props.begin() + 1)));
        }
        if (assoc.back().size() > 255) bad("too many properties on one item");
    }
    std::uint64_t data_size = 0;
    for (auto& p : pieces) data_size += p.data.size();
    // Built twice like the meta box in rewrite_heif. Offsets here are always 8 bytes wide, so the
    // size cannot change between the two passes.
    auto build = [&](std::uint64_t mdat_payload) {
        Bytes o;
        auto meta = open_box(o, "meta");
        put_full_box(o, 0, 0);
        put(o, hdlr->whole);
        auto pitm = open_box(o, "pitm");
        put_full_box(o, 0, 0);
        put_be16(o, 1);
        close_heif_box(o, pitm);
        auto iinf = open_box(o, "iinf");
        put_full_box(o, 0, 0);
        put_be16(o, std::uint16_t(pieces.size()));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            auto infe = open_box(o, "infe");
            put_full_box(o, 2, i == 0 ? 0 : 1);  // the tiles hidden
            put_be16(o, std::uint16_t(i + 1));
            put_be16(o, 0);
            put(o, pieces[i].type);
            o.push_back(0);  // no name
            close_heif_box(o, infe);
        }
        close_heif_box(o, iinf);
        if (tiles) {
            auto iref = open_box(o, "iref");
            put_full_box(o, 0, 0);
            // One reference list runs from item 1 to all the others in order, which is the order
            // in which a grid takes its tiles, row by row.
            auto dimg = open_box(o, "dimg");
            put_be16(o, 1);
            put_be16(o, std::uint16_t(pieces.size() - 1));
            for (std::size_t i = 1; i < pieces.size(); ++i) put_be16(o, std::uint16_t(i + 1));
            close_heif_box(o, dimg);
            close_heif_box(o, iref);
        }
        auto iloc = open_box(o, "iloc");
        put_full_box(o, 0, 0);
        o.push_back(0x88);  // 8-byte offsets and lengths
        o.push_back(0);
        put_be16(o, std::uint16_t(pieces.size()));
        // Advances by each piece's size, so the offsets hold only while the data is written at the
        // end in this same order.
        std::uint64_t at = mdat_payload;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            put_be16(o, std::uint16_t(i + 1));
            put_be16(o, 0);  // this file
            put_be16(o, 1);  // one extent
            put_be64(o, at);
            put_be64(o, pieces[i].data.size());
            at += pieces[i].data.size();
        }
        close_heif_box(o, iloc);
        auto iprp = open_box(o, "iprp");
        auto ipco = open_box(o, "ipco");
        for (auto p : props) put(o, p);
        close_heif_box(o, ipco);
        auto ipma = open_box(o, "ipma");
        put_full_box(o, 0, 1);  // 16-bit property indexes
        put_be32(o, std::uint32_t(pieces.size()));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            put_be16(o, std::uint16_t(i + 1));
            o.push_back(std::uint8_t(assoc[i].size()));
            for (auto a : assoc[i]) put_be16(o, a);
        }
        close_heif_box(o, ipma);
        close_heif_box(o, iprp);
        close_heif_box(o, meta);
        return o;
    };
    const bool large = data_size + 16 > 0xFFFFFFFFu;
    const std::uint64_t header = large ? 16 : 8;
    std::uint64_t meta_size = build(0).size();
    Bytes out;
    out.reserve(std::size_t(f.ftyp.size() + meta_size + header + data_size));
    put(out, f.ftyp);
    put(out, build(f.ftyp.size() + meta_size + header));
    if (large) {
        put_be32(out, 1);
        put(out, as_bytes("mdat"));
        put_be64(out, header + data_size);
    } else {
        put_be32(out, std::uint32_t(header + data_size));
        put(out, as_bytes("mdat"));
    }
    for (auto& p : pieces) put(out, p.data);
    return out;
}

// An item as a piece of its own: its data and its properties but an auxiliary type.
Piece piece_of(const HeifFile& f, const HeifItem& item, const Bytes& data) {
    // An empty piece is refused because it would be written as an extent of length 0, which
    // parse_heif does not accept.
    if (!item.located || item.cut || data.empty()) bad("the picture has no data in the file");
    Piece p{item.type, {}, data};
    for (auto& a : item.props) {
        if (a.property == 0) continue;
        ByteSpan box = f.properties[a.property - 1];
        // This property marks an item as an auxiliary image such as an alpha plane. Leaving it out
        // lets the item stand as a picture in its own right.
        if (box.size() >= 8 && as_chars(box.subspan(4, 4)) == "auxC") continue;
        p.props.emplace_back(box, a.essential);
    }
    return p;
}

}  // namespace

Bytes heif_single_picture(const HeifFile& f, const HeifItem& item) {
    Bytes data = heif_item_data(f, item);
    return write_pieces(f, {piece_of(f, item, data)}, false);
}

// Writes the tile as the single cell of a new grid, so that `grid_props` apply to the grid while
// the tile keeps its own properties. The tile must have a size property, since the grid's output
// size is taken from it.
Bytes heif_one_tile_grid(const HeifFile& f, const HeifItem& tile, const std::vector<ByteSpan>& grid_props) {
    Bytes data = heif_item_data(f, tile);
    Piece t = piece_of(f, tile, data);
    ByteSpan ispe;
    // The box is 20 bytes: 8 of header, 4 of version and flags, then width at 12 and height at 16.
    // Requiring the full length makes the two reads below valid.
    for (auto& [box, essential] : t.props)
        if (box.size() >= 20 && as_chars(box.subspan(4, 4)) == "ispe") ispe = box;
    if (ispe.empty()) bad("a tile without a size");
    std::uint32_t w = be32_at(ispe, 12), h = be32_at(ispe, 16);
    // Version, flags, rows minus one and columns minus one: all zero means one row, one column and
    // 16-bit sizes. For a tile of 512 by 512 the descriptor is 00 00 00 00 02 00 02 00. A side
    // above 65535 sets the flag for 32-bit sizes.
    Bytes desc{0, 0, 0, 0};
    if (w > 0xFFFF || h > 0xFFFF) {
        desc[1] = 1;
        put_be32(desc, w);
        put_be32(desc, h);
    } else {
        put_be16(desc, std::uint16_t(w));
        put_be16(desc, std::uint16_t(h));
    }
    Piece grid{"grid", {{ispe, false}}, desc};
    for (auto p : grid_props) grid.props.emplace_back(p, false);
    // The grid has to come first, as write_pieces makes the first piece primary and hides the
    // rest.
    return write_pieces(f, {grid, t}, true);
}

// Returns quietly when the copy matches and throws at the first difference. `src` and `edit` must
// be the ones the copy was made from.
void verify_heif_rewrite(const HeifFile& src, const HeifEdit& edit, ByteSpan out) {
    IdSet drop(edit.drop.begin(), edit.drop.end());
    std::unordered_map<std::uint32_t, const Bytes*> replaced;
    for (auto& [id, bytes] : edit.replace) replaced[id] = &bytes;
    // Parsing puts the copy through the same structure checks as any source, including extents
    // that overlap or lie outside the data boxes.
    HeifFile copy = parse_heif(out);
    if (copy.primary != src.primary) bad("the copy has another primary item");
    std::size_t expected = 0;
    for (auto& it : src.items) {
        const HeifItem* c = copy.item(it.id);
        if (contains(drop, it.id)) {
            if (c) bad("a dropped item is still in the copy");
            continue;
        }
        // Counts the items that should remain. Compared with the copy's total at the end, it
        // reveals an item the source never had.
        ++expected;
        if (!c || c->type != it.type || c->content_type != it.content_type)
            bad("an item changed in the copy");
        if (c->located != it.located) bad("an item lost its data in the copy");
        if (it.located) {
            auto r = replaced.find(it.id);
            const Bytes* rep = r == replaced.end() ? nullptr : r->second;
            // The data is compared as joined bytes, so an item may be stored in other places or in
            // fewer extents and still match.
            Bytes want = rep ? *rep : heif_item_data(src, it);
            if (heif_item_data(copy, *c) != want) bad("an item's data changed in the copy");
        }
        // Properties are compared by content, since their indexes shift when a profile is dropped.
        // Their order and the essential mark still have to agree.
        std::vector<std::pair<bool, Bytes>> a, b;
        for (auto& p : it.props) {
            if (p.property == 0) continue;
            ByteSpan box = src.properties[p.property - 1];
            if (edit.drop_icc && heif_is_icc_property(box)) continue;
            a.emplace_back(p.essential, Bytes(box.begin(), box.end()));
        }
        for (auto& p : c->props) {
            if (p.property == 0) continue;
            ByteSpan box = copy.properties[p.property - 1];
            b.emplace_back(p.essential, Bytes(box.begin(), box.end()));
        }
        if (a != b) bad("an item's properties changed in the copy");
    }
    if (copy.items.size() != expected) bad("the copy has other items");
    auto kept_refs = [&](const HeifFile& f) {
        // Each list is flattened into type, source and target, so the comparison follows the order
        // of references but not how they are split into boxes. Applying the drop filter to both
        // sides leaves only what the copy should hold.
        std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> v;
        for (auto& r : f.refs) {
            if (contains(drop, r.from)) continue;
            for (auto t : r.to)
                if (!contains(drop, t)) v.push_back({r.type, {r.from, t}});
        }
        return v;
    };
    if (kept_refs(src) != kept_refs(copy)) bad("the references changed in the copy");
}

}  // namespace quietfile::engine::image
