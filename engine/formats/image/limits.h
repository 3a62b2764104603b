// Bounds that every image parser and decoder in this folder enforces, gathered in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine::image {

// Largest picture (width × height) that is decoded; a few bytes of header must not make the
// program allocate gigabytes. 200 megapixels covers every camera and most panoramas.
inline constexpr std::uint64_t MAX_PIXELS = 200'000'000;
// Largest picture that a preview decodes whole (formats without a reduced-size decode); a
// larger one simply gets no preview.
inline constexpr std::uint64_t MAX_PREVIEW_FULL_PIXELS = 24'000'000;
// Largest decoded strip that is read in one piece; taller strips are read row by row.
inline constexpr std::int64_t MAX_STRIP_BYTES = 64 << 20;

// Samples per pixel of a photo: colour, alpha and a few extra channels. A header that claims
// more describes no photo and is refused as unsupported before anything is sized from it.
inline constexpr std::uint32_t MAX_SAMPLES_PER_PIXEL = 8;
// Bits per sample: 1 to 64 (a double-precision sample is the widest there is).
inline constexpr std::uint32_t MAX_BITS_PER_SAMPLE = 64;
// Largest decoded pixel: every sample at the widest depth.
inline constexpr std::uint64_t MAX_PIXEL_BYTES = MAX_SAMPLES_PER_PIXEL * MAX_BITS_PER_SAMPLE / 8;
// Largest decoded page: the pixel cap at eight bytes a pixel (16-bit RGBA). Bounds the work a
// small compressed file can ask for, as the pixel cap alone does not once samples multiply.
inline constexpr std::uint64_t MAX_DECODED_BYTES = MAX_PIXELS * 8;
// Largest single buffer that a header sizes: a row, a strip, a tile or a decompressed chunk.
// A legitimate row of the widest photo is a few hundred kilobytes; a larger one is refused.
inline constexpr std::uint64_t MAX_HEADER_SIZED_ALLOC = std::uint64_t(MAX_STRIP_BYTES);
// Memory budget of one file's decoder: what it may hold at once on top of the file's bytes.
// Every buffer above stays inside it, and libtiff is held to it as well.
inline constexpr std::uint64_t MAX_DECODE_MEMORY = 256u << 20;
static_assert(MAX_HEADER_SIZED_ALLOC * 2 < MAX_DECODE_MEMORY, "a strip and a row must fit the budget");

// Largest image file that is read into memory for its metadata structures.
inline constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 1ull << 30;

// Pages of a TIFF and frames of a GIF or PNG that are walked.
inline constexpr std::size_t MAX_PAGES = 10'000;
inline constexpr std::size_t MAX_BLOCKS = 1'000'000;

// Text that is inflated from a compressed PNG chunk.
inline constexpr std::size_t MAX_INFLATED_TEXT = 16u << 20;
// PNG chunks larger than this are refused (the format itself allows 2^31 - 1).
inline constexpr std::size_t MAX_PNG_CHUNK = 256u << 20;

// Pictures listed by one multi-picture index (a stereo pair, a gain map, a depth map, a burst).
inline constexpr std::size_t MAX_MPF_PICTURES = 256;

// HEIF boxes: a few bytes of header never size more than these.
inline constexpr std::size_t MAX_HEIF_ITEMS = 20'000;
inline constexpr std::size_t MAX_HEIF_EXTENTS = 200'000;
inline constexpr std::size_t MAX_HEIF_PROPERTIES = 20'000;
inline constexpr std::size_t MAX_HEIF_REFERENCES = 200'000;
inline constexpr std::size_t MAX_HEIF_TOP_BOXES = 4096;
// How far the file's last box may claim to run past its end and still be read as ending there
// (a copy that lost its last bytes, a writer that counted a header twice). A box that claims more
// is a file cut short by far more than that and is left to the codec library.
inline constexpr std::uint64_t MAX_HEIF_BOX_OVERRUN = 4096;
// Tiles of a grid decoded side by side when it is checked or previewed: each holds only its own
// small frame, and four keep most of libheif's own speed on a 12-megapixel grid of 48 tiles.
inline constexpr unsigned HEIF_TILES_AT_ONCE = 4;

// Largest run of Photoshop resources joined from several JPEG segments, and largest comment.
inline constexpr std::size_t MAX_JOINED_RESOURCES = 16u << 20;
inline constexpr std::size_t MAX_COMMENT_BYTES = 1u << 20;

// WebP: top-level chunks walked in one file (an animation has one a frame), and the largest
// canvas decoded. A lossless picture is decoded whole at four bytes a pixel, so the canvas is
// held to the decoder's memory budget: 67 megapixels of the 268 the format can state.
inline constexpr std::size_t MAX_WEBP_CHUNKS = 100'000;
inline constexpr std::uint64_t MAX_WEBP_PIXELS = MAX_DECODE_MEMORY / 4;
// Frames of an animated WebP that are decoded to prove it readable, and the pixels of all its
// frames together: half a minute of full-HD animation at 30 frames a second, so a small file
// of many large frames cannot keep the check busy for long.
inline constexpr std::size_t MAX_WEBP_FRAMES = MAX_PAGES;
inline constexpr std::uint64_t MAX_WEBP_DECODED_PIXELS = 2'000'000'000;

// Largest Exif or XMP item of a HEIF read by the box reader when libheif cannot open the file,
// as libheif's own reading is bounded.
inline constexpr std::uint64_t MAX_HEIF_METADATA_ITEM_BYTES = 64u << 20;
// Most top-level pictures of a HEIF encoded again when its boxes cannot be rewritten: each is
// decoded and encoded in turn, so a burst of hundreds would take minutes.
inline constexpr std::size_t MAX_HEIF_REENCODED_PICTURES = 64;

// EXIF blocks looked for inside one (a preview's own, in a maker note): a camera stores one or two.
inline constexpr std::size_t MAX_EMBEDDED_EXIF = 16;

// Entries read from a phone's trailer directory after the picture: a real one has a handful.
inline constexpr std::size_t MAX_TRAILER_ENTRIES = 256;
// Largest video after a photo that is read for its findings: a motion photo's clip is a few
// megabytes; a larger one is still revealed and removed, by its size alone.
inline constexpr std::size_t MAX_MOTION_VIDEO_READ = 256u << 20;

}  // namespace quietfile::engine::image
