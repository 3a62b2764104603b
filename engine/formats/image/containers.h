// Walkers of the container structures: JPEG segments, PNG chunks and GIF blocks. Each walk is
// bounded by its input and ends quietly at the first malformed structure, keeping what it
// found before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/bytes.h"
#include "engine/io/jpeg_segments.h"
#include "engine/metadata/blocks.h"

namespace quietfile::engine::image {

// ---- JPEG

using engine::jpeg_structural_marker;
using engine::JpegLayout;
using engine::JpegSegment;
using engine::M_APP0;
using engine::M_APP1;
using engine::M_APP13;
using engine::M_APP14;
using engine::M_APP2;
using engine::M_COM;
using engine::M_EOI;
using engine::M_SOI;
using engine::M_SOS;
using engine::walk_jpeg;
using metadata::EXIF_SIGNATURE;
using metadata::XMP_EXT_SIGNATURE;
using metadata::XMP_SIGNATURE;
inline constexpr std::string_view ICC_SIGNATURE{"ICC_PROFILE\0", 12};

// Where a walk through the scans stopped: past the EOI, else past the last segment it read (a
// scan's data, for a picture cut short).
inline std::size_t jpeg_walk_end(const JpegLayout& layout) {
    if (layout.eoi) return layout.end;
    if (layout.segments.empty()) return 2;
    auto& last = layout.segments.back();
    return last.marker == M_SOS ? last.scan_end : last.end;
}

// ---- PNG

inline constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

struct PngChunk {
    std::string type;       // four letters
    std::size_t start = 0;  // offset of the length field
    std::size_t end = 0;    // past the CRC
    ByteSpan data;
};

// Chunks from the signature to IEND; empty when there is no signature.
std::optional<std::vector<PngChunk>> walk_png(ByteSpan data);

struct PngText {
    std::string keyword;  // Latin-1 keyword bytes as stored
    std::string text;     // UTF-8
    bool ok = false;      // decoded (a compressed text that fails to inflate is not)
};

// Text of a tEXt, zTXt or iTXt chunk; the compressed forms are inflated within a bound.
PngText png_text(const PngChunk& c);
// Inflates zlib data, refusing to produce more than `limit` bytes.
std::optional<Bytes> inflate_bounded(ByteSpan z, std::size_t limit);

std::uint32_t crc32_of(std::string_view type, ByteSpan data);
// Appends one chunk: length, type, data and its CRC.
void put_chunk(Bytes& out, std::string_view type, ByteSpan data);

// ---- GIF

struct GifBlock {
    enum Kind { Extension, Image } kind = Extension;
    std::uint8_t label = 0;  // extension label
    std::size_t start = 0, end = 0;
    std::string app_id;          // application extensions: the 11-byte identifier and code
    std::size_t data_start = 0;  // first byte after the first sub-block (application extensions)
};

struct GifLayout {
    std::size_t header_end = 0;  // past the header, screen descriptor and global colour table
    std::vector<GifBlock> blocks;
    bool trailer = false;
    std::size_t end = 0;  // past the trailer
};

std::optional<GifLayout> walk_gif(ByteSpan data);

// The XMP packet of a GIF's "XMP DataXMP" application extension (the packet is stored raw and
// followed by the format's magic trailer), when there is one.
std::optional<ByteSpan> gif_xmp(ByteSpan data, const GifLayout& layout);

}  // namespace quietfile::engine::image
