// The few maker-note entries that identify a camera or its owner: owner names and serial numbers
// of the common makers, and the iPhone's content identifier.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine::metadata {

inline constexpr std::uint16_t TAG_MAKER_NOTE = 37500;

// Findings of the MakerNote entry `note` of the EXIF block `v`, whose primary directory names
// the camera maker `make`. Makers are told apart by the note's own header first, then by
// `make`. Every offset is checked against the note (makers whose offsets count from the note)
// or the EXIF block (makers whose offsets count from its header); nothing outside is read.
void makernote_findings(const TiffView& v, const TiffEntry& note, std::string_view make,
                        std::vector<Field>& out);

// Location-only cleaning of the maker note of an EXIF block, in place: the cities that the
// camera's time-zone and world-time settings name (Canon's time-zone city, Pentax's home and
// destination cities) are set to "not set" (Canon) or to a number that names no city (Pentax),
// at their own size. True when anything changed.
bool makernote_location_in_place(std::span<std::uint8_t> tiff);

}  // namespace quietfile::engine::metadata
