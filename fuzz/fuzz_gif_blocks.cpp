// GIF block walk and the XMP application extension.
#include <cstddef>
#include <cstdint>

#include "engine/formats/image/containers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qi = quietfile::engine::image;
    quietfile::engine::ByteSpan in(data, size);
    if (auto layout = qi::walk_gif(in)) (void)qi::gif_xmp(in, *layout);
    return 0;
}
