// The document-information reader on arbitrary bytes: qpdf opens (or repairs, or refuses) the
// data, and the findings must be well-formed text.
#include <cstdint>
#include <string>

#include "engine/formats/pdf/pdf.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        for (const auto& f : inspect_pdf_bytes(ByteSpan(data, size))) {
            if (decode_utf8(f.value) != f.value || f.value.empty()) __builtin_trap();
        }
    } catch (const Unreadable&) {
    }
    return 0;
}
