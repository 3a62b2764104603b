// ImageMagick's raw profiles: PNG text chunks named "Raw profile type <name>" whose text is the
// profile's name, its length and its bytes in hexadecimal. They carry whole EXIF, IPTC,
// Photoshop and XMP blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/findings.h"
#include "engine/formats/image/containers.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

// A PNG text entry's finding, when its keyword is one that is revealed.
void png_text_finding(std::string_view keyword, std::string_view text, std::vector<Field>& out);

inline constexpr std::string_view RAW_PROFILE_PREFIX = "Raw profile type ";

// What a raw profile holds, from its keyword and, for "APP1", its content.
enum class RawProfile { NotOne, Exif, Iptc, Photoshop, Xmp, Other };

bool is_raw_profile(std::string_view keyword);

// The profile's bytes: "\n<name>\n<length>\n" then hexadecimal digits with line breaks. Empty
// when the text is malformed, a digit is not hexadecimal, or fewer bytes than the length
// follow; the length is bounded by the text itself.
std::optional<Bytes> decode_raw_profile(std::string_view text);
// The text form of a profile, as ImageMagick writes it (lines of 72 digits).
std::string encode_raw_profile(std::string_view name, ByteSpan data);

// The kind of a decoded profile, and the block inside it that the readers take (the TIFF
// structure of an EXIF profile without its "Exif" prefix, the IPTC block, the resources, the
// packet).
struct RawBlock {
    RawProfile kind = RawProfile::Other;
    ByteSpan block;
};
RawBlock raw_profile_block(std::string_view keyword, ByteSpan profile);

// Findings of a raw-profile text entry, read as the real blocks are.
void raw_profile_findings(std::string_view keyword, std::string_view text, std::vector<Field>& out);

// What location-only cleaning does with one text chunk that holds a raw profile.
struct ProfileEdit {
    enum Action { Keep, Drop, Replace } action = Keep;
    std::string type;  // of the new chunk, for Replace
    Bytes data;        // its data
};
// Keeps a profile without location as it stands, rewrites an EXIF, IPTC or Photoshop profile
// without it, and drops an XMP profile that mentions location and any profile that cannot be
// read or rewritten. `text` is the chunk's text as png_text gives it.
ProfileEdit raw_profile_without_location(const PngChunk& chunk, const PngText& text);

}  // namespace quietfile::engine::image
