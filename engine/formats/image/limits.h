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

// Largest image file that is read into memory for its metadata structures.
inline constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 1ull << 30;

// TIFF/EXIF directories.
inline constexpr std::size_t MAX_IFD_ENTRIES = 4096;
inline constexpr std::size_t MAX_IFD_DEPTH = 4;
inline constexpr std::size_t MAX_IFDS = 1024;
inline constexpr std::size_t MAX_TIFF_VALUE_BYTES = 64u << 20;

// Pages of a TIFF and frames of a GIF or PNG that are walked.
inline constexpr std::size_t MAX_PAGES = 10'000;
inline constexpr std::size_t MAX_BLOCKS = 1'000'000;

// Text that is inflated from a compressed PNG chunk.
inline constexpr std::size_t MAX_INFLATED_TEXT = 16u << 20;
// PNG chunks larger than this are refused (the format itself allows 2^31 - 1).
inline constexpr std::size_t MAX_PNG_CHUNK = 256u << 20;

// IPTC datasets and Photoshop resources that are read from one block.
inline constexpr std::size_t MAX_IPTC_DATASETS = 100'000;
inline constexpr std::size_t MAX_PSD_RESOURCES = 100'000;

}  // namespace quietfile::engine::image
