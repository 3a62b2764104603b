// The AVI row of the format table.
#include "engine/formats/avi/avi.h"

namespace quietfile::engine {

namespace {

constexpr FileKind AVI_KIND{N_("AVI video"), AVI_EXTS};

// Null when the head is shorter than twelve bytes or isn't an AVI header; otherwise the address of
// the constant above, which lives as long as the program.
const FileKind* sniff_file(ByteSpan head) { return avi::sniff(head) ? &AVI_KIND : nullptr; }

}  // namespace

const Format AVI_FORMAT = {
    .id = "avi",
    .category = "av",
    .extensions = AVI_EXTS,
    .read = _inspect_avi,
    .clean = _scrub_avi,
    .selfcheck = _check_avi,
    .selfcheck_claim = "avi camera chunks junked losslessly",
    .label = N_("AV"),
    .sniff = sniff_file,
};

}  // namespace quietfile::engine
