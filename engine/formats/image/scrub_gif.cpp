// Clean copies of GIF files: every frame and its timing, the looping extension, and nothing
// else that the file says about itself.
#include "engine/formats/image/containers.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/metadata.h"

namespace quietfile::engine::image {

Bytes scrub_gif(const OpenedImage& img, const ScrubOptions& opts) {
    ByteSpan d = img.data;
    auto layout = walk_gif(d);
    if (!layout) throw DecodeError("not a GIF");
    // Location-only cleaning touches the XMP packet alone, in place: it keeps its size, so the
    // sub-block structure around it stays as it was.
    if (opts.gps_only()) {
        Bytes out(d.begin(), d.end());
        if (auto x = gif_xmp(d, *layout)) {
            std::size_t at = std::size_t(x->data() - d.data());
            xmp_clean_in_place(std::span<std::uint8_t>(out).subspan(at, x->size()));
        }
        return out;
    }
    Bytes out(d.begin(), d.begin() + layout->header_end);
    for (auto& b : layout->blocks) {
        bool keep = false;
        if (b.kind == GifBlock::Image)
            keep = true;
        else if (b.label == 0xF9 || b.label == 0x01)
            keep = true;  // graphic control, plain text
        else if (b.label == 0xFF)
            keep = b.app_id == "NETSCAPE2.0" || b.app_id == "ANIMEXTS1.0" ||
                   (opts.keep_profile && b.app_id == "ICCRGBG1012");
        if (keep) out.insert(out.end(), d.begin() + b.start, d.begin() + b.end);
    }
    out.push_back(0x3B);
    return out;
}

}  // namespace quietfile::engine::image
