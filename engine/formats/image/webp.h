// WebP pictures: the RIFF container's chunks, where the metadata sits in them, the clean copy
// that drops it without touching the coded picture, and the decoding through libwebp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scrub.h"
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/open.h"
#include "engine/formats/image/pictures.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

// The flags of a VP8X chunk's first byte.
inline constexpr std::uint8_t VP8X_ICC = 0x20, VP8X_ALPHA = 0x10, VP8X_EXIF = 0x08, VP8X_XMP = 0x04,
                              VP8X_ANIMATION = 0x02;

struct WebpChunk {
    std::string type;       // four characters
    std::size_t start = 0;  // offset of its header
    ByteSpan data;          // the payload, without the pad byte of an odd size
    ByteSpan pad;           // that pad byte as stored; empty when the size is even or it is missing
};

struct WebpLayout {
    std::vector<WebpChunk> chunks;  // in file order
    // Every chunk up to the size the RIFF header declares was read; false when a chunk runs past
    // it (or past the file), in which case `chunks` holds those before.
    bool complete = false;
};

bool starts_webp(ByteSpan head);
// The chunks of a WebP file; empty when it has no RIFF/WEBP header.
std::optional<WebpLayout> walk_webp(ByteSpan data);

// Whether a chunk holds the coded picture or its animation (copied byte for byte by a clean).
bool webp_picture_chunk(std::string_view type);

void check_webp(ByteSpan data);
Rgba preview_webp(ByteSpan data, int box);
void webp_metadata(ByteSpan data, ImageMetadata& m);
Bytes scrub_webp(const OpenedImage& img, const ScrubOptions& opts);
std::optional<StoredSize> webp_stored_size(ByteSpan data);
// Whether two WebP files hold the same coded picture: the same picture and animation chunks
// byte for byte, in order, on the same canvas.
bool webp_same_picture(ByteSpan a, ByteSpan b);
// Whether libwebp's demuxer walks `copy` as it walks `source`: as many frames, on the same canvas.
bool webp_same_structure(ByteSpan source, ByteSpan copy);

}  // namespace quietfile::engine::image
