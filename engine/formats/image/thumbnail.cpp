// The preview on a photo's card.
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/open.h"
#include "engine/io/fileio.h"

namespace quietfile::engine {

// Returns a PNG data URI, or an empty string when there is no preview to show: another kind of
// file, a size of zero or less, no HEIF support, an unknown format or any exception.
std::string thumbnail(const fs::path& path, int max_px) {
    try {
        if (category_for(path) != "image" || max_px <= 0) return {};
        if (in_set(extension_of(path), HEIF_EXTS) && !image::heif_available()) return {};
        image::OpenedImage img;
        img.data = read_file(path, image::MAX_IMAGE_FILE_BYTES);
        // The extension only decides whether to try; the decoder is chosen by the content, so a
        // PNG named .jpg still goes to the PNG decoder.
        img.format = image::sniff(img.data);
        // The decoders are given a box of twice the requested size: 160 asks for 320.
        const int box = 2 * max_px;
        image::Rgba px;
        switch (img.format) {
            case image::Format::Jpeg:
                px = image::preview_jpeg(img.data, box);
                break;
            case image::Format::Png:
                px = image::preview_png(img.data, box);
                break;
            case image::Format::Gif:
                px = image::preview_gif(img.data, box);
                break;
            case image::Format::Tiff:
                px = image::preview_tiff(img.data, box);
                break;
            case image::Format::Heif:
                // libheif applies the file's own rotation while decoding.
                return "data:image/png;base64," +
                       base64(image::encode_png_rgba(image::preview_heif(img.data, box)));
            case image::Format::Unknown:
                return {};
        }
        // The other formats come out as stored, so the EXIF orientation is applied here, on the
        // small preview rather than the full picture. HEIF has already returned, which keeps it
        // from being turned twice.
        auto meta = image::read_metadata(img);
        px = image::orient(std::move(px), image::exif_orientation(meta.exif));
        return "data:image/png;base64," + base64(image::encode_png_rgba(px));
    } catch (...) {
        return {};
    }
}

}  // namespace quietfile::engine
