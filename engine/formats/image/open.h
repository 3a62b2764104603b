// Opening a photo: its bytes, its format from the content, and the full decode check.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/findings.h"
#include "engine/format.h"
#include "engine/formats/image/codecs.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

struct OpenedImage {
    Bytes data;
    Format format = Format::Unknown;
    // Why its picture data does not decode, for a photo opened to be read whose metadata is
    // still there; empty when it decoded (or was not decoded).
    std::string damaged;
    // Set with `damaged` when the picture is sound but coded in a way no decoder here reads
    // (JPEG 2000 in HEIF), so the notes say that instead of calling it damaged.
    bool undecodable_codec = false;
};

// An opened photo as the scrub driver keeps it from the inspection for the cleaner.
struct OpenedImageSource final : OpenedSource {
    OpenedImage img;
};

// Reads, identifies and decodes the file. Failures are Unreadable, or ScrubError with the same
// message when `for_scrub`. Read without `for_scrub`, a photo whose picture fails to decode is
// opened with the reason in `damaged`; its reader refuses it when it reveals nothing.
OpenedImage open_image(const std::filesystem::path& path, bool for_scrub);
// The same for bytes already in memory.
OpenedImage open_image_bytes(Bytes data, bool for_scrub);
// Reads and identifies the file without decoding it: for a clean copy whose picture data is
// its source's, which decoded. Failures are Unreadable.
OpenedImage open_image_undecoded(const std::filesystem::path& path);

// The metadata blocks of a decoded photo, in the places its format keeps them.
struct ImageMetadata {
    ByteSpan exif;               // TIFF structure
    std::vector<ByteSpan> iptc;  // IPTC-NAA blocks
    ByteSpan xmp;
    std::vector<std::pair<std::string, std::string>> png_text;  // keyword, text, in file order
    Bytes owned_xmp;  // storage for a packet that had to be inflated
    // Further XMP: a JPEG's extended XMP.
    std::vector<ByteSpan> xmp_more;
    std::vector<Bytes> owned_xmp_more;  // storage for an assembled extension
    std::vector<Bytes> owned;           // storage for HEIF items
    std::vector<Field> extra;           // comments and the other items of the container itself
};

ImageMetadata read_metadata(const OpenedImage& img);

// The reveal's note on a photo whose picture data does not decode.
inline constexpr std::string_view DAMAGED_PICTURE =
    N_("The picture itself is damaged and can't be shown; its metadata is still listed.");

// The same for a picture that is sound but coded in JPEG 2000, which nothing here decodes.
inline constexpr std::string_view UNDECODABLE_JPEG2000 =
    N_("Quietfile can't decode JPEG 2000 pictures, so it can't show this one; its metadata is still listed.");

// The findings of a decoded photo, in reading order.
std::vector<Field> image_findings(const OpenedImage& img);

// The EXIF orientation of a photo (1 when it has none).
int exif_orientation(ByteSpan tiff);

}  // namespace quietfile::engine::image
