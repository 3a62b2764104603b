// JPEG marker segments: a bounded walk of a JPEG's header (and, when asked, of every scan up to
// the first picture's end), shared by the photo family and by the pictures inside PDFs. The walk
// ends quietly at the first malformed segment, keeping what it found before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine {

// Segments walked in one file: far past any real JPEG, and a bound on a file of tiny ones.
inline constexpr std::size_t MAX_JPEG_SEGMENTS = 1'000'000;

inline constexpr std::uint8_t M_SOI = 0xD8, M_EOI = 0xD9, M_SOS = 0xDA, M_APP0 = 0xE0, M_APP1 = 0xE1,
                              M_APP2 = 0xE2, M_APP13 = 0xED, M_APP14 = 0xEE, M_COM = 0xFE;

struct JpegSegment {
    std::uint8_t marker = 0;
    std::size_t start = 0;     // offset of the FF byte
    std::size_t end = 0;       // end of the segment (for SOS: of its header)
    ByteSpan payload;          // after the length field; empty for stand-alone markers
    std::size_t scan_end = 0;  // SOS only, with scans walked: end of the entropy-coded data
};

struct JpegLayout {
    std::vector<JpegSegment> segments;
    bool eoi = false;     // the walk reached the first picture's EOI
    std::size_t end = 0;  // offset just past that EOI
};

// Walks a JPEG from its SOI. Without `through_scans` it stops at the first SOS (the header
// area); with it, it walks every scan up to the first EOI. Empty when there is no SOI.
std::optional<JpegLayout> walk_jpeg(ByteSpan data, bool through_scans);

// Whether a segment is one that picture decoding needs (frame, tables, restart interval,
// scans and the arithmetic-coding and hierarchical markers).
bool jpeg_structural_marker(std::uint8_t marker);

}  // namespace quietfile::engine
