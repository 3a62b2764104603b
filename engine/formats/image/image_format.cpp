// The photos' row of the format table.
#include "engine/formats/image/image.h"
#include "engine/formats/image/pictures.h"

namespace quietfile::engine {
namespace {

// The kind its row in the photo family's table gives.
const FileKind* sniff_photo(ByteSpan head) {
    auto* row = image::picture_format(image::sniff(head));
    return row ? &row->kind : nullptr;
}

}  // namespace

const Format IMAGE_FORMAT = {
    .id = "image",
    .category = "image",
    .extensions = IMAGE_EXTS,
    .read = _inspect_image,
    .clean = _scrub_image,
    .selfcheck = _check_photo,
    .selfcheck_claim = "image GPS/identity stripped",
    .label = N_("IMAGE"),
    .open = _open_image,
    .clean_opened = _scrub_opened_image,
    .read_copy = _inspect_image_copy,
    .sniff = sniff_photo,
    .read_bytes = _inspect_image_bytes,
    .clean_bytes = _scrub_image_bytes,
    .preview = _preview_image,
};

}  // namespace quietfile::engine
