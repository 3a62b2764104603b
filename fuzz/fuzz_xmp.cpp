// XMP packets: the reader, the findings, and location-only cleaning with what it promises (an
// edited packet keeps its size, reads back whole and has nothing more to remove), alone and as
// the APP1 payloads of a JPEG with extended XMP.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/metadata/blocks.h"
#include "engine/metadata/dates.h"
#include "engine/metadata/findings.h"
#include "engine/metadata/xmp_reader.h"

namespace {

namespace qe = quietfile::engine;
namespace qm = quietfile::engine::metadata;

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qe::ByteSpan in(data, size);
    std::vector<qe::Field> out;
    qm::xmp_findings(in, out);
    for (auto& f : out) check(f.value.size() <= qm::MAX_XMP_VALUE + 64);

    auto cleaned = qm::xmp_without_location(in);
    if (cleaned.edit == qm::XmpEdit::Edited) {
        check(cleaned.packet.size() == size);
        check(qm::parse_xml(qe::as_chars(cleaned.packet)).complete);
        check(qm::xmp_without_location(cleaned.packet).edit == qm::XmpEdit::Unchanged);
    }
    // The capture dates alone, at the packet's own size when they fit: still a packet, and
    // holding nothing that the dates of the source did not.
    if (auto dates = qm::xmp_date_taken_packet(in, size)) {
        check(dates->size() == size && qm::parse_xml(*dates).complete);
        check(qm::xmp_date_taken_packet(qe::as_bytes(*dates)) == qm::xmp_date_taken_packet(in));
    }

    qe::Bytes copy(in.begin(), in.end());
    qm::xmp_clean_in_place(copy);
    check(copy.size() == size && qm::xmp_without_location(copy).edit == qm::XmpEdit::Unchanged);
    qm::psd_xmp_clean_in_place(copy);

    // The same bytes cut into APP1 payloads at each 0xFF byte (a main packet, extension parts).
    std::vector<qe::ByteSpan> app1;
    std::size_t from = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == 0xFF) {
            app1.push_back(in.subspan(from, i - from));
            from = i + 1;
        }
    app1.push_back(in.subspan(from));
    auto edits = qm::jpeg_xmp_without_location(app1);
    check(edits.size() == app1.size());
    for (std::size_t i = 0; i < edits.size(); ++i)
        if (edits[i].edit == qm::XmpEdit::Edited) check(edits[i].payload.size() == app1[i].size());
    if (auto ext = qm::assemble_xmp_extension(app1, "")) qm::xmp_findings(*ext, out);
    return 0;
}
