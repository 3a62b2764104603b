// EXIF blocks whose TIFF header is damaged (a wrong byte-order mark, or a number other than 42)
// while the directories behind it are whole: other readers still show them, so they are read
// here too, and cleaned by dropping the block when it gives a location away.
#pragma once

#include <optional>

#include "engine/io/bytes.h"

namespace quietfile::engine::metadata {

// A copy of `tiff` with its header mended, when the header cannot be opened as it stands and one
// byte order makes the first directory offset and its entry count fit the block; nothing for a
// sound header or one that no byte order explains.
std::optional<Bytes> exif_mended_header(ByteSpan tiff);

// Whether the block's header is damaged and the mended block holds a GPS directory.
bool damaged_exif_has_location(ByteSpan tiff);

}  // namespace quietfile::engine::metadata
