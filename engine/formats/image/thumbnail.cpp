// The preview on a photo's card.
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/open.h"
#include "engine/formats/image/pictures.h"
#include "engine/io/fileio.h"

namespace quietfile::engine {

// Turns an image file into an in-memory PNG; the format sniffed from its bytes picks the decoder,
// and any exception on the way ends as an empty result.
std::optional<Preview> _preview_image(const fs::path& path, int max_px) {
    try {
        if (max_px <= 0) return std::nullopt;
        // Tested by extension, before the file is read, so no bytes are loaded in vain.
        if (in_set(extension_of(path), HEIF_EXTS) && !image::heif_available()) return std::nullopt;
        image::OpenedImage img;
        img.data = read_file(path, image::MAX_IMAGE_FILE_BYTES);
        img.format = image::sniff(img.data);
        // A max_px of 160 gives the decoder a box of 320; nothing later shrinks the result to
        // max_px.
        const int box = 2 * max_px;
        auto* row = image::picture_format(img.format);
        if (!row) return std::nullopt;
        image::Rgba px = row->preview(img.data, box);
        // Already upright here: applying the EXIF orientation too would turn the picture twice.
        if (row->preview_upright) return Preview{"image/png", image::encode_png_rgba(px)};
        auto meta = image::read_metadata(img);
        px = image::orient(std::move(px), image::exif_orientation(meta.exif));
        return Preview{"image/png", image::encode_png_rgba(px)};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quietfile::engine
