// Bounds that the movie reader and cleaner enforce against hostile files, gathered in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine {

// The largest movie box that is loaded into memory (a box of exactly this size is loaded).
inline constexpr std::uint64_t MAX_MOOV_BYTES = 268'435'456;
// Findings one movie box may yield (and text runs one atom may hold).
inline constexpr std::size_t MAX_MP4_FINDINGS = 10'000;
// How deep "trak" and "mdia" boxes are followed by the cleaner; real files nest them two
// levels deep, and deeper ones are left as they are.
inline constexpr int MAX_MP4_DEPTH = 8;
// Keys of a keyed metadata box that the reader keeps (see _mdta_keys).
inline constexpr std::size_t MAX_MDTA_KEYS = 1 << 20;
// The largest top-level metadata or XMP box that is loaded into memory; larger ones are not
// revealed, and the cleaner frees them whole.
inline constexpr std::uint64_t MAX_TOP_BOX_BYTES = 16 << 20;
// What the reader loads of top-level metadata and XMP boxes in all, so a file of many of them
// costs no more than this.
inline constexpr std::uint64_t MAX_TOP_LOAD_BYTES = 64 << 20;

}  // namespace quietfile::engine
