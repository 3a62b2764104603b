// Bounds of the compound-file reader and its property-set and document-table parsers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine::ole {

// Directory entries read from one file. Office documents hold a few dozen; a directory of
// millions is a forged one whose walk would only cost time and memory.
inline constexpr std::uint32_t MAX_DIRECTORY_ENTRIES = 1u << 16;
// Storages nested inside each other that are followed; embedded objects nest a few levels.
inline constexpr int MAX_STORAGE_DEPTH = 32;
// DIFAT sectors followed, past the header's own 109 entries. Each lists 127 FAT sectors of 128
// entries (512-byte sectors), so this reaches files far larger than any Office document.
inline constexpr std::uint32_t MAX_DIFAT_SECTORS = 1u << 16;
// Bytes of one stream that are read into memory for parsing (the property sets, the table
// stream, the document stream's header). Property sets are a few kilobytes; Word's table stream
// a few megabytes even for long documents.
inline constexpr std::uint64_t MAX_STREAM_BYTES = 64ull << 20;
// Property sets in one stream (Office writes one or two) and properties in one set.
inline constexpr std::uint32_t MAX_PROPERTY_SETS = 4;
inline constexpr std::uint32_t MAX_PROPERTIES = 1024;
// Passes of the property-set blanking: one for any stream a program wrote, a few more for forged
// ones whose values overlap.
inline constexpr int MAX_BLANK_PASSES = 64;
// Strings of one of Word's string tables (saved-by list, change authors, comment authors) that
// are read, and characters of one of them.
inline constexpr std::uint32_t MAX_TABLE_STRINGS = 4096;
inline constexpr std::size_t MAX_TABLE_STRING_CHARS = 1024;
// Spreadsheet records walked in the workbook's global part before its user-name record; it
// comes among the first few dozen.
inline constexpr int MAX_WORKBOOK_RECORDS = 4096;
// Compound files held in memory as members of another file (an object in an Office package).
inline constexpr std::uint64_t MAX_MEMBER_BYTES = 256ull << 20;

}  // namespace quietfile::engine::ole
