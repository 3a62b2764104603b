// The per-format readers and scrub handlers, as the inspection and scrub drivers call them.
//
// Reader: takes the absolute path, returns its findings in its own order, or throws Unreadable.
// Handler: handler(path, out, opts) writes the complete clean file at `out` (an empty file of
// that name exists when it is called), never touches the source, and throws ScrubError with a
// user-facing message after deleting what it wrote. Input/output failures may escape as
// std::system_error (std::filesystem::filesystem_error included).
#pragma once

#include <filesystem>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/scrub.h"

namespace quietfile::engine {

std::vector<Field> _inspect_image(const fs::path& path);
std::vector<Field> _inspect_pdf(const fs::path& path);
std::vector<Field> _inspect_office(const fs::path& path);
std::vector<Field> _inspect_mp4(const fs::path& path);
std::vector<Field> _inspect_id3(const fs::path& path);

void _scrub_image(const fs::path& path, const fs::path& out, const ScrubOptions& opts);
void _scrub_pdf(const fs::path& path, const fs::path& out, const ScrubOptions& opts);
void _scrub_office(const fs::path& path, const fs::path& out, const ScrubOptions& opts);
void _scrub_mp4(const fs::path& path, const fs::path& out, const ScrubOptions& opts);
void _scrub_id3(const fs::path& path, const fs::path& out, const ScrubOptions& opts);

using Reader = std::vector<Field> (*)(const fs::path&);
using Handler = void (*)(const fs::path&, const fs::path&, const ScrubOptions&);

struct FormatEntry {
    Reader reader;
    Handler handler;
};

// The reader and handler for a category and extension (lower case, with dot); null when the
// category has none.
FormatEntry format_for(std::string_view category, std::string_view ext);

}  // namespace quietfile::engine
