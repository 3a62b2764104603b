// PNG decoding and encoding through libpng. libpng reports errors by a non-local jump, so the
// guarded parts keep only trivially destructible locals or objects owned by the caller.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/png_io.h"

namespace quietfile::engine::image {
namespace {

// Reads PNG data from memory through libpng to check it or to make a preview, and encodes RGBA
// pixels back to PNG. Checking and previewing share one decoding routine: a check discards the
// rows, while a preview expands them to RGBA and either streams them into a scaler or, for
// interlaced input, collects the full image for the caller to scale. libpng errors jump back to a
// setjmp point, and the public functions turn them into DecodeError. The reader must stay in
// place, because libpng holds a pointer to its source member.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngMemSource src;
    explicit Reader(ByteSpan data) {
        src.data = data;
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_mem_error, png_mem_warning);
        if (png) info = png_create_info_struct(png);
    }
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Decodes every row. With `scaler_out`, rows are expanded to 8-bit RGBA and fed to a scaler
// that fits `box`; `rows` holds the image when it is interlaced.
bool run(Reader& r, int box, std::vector<std::uint8_t>* row, std::vector<std::uint8_t>* image,
         Downscaler** scaler_out, std::vector<std::uint8_t>* scaler_storage) {
    // Creation may have failed, and png_jmpbuf needs a valid png.
    if (!r.png || !r.info) return false;
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r.src, png_mem_read);
    png_check_chunk_lengths(r.png, r.src.data);
    png_read_info(r.png, r.info);
    png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
    check_pixel_count(w, h);
    bool preview = scaler_out != nullptr;
    if (preview) {
        // Together these give four bytes per pixel for any colour type: palettes and low-depth
        // grey are expanded, 16-bit samples cut to 8, grey becomes RGB and missing alpha is filled
        // with 255.
        png_set_expand(r.png);
        png_set_strip_16(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    }
    int passes = png_set_interlace_handling(r.png);
    // Must follow the transforms, so that the row size below describes the converted rows.
    png_read_update_info(r.png, r.info);
    std::size_t rowbytes = png_get_rowbytes(r.png, r.info);
    if (preview && passes > 1) {
        // png_error jumps to the setjmp above, so this ends as a false return.
        if (std::uint64_t(w) * h > MAX_PREVIEW_FULL_PIXELS) png_error(r.png, "too large for a preview");
        image->assign(rowbytes * h, 0);
        // Each pass fills in only its own pixels, so the rows must persist from one pass to the
        // next.
        for (int p = 0; p < passes; ++p)
            for (png_uint_32 y = 0; y < h; ++y) png_read_row(r.png, image->data() + rowbytes * y, nullptr);
    } else {
        row->assign(rowbytes, 0);
        Downscaler* scaler = nullptr;
        if (preview) {
            // Placement-constructed in caller-owned storage so a jump out leaks nothing.
            scaler_storage->resize(sizeof(Downscaler));
            scaler = new (scaler_storage->data()) Downscaler(int(w), int(h), box);
            *scaler_out = scaler;
        }
        // A scaler exists here only with a single pass, so it gets each row once. A check may run
        // several passes over the same buffer because the pixels are not used.
        for (int p = 0; p < passes; ++p)
            for (png_uint_32 y = 0; y < h; ++y) {
                png_read_row(r.png, row->data(), nullptr);
                if (scaler) scaler->row(row->data());
            }
    }
    // Reads the chunks after the pixels too, so damage or truncation there also fails.
    png_read_end(r.png, nullptr);
    return true;
}

void write_fn(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Nothing is buffered, but passing a null flush function would make libpng use its default, which
// expects a FILE.
void flush_fn(png_structp) {}

}  // namespace

void check_png(ByteSpan data) {
    Reader r(data);
    std::vector<std::uint8_t> row;
    if (!run(r, 0, &row, nullptr, nullptr, nullptr))
        throw DecodeError(r.src.message[0] ? r.src.message : "bad PNG data");
}

Rgba preview_png(ByteSpan data, int box) {
    Reader r(data);
    std::vector<std::uint8_t> row, image, storage;
    Downscaler* scaler = nullptr;
    Downscaler** slot = &scaler;
    bool ok = run(r, box, &row, &image, slot, &storage);
    Rgba out;
    // Success without a scaler means the image was interlaced and is complete in `image`.
    if (ok && !scaler) {
        png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
        Downscaler s(int(w), int(h), box);
        for (png_uint_32 y = 0; y < h; ++y) s.row(image.data() + std::size_t(y) * w * 4);
        out = s.finish();
    } else if (ok) {
        out = scaler->finish();
    }
    // The scaler lives in raw storage, so its destructor is called by hand, also when decoding
    // failed after it was built.
    if (scaler) scaler->~Downscaler();
    if (!ok) throw DecodeError(r.src.message[0] ? r.src.message : "bad PNG data");
    return out;
}

Bytes encode_png_rgba(const Rgba& img) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        throw DecodeError("PNG encoder unavailable");
    }
    // Write errors land here; the structs are freed before the throw because nothing else owns
    // them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw DecodeError("PNG encoding failed");
    }
    png_set_write_fn(png, &out, write_fn, flush_fn);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are tightly packed, so px must hold width * height * 4 bytes; at width 10, row 2 starts
    // at byte 80.
    for (int y = 0; y < img.height; ++y)
        png_write_row(png, const_cast<png_bytep>(img.px.data() + std::size_t(y) * img.width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace quietfile::engine::image
