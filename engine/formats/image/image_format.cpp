// The photos' row of the format table.
#include "engine/formats/image/image.h"

namespace quietfile::engine {

// Binds the photo functions to one row; .open keeps the opened picture with its findings, and
// .read_copy skips the format check that .read makes.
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
};

}  // namespace quietfile::engine
