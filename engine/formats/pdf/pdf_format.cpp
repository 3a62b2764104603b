// The PDF documents' row of the format table.
#include "engine/formats/pdf/pdf.h"

namespace quietfile::engine {
namespace {

constexpr FileKind PDF_KIND{N_("PDF document"), PDF_EXTS};

// The header may follow a few bytes of something else, as readers have always allowed.
const FileKind* sniff_pdf(ByteSpan head) {
    return as_chars(head).find("%PDF-") != std::string_view::npos ? &PDF_KIND : nullptr;
}

}  // namespace

const Format PDF_FORMAT = {
    .id = "pdf",
    .category = "pdf",
    .extensions = PDF_EXTS,
    .read = _inspect_pdf,
    .clean = _scrub_pdf,
    .selfcheck = _check_pdf,
    .selfcheck_claim = "pdf producer blanked",
    .label = N_("PDF"),
    .sniff = sniff_pdf,
};

}  // namespace quietfile::engine
