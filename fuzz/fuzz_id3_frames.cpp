// The ID3v2 frame walk and the per-frame decoding the reader applies, location-only cleaning of
// a tag, the tag of a kept recording date, and the blanking of a LAME tag's encoder string, on
// arbitrary bytes.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/findings.h"
#include "engine/formats/id3/id3.h"
#include "engine/metadata/id3.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan in(data, size);
    auto frames = _id3_frames(in);
    if (frames.size() > metadata::MAX_ID3_FRAMES) __builtin_trap();
    std::uint64_t tag_len = _id3_tag_len(in);
    if (frames.size() && tag_len == 0) __builtin_trap();
    for (const auto& f : frames) {
        // Every frame's data lies inside the input.
        if (f.data.data() < data || f.data.data() + f.data.size() > data + size) __builtin_trap();
        if (f.data.empty()) continue;
        std::string text = _id3_decode(f.data[0], f.data.subspan(1));
        if (decode_utf8(text) != text) __builtin_trap();
        (void)_id3_read_comm(f.data);
    }
    // Location-only cleaning keeps the tag's length and leaves no location frame behind.
    if (auto kept = _id3_without_location(in)) {
        if (kept->size() != tag_len) __builtin_trap();
        if (_id3_without_location(*kept)) __builtin_trap();
    }
    // The tag of a kept recording date reads back as date frames alone.
    Bytes dates = _id3_date_tag(in);
    for (const auto& f : _id3_frames(dates))
        if (f.id != "TDRC" && f.id != "TYER" && f.id != "TDAT" && f.id != "TIME") __builtin_trap();
    // Once blanked, no encoder version is left to read.
    Bytes frame(data, data + std::min<std::size_t>(size, LAME_PROBE));
    _blank_lame_encoder(frame);
    if (!_lame_encoder(frame).empty()) __builtin_trap();
    return 0;
}
