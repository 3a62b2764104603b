#pragma once

#include <vector>

#include "engine/formats/image/containers.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

// The PNG turned upright by an EXIF orientation (2 to 8), written with the chunks in `keep`
// (IHDR gets the new size, the IDAT run is replaced by the turned image data).
Bytes png_turn(ByteSpan data, int orientation, const std::vector<PngChunk>& keep);

}  // namespace quietfile::engine::image
