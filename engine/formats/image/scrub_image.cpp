// The scrub handler for photos: opens and checks the source, writes the clean copy in the
// format of its content.
#include <optional>
#include <utility>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/tiff_ifd.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// Width and height as the header of the first picture states them, without decoding.
std::optional<Size> stored_size(ByteSpan data, image::Format format) {
    switch (format) {
        case image::Format::Jpeg: {
            auto layout = image::walk_jpeg(data, false);
            if (!layout) return std::nullopt;
            for (auto& s : layout->segments) {
                bool frame = s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
                             s.marker != 0xCC;
                if (frame && s.payload.size() >= 5) return Size{be16_at(s.payload, 3), be16_at(s.payload, 1)};
            }
            return std::nullopt;
        }
        case image::Format::Png: {
            auto chunks = image::walk_png(data);
            if (!chunks || chunks->empty() || (*chunks)[0].type != "IHDR" || (*chunks)[0].data.size() < 8)
                return std::nullopt;
            return Size{be32_at((*chunks)[0].data, 0), be32_at((*chunks)[0].data, 4)};
        }
        case image::Format::Gif:
            if (data.size() < 10) return std::nullopt;
            return Size{le16_at(data, 6), le16_at(data, 8)};
        case image::Format::Tiff: {
            auto v = image::TiffView::open(data);
            auto ifd = v ? v->read_ifd(v->first_ifd()) : std::nullopt;
            const image::TiffEntry* w = ifd ? ifd->find(256) : nullptr;
            const image::TiffEntry* h = ifd ? ifd->find(257) : nullptr;
            auto wv = w ? v->first_uint(*w) : std::nullopt;
            auto hv = h ? v->first_uint(*h) : std::nullopt;
            if (!wv || !hv) return std::nullopt;
            return Size{std::uint32_t(*wv), std::uint32_t(*hv)};
        }
        case image::Format::Heif:
        case image::Format::Unknown:
            break;
    }
    return std::nullopt;
}

}  // namespace

namespace image {

void check_clean_copy(const OpenedImage& src, ByteSpan clean, const ScrubOptions& opts) {
    if (sniff(clean) != src.format) throw ScrubError(std::string(NOT_CLEANED_SAFELY));
    if (src.format == Format::Heif) return;
    auto before = stored_size(src.data, src.format);
    if (!before) return;
    auto after = stored_size(clean, src.format);
    Size turned{before->second, before->first};
    if (!after || (*after != *before && (opts.gps_only() || *after != turned)))
        throw ScrubError(std::string(NOT_CLEANED_SAFELY));
}

}  // namespace image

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
    image::check_clean_copy(img, clean, opts);
    out.write(clean);
}

}  // namespace quietfile::engine
