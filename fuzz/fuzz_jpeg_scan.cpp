// The Huffman walk on hostile bytes: the walk that splits long scans into two chains must give
// the walk in order's verdict on every input, and a file the walk proves clean must decode
// through libjpeg without an error or a warning about its data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/jpeg_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qi = quietfile::engine::image;
    if (size > (1u << 20)) return 0;
    const quietfile::engine::ByteSpan bytes(data, size);
    bool proved = false;
    try {
        proved = qi::jpeg_walk_proves_clean(bytes);
        if (proved != qi::jpeg_walk_in_order_proves_clean(bytes)) std::abort();
    } catch (const qi::DecodeError&) {
        return 0;  // too many pixels
    }
    if (!proved) return 0;
    try {
        qi::check_jpeg_by_decoding(bytes);
    } catch (const qi::DecodeError&) {
        std::abort();
    }
    return 0;
}
