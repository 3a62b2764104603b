// The signed and private places of photos: content-credential manifests (JPEG APP11, PNG caBX),
// Ricoh RMETA segments, JSON APP segments and EXIF blocks with a damaged header: what they
// reveal, and which of them location-only cleaning drops whole.
#pragma once

#include <set>
#include <string_view>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/open.h"
#include "engine/io/bytes.h"
#include "engine/io/jpeg_segments.h"

namespace quietfile::engine::image {

inline constexpr std::uint8_t M_APP5 = 0xE5, M_APP11 = 0xEB;
// The PNG chunk that holds a manifest store.
inline constexpr std::string_view PNG_C2PA_CHUNK = "caBX";

// The findings of a JPEG's manifests, RMETA and JSON segments, added to `m.extra`.
void read_jpeg_hidden(const JpegLayout& layout, ImageMetadata& m);
// The start offsets of the segments that location-only cleaning drops: every packet of a
// manifest that holds a location, RMETA and JSON segments that hold one, and EXIF blocks whose
// damaged header keeps them from being edited while they hold GPS.
std::set<std::size_t> jpeg_location_drops(const JpegLayout& layout);

}  // namespace quietfile::engine::image
