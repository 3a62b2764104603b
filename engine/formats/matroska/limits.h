// Bounds that the Matroska / WebM parser enforces, gathered in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine::matroska {

// Deepest nesting of master elements that is followed. The elements read sit at most five levels
// down (Segment, Tags, Tag, SimpleTag, SimpleTag); nested SimpleTags may go further, but a file
// nested hundreds of levels deep is built to exhaust the stack.
inline constexpr int MAX_DEPTH = 16;
// Elements whose headers are read in one file. An unknown-size cluster is walked block by block
// to find its end, and an hour of video holds a few hundred thousand blocks; the cap only bounds
// the time a file of millions of empty elements could take.
inline constexpr std::uint64_t MAX_ELEMENTS = 50'000'000;
// Bytes of one text element (a title, a tag's value, a file name) that are read; a finding shows
// at most a few kilobytes, and a 2 GB "title" must not be loaded to show them.
inline constexpr std::size_t MAX_TEXT_BYTES = 16 << 10;
// Findings one file reports (the driver keeps no more either).
inline constexpr std::size_t MAX_FIELDS = 10'000;
// Elements removed from one file. Each costs a few bytes of memory; a file claiming more holds
// nothing a person wrote and is refused rather than planned.
inline constexpr std::size_t MAX_EDITS = 1'000'000;
// Bytes read back at a time to recompute a CRC-32 over a cleaned element.
inline constexpr std::size_t CRC_CHUNK_BYTES = 1 << 20;
// Bytes of the file's start that the content test looks at.
inline constexpr std::size_t SNIFF_BYTES = 64;

}  // namespace quietfile::engine::matroska
