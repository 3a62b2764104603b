// The preview on a photo's card.
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/open.h"
#include "engine/formats/image/pictures.h"
#include "engine/io/fileio.h"

namespace quietfile::engine {

std::string thumbnail(const fs::path& path, int max_px) {
    try {
        if (category_for(path) != "image" || max_px <= 0) return {};
        if (in_set(extension_of(path), HEIF_EXTS) && !image::heif_available()) return {};
        image::OpenedImage img;
        img.data = read_file(path, image::MAX_IMAGE_FILE_BYTES);
        img.format = image::sniff(img.data);
        const int box = 2 * max_px;
        auto* row = image::picture_format(img.format);
        if (!row) return {};
        image::Rgba px = row->preview(img.data, box);
        if (row->preview_upright) return "data:image/png;base64," + base64(image::encode_png_rgba(px));
        auto meta = image::read_metadata(img);
        px = image::orient(std::move(px), image::exif_orientation(meta.exif));
        return "data:image/png;base64," + base64(image::encode_png_rgba(px));
    } catch (...) {
        return {};
    }
}

}  // namespace quietfile::engine
