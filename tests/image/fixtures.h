// Small pictures built in code for the photo tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/io/bytes.h"

namespace qftest {

using quietfile::engine::Bytes;
using quietfile::engine::ByteSpan;
using quietfile::engine::ExifBuilder;
using Dir = ExifBuilder::Dir;

// A pattern with some detail so that lossy coding would show.
std::vector<std::uint8_t> pattern_rgb(int w, int h);

// PNG chunks written by hand: IHDR, then `before` chunks, IDAT, then `after` chunks, IEND.
struct PngChunkSpec {
    std::string type;
    Bytes data;
};
Bytes make_png(int w, int h, const std::vector<PngChunkSpec>& before = {},
               const std::vector<PngChunkSpec>& after = {}, int colour_type = 2);
// A PNG made of exactly these chunks (CRCs computed), and zlib compression for IDAT data.
Bytes png_from_chunks(const std::vector<PngChunkSpec>& chunks);
Bytes zlib_compress(const Bytes& raw);
// A PNG whose header claims w × h pixels, with almost no image data.
Bytes make_png_claiming(int w, int h, bool interlaced = false);
Bytes png_text_chunk(const std::string& keyword, const std::string& text);  // tEXt data
Bytes png_itxt_chunk(const std::string& keyword, const std::string& text, bool compressed);
Bytes png_ztxt_chunk(const std::string& keyword, const std::string& text);

// A GIF (giflib) of `frames` frames of w × h, with optional comment, XMP and looping extensions.
Bytes make_gif(int w, int h, int frames, const std::string& comment = "", const std::string& xmp = "",
               bool loop = true);

// A baseline RGB TIFF of `pages` pages, uncompressed or LZW, with the primary directory's extra
// entries from `exif` (its EXIF and GPS directories included).
Bytes make_tiff(int w, int h, const ExifBuilder& exif, int pages = 1, bool lzw = false);

// Chunk types or segment markers, in file order.
std::vector<std::string> png_chunk_types(ByteSpan png);
std::vector<int> jpeg_markers(ByteSpan jpeg);
// Decoded pixels for comparing two files.
std::vector<std::uint8_t> jpeg_pixels(ByteSpan jpeg, int* w = nullptr, int* h = nullptr,
                                      int* subsamp = nullptr);
std::vector<std::uint8_t> png_pixels(ByteSpan png);
std::vector<std::uint8_t> tiff_pixels(ByteSpan tiff, int page);
// Width and height of a PNG from its header.
std::pair<int, int> png_size(ByteSpan png);
Bytes base64_decode(const std::string& text);

// How far the process's peak resident memory rose while `work` ran, in bytes; empty where the
// peak cannot be reset (no /proc, as under wine).
std::optional<std::uint64_t> peak_growth(const std::function<void()>& work);

}  // namespace qftest
