// EXIF blocks stored inside another one: the own EXIF of a preview picture that a camera keeps in
// its maker note or as a thumbnail. The outer block's GPS directory says nothing of theirs.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine::image {

// Where each embedded block's TIFF header lies in `tiff` (after an "Exif" signature), at most
// MAX_EMBEDDED_EXIF of them, in file order.
std::vector<std::size_t> embedded_exif_offsets(ByteSpan tiff);

// Removes the GPS directory of every embedded block, in place and at its length; true when one
// changed.
bool remove_embedded_gps(std::span<std::uint8_t> tiff);

}  // namespace quietfile::engine::image
