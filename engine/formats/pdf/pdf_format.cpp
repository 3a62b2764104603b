// The PDF documents' row of the format table.
#include "engine/formats/pdf/pdf.h"

namespace quietfile::engine {

const Format PDF_FORMAT = {
    .id = "pdf",
    .category = "pdf",
    .extensions = PDF_EXTS,
    .read = _inspect_pdf,
    .clean = _scrub_pdf,
    .selfcheck = _check_pdf,
    .selfcheck_claim = "pdf producer blanked",
    .label = N_("PDF"),
};

}  // namespace quietfile::engine
