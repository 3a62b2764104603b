// The clean copy on arbitrary bytes: qpdf opens (or repairs, or refuses) the data, the parts
// pass removes what it finds and the copy is serialised; nothing may crash or run away.
#include <cstdint>

#include "engine/formats/pdf/pdf.h"
#include "engine/formats/pdf/pdf_qpdf.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pdf = quiet_document();
    try {
        pdf->processMemoryFile("fuzz", reinterpret_cast<const char*>(data), size, "");
    } catch (const std::exception&) {
        return 0;
    }
    ScrubOptions location;
    location.mode = "gps_only";
    pdf_clean_location(*pdf, location);
    pdf_clean_parts(*pdf, ScrubOptions{});
    try {
        pdf_serialise_clean(*pdf, size);
    } catch (const ScrubError&) {
    }
    return 0;
}
