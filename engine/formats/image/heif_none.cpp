// The HEIF entry points of a build without libheif (QUIETFILE_HEIF=OFF): HEIF is unavailable,
// so HEIC and AVIF photos are reported as unreadable rather than cleaned.
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/heif.h"

namespace quietfile::engine::image {

namespace {

[[noreturn]] void unavailable() { throw DecodeError("HEIF support is unavailable"); }

}  // namespace

bool heif_available() { return false; }

HeifMetadata heif_metadata(ByteSpan) { unavailable(); }

ByteSpan heif_exif_tiff(ByteSpan) { return {}; }

bool heif_undecodable_jpeg2000(ByteSpan) { return false; }

void check_heif(ByteSpan) { unavailable(); }

Rgba preview_heif(ByteSpan, int) { unavailable(); }

Bytes heif_reencode(ByteSpan, bool, const HeifMetadata&) { unavailable(); }

}  // namespace quietfile::engine::image
