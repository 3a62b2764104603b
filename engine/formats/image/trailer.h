// What a photo carries after its picture's end: the video a phone appends to a motion photo, and
// any other bytes that no reader of the picture looks at.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/findings.h"
#include "engine/formats/image/open.h"
#include "engine/io/bytes.h"

namespace quietfile::engine::image {

// XMP namespaces by which phones point at the video after a photo.
inline constexpr std::string_view NS_GCAMERA = "http://ns.google.com/photos/1.0/camera/";
inline constexpr std::string_view NS_CONTAINER = "http://ns.google.com/photos/1.0/container/";
inline constexpr std::string_view NS_CONTAINER_ITEM = "http://ns.google.com/photos/1.0/container/item/";

struct PictureTrailer {
    std::size_t start = 0;  // first byte past the picture (past its last further picture)
    ByteSpan bytes;         // from there to the file's end
    ByteSpan video;         // a motion photo's MP4 inside `bytes`; empty when there is none
};

// The bytes after a JPEG's (its further pictures'), a PNG's or a GIF's end, when there are any
// that are more than padding. Nothing for a picture that does not reach its end.
std::optional<PictureTrailer> picture_trailer(ByteSpan data, Format format, ByteSpan xmp);
// Whether a format's picture has an end that `picture_trailer` finds (so its XMP is worth reading).
inline bool trailer_format(Format f) { return f == Format::Jpeg || f == Format::Png || f == Format::Gif; }

// The MP4 inside a trailer: the one a Samsung trailer directory names, or the one Google's XMP
// places by its distance from the file's end, or one that starts right after the picture. It
// must start with a file-type box. `file` is the whole photo.
ByteSpan motion_video(ByteSpan file, const PictureTrailer& t, ByteSpan xmp);

// The duration an MP4's movie header states, in seconds.
std::optional<double> mp4_seconds(ByteSpan mp4);

// The rows of a trailer: the video with its length (and what the video itself reveals), and the
// size of whatever else lies there.
void trailer_findings(const PictureTrailer& t, std::vector<Field>& out);

// Whether a trailer's video reveals a location, read as an MP4 of its own.
bool video_has_location(const PictureTrailer& t);
// Whether the rest of a trailer (all but its video) holds a metadata block by its signature:
// EXIF, XMP, Photoshop resources, a trailer IPTC block. Such blocks are not edited there.
bool trailer_holds_metadata(const PictureTrailer& t);
// The same test on any bytes.
bool bytes_hold_metadata(ByteSpan bytes);

// Blanks, at their own length, the XMP properties of a JPEG that point at a motion photo's video
// (GCamera's micro-video and motion-photo properties and the directory item of the video), so a
// copy without the video claims none.
void blank_motion_pointers(Bytes& jpeg);

}  // namespace quietfile::engine::image
