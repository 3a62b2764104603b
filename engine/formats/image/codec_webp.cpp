// WebP decoding through libwebp: the readability check decodes every frame, and the preview
// the first one. Lossy frames are decoded straight to a small size, so neither holds a
// full-size copy of a lossy picture.
#include <algorithm>
#include <memory>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

#include "engine/formats/image/limits.h"
#include "engine/formats/image/webp.h"

namespace quietfile::engine::image {
namespace {

// The side that the check's frames are scaled to fit: the decoder reads every coded pixel
// whatever the output size, which is all the check needs.
constexpr int CHECK_BOX = 64;

struct Demux {
    WebPDemuxer* d = nullptr;
    explicit Demux(ByteSpan data) {
        WebPData in{data.data(), data.size()};
        d = WebPDemux(&in);
    }
    ~Demux() { WebPDemuxDelete(d); }
    Demux(const Demux&) = delete;
    Demux& operator=(const Demux&) = delete;
};

struct Frames {
    WebPIterator it{};
    bool ok = false;
    explicit Frames(const Demux& dm) { ok = WebPDemuxGetFrame(dm.d, 1, &it) != 0; }
    ~Frames() { WebPDemuxReleaseIterator(&it); }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
};

// The opened demuxer, with the canvas checked against the limits.
std::unique_ptr<Demux> open_demux(ByteSpan data) {
    auto dm = std::make_unique<Demux>(data);
    if (!dm->d) throw DecodeError("bad WebP structure");
    std::uint64_t w = WebPDemuxGetI(dm->d, WEBP_FF_CANVAS_WIDTH),
                  h = WebPDemuxGetI(dm->d, WEBP_FF_CANVAS_HEIGHT);
    check_pixel_count(w, h);
    if (w * h > MAX_WEBP_PIXELS)
        throw DecodeError("the picture is " + std::to_string(w) + " × " + std::to_string(h) +
                          " pixels, more than the " + std::to_string(MAX_WEBP_PIXELS / 1'000'000) +
                          " megapixels Quietfile opens in a WebP file");
    if (WebPDemuxGetI(dm->d, WEBP_FF_FRAME_COUNT) > MAX_WEBP_FRAMES)
        throw DecodeError("the animation has more than " + std::to_string(MAX_WEBP_FRAMES) + " frames");
    return dm;
}

}  // namespace

bool webp_same_structure(ByteSpan source, ByteSpan copy) {
    Demux a(source), b(copy);
    if (!a.d || !b.d) return false;
    return WebPDemuxGetI(a.d, WEBP_FF_FRAME_COUNT) == WebPDemuxGetI(b.d, WEBP_FF_FRAME_COUNT) &&
           WebPDemuxGetI(a.d, WEBP_FF_CANVAS_WIDTH) == WebPDemuxGetI(b.d, WEBP_FF_CANVAS_WIDTH) &&
           WebPDemuxGetI(a.d, WEBP_FF_CANVAS_HEIGHT) == WebPDemuxGetI(b.d, WEBP_FF_CANVAS_HEIGHT);
}

namespace {

// One frame's coded data decoded as RGBA, scaled to fit box × box when `box` > 0; the caller
// frees the buffer.
bool decode_frame(const WebPIterator& it, int box, WebPDecoderConfig& config) {
    if (!WebPInitDecoderConfig(&config)) return false;
    if (WebPGetFeatures(it.fragment.bytes, it.fragment.size, &config.input) != VP8_STATUS_OK) return false;
    int w = config.input.width, h = config.input.height;
    if (w <= 0 || h <= 0) return false;
    config.output.colorspace = MODE_RGBA;
    if (box > 0 && (w > box || h > box)) {
        double scale = std::min(double(box) / w, double(box) / h);
        config.options.use_scaling = 1;
        config.options.scaled_width = std::max(1, int(w * scale + 0.5));
        config.options.scaled_height = std::max(1, int(h * scale + 0.5));
    }
    return WebPDecode(it.fragment.bytes, it.fragment.size, &config) == VP8_STATUS_OK;
}

struct DecodedFrame {
    WebPDecoderConfig config;
    bool ok;
    DecodedFrame(const WebPIterator& it, int box) { ok = decode_frame(it, box, config); }
    ~DecodedFrame() { WebPFreeDecBuffer(&config.output); }
    DecodedFrame(const DecodedFrame&) = delete;
    DecodedFrame& operator=(const DecodedFrame&) = delete;
    const WebPRGBABuffer& rgba() const { return config.output.u.RGBA; }
};

}  // namespace

void check_webp(ByteSpan data) {
    auto dm = open_demux(data);
    Frames frames(*dm);
    if (!frames.ok) throw DecodeError("the WebP file holds no picture");
    std::uint64_t pixels = 0;
    do {
        pixels += std::uint64_t(frames.it.width) * std::uint64_t(frames.it.height);
        if (pixels > MAX_WEBP_DECODED_PIXELS)
            throw DecodeError("the animation's frames are too large to decode");
        DecodedFrame f(frames.it, CHECK_BOX);
        if (!f.ok) throw DecodeError("bad WebP picture data in frame " + std::to_string(frames.it.frame_num));
    } while (WebPDemuxNextFrame(&frames.it));
}

Rgba preview_webp(ByteSpan data, int box) {
    auto dm = open_demux(data);
    Frames frames(*dm);
    if (!frames.ok) throw DecodeError("the WebP file holds no picture");
    const int cw = int(WebPDemuxGetI(dm->d, WEBP_FF_CANVAS_WIDTH)),
              ch = int(WebPDemuxGetI(dm->d, WEBP_FF_CANVAS_HEIGHT));
    const WebPIterator& it = frames.it;
    bool whole_canvas = it.x_offset == 0 && it.y_offset == 0 && it.width == cw && it.height == ch;
    // A first frame that covers part of the canvas is drawn at its place on a transparent
    // canvas, decoded at full size for that (within the whole-decode bound of previews).
    if (!whole_canvas && std::uint64_t(cw) * std::uint64_t(ch) > MAX_PREVIEW_FULL_PIXELS)
        throw DecodeError("too large for a preview");
    DecodedFrame f(it, whole_canvas ? box : 0);
    if (!f.ok) throw DecodeError("bad WebP picture data");
    const WebPRGBABuffer& px = f.rgba();
    int fw = f.config.options.use_scaling ? f.config.options.scaled_width : it.width;
    int fh = f.config.options.use_scaling ? f.config.options.scaled_height : it.height;
    if (whole_canvas) {
        Downscaler s(fw, fh, box);
        for (int y = 0; y < fh; ++y) s.row(px.rgba + std::size_t(y) * std::size_t(px.stride));
        return s.finish();
    }
    Downscaler s(cw, ch, box);
    std::vector<std::uint8_t> row(std::size_t(cw) * 4, 0);
    for (int y = 0; y < ch; ++y) {
        int fy = y - it.y_offset;
        if (fy < 0 || fy >= fh) {
            s.blank_row();
            continue;
        }
        std::fill(row.begin(), row.end(), 0);
        int n = std::min(fw, cw - it.x_offset);
        if (n > 0)
            std::copy_n(px.rgba + std::size_t(fy) * std::size_t(px.stride), std::size_t(n) * 4,
                        row.data() + std::size_t(it.x_offset) * 4);
        s.row(row.data());
    }
    return s.finish();
}

}  // namespace quietfile::engine::image
