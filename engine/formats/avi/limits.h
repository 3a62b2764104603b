// Bounds that the AVI parser enforces, gathered in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine::avi {

// Deepest nesting of LIST chunks that is followed: a stream's list inside the header list is
// two levels down, and nothing the reader looks at lies deeper.
inline constexpr int MAX_DEPTH = 6;
// Chunk headers read in one file. The header lists hold a few dozen; the media list and the
// index are skipped whole, so only a file built of millions of empty chunks comes near this.
inline constexpr std::uint64_t MAX_CHUNKS = 1'000'000;
// Bytes of one text chunk (a title, a date) that are read; a finding shows a few kilobytes.
inline constexpr std::size_t MAX_TEXT_BYTES = 16 << 10;
// Bytes of a JUNK or stream-data chunk that are searched for a camera's text. Cameras write
// their names and settings near the start; padding chunks of megabytes are only zeros.
inline constexpr std::size_t MAX_SCAN_BYTES = 1 << 20;
// Printable characters in a row that count as text, not as chance bytes of binary data. Runs of
// lower-case letters and digits in groups of four are chunk ids (muxers reserve index space in
// JUNK chunks that name "00dc" or "odml"), not text either.
inline constexpr std::size_t MIN_TEXT_RUN = 6;
// Characters of camera text shown in a finding.
inline constexpr std::size_t MAX_SHOWN_TEXT = 256;
// Findings and removals of one file.
inline constexpr std::size_t MAX_FIELDS = 10'000;
inline constexpr std::size_t MAX_EDITS = 100'000;

}  // namespace quietfile::engine::avi
