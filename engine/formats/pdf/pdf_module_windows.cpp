// The Windows build links qpdf into the program: the table is the linked one.
#include "engine/formats/pdf/pdf_module.h"

namespace quietfile::engine {

const PdfCalls* pdf_calls(std::string&) { return &linked_pdf_calls(); }

}  // namespace quietfile::engine
