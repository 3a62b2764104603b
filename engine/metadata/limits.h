// Bounds that every metadata parser in this folder enforces, gathered in one place. A block's
// size comes from the file that holds it, so each walk is capped before anything is sized from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine::metadata {

// TIFF/EXIF directories: entries of one directory (cameras write a few hundred at most), nesting
// of sub-directories, directories over the whole structure (a long page chain included), and the
// largest value that is read as one piece.
inline constexpr std::size_t MAX_IFD_ENTRIES = 4096;
inline constexpr std::size_t MAX_IFD_DEPTH = 4;
inline constexpr std::size_t MAX_IFDS = 1024;
inline constexpr std::size_t MAX_TIFF_VALUE_BYTES = 64u << 20;
// Pages of a TIFF's main chain whose metadata is edited.
inline constexpr std::size_t MAX_TIFF_PAGES = 10'000;

// IPTC datasets and Photoshop resources that are read from one block: far past any real writer,
// and a bound on the findings a crafted block of tiny entries can produce.
inline constexpr std::size_t MAX_IPTC_DATASETS = 100'000;
inline constexpr std::size_t MAX_PSD_RESOURCES = 100'000;

// Largest XMP packet that is read at all (extended XMP included): a packet's size is set by its
// writer, and photo editors stay well under this even with a full edit history.
inline constexpr std::size_t MAX_XMP_PACKET = 32u << 20;
// Element nesting and counts of one packet; a packet past them is read only up to that point.
inline constexpr std::size_t MAX_XMP_DEPTH = 64;
inline constexpr std::size_t MAX_XMP_ELEMENTS = 200'000;
inline constexpr std::size_t MAX_XMP_ATTRIBUTES = 200'000;
// Namespace declarations in scope at once.
inline constexpr std::size_t MAX_XMP_NAMESPACES = 256;
// What is kept of one attribute value or one element's text for showing.
inline constexpr std::size_t MAX_XMP_VALUE = 64u << 10;

// ID3v2 frames reported from one tag: real tags carry a few dozen, and a hostile one packed with
// tiny frames would otherwise hand the driver tens of thousands of findings.
inline constexpr std::size_t MAX_ID3_FRAMES = 10000;
// The most that is read of a leading ID3v2 tag (or an ID3 chunk) for its frames.
inline constexpr std::size_t MAX_ID3_PROBE_BYTES = 524288;
// The largest leading tag that location-only cleaning rewrites frame by frame (cover art makes
// tags of a few megabytes; a larger one is left as it is and its frames past the probe unread).
inline constexpr std::size_t MAX_ID3_REWRITE_BYTES = std::size_t(64) << 20;
// Items of an APEv2 tag: one with more is not taken for one, as real tags hold a few dozen.
inline constexpr std::uint32_t MAX_APE_ITEMS = 4096;
// The most of one APEv2 text value that is read.
inline constexpr std::size_t MAX_APE_TEXT = 65536;
// Tag blocks taken from the end of a file, so a file of stacked blocks cannot make the walk long.
inline constexpr std::size_t MAX_TAIL_BLOCKS = 16;
// Bytes of lyrics a Lyrics3 v1 block holds at most, by its own definition.
inline constexpr std::size_t MAX_LYRICS1_TEXT = 5100;

// CBOR items of content-credential statements: nesting (real statements nest a few levels), the
// items of one statement (so a crafted one of tiny items cannot build a huge tree), and the
// total of its strings kept in memory.
inline constexpr std::size_t MAX_CBOR_DEPTH = 32;
inline constexpr std::size_t MAX_CBOR_ITEMS = 100'000;
inline constexpr std::size_t MAX_CBOR_STRING_BYTES = 16u << 20;
// JUMBF boxes: superbox nesting (a manifest store, its manifests, their assertion stores and
// assertions, and ingredients' stores once more), boxes walked in one store, and the largest
// store that is joined from a JPEG's segments or read whole.
inline constexpr std::size_t MAX_JUMBF_DEPTH = 16;
inline constexpr std::size_t MAX_JUMBF_BOXES = 10'000;
inline constexpr std::size_t MAX_JUMBF_BYTES = 64u << 20;
// A JSON statement or APP segment that is parsed: statements are small, and the parse builds a
// tree several times its text's size.
inline constexpr std::size_t MAX_JSON_BYTES = 1u << 20;
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

}  // namespace quietfile::engine::metadata
