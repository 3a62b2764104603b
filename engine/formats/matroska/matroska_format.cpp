// The Matroska and WebM row of the format table.
#include "engine/formats/matroska/matroska.h"

namespace quietfile::engine {

namespace {

constexpr FileKind MATROSKA_KIND{N_("Matroska or WebM video"), MATROSKA_EXTS};

// The returned pointer refers to a constant with static storage, so it stays valid after the call;
// null means the bytes were not recognised.
const FileKind* sniff_file(ByteSpan head) { return matroska::sniff(head) ? &MATROSKA_KIND : nullptr; }

}  // namespace

// Designated initializers must follow the order in which Format declares its members.
const Format MATROSKA_FORMAT = {
    .id = "matroska",
    .category = "av",
    .extensions = MATROSKA_EXTS,
    .read = _inspect_matroska,
    .clean = _scrub_matroska,
    .selfcheck = _check_matroska,
    .selfcheck_claim = "mkv tags voided losslessly",
    .label = N_("AV"),
    .sniff = sniff_file,
};

}  // namespace quietfile::engine
