// Bounds that the tag readers and the cleaner of tagged audio enforce, gathered in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine {

// The walk reports at most this many frames: real tags carry a few dozen, and a hostile one
// packed with tiny frames would otherwise hand the driver tens of thousands of findings.
inline constexpr std::size_t MAX_ID3_FRAMES = 10000;

// An APEv2 tag with more items is not taken for one: real tags hold a few dozen.
inline constexpr std::uint32_t MAX_APE_ITEMS = 4096;

// The most of one APEv2 text value the reader takes.
inline constexpr std::size_t MAX_APE_TEXT = 65536;

// At most this many blocks are taken from the end of a file.
inline constexpr std::size_t MAX_TAIL_BLOCKS = 16;

// The most the reader takes from the start of a file.
inline constexpr std::size_t MAX_ID3_PROBE_BYTES = 524288;

// A Lyrics3 v1 block holds at most this many bytes of lyrics.
inline constexpr std::size_t MAX_LYRICS1_TEXT = 5100;

}  // namespace quietfile::engine
