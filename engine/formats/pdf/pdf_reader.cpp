// The PDF code's entry points for programs that link it (the tests and the fuzz targets), with
// the engine's worded failures.
#include "engine/formats/pdf/pdf.h"
#include "engine/formats/pdf/pdf_module.h"
#include "engine/formats/pdf/pdf_qpdf.h"

namespace quietfile::engine {

std::unique_ptr<QPDF> _pdf_reader(const fs::path& path) {
    try {
        return pdf_open_file(path);
    } catch (const PdfFault& e) {
        throw Unreadable(pdf_failure_message({e.failure, e.what()}));
    }
}

std::vector<Field> inspect_pdf_bytes(ByteSpan data) {
    std::unique_ptr<QPDF> pdf;
    try {
        pdf = pdf_open_memory(data);
    } catch (const PdfFault& e) {
        throw Unreadable(pdf_failure_message({e.failure, e.what()}));
    }
    return pdf_document_fields(*pdf, pdf_part_hints(*pdf, data));
}

Bytes pdf_serialise_clean(QPDF& pdf, std::uint64_t size_hint) {
    try {
        return pdf_write_clean(pdf, size_hint);
    } catch (const PdfFault& e) {
        throw ScrubError(pdf_failure_message({e.failure, e.what()}));
    }
}

}  // namespace quietfile::engine
