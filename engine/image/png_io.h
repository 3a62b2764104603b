// libpng's callbacks for reading a PNG held in memory. libpng reports errors by a non-local
// jump, so the source keeps the message in a fixed buffer rather than a std::string.
#pragma once

#include <cstring>

#include <png.h>

#include "engine/bytes.h"

namespace quietfile::engine::image {

struct PngMemSource {
    ByteSpan data;
    std::size_t pos = 0;
    char message[256] = {0};
};

inline void png_mem_read(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngMemSource*>(png_get_io_ptr(png));
    if (src->data.size() - src->pos < n) png_error(png, "the file ends too early");
    std::memcpy(out, src->data.data() + src->pos, n);
    src->pos += n;
}

// Keeps libpng's message in the source (passed as the error pointer) and jumps back.
inline void png_mem_error(png_structp png, png_const_charp msg) {
    auto* src = static_cast<PngMemSource*>(png_get_error_ptr(png));
    std::strncpy(src->message, msg ? msg : "error", sizeof src->message - 1);
    png_longjmp(png, 1);
}

inline void png_mem_warning(png_structp, png_const_charp) {}

}  // namespace quietfile::engine::image
