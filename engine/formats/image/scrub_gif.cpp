// Clean copies of GIF files: every frame and its timing, the looping extension, and nothing
// else that the file says about itself.
#include "engine/formats/image/containers.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/metadata/blocks.h"

namespace quietfile::engine::image {

using namespace metadata;
namespace {

bool is_xmp_extension(const GifBlock& b) {
    return b.kind == GifBlock::Extension && b.label == 0xFF && b.app_id == "XMP DataXMP";
}

// Whether `copy` walks into the same blocks, at the same places, as the source's `layout`.
bool same_blocks(ByteSpan copy, const GifLayout& layout) {
    auto walked = walk_gif(copy);
    if (!walked || walked->blocks.size() != layout.blocks.size() || walked->end != layout.end) return false;
    for (std::size_t i = 0; i < layout.blocks.size(); ++i) {
        const GifBlock &a = walked->blocks[i], &b = layout.blocks[i];
        if (a.kind != b.kind || a.label != b.label || a.start != b.start || a.end != b.end) return false;
    }
    return true;
}

}  // namespace

Bytes scrub_gif(const OpenedImage& img, const ScrubOptions& opts) {
    ByteSpan d = img.data;
    auto layout = walk_gif(d);
    if (!layout) throw DecodeError("not a GIF");
    // Location-only cleaning touches the XMP packet alone, in place, at its size. A decoder reads
    // the packet's bytes as sub-block lengths; the trailer XMP writers put after it absorbs any
    // of them, but without one an edited byte can change where the blocks lie. When the copy's
    // blocks are not the source's, the XMP extension goes whole instead.
    if (opts.gps_only()) {
        Bytes out(d.begin(), d.end());
        auto x = gif_xmp(d, *layout);
        if (!x) return out;
        std::size_t at = std::size_t(x->data() - d.data());
        xmp_clean_in_place(std::span<std::uint8_t>(out).subspan(at, x->size()));
        if (same_blocks(out, *layout)) return out;
    }
    Bytes out(d.begin(), d.begin() + layout->header_end);
    for (auto& b : layout->blocks) {
        if (opts.gps_only()) {
            if (!is_xmp_extension(b)) out.insert(out.end(), d.begin() + b.start, d.begin() + b.end);
            continue;
        }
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
