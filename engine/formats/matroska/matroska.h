// Matroska and WebM: the format row, the reader and the in-place cleaner. Removed elements
// become Void elements of the same length and mandatory texts are blanked to zeros, so the file
// keeps its size and every cluster, cue and seek position; CRC-32 elements of the masters that
// changed are computed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/format.h"
#include "engine/formats/matroska/ebml.h"

namespace quietfile::engine {

inline constexpr std::string_view MATROSKA_EXTS[] = {".mkv", ".webm", ".mka", ".mk3d"};

extern const Format MATROSKA_FORMAT;

namespace matroska {

// What a clean copy does to the source.
enum class Mode { reveal, everything, location };

// Bytes [offset, offset + length) of the source are replaced by `header` followed by zeros.
struct Edit {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    Bytes header;
};

// The CRC-32 whose 4 data bytes start at `at` covers [from, to) of the clean copy.
struct CrcFix {
    std::uint64_t at = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

struct Plan {
    std::vector<Field> fields;  // what the source shows, in file order
    std::vector<Edit> edits;    // in file order, never overlapping
    std::vector<CrcFix> crcs;   // innermost first
};

// Whether the first bytes of a file are an EBML header of a Matroska or WebM document.
bool sniff(ByteSpan head);

// Walks the whole file; throws Unreadable when it is no Matroska file at all. A malformed
// element ends the walk of its range and what was found before it counts.
Plan analyse(const Source& src, Mode mode, bool keep_date = false);

// Applies a plan to a copy of the source held in memory.
void apply(const Plan& plan, std::span<std::uint8_t> copy);

}  // namespace matroska

std::vector<Field> _inspect_matroska(const fs::path& path);
void _scrub_matroska(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The self-check step and its fixture, which returns the fixture's one cluster.
void _check_matroska(const fs::path& dir);
Bytes _make_min_matroska(const fs::path& path);

}  // namespace quietfile::engine
