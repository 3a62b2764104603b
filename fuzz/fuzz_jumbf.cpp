// JUMBF boxes and content-credential manifests: the store walk, its findings and location
// judgement, the joining of JPEG APP11 packets, the top-level boxes of ISO base-media files, and
// the JSON and RMETA segments read with them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/metadata/c2pa.h"
#include "engine/metadata/exif_lenient.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/jumbf.h"
#include "engine/metadata/segment_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qm = quietfile::engine::metadata;
    quietfile::engine::ByteSpan in(data, size);
    qm::read_jumbf(in);
    qm::c2pa_fields(in);
    qm::c2pa_has_location(in);
    // The input as APP11 payloads: whole, and cut in two.
    std::vector<quietfile::engine::ByteSpan> packets{in};
    if (size > 16) packets = {in.first(size / 2), in.subspan(size / 2)};
    for (auto& box : qm::jpeg_jumbf_boxes(packets)) qm::c2pa_fields(box.box);
    for (auto store : qm::bmff_manifest_stores(in)) qm::c2pa_has_location(store);
    std::vector<std::uint8_t> copy(data, data + size);
    qm::bmff_free_located_manifests(copy);
    qm::rmeta_fields(in);
    qm::app_json_fields(in);
    qm::app_json_has_location(in);
    if (auto mended = qm::exif_mended_header(in)) {
        std::vector<quietfile::engine::Field> out;
        qm::exif_findings(*mended, out);
    }
    return 0;
}
