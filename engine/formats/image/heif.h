// HEIF, HEIC and AVIF through libheif: metadata items, decoding and re-encoding.
#pragma once

#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine::image {

struct HeifMetadata {
    std::vector<Bytes> exif;  // Exif items as stored: a 4-byte offset, then the TIFF structure
    std::vector<Bytes> xmp;   // XMP packets
};

// Metadata items of the primary image. Throws DecodeError when the file cannot be parsed.
HeifMetadata heif_metadata(ByteSpan data);

// The TIFF structure inside an Exif item, when the item's offset field points inside it.
ByteSpan heif_exif_tiff(ByteSpan item);

// Whether the file's boxes can be rewritten without the metadata items; when they cannot, a
// clean copy is re-encoded instead.
bool heif_rewritable(ByteSpan data);

// Whether the primary picture is coded in JPEG 2000 and libheif here has no decoder for it: such
// a picture is not damaged, only not shown.
bool heif_undecodable_jpeg2000(ByteSpan data);

// Re-encodes the primary image without EXIF or XMP, keeping bit depth, alpha, chroma and the
// colour description; the ICC profile only with `keep_profile`. The items of `kept` (those the
// user chose to keep, in the same form) are written to the primary picture; nothing else of the
// source's metadata is. Throws DecodeError.
Bytes heif_reencode(ByteSpan data, bool keep_profile, const HeifMetadata& kept = {});

}  // namespace quietfile::engine::image
