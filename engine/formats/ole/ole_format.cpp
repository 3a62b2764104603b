// The older Office files' row of the format table.
#include "engine/formats/ole/ole.h"

namespace quietfile::engine {

namespace {

// The first bytes tell a compound file, not which program wrote it: that is in its directory,
// which the reader looks at.
constexpr FileKind OLE_KIND{N_("Word, Excel or PowerPoint 97–2003 file"), OLE_EXTS};

const FileKind* sniff_file(ByteSpan head) { return ole::has_signature(head) ? &OLE_KIND : nullptr; }

}  // namespace

const Format OLE_FORMAT = {
    .id = "ole",
    .category = "office",
    .extensions = OLE_EXTS,
    .read = _inspect_ole,
    .clean = _scrub_ole,
    .selfcheck = _check_ole,
    .selfcheck_claim = "doc summary author blanked in place",
    .label = N_("OFFICE"),
    .sniff = sniff_file,
    .read_bytes = _inspect_ole_bytes,
    .clean_bytes = _scrub_ole_bytes,
};

}  // namespace quietfile::engine
