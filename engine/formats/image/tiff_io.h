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

}  // namespace quietfile::engine::image
