// The Matroska and WebM row of the format table.
#include "engine/formats/matroska/matroska.h"

namespace quietfile::engine {

const Format MATROSKA_FORMAT = {
    .id = "matroska",
    .category = "av",
    .extensions = MATROSKA_EXTS,
    .read = _inspect_matroska,
    .clean = _scrub_matroska,
    .selfcheck = _check_matroska,
    .selfcheck_claim = "mkv tags voided losslessly",
    .label = N_("AV"),
};

}  // namespace quietfile::engine
