// The XMP scanner and the JPEG segment pass on arbitrary bytes: findings are well-formed text,
// and a cleaned JPEG keeps everything from its first scan on.
#include <cstdint>
#include <string_view>

#include "engine/formats/image/containers.h"
#include "engine/formats/pdf/pdf.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Field> fields;
    pdf_xmp_findings(std::string_view(reinterpret_cast<const char*>(data), size), fields);
    pdf_jpeg_findings(ByteSpan(data, size), fields);
    for (const auto& f : fields)
        if (decode_utf8(f.value) != f.value) __builtin_trap();
    if (auto clean = pdf_jpeg_without_metadata(ByteSpan(data, size))) {
        if (clean->size() >= size) __builtin_trap();
        auto a = image::walk_jpeg(ByteSpan(data, size), false);
        auto b = image::walk_jpeg(*clean, false);
        if (!a || !b || b->segments.empty()) __builtin_trap();
        std::string_view tail_a(reinterpret_cast<const char*>(data) + a->segments.back().start,
                                size - a->segments.back().start);
        std::string_view tail_b(reinterpret_cast<const char*>(clean->data()) + b->segments.back().start,
                                clean->size() - b->segments.back().start);
        if (tail_a != tail_b) __builtin_trap();
    }
    return 0;
}
