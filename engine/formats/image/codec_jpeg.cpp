// JPEG decoding through the libjpeg API: the full entropy decode that inspection needs, a
// reduced-scale decode for previews, and lossless turns on the DCT coefficients. libjpeg reports errors by a
// non-local jump, so the guarded parts keep only trivially destructible locals.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <jpeglib.h>
// jerror.h needs the declarations of jpeglib.h.
#include <jerror.h>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/jpeg_scan.h"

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

namespace {

void copy_table(const JHUFF_TBL* from, JpegHuffTable& to) {
    if (!from) return;  // left empty: every code is refused
    std::memcpy(to.counts.data(), from->bits, sizeof from->bits);
    std::memcpy(to.symbols.data(), from->huffval, sizeof from->huffval);
}

// libjpeg reads the headers and sets the decoder up, which checks the tables and the frame as a
// decode would; the scan itself is left to the walk.
bool walk(Decoder& d, ByteSpan data, bool in_order) {
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    check_pixel_count(d.cinfo.image_width, d.cinfo.image_height);
    jpeg_decompress_struct& c = d.cinfo;
    if (c.progressive_mode || c.arith_code || c.data_precision != 8 || jpeg_has_multiple_scans(&c))
        return false;
    c.scale_num = 1;
    c.scale_denom = 8;
    c.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&c);
    // A single scan is not read before the first scan line is asked for.
    if (c.comps_in_scan != c.num_components || c.blocks_in_MCU < 1 ||
        c.blocks_in_MCU > int(JPEG_MAX_BLOCKS_IN_MCU) || c.src->bytes_in_buffer > data.size())
        return false;
    JpegScanLayout layout;
    layout.mcus = std::uint64_t(c.MCUs_per_row) * c.MCU_rows_in_scan;
    layout.restart_interval = c.restart_interval;
    layout.blocks = unsigned(c.blocks_in_MCU);
    for (int b = 0; b < c.blocks_in_MCU; ++b) {
        const int ci = c.MCU_membership[b];
        if (ci < 0 || ci >= c.comps_in_scan) return false;
        layout.dc_of_block[b] = std::uint8_t(c.cur_comp_info[ci]->dc_tbl_no & 3);
        layout.ac_of_block[b] = std::uint8_t(c.cur_comp_info[ci]->ac_tbl_no & 3);
    }
    for (int t = 0; t < 4; ++t) {
        copy_table(c.dc_huff_tbl_ptrs[t], layout.dc[t]);
        copy_table(c.ac_huff_tbl_ptrs[t], layout.ac[t]);
    }
    const std::size_t start = data.size() - c.src->bytes_in_buffer;
    return in_order ? jpeg_scan_decodes_cleanly_in_order(data, start, layout)
                    : jpeg_scan_decodes_cleanly(data, start, layout);
}

}  // namespace

bool jpeg_walk_proves_clean(ByteSpan data) {
    Decoder d;
    return walk(d, data, false);
}

bool jpeg_walk_in_order_proves_clean(ByteSpan data) {
    Decoder d;
    return walk(d, data, true);
}

void check_jpeg_by_decoding(ByteSpan data) {
    // Every coefficient is entropy-decoded at any scale; the smallest scale keeps the inverse
    // transform and the colour work trivial.
    Decoder d;
    if (!run(d, data, 8, 0, nullptr, nullptr, 0)) throw DecodeError(d.err.message);
}

