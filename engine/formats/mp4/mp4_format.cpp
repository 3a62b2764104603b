// The movies' row of the format table.
#include "engine/formats/mp4/mp4.h"

namespace quietfile::engine {
namespace {

constexpr FileKind MP4_KIND{N_("QuickTime or MP4 file"), AV_EXTS};

// The first box's type: a file-type box, or the boxes QuickTime files may start with. HEIF
// pictures also start with a file-type box; the photos' row comes first in the table and
// claims them by their brands.
const FileKind* sniff_mp4(ByteSpan head) {
    if (head.size() < 8 || be32_at(head, 0) < 8) return nullptr;
    static constexpr std::string_view FIRST[] = {"ftyp", "moov", "mdat", "wide", "pnot"};
    auto type = as_chars(head.subspan(4, 4));
    for (auto t : FIRST)
        if (type == t) return &MP4_KIND;
    return nullptr;
}

}  // namespace

const Format MP4_FORMAT = {
    .id = "mp4",
    .category = "av",
    .extensions = AV_EXTS,
    .read = _inspect_mp4,
    .clean = _scrub_mp4,
    .selfcheck = _check_mp4,
    .selfcheck_claim = "mp4 GPS blanked losslessly",
    .label = N_("AV"),
    .sniff = sniff_mp4,
};

}  // namespace quietfile::engine
