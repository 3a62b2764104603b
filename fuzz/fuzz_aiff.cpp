// The AIFF reader and both cleaning modes on arbitrary bytes: a copy that was made reads back,
// and cleaning it again never makes it longer (tag blocks found from the end may uncover more
// of them, so a second clean can still take bytes).
#include <cstdint>

#include "engine/formats/audio/audio.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpanSource src(ByteSpan(data, size));
    try {
        (void)audio::aiff_findings(src);
    } catch (const audio::Damaged&) {
    }
    for (const char* mode : {"everything", "gps_only"}) {
        ScrubOptions opts;
        opts.mode = mode;
        Bytes copy;
        try {
            copy = audio::plan_bytes(src, audio::aiff_plan(src, opts));
        } catch (const audio::Damaged&) {
            continue;
        }
        SpanSource again(copy);
        (void)audio::aiff_findings(again);  // a copy that fails to read is a fault
        if (audio::plan_bytes(again, audio::aiff_plan(again, opts)).size() > copy.size()) __builtin_trap();
    }
    return 0;
}
