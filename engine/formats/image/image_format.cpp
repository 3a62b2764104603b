// The photos' row of the format table.
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/image.h"

namespace quietfile::engine {
namespace {

constexpr std::string_view JPEG_EXTS[] = {".jpg", ".jpeg", ".jpe", ".mpo"};
constexpr std::string_view PNG_EXTS[] = {".png"};
constexpr std::string_view GIF_EXTS[] = {".gif"};
constexpr std::string_view TIFF_EXTS[] = {".tif", ".tiff"};
constexpr FileKind JPEG_KIND{N_("JPEG picture"), JPEG_EXTS};
constexpr FileKind PNG_KIND{N_("PNG picture"), PNG_EXTS};
constexpr FileKind GIF_KIND{N_("GIF picture"), GIF_EXTS};
constexpr FileKind TIFF_KIND{N_("TIFF picture"), TIFF_EXTS};
constexpr FileKind HEIF_KIND{N_("HEIF picture"), HEIF_EXTS};

const FileKind* sniff_photo(ByteSpan head) {
    switch (image::sniff(head)) {
        case image::Format::Jpeg:
            return &JPEG_KIND;
        case image::Format::Png:
            return &PNG_KIND;
        case image::Format::Gif:
            return &GIF_KIND;
        case image::Format::Tiff:
            return &TIFF_KIND;
        case image::Format::Heif:
            return &HEIF_KIND;
        case image::Format::Unknown:
            break;
    }
    return nullptr;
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
};

}  // namespace quietfile::engine
