// Photos: their format row, reader and cleaner, previews and the HEIF answer. The builders of
// test pictures are in image_fixture.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/scrub.h"
#include "engine/format.h"
#include "engine/io/bytes.h"

namespace quietfile::engine {

inline constexpr std::string_view IMAGE_EXTS[] = {".jpg",  ".jpeg", ".jpe",  ".mpo",  ".png",
                                                  ".gif",  ".tif",  ".tiff", ".heic", ".heif",
                                                  ".avif", ".hif",  ".webp", ".hej2"};
inline constexpr std::string_view HEIF_EXTS[] = {".heic", ".heif", ".avif", ".hif", ".hej2"};

// JPEG, PNG, GIF, TIFF, HEIF and WebP photos, told apart by their content rather than their name.
extern const Format IMAGE_FORMAT;

std::vector<Field> _inspect_image(const fs::path& path);
void _scrub_image(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The same through the scrub driver, which keeps the photo its inspection opened and decoded:
// `_open_image` reads like `_inspect_image` and keeps the photo, `_scrub_opened_image` cleans it,
// and `_inspect_image_copy` reads a clean copy whose picture data is the source's without
// decoding it.
OpenedReading _open_image(const fs::path& path);
CopiedData _scrub_opened_image(const OpenedSource& source, OutputFile& out, const ScrubOptions& opts);
std::vector<Field> _inspect_image_copy(const fs::path& path);
// The same on a photo's bytes in memory (a picture inside a document).
std::vector<Field> _inspect_image_bytes(ByteSpan data);
Bytes _scrub_image_bytes(ByteSpan data, const ScrubOptions& opts);
// The self-check step: a photo's GPS position and identity tags do not survive cleaning.
void _check_photo(const fs::path& dir);

// A photo's preview as a PNG, upright by its EXIF orientation (see PreviewMaker).
std::optional<Preview> _preview_image(const fs::path& path, int max_px);

// Whether HEIC and HEIF files can be decoded and encoded; settled on first use, once per process.
bool _maybe_register_heif();

// The payload of the first APP13 segment of a JPEG file, without marker and length.
std::optional<Bytes> _jpeg_app13(const fs::path& path);
// Inserts (marker, payload) segments after the leading APP0/APP1 run of a JPEG file, in place.
// Payloads over 65,533 bytes are skipped.
void _jpeg_insert_segments(const fs::path& out_path,
                           const std::vector<std::pair<std::uint8_t, Bytes>>& segments);
// The same on bytes in memory.
Bytes jpeg_insert_segments(ByteSpan jpeg, const std::vector<std::pair<std::uint8_t, Bytes>>& segments);

// The fixed message for HEIC and HEIF files when libheif is not available.
inline constexpr std::string_view HEIC_UNAVAILABLE =
    N_("This copy of Quietfile can't read HEIC or AVIF photos.");

}  // namespace quietfile::engine
