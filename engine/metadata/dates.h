// The capture dates that a clean copy may keep when the user asks for the date taken: which
// stored values count as one, and the EXIF block that carries them alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine::metadata {

// The longest date value that is kept ("2024-03-01T10:00:00.123456789+01:00" is 35).
inline constexpr std::size_t MAX_DATE_CHARS = 64;

// Whether a stored value is a date and time and nothing else: digits and the separators date
// formats use. A "date" that says more (a name, a place) is not kept, as nothing else is.
inline bool plain_date(std::string_view s) {
    constexpr std::string_view SEPARATORS = " :-+./TZ";
    if (s.empty() || s.size() > MAX_DATE_CHARS) return false;
    bool digit = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (SEPARATORS.find(c) == std::string_view::npos)
            return false;
    }
    return digit;
}

// The EXIF tags of the capture: DateTimeOriginal, DateTimeDigitized (CreateDate), their time
// zone offsets and their fractions of a second. DateTime (the file's date), OffsetTime and
// SubSecTime belong to the file's last change, not to the capture, and are not among them.
inline constexpr std::uint16_t DATE_TAKEN_TAGS[] = {36867, 36868, 36881, 36882, 37521, 37522};

struct DateEntry {
    std::uint16_t tag = 0;
    std::string text;
};

// The capture date entries of the EXIF directory of `tiff` (a TIFF structure), in tag order;
// only ASCII values that are plain dates.
std::vector<DateEntry> date_taken_entries(ByteSpan tiff);

// A TIFF structure (big-endian, without the "Exif" prefix) holding `entries` in its EXIF
// directory and, when `orientation` is 2..8, the Orientation in its primary directory. Empty
// when `entries` is.
std::optional<Bytes> date_taken_exif(const std::vector<DateEntry>& entries, int orientation = 1);

// The capture dates of an XMP packet, as a packet of their own: photoshop:DateCreated,
// exif:DateTimeOriginal and exif:DateTimeDigitized, and xmp:CreateDate, which a camera writes
// from the moment it digitized the picture. (xmp:ModifyDate and xmp:MetadataDate are the file's
// later changes.) Empty when the packet holds none.
std::optional<std::string> xmp_date_taken_packet(ByteSpan packet);

// The same packet padded with whitespace to exactly `size` bytes, for a container whose boxes
// must keep their sizes so that every offset after them stays valid. Empty when the packet holds
// no capture date or its dates do not fit.
std::optional<std::string> xmp_date_taken_packet(ByteSpan packet, std::size_t size);

// Gives the first directory of a classic TIFF file an EXIF directory holding `entries`: the
// directory is written again at the end with the pointer among its entries (every other offset
// stays valid) and the header points at it. False, and nothing changed, for a BigTIFF, a file
// that has an EXIF pointer already or a directory that cannot be read.
bool add_date_taken_directory(Bytes& tiff, const std::vector<DateEntry>& entries);

}  // namespace quietfile::engine::metadata
