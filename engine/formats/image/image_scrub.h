// The per-format clean-copy writers behind `_scrub_image`. Each returns the complete clean file;
// failures are DecodeError (turned into the write-failure message) or ScrubError.
#pragma once

#include "engine/core/scrub.h"
#include "engine/formats/image/open.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

Bytes scrub_jpeg(const OpenedImage& img, const ScrubOptions& opts);
Bytes scrub_png(const OpenedImage& img, const ScrubOptions& opts);
Bytes scrub_gif(const OpenedImage& img, const ScrubOptions& opts);
Bytes scrub_tiff(const OpenedImage& img, const ScrubOptions& opts);
Bytes scrub_heif(const OpenedImage& img, const ScrubOptions& opts);

// Throws ScrubError (NOT_CLEANED_SAFELY) unless `clean` is in the source's format with its
// picture size, or that size turned a quarter when "everything" may have applied an orientation.
// HEIF copies are checked for their format only; the box rewrite checks its copy item by item.
void check_clean_copy(const OpenedImage& src, ByteSpan clean, const ScrubOptions& opts);

// Appends a JPEG marker segment; false when the payload is too long for one.
bool put_segment(Bytes& out, std::uint8_t marker, ByteSpan payload);

}  // namespace quietfile::engine::image
