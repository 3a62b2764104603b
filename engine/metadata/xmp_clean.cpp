// XMP in its containers (the JPEG headers and extension parts, Photoshop resources) and the
// location-only cleaning of a packet, element by element.
#include <algorithm>
#include <cstring>

#include "engine/metadata/blocks.h"
#include "engine/metadata/limits.h"
#include "engine/metadata/tiff_ifd.h"
#include "engine/metadata/xmp_location.h"
#include "engine/metadata/xmp_reader.h"

namespace quietfile::engine::metadata {
namespace {

// Holds no terminator: jpeg_xmp_packet checks that separately, since it accepts two forms of it.
constexpr std::string_view XMP_HEADER = "http://ns.adobe.com/xap/1.0/";
// The length is spelled out because the header ends in a NUL, which a conversion from a plain C
// string would drop.
constexpr std::string_view XMP_EXT_HEADER{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::size_t GUID_SIZE = 32;
// What an unreadable packet is replaced by where the container needs the space kept.
constexpr std::string_view EMPTY_PACKET = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";

bool begins(ByteSpan b, std::string_view prefix) {
    return b.size() >= prefix.size() && as_chars(b.first(prefix.size())) == prefix;
}

// Words whose presence in a packet that cannot be read means it may hold location.
bool may_hold_location(std::string_view s) {
    static constexpr std::string_view WORDS[] = {"gps",     "latitude", "longitude", "altitude",   "city",
                                                 "country", "state",    "location",  "sublocation"};
    // NUL bytes are skipped so that a packet whose encoding is not what it seems is searched
    // as well.
    std::string low;
    low.reserve(s.size());
    for (char c : s)
        if (c != '\0') low += c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
    return std::any_of(std::begin(WORDS), std::end(WORDS),
                       [&](std::string_view w) { return low.find(w) != std::string::npos; });
}

// Looks at the names of elements and attributes, never at their values, so a caption that mentions
// a city does not count.
bool holds_location(const XmlDoc& doc) {
    for (auto& e : doc.elements) {
        if (xmp_is_location(e.name.uri, e.name.local)) return true;
        for (auto& a : e.attrs)
            if (xmp_is_location(a.name.uri, a.name.local)) return true;
    }
    return false;
}

// Has no bounds check of its own: the caller must know that four bytes exist from `at`.
std::uint32_t be32(ByteSpan b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           b[at + 3];
}

// Offsets of the XMP resources' data in a block of Photoshop resources, with their sizes.
std::vector<std::pair<std::size_t, std::size_t>> psd_xmp_spans(ByteSpan resources) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // The subtraction needs each resource's data to be a view into `resources`. Offsets are
    // returned, not views, so that the same result serves both the read-only listing and the
    // writable cleaning.
    for (auto& r : read_psd_resources(resources))
        if (r.id == PSD_XMP_RESOURCE)
            out.emplace_back(std::size_t(r.data.data() - resources.data()), r.data.size());
    return out;
}

}  // namespace

// The MD5 digest of an extension as 32 upper-case hex digits. That is exactly GUID_SIZE, so the
// result can be written over an old GUID without moving anything.
std::string xmp_extension_guid_for(ByteSpan data) {
    static constexpr std::uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static constexpr int R[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    Bytes m(data.begin(), data.end());
    std::uint64_t bits = std::uint64_t(data.size()) * 8;
    // Pads to a multiple of 64 bytes: one 0x80, zeros up to 56 modulo 64, then the length in bits,
    // lowest byte first. Three bytes of data become 3 + 1 + 52 + 8 = 64.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 0; i < 8; ++i) m.push_back(std::uint8_t(bits >> (8 * i)));
    for (std::size_t off = 0; off < m.size(); off += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(m[off + 4 * i]) | std::uint32_t(m[off + 4 * i + 1]) << 8 |
                   std::uint32_t(m[off + 4 * i + 2]) << 16 | std::uint32_t(m[off + 4 * i + 3]) << 24;
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            // Four rounds of 16 steps, each with its own mixing function and its own order of
            // reading the block's words; step 16, for instance, reads word (5 * 16 + 1) % 16 = 1.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            std::uint32_t t = d;
            d = c;
            c = b;
            std::uint32_t x = a + f + K[i] + w[g];
            // Each round repeats its own four rotations: step 17 takes R[1 * 4 + 1], which is 9.
            int r = R[(i / 16) * 4 + i % 4];
            b = b + ((x << r) | (x >> (32 - r)));
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (auto v : h)
        for (int i = 0; i < 4; ++i) {
            // The digest is written lowest byte first, so a word of 0x67452301 comes out as
            // 01234567.
            std::uint8_t byte = std::uint8_t(v >> (8 * i));
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        }
    return out;
}

namespace {

// Writes `to` over every occurrence of `from` (of the same length) in `b`.
void replace_all(Bytes& b, std::string_view from, std::string_view to) {
    // Unequal lengths would shift the bytes that follow, and an empty `from` would match at once
    // without ever moving the search on.
    if (from.empty() || from.size() != to.size()) return;
    for (auto it = std::search(b.begin(), b.end(), from.begin(), from.end()); it != b.end();
         it = std::search(it + std::ptrdiff_t(from.size()), b.end(), from.begin(), from.end()))
        std::copy(to.begin(), to.end(), it);
}

}  // namespace

std::optional<ByteSpan> jpeg_xmp_packet(ByteSpan app1) {
    if (!begins(app1, XMP_HEADER)) return std::nullopt;
    auto rest = app1.subspan(XMP_HEADER.size());
    // The header may end in a NUL or in a space and a NUL. The packet returned is a view to the
    // end of `app1`, which lets a caller work out the header's length from the two sizes.
    if (begins(rest, std::string_view("\0", 1))) return rest.subspan(1);
    if (begins(rest, std::string_view(" \0", 2))) return rest.subspan(2);
    return std::nullopt;
}

std::optional<XmpExtensionPart> jpeg_xmp_extension_part(ByteSpan app1) {
    // The header text, the GUID, then two big-endian 32-bit numbers, the full length and this
    // part's offset: 35 + 32 + 8 = 75 bytes before the data.
    constexpr std::size_t header = XMP_EXT_HEADER.size() + GUID_SIZE + 8;
    if (!begins(app1, XMP_EXT_HEADER) || app1.size() < header) return std::nullopt;
    XmpExtensionPart p;
    p.guid = std::string(as_chars(app1.subspan(XMP_EXT_HEADER.size(), GUID_SIZE)));
    p.full_length = be32(app1, XMP_EXT_HEADER.size() + GUID_SIZE);
    p.offset = be32(app1, XMP_EXT_HEADER.size() + GUID_SIZE + 4);
    p.data = app1.subspan(header);
    return p;
}

std::string xmp_extension_guid(ByteSpan main_packet) {
    auto doc = parse_xml(as_chars(main_packet));
    // The first such property wins. An empty result means that none is named, which
    // assemble_xmp_extension takes as leave to use the first extension it meets.
    for (auto& p : xmp_properties(doc))
        if (p.uri == NS_XMP_NOTE && p.local == "HasExtendedXMP") return std::string(trim_ascii(p.text));
    return {};
}

// Joins the parts of one extension by their offsets, in whatever order the segments come. The
// result can be shorter than the declared length when a part is missing, so a caller that needs
// the whole must compare the sizes.
std::optional<Bytes> assemble_xmp_extension(const std::vector<ByteSpan>& app1_payloads,
                                            std::string_view guid) {
    std::vector<XmpExtensionPart> parts;
    std::string want(guid);
    for (auto s : app1_payloads) {
        auto p = jpeg_xmp_extension_part(s);
        if (!p) continue;
        if (want.empty()) want = p->guid;  // no GUID named: the first extension found
        if (p->guid == want) parts.push_back(std::move(*p));
    }
    if (parts.empty()) return std::nullopt;
    std::uint32_t full = parts[0].full_length;
    // The length is a number read from the file, so it is held to the limit before it sizes the
    // buffer.
    if (full > MAX_XMP_PACKET) return std::nullopt;
    // The offset is tested first so that the subtraction cannot wrap. With a full length of 100
    // and an offset of 60, 40 bytes of data pass and 41 are refused. One bad part rejects the
    // whole extension.
    for (auto& p : parts)
        if (p.full_length != full || p.offset > full || p.data.size() > full - p.offset) return std::nullopt;
    std::sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    Bytes out(full);
    std::size_t covered = 0;
    // Parts may repeat or overlap; the later one in the sorted list overwrites. Parts covering 0
    // to 50 and 40 to 80, followed by one at 90, give 80 bytes.
    for (auto& p : parts) {
        if (p.offset > covered) break;  // a gap: what follows cannot be joined to what came before
        if (!p.data.empty()) std::memcpy(out.data() + p.offset, p.data.data(), p.data.size());
        covered = std::max<std::size_t>(covered, p.offset + p.data.size());
    }
    out.resize(covered);
    return out;
}

// The packets are views into `resources` and last only as long as its bytes do.
std::vector<ByteSpan> psd_xmp_packets(ByteSpan resources) {
    std::vector<ByteSpan> out;
    for (auto [at, size] : psd_xmp_spans(resources)) out.push_back(resources.subspan(at, size));
    return out;
}

bool xmp_mentions_location(ByteSpan packet) {
    // A UTF-8 packet is searched where it lies; any other encoding is converted first.
    if (xmp_encoding(packet) == XmpEncoding::Utf8) return xmp_text_mentions_location(as_chars(packet));
    return xmp_text_mentions_location(xmp_utf8(packet));
}

// Decides what becomes of one packet: Unchanged, Edited with a new packet of the same size, or
// Drop, which leaves it to the caller to take the packet out. Whatever cannot be edited and
// checked with certainty ends as Drop.
XmpCleaned xmp_without_location(ByteSpan packet) {
    // Edits keep the packet's size byte for byte, which only its own encoding can do; a UTF-16
    // or UTF-32 packet that holds location goes whole.
    if (xmp_encoding(packet) != XmpEncoding::Utf8) {
        std::string text = xmp_utf8(packet);
        auto doc = parse_xml(text);
        bool location = doc.complete ? holds_location(doc) : may_hold_location(text);
        return {location ? XmpEdit::Drop : XmpEdit::Unchanged, {}};
    }
    std::string_view s = as_chars(packet);
    auto doc = parse_xml(s);
    // Positions from a broken parse cannot guide a cut, so the raw text is searched for location
    // words instead, and without a match the packet stays as it is.
    if (!doc.complete) return {may_hold_location(s) ? XmpEdit::Drop : XmpEdit::Unchanged, {}};
    if (!holds_location(doc)) return {};

    // The spans to cut, in document order: each location element with the white space before
    // it, and each location attribute of an element that stays.
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    std::vector<bool> removed(doc.elements.size(), false);
    // One pass is enough because parents stand before their children in the list. A descendant of
    // a removed element is only marked, as its ancestor's cut already covers it, but the mark is
    // needed for the count at the end.
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
        const auto& e = doc.elements[i];
        bool parent_removed = e.parent != XmlElement::NONE && removed[e.parent];
        if (parent_removed) {
            removed[i] = true;
            continue;
        }
        if (xmp_is_location(e.name.uri, e.name.local)) {
            removed[i] = true;
            std::size_t from = e.begin;
            // White space is taken back no further than the end of the previous cut, so
            // neighbouring location elements give cuts that touch but do not overlap.
            std::size_t floor = cuts.empty() ? 0 : cuts.back().second;
            while (from > floor && is_space_ascii(s[from - 1])) --from;
            cuts.emplace_back(from, e.end);
            continue;
        }
        for (auto& a : e.attrs)
            if (xmp_is_location(a.name.uri, a.name.local)) cuts.emplace_back(a.begin, a.end);
    }
    // An element's attributes come before its children, so the list is already in order.
    Bytes out;
    out.reserve(packet.size());
    std::size_t at = 0, cut_total = 0;
    for (auto [from, to] : cuts) {
        // A cut that starts inside the one before it would copy a reversed range, so the packet is
        // given up.
        if (from < at) return {XmpEdit::Drop, {}};
        out.insert(out.end(), packet.begin() + std::ptrdiff_t(at), packet.begin() + std::ptrdiff_t(from));
        cut_total += to - from;
        at = to;
    }
    out.insert(out.end(), packet.begin() + std::ptrdiff_t(at), packet.end());
    // The freed room goes in as spaces just before the packet trailer (or after the last element).
    std::size_t pad_at = doc.root_end;
    auto trailer = s.rfind("<?xpacket end");
    if (trailer != std::string_view::npos && trailer >= doc.root_end) pad_at = trailer;
    // Keeps the unsigned subtraction below from wrapping.
    if (pad_at < cut_total) return {XmpEdit::Drop, {}};
    out.insert(out.begin() + std::ptrdiff_t(pad_at - cut_total), cut_total, std::uint8_t(' '));

    // What is written must read back whole and without location, or it does not go out at all.
    auto check = parse_xml(as_chars(out));
    // The element count catches a cut that took too much or too little: 12 elements with 3 marked
    // as removed must read back as 9.
    if (out.size() != packet.size() || !check.complete || holds_location(check) ||
        check.elements.size() + std::size_t(std::count(removed.begin(), removed.end(), true)) !=
            doc.elements.size())
        return {XmpEdit::Drop, {}};
    return {XmpEdit::Edited, std::move(out)};
}

// Cleans a packet inside a larger buffer without changing its size, and returns whether its bytes
// were rewritten.
bool xmp_clean_in_place(std::span<std::uint8_t> packet) {
    auto cleaned = xmp_without_location(packet);
    switch (cleaned.edit) {
        case XmpEdit::Unchanged:
            return false;
        case XmpEdit::Edited:
            // An Edited packet has been checked to be exactly as long as the original, so this
            // fills the span and no more.
            std::memcpy(packet.data(), cleaned.packet.data(), packet.size());
            return true;
        case XmpEdit::Drop:
            // The old text is blanked in full before the empty packet is laid over its start: 100
            // bytes become the 37 of EMPTY_PACKET and 63 spaces. A span too short for it is left
            // as spaces.
            std::fill(packet.begin(), packet.end(), std::uint8_t(' '));
            if (packet.size() >= EMPTY_PACKET.size())
                std::memcpy(packet.data(), EMPTY_PACKET.data(), EMPTY_PACKET.size());
            return true;
    }
    return false;
}

bool psd_xmp_clean_in_place(std::span<std::uint8_t> resources) {
    bool changed = false;
    // Resources keep their sizes, so the offsets collected at the start hold throughout the loop.
    // The operator does not short-circuit, so a change in one resource does not keep the next from
    // being cleaned.
    for (auto [at, size] : psd_xmp_spans(resources))
        changed |= xmp_clean_in_place(resources.subspan(at, size));
    return changed;
}

}  // namespace quietfile::engine::metadata

namespace quietfile::engine::metadata {

// Returns one edit for each input segment, at the same index, and the payload counts only where
// the edit is Edited. Main packets are cleaned first, then the extension as a whole, and last the
// GUID that ties the two together is renewed.
std::vector<XmpSegmentEdit> jpeg_xmp_without_location(const std::vector<ByteSpan>& app1) {
    std::vector<XmpSegmentEdit> edits(app1.size());
    std::string guid;
    for (std::size_t i = 0; i < app1.size(); ++i) {
        auto packet = jpeg_xmp_packet(app1[i]);
        if (!packet) continue;
        if (guid.empty()) guid = xmp_extension_guid(*packet);
        auto cleaned = xmp_without_location(*packet);
        edits[i].edit = cleaned.edit;
        if (cleaned.edit == XmpEdit::Edited) {
            // Taken as a difference because the header's length depends on which terminator the
            // segment uses.
            std::size_t header = app1[i].size() - packet->size();
            edits[i].payload.assign(app1[i].begin(), app1[i].begin() + std::ptrdiff_t(header));
            edits[i].payload.insert(edits[i].payload.end(), cleaned.packet.begin(), cleaned.packet.end());
        }
    }
    // The extension is cleaned as one packet and written back over its parts; one that is not
    // there whole cannot be checked, so it goes when it may hold location.
    auto ext = assemble_xmp_extension(app1, guid);
    std::optional<XmpExtensionPart> first;
    for (auto s : app1)
        if ((first = jpeg_xmp_extension_part(s))) break;
    // Must make the same choice as assemble_xmp_extension, or the parts handled below would not be
    // those that were joined.
    std::string ext_guid = guid.empty() && first ? first->guid : guid;
    XmpCleaned cleaned;
    bool whole = ext && first && !ext->empty();
    if (whole) {
        // Assembly stops at a gap, so only a full-length result is whole. It has also made sure
        // that the matching parts declare one length, so it does not matter which of them sets the
        // flag last.
        for (auto s : app1)
            if (auto p = jpeg_xmp_extension_part(s); p && p->guid == ext_guid)
                whole = ext->size() == p->full_length;
        if (whole) cleaned = xmp_without_location(*ext);
    }
    for (std::size_t i = 0; i < app1.size(); ++i) {
        auto p = jpeg_xmp_extension_part(app1[i]);
        if (!p) continue;
        if (p->guid != ext_guid) {
            // A stale part of some other extension, which no reader joins to this packet.
            if (may_hold_location(as_chars(p->data))) edits[i].edit = XmpEdit::Drop;
            continue;
        }
        if (!whole) {
            edits[i].edit = XmpEdit::Drop;
            continue;
        }
        edits[i].edit = cleaned.edit;
        if (cleaned.edit != XmpEdit::Edited) continue;
        std::size_t header = app1[i].size() - p->data.size();
        edits[i].payload.assign(app1[i].begin(), app1[i].begin() + std::ptrdiff_t(header));
        // Cleaning keeps the size, so each part takes back the range it held before, and the
        // length and offset in its copied header stay right.
        auto slice = ByteSpan(cleaned.packet).subspan(p->offset, p->data.size());
        edits[i].payload.insert(edits[i].payload.end(), slice.begin(), slice.end());
    }
    // The edited extension gets the GUID of its new content, in its parts and in the main
    // packet that names it (the same length, so nothing moves).
    if (whole && cleaned.edit == XmpEdit::Edited && ext_guid.size() == GUID_SIZE) {
        // Computed only now, when the extension's content is final, as the digest covers every
        // byte of it.
        std::string fresh = xmp_extension_guid_for(cleaned.packet);
        for (std::size_t i = 0; i < app1.size(); ++i) {
            if (jpeg_xmp_packet(app1[i])) {
                if (edits[i].edit == XmpEdit::Drop) continue;
                // An unchanged main packet has no payload yet, so it needs a copy of its segment
                // before the GUID can be replaced in it.
                if (edits[i].edit == XmpEdit::Unchanged)
                    edits[i].payload.assign(app1[i].begin(), app1[i].end());
                edits[i].edit = XmpEdit::Edited;
                replace_all(edits[i].payload, ext_guid, fresh);
            } else if (auto p = jpeg_xmp_extension_part(app1[i]); p && p->guid == ext_guid) {
                // The loop above has filled the payload of each matching part, and the GUID stands
                // directly after the header text.
                std::copy(fresh.begin(), fresh.end(),
                          edits[i].payload.begin() + std::ptrdiff_t(XMP_EXT_HEADER.size()));
            }
        }
    }
    return edits;
}

}  // namespace quietfile::engine::metadata

namespace quietfile::engine::metadata {

// Cleans the XMP and Photoshop values of each page where they lie. No value changes its size or
// place, so the directories need no rewriting. Data that does not open as TIFF is left alone.
void xmp_clean_tiff_in_place(std::span<std::uint8_t> tiff) {
    auto view = TiffView::open(tiff);
    if (!view) return;
    std::uint64_t offset = view->first_ifd();
    std::vector<std::uint64_t> seen;
    for (std::size_t page = 0; offset != 0 && page < MAX_TIFF_PAGES; ++page) {
        // Directories are linked by offsets from the file, which may lead back to an earlier one;
        // a chain from A to B to A ends at the second A.
        if (std::find(seen.begin(), seen.end(), offset) != seen.end()) break;
        seen.push_back(offset);
        auto ifd = view->read_ifd(offset);
        if (!ifd) break;
        for (auto& e : ifd->entries) {
            if ((e.tag != TAG_XMP && e.tag != TAG_PHOTOSHOP) || !e.value_ok || e.value.empty()) continue;
            // The value is a read-only view into `tiff`, so its offset is used to reach the same
            // bytes through the writable span.
            auto at = std::size_t(e.value.data() - tiff.data());
            auto bytes = tiff.subspan(at, e.value.size());
            if (e.tag == TAG_XMP)
                xmp_clean_in_place(bytes);
            else
                psd_xmp_clean_in_place(bytes);
        }
        offset = ifd->next;
    }
}

}  // namespace quietfile::engine::metadata
