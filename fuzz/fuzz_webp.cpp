// WebP chunk walk, metadata, both kinds of clean copy and the preview on hostile bytes. A clean
// copy of a readable WebP must itself be readable, at the same canvas size, with its picture
// chunks unchanged.
#include <cstddef>
#include <cstdint>

#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/webp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qe = quietfile::engine;
    namespace qi = quietfile::engine::image;
    if (size > (1u << 20)) return 0;
    qe::ByteSpan in(data, size);
    (void)qi::walk_webp(in);
    (void)qi::webp_stored_size(in);
    qi::ImageMetadata m;
    qi::webp_metadata(in, m);
    qi::OpenedImage img;
    try {
        img = qi::open_image_bytes(qe::Bytes(data, data + size), false);
    } catch (const qe::Unreadable&) {
        return 0;
    }
    if (img.format != qi::Format::Webp) return 0;
    qi::image_findings(img);
    for (const char* mode : {"everything", "gps_only"}) {
        qe::ScrubOptions o;
        o.mode = mode;
        qe::Bytes clean;
        try {
            clean = qi::scrub_webp(img, o);
        } catch (const qi::DecodeError&) {
            continue;  // refused with a message: allowed
        }
        // A source whose picture does not decode gives a copy the driver keeps only when its coded
        // bytes are the source's; the copy itself need not open as a sound picture.
        if (!img.damaged.empty()) continue;
        try {
            qi::open_image_bytes(clean, false);
            qi::check_clean_copy(img, clean, o);
        } catch (const qe::Unreadable&) {
            __builtin_trap();
        } catch (const qe::ScrubError&) {
            __builtin_trap();
        }
        if (!qi::webp_same_picture(img.data, clean) && img.data.size() > 0) {
            // A copy keeps the picture chunks; only a simple file that gained an extended
            // header may compare otherwise.
            auto l = qi::walk_webp(img.data);
            if (l && !l->chunks.empty() && l->chunks.front().type == "VP8X") __builtin_trap();
        }
    }
    try {
        qi::preview_webp(img.data, 176);
    } catch (const qi::DecodeError&) {
    }
    return 0;
}
