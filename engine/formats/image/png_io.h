// libpng's callbacks for reading a PNG held in memory. libpng reports errors by a non-local
// jump, so the source keeps the message in a fixed buffer rather than a std::string.
#pragma once

#include <cstring>

#include <png.h>

#include "engine/io/bytes.h"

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

// libpng allocates a chunk's buffer from the length the chunk declares before reading it, so a
// few bytes claiming a 1.6 GB text chunk would cost 1.6 GB. Every chunk must fit in the data
// there is; call inside the setjmp region, before png_read_info.
inline void png_check_chunk_lengths(png_structp png, ByteSpan data) {
    std::size_t pos = 8;  // the signature
    while (pos < data.size()) {
        if (data.size() - pos < 12) png_error(png, "the file ends too early");
        std::uint32_t len = be32_at(data, pos);
        if (len > data.size() - pos - 12) png_error(png, "the file ends too early");
        if (std::memcmp(data.data() + pos + 4, "IEND", 4) == 0) return;
        pos += std::size_t(len) + 12;
    }
}

}  // namespace quietfile::engine::image
