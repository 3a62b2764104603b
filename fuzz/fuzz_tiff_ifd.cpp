// TIFF/EXIF directories: the full walk, the readers' tree, the findings, the count of bytes no
// directory points at and the GPS removal.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/metadata/findings.h"
#include "engine/metadata/tiff_ifd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qm = quietfile::engine::metadata;
    quietfile::engine::ByteSpan in(data, size);
    qm::walk_all_ifds(in);
    if (auto n = qm::tiff_unreferenced_bytes(in); n && *n > size) __builtin_trap();
    std::vector<quietfile::engine::Field> out;
    qm::exif_findings(in, out);
    std::vector<std::uint8_t> copy(data, data + size);
    if (qm::remove_gps_in_place(copy)) qm::exif_findings(copy, out);
    return 0;
}
