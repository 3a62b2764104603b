// Helpers shared by the decoders: sniffing, the pixel limit, shrinking, turning and base64.
#include <algorithm>
#include <string>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/orient.h"

namespace quietfile::engine::image {

// Refuses pictures with no pixels or too many, shrinks RGBA rows to fit a square box as they
// arrive, and turns a whole picture upright. Shrinking keeps running sums for a single output row,
// so source rows must come from top to bottom, either as pixels or as blank. The sums are written
// out when a source row falls in another output row, and finish() writes the last ones.
void check_pixel_count(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) throw DecodeError("the picture has no pixels");
    // Each side is tested alone first, so huge values never reach the multiplication, where the
    // product could wrap round to a small number.
    if (width > MAX_PIXELS || height > MAX_PIXELS || width * height > MAX_PIXELS)
        throw DecodeError("the picture is " + std::to_string(width) + " × " + std::to_string(height) +
                          " pixels, more than the " + std::to_string(MAX_PIXELS / 1'000'000) +
                          " megapixels Quietfile opens");
}

Downscaler::Downscaler(int width, int height, int box) : w_(width), h_(height) {
    if (width <= 0 || height <= 0) throw DecodeError("the picture has no pixels");
    // The 1.0 keeps small pictures from being enlarged; 4000 × 3000 in a box of 1000 gives 0.25,
    // so 1000 × 750.
    double scale = std::min({1.0, double(box) / width, double(box) / height});
    // A very thin picture keeps at least one pixel: 5000 × 2 in a box of 100 would otherwise round
    // to a height of 0.
    ow_ = std::max(1, int(width * scale + 0.5));
    oh_ = std::max(1, int(height * scale + 0.5));
    ow_ = std::min(ow_, box);
    oh_ = std::min(oh_, box);
    sums_.assign(std::size_t(ow_) * 4, 0);
    counts_.assign(ow_, 0);
    xmap_.resize(std::size_t(width));
    span_.assign(ow_, 0);
    for (int x = 0; x < width; ++x) {
        // Five columns shrunk to two map to 0, 0, 0, 1, 1, which makes the spans 3 and 2.
        xmap_[x] = std::uint32_t(std::int64_t(x) * ow_ / width);
        ++span_[xmap_[x]];
    }
    out_.width = ow_;
    out_.height = oh_;
    out_.px.assign(std::size_t(ow_) * oh_ * 4, 0);
}

void Downscaler::row(const std::uint8_t* rgba) {
    if (y_ >= h_) return;
    int oy = int(std::int64_t(y_) * oh_ / h_);
    if (oy != cur_) {
        flush();
        cur_ = oy;
    }
    std::uint64_t* sums = sums_.data();
    std::uint32_t* counts = counts_.data();
    const std::uint32_t* xmap = xmap_.data();
    for (int x = 0; x < w_; ++x) {
        const std::uint32_t ox = xmap[x];
        const std::uint8_t* p = rgba + std::size_t(x) * 4;
        // Colour is weighted by alpha so transparent pixels do not darken the edges.
        const std::uint64_t a = p[3];
        sums[ox * 4] += p[0] * a;
        sums[ox * 4 + 1] += p[1] * a;
        sums[ox * 4 + 2] += p[2] * a;
        sums[ox * 4 + 3] += a;
        counts[ox] += 1;
    }
    ++y_;
}

// Counts a row of fully transparent pixels without reading any: the counts grow by each column's
// span while the sums stay, which lowers the averaged alpha.
void Downscaler::blank_row() {
    if (y_ >= h_) return;
    int oy = int(std::int64_t(y_) * oh_ / h_);
    if (oy != cur_) {
        flush();
        cur_ = oy;
    }
    for (int x = 0; x < ow_; ++x) counts_[x] += span_[x];
    ++y_;
}

void Downscaler::flush() {
    std::uint8_t* o = out_.px.data() + std::size_t(cur_) * ow_ * 4;
    for (int x = 0; x < ow_; ++x) {
        std::uint64_t a = sums_[x * 4 + 3];
        if (counts_[x] == 0) continue;
        if (a > 0) {
            o[x * 4] = std::uint8_t(sums_[x * 4] / a);
            o[x * 4 + 1] = std::uint8_t(sums_[x * 4 + 1] / a);
            o[x * 4 + 2] = std::uint8_t(sums_[x * 4 + 2] / a);
        }
        // Alpha is averaged over all pixels, colour by alpha alone: one opaque red and one
        // transparent pixel give red 255, alpha 127.
        o[x * 4 + 3] = std::uint8_t(a / counts_[x]);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    std::fill(counts_.begin(), counts_.end(), 0);
}

Rgba Downscaler::finish() {
    flush();
    return std::move(out_);
}

Rgba orient(Rgba in, int o) {
    if (o < 2 || o > 8) return in;
    const int w = in.width, h = in.height;
    // Orientations 5 to 8 exchange rows and columns, so width and height trade places.
    const bool swap = o >= 5;
    Rgba out;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.px.resize(in.px.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Where the stored pixel (x, y) lands in the upright picture.
            int nx, ny;
            upright_position(o, x, y, w, h, nx, ny);
            std::copy_n(in.px.data() + (std::size_t(y) * w + x) * 4, 4,
                        out.px.data() + (std::size_t(ny) * out.width + nx) * 4);
        }
    }
    return out;
}

}  // namespace quietfile::engine::image
