// TIFF/EXIF directories: the full walk, the readers' tree, the findings and the GPS removal.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/formats/image/image_findings.h"
#include "engine/formats/image/tiff_ifd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qi = quietfile::engine::image;
    quietfile::engine::ByteSpan in(data, size);
    qi::walk_all_ifds(in);
    std::vector<quietfile::engine::Field> out;
    qi::exif_findings(in, out);
    std::vector<std::uint8_t> copy(data, data + size);
    if (qi::remove_gps_in_place(copy)) qi::exif_findings(copy, out);
    return 0;
}
