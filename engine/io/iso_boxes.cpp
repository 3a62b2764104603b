/*
 * Reads and writes the size-and-type framing of ISO media boxes. The visitor walk and the
 * first-match search both use one bounds-checked header parser and step from box to box by the
 * size it returns, without descending into payloads. Writing either wraps a finished payload in
 * one call, or opens a box with a zero size, appends to it, then closes it to fill the size in.
 */
#include "engine/io/iso_boxes.h"

#include <algorithm>

namespace quietfile::engine {
namespace {

// Needs pos <= end <= buf.size(), which is why both walks clamp `end` first.
std::optional<IsoBoxHeader> box_header(ByteSpan buf, std::size_t pos, std::size_t end) {
    return iso_box_header(buf.subspan(pos, std::min<std::size_t>(16, end - pos)), end - pos);
}

}  // namespace

std::optional<IsoBoxHeader> iso_box_header(ByteSpan head, std::uint64_t room) {
    // Written so that neither comparison can wrap.
    if (head.size() < 8 || room < 8) return std::nullopt;
    IsoBoxHeader h{be32_at(head, 4), 8, be32_at(head, 0)};
    if (h.size == 1) {
        if (head.size() < 16 || room < 16) return std::nullopt;
        h.size = be64_at(head, 8);
        h.header = 16;
    } else if (h.size == 0) {
        h.size = room;
    }
    // A size no smaller than the header keeps the walks moving forward, and one within `room`
    // survives their narrowing to size_t. A 64-bit size of 12 is refused, as its header alone
    // takes 16.
    if (h.size < h.header || h.size > room) return std::nullopt;
    return h;
}

std::string fourcc_text(FourCC t) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char((t >> (24 - 8 * i)) & 0xFF);
    return s;
}

void walk_boxes(ByteSpan buf, std::size_t start, std::size_t end,
                const std::function<void(const BoxSpan&)>& visit) {
    end = std::min(end, buf.size());
    std::size_t pos = start;
    // `start` may lie past the clamped end; testing that first keeps the unsigned subtraction from
    // wrapping.
    while (pos <= end && end - pos >= 8) {
        auto h = box_header(buf, pos, end);
        if (!h) return;
        BoxSpan box{h->type, pos + h->header, pos + std::size_t(h->size), pos};
        visit(box);
        pos = box.pe;
    }
}

std::vector<BoxSpan> _boxes(ByteSpan buf, std::size_t start, std::size_t end) {
    std::vector<BoxSpan> out;
    walk_boxes(buf, start, end, [&](const BoxSpan& b) { out.push_back(b); });
    return out;
}

std::optional<BoxSpan> _find_box(ByteSpan buf, std::size_t start, std::size_t end, FourCC type) {
    // A plain loop rather than the visitor, so the search stops at the first match.
    end = std::min(end, buf.size());
    std::size_t pos = start;
    while (pos <= end && end - pos >= 8) {
        auto h = box_header(buf, pos, end);
        if (!h) break;
        if (h->type == type) return BoxSpan{h->type, pos + h->header, pos + std::size_t(h->size), pos};
        pos += std::size_t(h->size);
    }
    return std::nullopt;
}

Bytes iso_box(std::string_view type, ByteSpan payload) {
    Bytes out;
    out.reserve(8 + payload.size());
    put_be32(out, std::uint32_t(8 + payload.size()));
    put(out, type.substr(0, 4));
    put(out, payload);
    return out;
}

Bytes iso_box64(std::string_view type, ByteSpan payload) {
    Bytes out;
    out.reserve(16 + payload.size());
    put_be32(out, 1);
    put(out, type.substr(0, 4));
    put_be64(out, 16 + payload.size());
    put(out, payload);
    return out;
}

std::size_t open_box(Bytes& out, std::string_view type) {
    std::size_t at = out.size();
    put_be32(out, 0);
    put(out, type.substr(0, 4));
    return at;
}

bool close_box(Bytes& out, std::size_t at) {
    // A box opened at 100 in a buffer now 120 long gets 20. Close it before appending a sibling,
    // or the sibling is counted in.
    std::uint64_t size = out.size() - at;
    if (size > 0xFFFFFFFFu) return false;
    return put32_at(out, at, std::uint32_t(size), false);
}

void put_full_box(Bytes& out, std::uint8_t version, std::uint32_t flags) {
    out.push_back(version);
    put_be(out, flags, 3);
}

}  // namespace quietfile::engine
