// JPEG marker segments: the header walk and the walk through every scan.
#include "engine/io/jpeg_segments.h"

#include <algorithm>
#include <cstring>

namespace quietfile::engine {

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
    while (pos + 2 <= d.size() && out.segments.size() < MAX_JPEG_SEGMENTS) {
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

}  // namespace quietfile::engine
