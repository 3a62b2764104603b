// The scrub handler for photos: opens and checks the source, writes the clean copy in the
// format of its content.
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

void _scrub_image(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    auto img = image::open_image(path, true);
    Bytes clean;
    try {
        switch (img.format) {
            case image::Format::Jpeg:
                clean = image::scrub_jpeg(img, opts);
                break;
            case image::Format::Png:
                clean = image::scrub_png(img, opts);
                break;
            case image::Format::Gif:
                clean = image::scrub_gif(img, opts);
                break;
            case image::Format::Tiff:
                clean = image::scrub_tiff(img, opts);
                break;
            case image::Format::Heif:
                clean = image::scrub_heif(img, opts);
                break;
            case image::Format::Unknown:
                throw ScrubError(N_("Quietfile can't rewrite this image format."));
        }
    } catch (const image::DecodeError& e) {
        throw ScrubError(i18n::tr("Quietfile couldn't write the cleaned image ({e}).", {{"e", e.what()}}));
    }
    out.write(clean);
}

}  // namespace quietfile::engine
