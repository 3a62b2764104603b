// IPTC-IIM datasets: reading and the location filter.
#include <algorithm>

#include "engine/formats/image/limits.h"
#include "engine/formats/image/metadata.h"

namespace quietfile::engine {
namespace image {

// Walks IPTC datasets, each a 0x1C byte, a record, a number, a two-byte big-endian length and a
// value: one function lists them, the other copies the block without its location datasets. Both
// stop at the first malformed or extended-length header and keep what came before.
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

}  // namespace image

Bytes _iptc_filter_datasets(ByteSpan iptc) {
    Bytes out;
    std::size_t pos = 0;
    // The subtraction cannot wrap, because `pos` moves only past values already found to fit.
    while (iptc.size() - pos >= 5) {
        if (iptc[pos] != 0x1C) break;
        std::uint8_t record = iptc[pos + 1], number = iptc[pos + 2];
        std::uint16_t len = be16_at(iptc, pos + 3);
        if (len & 0x8000) break;
        if (iptc.size() - pos - 5 < len) break;
        bool location = record == 2 && std::find(std::begin(IPTC_LOCATION_DS), std::end(IPTC_LOCATION_DS),
                                                 number) != std::end(IPTC_LOCATION_DS);
        if (!location) out.insert(out.end(), iptc.begin() + pos, iptc.begin() + pos + 5 + len);
        // Five header bytes plus the value: a 3-byte value moves `pos` by 8.
        pos += 5 + len;
    }
    return out;
}

}  // namespace quietfile::engine
