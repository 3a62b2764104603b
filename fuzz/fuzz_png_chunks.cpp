// PNG chunk walk and text decoding (bounded inflate).
#include <cstddef>
#include <cstdint>

#include "engine/formats/image/containers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qi = quietfile::engine::image;
    quietfile::engine::ByteSpan in(data, size);
    if (auto chunks = qi::walk_png(in))
        for (auto& c : *chunks) (void)qi::png_text(c);
    // The same bytes as the body of each kind of text chunk.
    for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
        qi::PngChunk c;
        c.type = type;
        c.data = in;
        (void)qi::png_text(c);
    }
    return 0;
}
