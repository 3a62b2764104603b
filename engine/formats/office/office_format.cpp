// The Office packages' row of the format table.
#include "engine/formats/office/office.h"

namespace quietfile::engine {

namespace {

void check_office(const fs::path& dir) {
    _check_docx_properties(dir);
    _check_docx_review(dir);
}

}  // namespace

const Format OFFICE_FORMAT = {
    .id = "office",
    .category = "office",
    .extensions = OFFICE_EXTS,
    .read = _inspect_office,
    .clean = _scrub_office,
    .selfcheck = check_office,
    .selfcheck_claim = "docx author blanked, comments+tracked-changes removed",
    .label = N_("OFFICE"),
};

}  // namespace quietfile::engine
