// Bounds that the audio parsers in this folder enforce, with the reason for each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine::audio {

// Most metadata blocks, chunks or header pages walked in one file. Real files hold a handful;
// a hostile one of tiny blocks would otherwise keep the walk busy for millions of steps.
inline constexpr std::size_t MAX_BLOCKS = 4096;
// Most bytes of one tag block (a Vorbis comment, a chunk of text, an Ogg header packet) read
// into memory. A FLAC block cannot pass 16 MB; an Ogg comment with cover art is rarely past a few
// MB, and a larger one is refused rather than held.
inline constexpr std::size_t MAX_TAG_BYTES = 32u << 20;
// Most bytes of all the tag blocks of one file read together, for the same reason.
inline constexpr std::uint64_t MAX_ALL_TAG_BYTES = 64u << 20;
// Most comments of one Vorbis comment block: tagging programs write tens.
inline constexpr std::uint32_t MAX_COMMENTS = 10000;
// Most bytes of an embedded picture looked at for its EXIF and XMP: a JPEG keeps them in its
// first segments, well inside this.
inline constexpr std::size_t PICTURE_PROBE = 256u << 10;
// An Ogg page is at most 27 + 255 + 255 * 255 bytes.
inline constexpr std::size_t OGG_MAX_PAGE = 27 + 255 + 255 * 255;
// Most Ogg pages the header packets may span before the audio starts.
inline constexpr std::size_t OGG_MAX_HEADER_PAGES = 1024;
// Bytes read at a time when Ogg pages are copied with new sequence numbers.
inline constexpr std::size_t OGG_COPY_CHUNK = 1u << 20;

}  // namespace quietfile::engine::audio
