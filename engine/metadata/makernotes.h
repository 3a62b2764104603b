// The few maker-note entries that identify a camera or its owner: owner names and serial numbers
// of the common makers, and the iPhone's content identifier.
#pragma once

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

}  // namespace quietfile::engine::metadata
