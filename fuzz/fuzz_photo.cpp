// The whole photo path on hostile bytes: decode check, findings, both kinds of clean copy and
// the preview. A clean copy of a readable photo must itself be readable, in the same format
// and at the same size.
#include <cstddef>
#include <cstdint>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/open.h"
#include "engine/formats/image/webp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qe = quietfile::engine;
    namespace qi = quietfile::engine::image;
    if (size > (1u << 20)) return 0;
    qi::OpenedImage img;
    try {
        img = qi::open_image_bytes(qe::Bytes(data, data + size), false);
    } catch (const qe::Unreadable&) {
        return 0;
    }
    if (img.format == qi::Format::Heif) return 0;  // the codec library's own parser, fuzzed upstream
    qi::image_findings(img);
    for (int variant = 0; variant < 3; ++variant) {
        qe::ScrubOptions o;
        o.mode = variant == 1 ? "gps_only" : "everything";
        o.keep_date_taken = variant == 2;
        qe::Bytes clean;
        try {
            switch (img.format) {
                case qi::Format::Jpeg:
                    clean = qi::scrub_jpeg(img, o);
                    break;
                case qi::Format::Png:
                    clean = qi::scrub_png(img, o);
                    break;
                case qi::Format::Gif:
                    clean = qi::scrub_gif(img, o);
                    break;
                case qi::Format::Tiff:
                    clean = qi::scrub_tiff(img, o);
                    break;
                case qi::Format::Webp:
                    clean = qi::scrub_webp(img, o);
                    break;
                default:
                    return 0;
            }
        } catch (const qi::DecodeError&) {
            continue;  // refused with a message: allowed
        }
        // A source whose picture does not decode gives a copy the driver keeps only when its coded
        // bytes are the source's; the copy itself need not open as a sound photo.
        if (!img.damaged.empty()) continue;
        try {
            qi::open_image_bytes(clean, false);
            // Same format, same picture size (or turned, in "everything" mode).
            qi::check_clean_copy(img, clean, o);
        } catch (const qe::Unreadable&) {
            __builtin_trap();
        } catch (const qe::ScrubError&) {
            __builtin_trap();
        }
    }
    try {
        switch (img.format) {
            case qi::Format::Jpeg:
                qi::preview_jpeg(img.data, 176);
                break;
            case qi::Format::Png:
                qi::preview_png(img.data, 176);
                break;
            case qi::Format::Gif:
                qi::preview_gif(img.data, 176);
                break;
            case qi::Format::Tiff:
                qi::preview_tiff(img.data, 176);
                break;
            case qi::Format::Webp:
                qi::preview_webp(img.data, 176);
                break;
            default:
                break;
        }
    } catch (const qi::DecodeError&) {
    }
    return 0;
}
