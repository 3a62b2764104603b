// libtiff over memory, with its errors captured per handle rather than printed.
#pragma once

#include <memory>
#include <string>

#include <tiffio.h>

#include "engine/io/bytes.h"

namespace quietfile::engine::image {

struct TiffMemory {
    ByteSpan in;           // reading
    Bytes* out = nullptr;  // writing
    std::uint64_t pos = 0;
    std::string error;  // the first error libtiff reported
};

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens `mem` for reading ("r") or writing ("w"); empty when libtiff refuses.
TiffPtr tiff_open(TiffMemory& mem, const char* mode);

// The current page's layout, checked against the limits before anything is sized from it.
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    std::uint64_t row_bytes = 0;  // one decoded row of one plane, as the header describes it
    tmsize_t line_size = 0;       // libtiff's scanline size
    tmsize_t chunk_size = 0;      // libtiff's size of one decoded strip or tile
};

// Throws DecodeError (with the reason) for a page whose pixel count, samples, bits or buffer
// sizes are outside the limits.
TiffLayout check_tiff_layout(TIFF* t);

}  // namespace quietfile::engine::image
