// The multi-picture index: reading it from a payload and from a whole file, and joining a
// first picture with further ones. Every picture found must lie inside the file, after the
// first picture, start with SOI and overlap no other.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/mpf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qe = quietfile::engine;
    namespace qi = quietfile::engine::image;
    qe::ByteSpan in(data, size);
    (void)qi::parse_mpf_payload(in);
    if (auto layout = qi::walk_jpeg(in, true)) {
        if (auto mp = qi::mpf_pictures(in, *layout)) {
            if (mp->pictures.size() + 1 != mp->index.entries.size()) __builtin_trap();
            std::vector<std::pair<const std::uint8_t*, const std::uint8_t*>> ranges;
            for (auto pic : mp->pictures) {
                if (pic.data() < data + layout->end || pic.data() + pic.size() > data + size)
                    __builtin_trap();
                if (pic.size() < 2 || pic[0] != 0xFF || pic[1] != qi::M_SOI) __builtin_trap();
                ranges.emplace_back(pic.data(), pic.data() + pic.size());
            }
            std::sort(ranges.begin(), ranges.end());
            for (std::size_t i = 1; i < ranges.size(); ++i)
                if (ranges[i].first < ranges[i - 1].second) __builtin_trap();
        }
    }
    // A join that succeeds leaves an index whose pictures are the ones joined.
    const qe::Bytes tail{0xFF, qi::M_SOI, 0xFF, qi::M_EOI};
    if (auto joined = qi::mpf_join(qe::Bytes(in.begin(), in.end()), {tail})) {
        if (joined->size() != size + tail.size()) __builtin_trap();
        if (!std::equal(tail.begin(), tail.end(), joined->end() - long(tail.size()))) __builtin_trap();
    }
    return 0;
}
