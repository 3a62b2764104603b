// AVI (RIFF "AVI " and its "AVIX" extensions): the format row, the reader and the in-place
// cleaner. Removed chunks become JUNK chunks of the same size and the media list is never read,
// so the copy keeps its size and every index entry still points at its frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/format.h"

namespace quietfile::engine {

inline constexpr std::string_view AVI_EXTS[] = {".avi"};

extern const Format AVI_FORMAT;

namespace avi {

enum class Mode { reveal, everything, location };

// Reads up to n bytes at an offset of the source; fewer only at its end.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* buf, std::size_t n)>;

// Bytes [offset, offset + length) are replaced by `header` followed by zeros.
struct Edit {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    Bytes header;
};

struct Plan {
    std::vector<Field> fields;
    std::vector<Edit> edits;  // in file order, never overlapping
};

// Whether the first bytes of a file are an AVI file's RIFF header.
bool sniff(ByteSpan head);

// Walks the file's RIFF chunks; throws Unreadable when it is no AVI file.
Plan analyse(const ReadAt& read, std::uint64_t size, Mode mode, bool keep_date = false);
// Applies a plan to a copy held in memory.
void apply(const Plan& plan, std::span<std::uint8_t> copy);

}  // namespace avi

std::vector<Field> _inspect_avi(const fs::path& path);
void _scrub_avi(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The self-check step and its fixture, which returns the fixture's media list.
void _check_avi(const fs::path& dir);
Bytes _make_min_avi(const fs::path& path);

}  // namespace quietfile::engine
