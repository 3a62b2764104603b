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
#include "engine/formats/image/metadata.h"
#include "engine/formats/image/open.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

inline constexpr std::uint8_t M_APP12 = 0xEC;
inline constexpr std::uint16_t PSD_VERSION_INFO = 0x0421;
// Photoshop's copies of the EXIF block (two forms); its copy of the XMP packet is
// PSD_XMP_RESOURCE.
inline constexpr std::uint16_t PSD_EXIF_RESOURCE = 0x0422, PSD_EXIF3_RESOURCE = 0x0423;
// Largest run of Photoshop resources joined from several JPEG segments, and largest comment.
inline constexpr std::size_t MAX_JOINED_RESOURCES = 16u << 20;
inline constexpr std::size_t MAX_COMMENT_BYTES = 1u << 20;

// Text that carries no character set of its own: UTF-8 when it is valid UTF-8, else Latin-1,
// so that no byte turns into a replacement character.
std::string text_utf8_or_latin1(ByteSpan b);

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

// The writer and reader names of a Photoshop version-info resource (0x0421), when present.
std::vector<std::string> psd_version_names(ByteSpan data);

// APP13 payloads ("Photoshop 3.0" and resources) holding `resources` without the IPTC location
// datasets, each small enough for one segment; empty when no resource is left.
std::vector<Bytes> photoshop_segments_without_location(ByteSpan resources);

// ---- GIF

// The text of every comment extension, in file order.
std::vector<std::string> gif_comments(ByteSpan gif, const GifLayout& layout);

// ---- PNG

// A tIME chunk as "YYYY-MM-DD HH:MM:SS" (UTC), when its fields are in range.
std::optional<std::string> png_time(ByteSpan data);

// ---- IPTC

// Whether an IPTC block declares UTF-8 (dataset 1:90 holding ESC % G).
bool iptc_declares_utf8(ByteSpan iptc);
// A dataset's text: UTF-8 when declared, otherwise UTF-8 when it is valid and Latin-1 when not.
std::string iptc_text(ByteSpan value, bool utf8_declared);

// Takes the IPTC location datasets out of a TIFF's IPTC tag (33723) and Photoshop tag (34377)
// values in place, in every directory of the main chain: the kept datasets move up and the
// freed bytes at the end are zeroed, so no offset changes. Returns true when anything changed.
bool tiff_iptc_location_in_place(std::span<std::uint8_t> tiff);

// ---- Reading, for read_metadata

// A JPEG's Photoshop resources (joined), comments, Ducky text and AFCP trailer.
void read_jpeg_places(ByteSpan jpeg, const JpegLayout& layout, ImageMetadata& m);
// A GIF's comments.
void read_gif_places(ByteSpan gif, const GifLayout& layout, ImageMetadata& m);
// The version info and the EXIF and XMP copies of a Photoshop resource block (JPEG or TIFF).
void read_psd_places(ByteSpan resources, ImageMetadata& m);

}  // namespace quietfile::engine::image
