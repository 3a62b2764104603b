// IPTC-IIM datasets and Photoshop image resources, with the location filters.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/metadata/blocks.h"
#include "engine/metadata/findings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qe = quietfile::engine;
    qe::ByteSpan in(data, size);
    std::vector<qe::Field> out;
    qe::metadata::iptc_findings(in, out);
    qe::metadata::iptc_filter_datasets(in);
    qe::metadata::read_psd_resources(in);
    // The same bytes are tried as bare datasets above and as Photoshop resources here; an IPTC
    // block found inside goes through the dataset reader too.
    if (auto block = qe::metadata::psd_iptc_block(in)) qe::metadata::iptc_findings(*block, out);
    // Filtering the filter's own output checks that it copes with what it wrote; the second result
    // is not compared.
    if (auto filtered = qe::metadata::iptc_filter_location(in)) qe::metadata::iptc_filter_location(*filtered);
    qe::metadata::xmp_findings(in, out);
    return 0;
}
