// What every audio fuzz target checks, on arbitrary bytes: the reader and both cleaning modes
// never fail other than by refusing damaged input, a copy that was made reads back, and cleaning
// it again never makes it longer (tag blocks found from the end may uncover more of them, so a
// second clean can still take bytes).
#pragma once

#include <cstdint>

#include "engine/formats/audio/audio.h"

namespace quietfile::engine::audio {

template <typename Findings, typename Plan>
void fuzz_round_trip(const std::uint8_t* data, std::size_t size, Findings findings, Plan plan) {
    SpanSource src(ByteSpan(data, size));
    try {
        (void)findings(src);
    } catch (const Damaged&) {
    }
    for (int variant = 0; variant < 3; ++variant) {
        ScrubOptions opts;
        opts.mode = variant == 1 ? "gps_only" : "everything";
        opts.keep_date_taken = variant == 2;
        Bytes copy;
        try {
            copy = plan_bytes(src, plan(src, opts));
        } catch (const Damaged&) {
            continue;
        }
        SpanSource again(copy);
        (void)findings(again);  // a copy that fails to read is a fault
        if (plan_bytes(again, plan(again, opts)).size() > copy.size()) __builtin_trap();
    }
}

}  // namespace quietfile::engine::audio
