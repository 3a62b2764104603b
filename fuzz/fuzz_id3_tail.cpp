// The walk over the tag blocks stacked around the audio (APEv2, Lyrics3, ID3v1) and their
// findings, on arbitrary bytes taken as a whole file.
#include <cstdint>
#include <vector>

#include "engine/core/findings.h"
#include "engine/formats/id3/id3.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpanSource src(ByteSpan(data, size));
    AudioLayout layout = _id3_layout(src);
    if (layout.blocks.size() > metadata::MAX_TAIL_BLOCKS + 1) __builtin_trap();
    // The blocks lie inside the file, in order, without overlapping, and around the audio.
    std::uint64_t pos = 0;
    for (const TagBlock& b : layout.blocks) {
        if (b.start < pos || b.end <= b.start || b.end > size) __builtin_trap();
        if (b.start < layout.audio_start && b.end > layout.audio_start) __builtin_trap();
        if (b.start >= layout.audio_start && b.start < layout.audio_end) __builtin_trap();
        if (b.kind == TagKind::Ape && _ape_items(src, b).size() > metadata::MAX_APE_ITEMS) __builtin_trap();
        pos = b.end;
    }
    std::vector<Field> out;
    _tail_findings(src, layout, out);
    for (const Field& f : out)
        if (decode_utf8(f.value) != f.value) __builtin_trap();
    return 0;
}
