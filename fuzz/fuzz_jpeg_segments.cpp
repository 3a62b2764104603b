// JPEG segment walks (header area and through the scans) and segment insertion.
#include <cstddef>
#include <cstdint>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qe = quietfile::engine;
    qe::ByteSpan in(data, size);
    if (auto head = qe::image::walk_jpeg(in, false))
        for (auto& s : head->segments) (void)qe::starts_with(s.payload, qe::metadata::EXIF_SIGNATURE);
    // A scan may be empty, with scan_end equal to the segment's end, but one ending before its own
    // header does traps.
    if (auto full = qe::image::walk_jpeg(in, true))
        for (auto& s : full->segments)
            if (s.marker == qe::image::M_SOS && s.scan_end < s.end) __builtin_trap();
    // Runs even when both walks returned nothing, so insertion also meets input without a readable
    // segment structure.
    qe::jpeg_insert_segments(in, {{0xED, qe::Bytes{1, 2, 3}}});
    return 0;
}
