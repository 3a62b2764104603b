// JPEG decoding through the libjpeg API: the full entropy decode that inspection needs and a
// reduced-scale decode for previews. libjpeg reports errors by a non-local jump, so the
// guarded parts keep only trivially destructible locals.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// jerror.h needs the declarations of jpeglib.h.
#include <jerror.h>

#include "engine/formats/image/codecs.h"

namespace quietfile::engine::image {
namespace {

struct JpegErr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErr*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings about corrupt or truncated data are read errors; notes about unusual but valid
// headers are not.
void on_message(j_common_ptr c, int level) {
    if (level >= 0) return;
    switch (c->err->msg_code) {
        case JWRN_HIT_MARKER:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_TOO_MUCH_DATA:
            on_error(c);
            return;
        default:
            return;
    }
}

struct Decoder {
    jpeg_decompress_struct cinfo;
    JpegErr err;
    Decoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = on_error;
        err.pub.emit_message = on_message;
        err.message[0] = 0;
    }
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
};

// Reads the header and every scan line at scale 1/denom (0: choose the largest scale that still
// covers `box`), handing each RGB row to `rows` when it is given. Returns false with the
// library's message on failure.
bool run(Decoder& d, ByteSpan data, const unsigned requested_denom, int box, Downscaler** scaler,
         std::uint8_t* rgba_row_buf, std::size_t rgba_cap) {
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    check_pixel_count(d.cinfo.image_width, d.cinfo.image_height);
    unsigned denom = requested_denom;
    if (denom == 0) {
        denom = 8;
        while (denom > 1 &&
               (d.cinfo.image_width / denom < unsigned(box) && d.cinfo.image_height / denom < unsigned(box)))
            denom /= 2;
    }
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = denom;
    d.cinfo.dct_method = JDCT_IFAST;
    d.cinfo.do_fancy_upsampling = FALSE;
    d.cinfo.out_color_space = JCS_RGB;
    if (d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK)
        d.cinfo.out_color_space = JCS_CMYK;
    if (scaler && !*scaler) {
        // Probe: the caller makes the scaler once the output size is known.
        jpeg_calc_output_dimensions(&d.cinfo);
        return true;
    }
    jpeg_start_decompress(&d.cinfo);
    JSAMPARRAY row = (*d.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.cinfo), JPOOL_IMAGE,
                                                  d.cinfo.output_width * d.cinfo.output_components, 1);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        jpeg_read_scanlines(&d.cinfo, row, 1);
        if (scaler && rgba_row_buf && rgba_cap >= std::size_t(d.cinfo.output_width) * 4) {
            const JSAMPLE* s = row[0];
            bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
            for (JDIMENSION x = 0; x < d.cinfo.output_width; ++x) {
                std::uint8_t* o = rgba_row_buf + x * 4;
                if (cmyk) {
                    // Adobe writes inverted CMYK; this is the usual approximation for previews.
                    unsigned k = s[x * 4 + 3];
                    o[0] = std::uint8_t(s[x * 4] * k / 255);
                    o[1] = std::uint8_t(s[x * 4 + 1] * k / 255);
                    o[2] = std::uint8_t(s[x * 4 + 2] * k / 255);
                } else {
                    o[0] = s[x * 3];
                    o[1] = s[x * 3 + 1];
                    o[2] = s[x * 3 + 2];
                }
                o[3] = 255;
            }
            (*scaler)->row(rgba_row_buf);
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

}  // namespace

void check_jpeg(ByteSpan data) {
    // Every coefficient is entropy-decoded at any scale; the smallest scale keeps the inverse
    // transform and the colour work trivial.
    Decoder d;
    if (!run(d, data, 8, 0, nullptr, nullptr, 0)) throw DecodeError(d.err.message);
}

Rgba preview_jpeg(ByteSpan data, int box) {
    // First pass reads the header to size the scaler; the decode itself happens once.
    unsigned width = 0, height = 0, denom = 8;
    {
        Decoder probe;
        Downscaler* none = nullptr;
        if (!run(probe, data, 0, box, &none, nullptr, 0)) throw DecodeError(probe.err.message);
        width = probe.cinfo.output_width;
        height = probe.cinfo.output_height;
        denom = probe.cinfo.scale_denom;
    }
    Downscaler scaler(int(width), int(height), box);
    Downscaler* sp = &scaler;
    std::vector<std::uint8_t> buf(std::size_t(width) * 4);
    Decoder d;
    if (!run(d, data, denom, box, &sp, buf.data(), buf.size())) throw DecodeError(d.err.message);
    return scaler.finish();
}

}  // namespace quietfile::engine::image
