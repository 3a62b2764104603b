// The smaller places where photos keep text: JPEG comments, Ducky comments, Photoshop resources
// split over several segments and their version info, AFCP trailers, GIF comments, the PNG tIME
// chunk, the character set of IPTC text, and the location edits of IPTC kept inside a TIFF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/open.h"
#include "engine/io/bytes.h"
#include "engine/metadata/blocks.h"

namespace quietfile::engine::image {

inline constexpr std::uint8_t M_APP12 = 0xEC;

// ---- JPEG

// The resources of every "Photoshop 3.0" APP13 segment, joined in file order without their
// signatures: a writer splits a long resource over several segments.
Bytes jpeg_photoshop_resources(const JpegLayout& layout);

struct DuckyText {
    std::string comment, copyright;
};
// The comment and copyright of a Ducky (APP12 "Ducky") segment payload.
DuckyText ducky_text(ByteSpan app12);

// The IPTC block of an AFCP trailer at the end of a file ("AXS!" or "AXS*"), when there is one.
std::optional<ByteSpan> afcp_iptc(ByteSpan file);

// APP13 payloads ("Photoshop 3.0" and resources) holding `resources` without the IPTC location
// datasets, each small enough for one segment; empty when no resource is left.
std::vector<Bytes> photoshop_segments_without_location(ByteSpan resources);

// ---- GIF

// The text of every comment extension, in file order.
std::vector<std::string> gif_comments(ByteSpan gif, const GifLayout& layout);

// ---- PNG

// A tIME chunk as "YYYY-MM-DD HH:MM:SS" (UTC), when its fields are in range.
std::optional<std::string> png_time(ByteSpan data);

// ---- Reading, for read_metadata

// A JPEG's Photoshop resources (joined), comments, Ducky text and AFCP trailer.
void read_jpeg_places(ByteSpan jpeg, const JpegLayout& layout, ImageMetadata& m);
// A GIF's comments.
void read_gif_places(ByteSpan gif, const GifLayout& layout, ImageMetadata& m);
// The version info and the EXIF and XMP copies of a Photoshop resource block (JPEG or TIFF).
void read_psd_places(ByteSpan resources, ImageMetadata& m);

}  // namespace quietfile::engine::image
