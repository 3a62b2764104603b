// The movies' row of the format table.
#include "engine/formats/mp4/mp4.h"

namespace quietfile::engine {

const Format MP4_FORMAT = {
    .id = "mp4",
    .category = "av",
    .extensions = AV_EXTS,
    .read = _inspect_mp4,
    .clean = _scrub_mp4,
    .selfcheck = _check_mp4,
    .selfcheck_claim = "mp4 GPS blanked losslessly",
    .label = N_("AV"),
};

}  // namespace quietfile::engine
