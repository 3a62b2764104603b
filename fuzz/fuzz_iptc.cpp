// IPTC-IIM datasets and Photoshop image resources, with the location filters.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/formats/image/image_findings.h"
#include "engine/formats/image/metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qe = quietfile::engine;
    qe::ByteSpan in(data, size);
    std::vector<qe::Field> out;
    qe::image::iptc_findings(in, out);
    qe::_iptc_filter_datasets(in);
    qe::image::read_psd_resources(in);
    // The same bytes are also read as a Photoshop resource list, and an IPTC block found inside
    // goes through the findings reader as well.
    if (auto block = qe::image::psd_iptc_block(in)) qe::image::iptc_findings(*block, out);
    // Filtering the filter's own output checks that it can take what it wrote.
    if (auto filtered = qe::_iptc_filter_location(in)) qe::_iptc_filter_location(*filtered);
    qe::image::xmp_findings(in, out);
    return 0;
}
