// The Ogg reader and both cleaning modes on arbitrary bytes (see audio_round_trip.h).
#include "fuzz/audio_round_trip.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    audio::fuzz_round_trip(data, size, audio::ogg_findings, audio::ogg_plan);
    return 0;
}
