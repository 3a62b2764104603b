// Content sniffing, full decode checks and small decodes for previews, on top of the codec
// libraries (libjpeg-turbo, libpng, giflib, libtiff, libheif, libwebp).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine::image {

enum class Format { Unknown, Jpeg, Png, Gif, Tiff, Heif, Webp };

// The format from the first bytes of the content.
Format sniff(ByteSpan head);

// A decode failure with its reason (becomes the {e} of the "couldn't read" message).
class DecodeError : public std::runtime_error {
  public:
    explicit DecodeError(const std::string& why) : std::runtime_error(why) {}
};

// Refuses a picture above MAX_PIXELS.
void check_pixel_count(std::uint64_t width, std::uint64_t height);

// Decode every pixel (a JPEG's every coefficient) or throw DecodeError.
void check_jpeg(ByteSpan data);
void check_png(ByteSpan data);
void check_gif(ByteSpan data);
void check_tiff(ByteSpan data);
void check_heif(ByteSpan data);

// An 8-bit RGBA picture.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px;
};

// Shrinks rows of RGBA pixels as they arrive to fit a box (area average), never enlarging.
class Downscaler {
  public:
    Downscaler(int width, int height, int box);
    void row(const std::uint8_t* rgba);
    // A fully transparent row, at the cost of the output width only.
    void blank_row();
    Rgba finish();
    int out_width() const { return ow_; }
    int out_height() const { return oh_; }

  private:
    void flush();
    int w_, h_, ow_, oh_, y_ = 0, cur_ = 0;
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint32_t> xmap_;  // output column of each input column
    std::vector<std::uint32_t> span_;  // input columns that fall on each output column
    Rgba out_;
};

// First frame or page, shrunk to fit `box` × `box`, in its stored orientation. Throws
// DecodeError on failure.
Rgba preview_jpeg(ByteSpan data, int box);
Rgba preview_png(ByteSpan data, int box);
Rgba preview_gif(ByteSpan data, int box);
Rgba preview_tiff(ByteSpan data, int box);
Rgba preview_heif(ByteSpan data, int box);

// Applies an EXIF orientation (2 to 8) to a picture.
Rgba orient(Rgba in, int orientation);

// A JPEG turned upright by an EXIF orientation (2 to 8) on its DCT coefficients, never decoded,
// when its size is a whole number of MCUs in each direction that the turn mirrors; the saved
// ICC profile segments come along. Empty when the turn would not be exact or libjpeg refuses.
std::optional<Bytes> turn_jpeg_exactly(ByteSpan jpeg, int orientation);

// PNG of an RGBA picture, in memory.
Bytes encode_png_rgba(const Rgba& img);

// Whether libheif can decode and encode HEIC and AVIF here; settled once per process.
bool heif_available();

}  // namespace quietfile::engine::image
