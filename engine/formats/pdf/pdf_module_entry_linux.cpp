// The PDF module's one exported entry: the table of its calls. Everything else the module holds
// (qpdf's users and its copies of the engine's helpers) stays its own.
#include "engine/formats/pdf/pdf_module.h"

extern "C" __attribute__((visibility("default"))) const quietfile::engine::PdfCalls* quietfile_pdf_module() {
    return &quietfile::engine::linked_pdf_calls();
}
