// Bounds of the OpenDocument and EPUB package readers and cleaners, gathered in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine::odf {

// A part that has to be read or changed is unpacked only up to this size, so a small archive
// cannot make the engine allocate without bound; a larger one refuses the package.
inline constexpr std::uint64_t MAX_PART_BYTES = 512ull << 20;
// Pictures larger than this are copied as they are, since each is cleaned in memory.
inline constexpr std::uint64_t MAX_PICTURE_BYTES = 256ull << 20;
// Names (comment and change authors, linked files) listed for one package; a forged part of a
// million annotations would otherwise give a million findings. Further ones are still removed.
inline constexpr std::size_t MAX_LISTED_NAMES = 1000;
// The package's own mimetype member is a few dozen bytes; more is no package of ours.
inline constexpr std::size_t MAX_MIMETYPE_BYTES = 256;

}  // namespace quietfile::engine::odf
