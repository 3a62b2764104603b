// The photo family's own table: one row for each picture format it reads. A row says how the
// format's files start, how a file is proved readable, where it keeps its metadata, how its
// clean copy is written, the size its header states and its preview; the reader, the cleaner,
// the previews and the pictures inside Office documents and PDFs all go through these rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "engine/core/scrub.h"
#include "engine/format.h"
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/open.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

using StoredSize = std::pair<std::uint32_t, std::uint32_t>;

struct PictureFormat {
    Format id = Format::Unknown;
    FileKind kind;                            // its name in the reveal, its extensions
    bool (*starts)(ByteSpan head) = nullptr;  // whether a file's first bytes are this format's
    void (*check)(ByteSpan data) = nullptr;   // decodes every pixel or throws DecodeError
    void (*metadata)(ByteSpan data, ImageMetadata& m) = nullptr;  // the blocks where it keeps them
    Bytes (*scrub)(const OpenedImage& img, const ScrubOptions& opts) = nullptr;  // the whole copy
    // Width and height as its header states them, to check a copy against; null when a copy is
    // checked another way.
    std::optional<StoredSize> (*stored_size)(ByteSpan data) = nullptr;
    Rgba (*preview)(ByteSpan data, int box) = nullptr;  // first picture, fitting box × box
    bool preview_upright = false;                       // the decoder turns it by its own rotation
};

// The rows, in the order their `starts` are tried.
std::span<const PictureFormat> picture_formats();
// The row of a format; null for Format::Unknown.
const PictureFormat* picture_format(Format f);

// Where each format keeps its metadata (inspect_image.cpp).
void jpeg_metadata(ByteSpan d, ImageMetadata& m);
void png_metadata(ByteSpan d, ImageMetadata& m);
void gif_metadata(ByteSpan d, ImageMetadata& m);
void tiff_metadata(ByteSpan d, ImageMetadata& m);
void heif_metadata_blocks(ByteSpan d, ImageMetadata& m);

// The sizes headers state (scrub_image.cpp).
std::optional<StoredSize> jpeg_stored_size(ByteSpan d);
std::optional<StoredSize> png_stored_size(ByteSpan d);
std::optional<StoredSize> gif_stored_size(ByteSpan d);
std::optional<StoredSize> tiff_stored_size(ByteSpan d);

}  // namespace quietfile::engine::image
