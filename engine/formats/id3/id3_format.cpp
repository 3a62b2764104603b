// The ID3-tagged audio files' row of the format table.
#include "engine/formats/id3/id3.h"

namespace quietfile::engine {

const Format ID3_FORMAT = {
    .id = "id3",
    .category = "av",
    .extensions = ID3_EXTS,
    .read = _inspect_id3,
    .clean = _scrub_id3,
    .selfcheck = _check_mp3,
    .selfcheck_claim = "mp3 ID3 stripped",
    .label = N_("AV"),
};

}  // namespace quietfile::engine
