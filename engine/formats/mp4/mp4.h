// MP4 and QuickTime movies: the format row, the reader (mp4_reader.h) and the in-place cleaner
// (mp4_scrub.h) over the box walker of mp4_boxes.h.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/format.h"

namespace quietfile::engine {

inline constexpr std::string_view AV_EXTS[] = {".mp4", ".m4v", ".m4a", ".m4b", ".mov", ".3gp", ".3g2"};

extern const Format MP4_FORMAT;

std::vector<Field> _inspect_mp4(const fs::path& path);
void _scrub_mp4(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The self-check step: a movie's location and times are blanked without moving a byte of its media.
void _check_mp4(const fs::path& dir);

}  // namespace quietfile::engine
