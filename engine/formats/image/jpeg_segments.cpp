// JPEG marker segments (ISO/IEC 10918-1): the header walk and the walk through every scan.
#include <algorithm>
#include <cstring>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/limits.h"

namespace quietfile::engine::image {

using namespace metadata;

bool jpeg_structural_marker(std::uint8_t m) {
    // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC), which are listed on their own.
    if (m >= 0xC0 && m <= 0xCF) return m != 0xC8;
    return m == 0xDB /*DQT*/ || m == 0xDD /*DRI*/ || m == 0xDC /*DNL*/ || m == M_SOS || m == 0xDE /*DHP*/ ||
           m == 0xDF /*EXP*/;
}

namespace {

bool standalone(std::uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7) || m == M_SOI; }

// End of the entropy-coded data that starts at `from`: the first FF not followed by a stuffed
// zero or a restart marker.
std::size_t scan_data_end(ByteSpan d, std::size_t from) {
    std::size_t p = from;
    while (p < d.size()) {
        auto* hit = static_cast<const std::uint8_t*>(std::memchr(d.data() + p, 0xFF, d.size() - p));
        if (!hit) return d.size();
        p = hit - d.data();
        if (p + 1 >= d.size()) return d.size();
        std::uint8_t next = d[p + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            p += 2;
            continue;
        }
        return p;
    }
    return d.size();
}

}  // namespace

std::optional<JpegLayout> walk_jpeg(ByteSpan d, bool through_scans) {
    if (d.size() < 2 || d[0] != 0xFF || d[1] != M_SOI) return std::nullopt;
    JpegLayout out;
    std::size_t pos = 2;
    while (pos + 2 <= d.size() && out.segments.size() < MAX_BLOCKS) {
        if (d[pos] != 0xFF) break;
        // Fill bytes may stand before a marker.
        while (pos + 2 < d.size() && d[pos + 1] == 0xFF) ++pos;
        if (pos + 2 > d.size()) break;
        std::uint8_t m = d[pos + 1];
        if (m == M_EOI) {
            out.eoi = true;
            out.end = pos + 2;
            break;
        }
        JpegSegment s;
        s.marker = m;
        s.start = pos;
        if (standalone(m)) {
            s.end = pos + 2;
            out.segments.push_back(s);
            pos += 2;
            continue;
        }
        if (d.size() - pos < 4) break;
        std::uint16_t len = be16_at(d, pos + 2);
        if (len < 2 || d.size() - pos - 2 < len) break;
        s.payload = d.subspan(pos + 4, len - 2);
        s.end = pos + 2 + len;
        if (m == M_SOS) {
            if (!through_scans) {
                out.segments.push_back(s);
                break;
            }
            s.scan_end = scan_data_end(d, s.end);
            out.segments.push_back(s);
            pos = s.scan_end;
            continue;
        }
        out.segments.push_back(s);
        pos = s.end;
    }
    return out;
}

DuckyText ducky_text(ByteSpan app12) {
    // "Ducky", then records of a 2-byte tag and a 2-byte length up to a zero tag. Text records
    // hold a 4-byte character count and UTF-16 big-endian text.
    DuckyText out;
    if (!starts_with(app12, "Ducky")) return out;
    ByteReader r(app12.subspan(5));
    while (r.remaining() >= 4) {
        std::uint16_t tag = r.u16be();
        if (tag == 0) break;
        auto data = r.take(r.u16be());
        if (!r.ok()) break;
        if ((tag != 2 && tag != 3) || data.size() < 4) continue;
        std::string text = decode_utf16be(data.subspan(4));
        while (!text.empty() && text.back() == '\0') text.pop_back();
        (tag == 2 ? out.comment : out.copyright) = std::move(text);
    }
    return out;
}

std::optional<ByteSpan> afcp_iptc(ByteSpan d) {
    // The last 12 bytes: "AXS!" (big-endian) or "AXS*" (little-endian) and the file offset of
    // the trailer's header, which starts with the same signature. Directory entries of 12
    // bytes follow the header: a 4-letter name, a size and a file offset.
    if (d.size() < 24) return std::nullopt;
    const std::size_t foot = d.size() - 12;
    auto sig = as_chars(d.subspan(foot, 4));
    if (sig != "AXS!" && sig != "AXS*") return std::nullopt;
    const bool big = sig[3] == '!';
    auto u32 = [&](std::size_t at) { return big ? be32_at(d, at) : le32_at(d, at); };
    std::size_t start = u32(foot + 4);
    if (start > foot || foot - start < 12 || as_chars(d.subspan(start, 4)) != sig) return std::nullopt;
    constexpr int MAX_ENTRIES = 64;
    std::size_t p = start + 12;
    for (int i = 0; i < MAX_ENTRIES && foot - p >= 12; ++i, p += 12) {
        auto name = as_chars(d.subspan(p, 4));
        bool letters = std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7F; });
        if (!letters) break;
        std::size_t size = u32(p + 4), at = u32(p + 8);
        if (name != "IPTC" || at < start || at > foot || size > foot - at) continue;
        auto block = d.subspan(at, size);
        // Some writers put a few bytes before the first dataset.
        for (std::size_t k = 0; k + 1 < block.size() && k < 64; ++k)
            if (block[k] == 0x1C && (block[k + 1] == 1 || block[k + 1] == 2)) return block.subspan(k);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quietfile::engine::image