void check_jpeg(ByteSpan data) {
    // The walk proves the common photo readable in a fraction of a decode; whatever it cannot
    // prove is decoded, and libjpeg's verdict and message stand.
    if (jpeg_walk_proves_clean(data)) return;
    check_jpeg_by_decoding(data);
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

namespace quietfile::engine::image {
namespace {

// Where the block and the frequency of an output coefficient come from, for a turn by an EXIF
// orientation: mirrors reverse the block order across them and negate the odd frequencies
// along them; orientations 5 to 8 also transpose.
struct Turn {
    int orientation;
    bool transposed() const { return orientation >= 5; }
    bool mirrors_across() const {  // columns of the stored picture end up reversed
        return orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    }
    bool mirrors_down() const {
        return orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    }
    // Source block of output block (dx, dy), for a component of wb × hb source blocks.
    void source_block(long dx, long dy, long wb, long hb, long& sx, long& sy) const {
        switch (orientation) {
            case 2:
                sx = wb - 1 - dx, sy = dy;
                break;
            case 3:
                sx = wb - 1 - dx, sy = hb - 1 - dy;
                break;
            case 4:
                sx = dx, sy = hb - 1 - dy;
                break;
            case 5:
                sx = dy, sy = dx;
                break;
            case 6:
                sx = dy, sy = hb - 1 - dx;
                break;
            case 7:
                sx = wb - 1 - dy, sy = hb - 1 - dx;
                break;
            case 8:
                sx = wb - 1 - dy, sy = dx;
                break;
            default:
                sx = dx, sy = dy;
                break;
        }
    }
    void block(const JCOEF* s, JCOEF* d) const {
        const bool neg_u = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
        const bool neg_v = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
        for (int v = 0; v < DCTSIZE; ++v)
            for (int u = 0; u < DCTSIZE; ++u) {
                JCOEF c = transposed() ? s[u * DCTSIZE + v] : s[v * DCTSIZE + u];
                if ((neg_u && (u & 1)) != (neg_v && (v & 1))) c = JCOEF(-c);
                d[v * DCTSIZE + u] = c;
            }
    }
};

struct Turner {
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    JpegErr err;
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    bool src_made = false, dst_made = false;
    Turner() {
        std::memset(&src, 0, sizeof src);
        std::memset(&dst, 0, sizeof dst);
        src.err = jpeg_std_error(&err.pub);
        dst.err = &err.pub;
        err.pub.error_exit = on_error;
        err.pub.emit_message = on_message;
        err.message[0] = 0;
    }
    ~Turner() {
        if (dst_made) jpeg_destroy_compress(&dst);
        if (src_made) jpeg_destroy_decompress(&src);
        std::free(out);
    }
};

// Returns false when the turn is not exact here or libjpeg fails; `t.out` holds the result.
bool run_turn(Turner& t, ByteSpan data, const Turn turn) {
    if (setjmp(t.err.jump)) return false;
    jpeg_create_decompress(&t.src);
    t.src_made = true;
    jpeg_mem_src(&t.src, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_save_markers(&t.src, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&t.src, TRUE);
    check_pixel_count(t.src.image_width, t.src.image_height);
    const int n = t.src.num_components;
    if (n < 1 || n > MAX_COMPONENTS) return false;
    // One block is the MCU of a single-component picture.
    const JDIMENSION mcu_w = n == 1 ? DCTSIZE : JDIMENSION(t.src.max_h_samp_factor) * DCTSIZE;
    const JDIMENSION mcu_h = n == 1 ? DCTSIZE : JDIMENSION(t.src.max_v_samp_factor) * DCTSIZE;
    if ((turn.mirrors_across() && t.src.image_width % mcu_w) ||
        (turn.mirrors_down() && t.src.image_height % mcu_h))
        return false;

    // The output's coefficient arrays, allocated with the input's so that reading realises them.
    jvirt_barray_ptr out_arrays[MAX_COMPONENTS];
    auto* common = reinterpret_cast<j_common_ptr>(&t.src);
    for (int c = 0; c < n; ++c) {
        const jpeg_component_info& ci = t.src.comp_info[c];
        JDIMENSION w = (ci.width_in_blocks + ci.h_samp_factor - 1) / ci.h_samp_factor * ci.h_samp_factor;
        JDIMENSION h = (ci.height_in_blocks + ci.v_samp_factor - 1) / ci.v_samp_factor * ci.v_samp_factor;
        int rows = turn.transposed() ? ci.h_samp_factor : ci.v_samp_factor;
        out_arrays[c] =
            (*t.src.mem->request_virt_barray)(common, JPOOL_IMAGE, FALSE, turn.transposed() ? h : w,
                                              turn.transposed() ? w : h, JDIMENSION(rows));
    }
    jvirt_barray_ptr* in_arrays = jpeg_read_coefficients(&t.src);

    jpeg_create_compress(&t.dst);
    t.dst_made = true;
    jpeg_mem_dest(&t.dst, &t.out, &t.out_size);
    jpeg_copy_critical_parameters(&t.src, &t.dst);
    if (turn.transposed()) {
        std::swap(t.dst.image_width, t.dst.image_height);
        for (int c = 0; c < n; ++c)
            std::swap(t.dst.comp_info[c].h_samp_factor, t.dst.comp_info[c].v_samp_factor);
        for (JQUANT_TBL* q : t.dst.quant_tbl_ptrs)
            if (q)
                for (int i = 0; i < DCTSIZE; ++i)
                    for (int j = 0; j < i; ++j)
                        std::swap(q->quantval[i * DCTSIZE + j], q->quantval[j * DCTSIZE + i]);
    }
    // Huffman tables fitted to the turned coefficients, and the source's coding mode.
    t.dst.arith_code = t.src.arith_code;
    t.dst.optimize_coding = !t.src.arith_code;
    if (t.src.progressive_mode) jpeg_simple_progression(&t.dst);

    for (int c = 0; c < n; ++c) {
        const jpeg_component_info& ci = t.src.comp_info[c];
        const long wb = ci.width_in_blocks, hb = ci.height_in_blocks;
        const long in_w = (wb + ci.h_samp_factor - 1) / ci.h_samp_factor * ci.h_samp_factor;
        const long in_h = (hb + ci.v_samp_factor - 1) / ci.v_samp_factor * ci.v_samp_factor;
        const long out_w = turn.transposed() ? in_h : in_w, out_h = turn.transposed() ? in_w : in_h;
        JBLOCK block;
        for (long dy = 0; dy < out_h; ++dy) {
            for (long dx = 0; dx < out_w; ++dx) {
                long sx = 0, sy = 0;
                turn.source_block(dx, dy, wb, hb, sx, sy);
                // Padding blocks past the picture's edge may map outside it; they are never shown.
                bool inside = sx >= 0 && sy >= 0 && sx < in_w && sy < in_h;
                if (inside) {
                    JBLOCKARRAY row =
                        (*t.src.mem->access_virt_barray)(common, in_arrays[c], JDIMENSION(sy), 1, FALSE);
                    std::memcpy(block, row[0][sx], sizeof block);
                }
                JBLOCKARRAY out =
                    (*t.src.mem->access_virt_barray)(common, out_arrays[c], JDIMENSION(dy), 1, TRUE);
                if (inside)
                    turn.block(block, out[0][dx]);
                else
                    std::memset(out[0][dx], 0, sizeof(JBLOCK));
            }
        }
    }
    jpeg_write_coefficients(&t.dst, out_arrays);
    for (jpeg_saved_marker_ptr m = t.src.marker_list; m; m = m->next)
        jpeg_write_marker(&t.dst, m->marker, m->data, m->data_length);
    jpeg_finish_compress(&t.dst);
    jpeg_finish_decompress(&t.src);
    return true;
}

}  // namespace

std::optional<Bytes> turn_jpeg_exactly(ByteSpan jpeg, int orientation) {
    if (orientation < 2 || orientation > 8) return std::nullopt;
    Turner t;
    if (!run_turn(t, jpeg, Turn{orientation}) || !t.out) return std::nullopt;
    return Bytes(t.out, t.out + t.out_size);
}

}  // namespace quietfile::engine::image
