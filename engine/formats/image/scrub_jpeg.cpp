// Clean copies of JPEG (and MPO) files, lossless: the primary picture's frame, tables and scans
// are copied as they are, and only the segments that decoding needs come along.
#include <cstring>
#include <memory>

#include <turbojpeg.h>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_scrub.h"
#include "engine/formats/image/limits.h"
#include "engine/formats/image/metadata.h"
#include "engine/formats/image/tiff_ifd.h"
#include "engine/io/fileio.h"

namespace quietfile::engine {
namespace image {
namespace {

constexpr std::size_t MAX_SEGMENT_PAYLOAD = 65533;
// Quality and sampling of a picture that has to be decoded to be turned upright.
constexpr int TURNED_QUALITY = 95;

struct TjFree {
    void operator()(void* h) const { tjDestroy(h); }
};
using Tj = std::unique_ptr<void, TjFree>;

[[noreturn]] void tj_fail(void* h) { throw DecodeError(tjGetErrorStr2(h)); }

void copy(Bytes& out, ByteSpan d, std::size_t from, std::size_t to) {
    out.insert(out.end(), d.begin() + from, d.begin() + to);
}

// A JFIF header with the source's version and density but without its thumbnail.
Bytes plain_jfif(ByteSpan payload) {
    Bytes p{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    if (payload.size() >= 12) std::memcpy(p.data() + 5, payload.data() + 5, 7);
    return p;
}

bool is_jfif(const JpegSegment& s) {
    return s.marker == M_APP0 && starts_with(s.payload, std::string_view("JFIF\0", 5));
}
bool is_icc(const JpegSegment& s) { return s.marker == M_APP2 && starts_with(s.payload, ICC_SIGNATURE); }
bool is_adobe(const JpegSegment& s) { return s.marker == M_APP14 && starts_with(s.payload, "Adobe"); }

JpegLayout full_layout(ByteSpan d) {
    auto layout = walk_jpeg(d, true);
    if (!layout || !layout->eoi) throw DecodeError("the picture data ends early");
    return *layout;
}

void copy_segment(Bytes& out, ByteSpan d, const JpegSegment& s) {
    copy(out, d, s.start, s.marker == M_SOS ? s.scan_end : s.end);
}

Bytes structural_copy(ByteSpan d, const JpegLayout& layout, bool keep_profile) {
    Bytes out{0xFF, M_SOI};
    bool jfif_done = false;
    for (auto& s : layout.segments) {
        if (is_jfif(s)) {
            if (!jfif_done) put_segment(out, M_APP0, plain_jfif(s.payload));
            jfif_done = true;
        } else if (jpeg_structural_marker(s.marker) || is_adobe(s) || (keep_profile && is_icc(s))) {
            copy_segment(out, d, s);
        }
    }
    out.insert(out.end(), {0xFF, M_EOI});
    return out;
}

std::optional<int> transform_op(int orientation) {
    switch (orientation) {
        case 2:
            return TJXOP_HFLIP;
        case 3:
            return TJXOP_ROT180;
        case 4:
            return TJXOP_VFLIP;
        case 5:
            return TJXOP_TRANSPOSE;
        case 6:
            return TJXOP_ROT90;
        case 7:
            return TJXOP_TRANSVERSE;
        case 8:
            return TJXOP_ROT270;
        default:
            return std::nullopt;
    }
}

// Turns the picture losslessly when the transform is exact for its size (whole MCUs).
std::optional<Bytes> lossless_turn(const Bytes& jpeg, int op) {
    Tj tj(tjInitTransform());
    if (!tj) return std::nullopt;
    tjtransform t{};
    t.op = op;
    t.options = TJXOPT_PERFECT;  // markers in the input (the ICC profile at most) are copied
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (tjTransform(tj.get(), jpeg.data(), jpeg.size(), 1, &buf, &size, &t, 0) != 0) {
        tjFree(buf);
        return std::nullopt;
    }
    Bytes out(buf, buf + size);
    tjFree(buf);
    return out;
}

// Decodes, turns and encodes at the fixed quality without chroma subsampling.
Bytes reencoded_turn(const Bytes& jpeg, int orientation, const std::vector<Bytes>& icc) {
    Tj dec(tjInitDecompress());
    if (!dec) throw DecodeError("JPEG decoder unavailable");
    int w = 0, h = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(dec.get(), jpeg.data(), jpeg.size(), &w, &h, &sub, &cs) != 0) tj_fail(dec.get());
    check_pixel_count(std::uint64_t(w), std::uint64_t(h));
    bool cmyk = cs == TJCS_CMYK || cs == TJCS_YCCK;
    int pf = cmyk ? TJPF_CMYK : TJPF_RGBX;
    Rgba px;
    px.width = w;
    px.height = h;
    px.px.resize(std::size_t(w) * h * 4);
    if (tjDecompress2(dec.get(), jpeg.data(), jpeg.size(), px.px.data(), w, 0, h, pf, TJFLAG_ACCURATEDCT) !=
        0)
        tj_fail(dec.get());
    px = orient(std::move(px), orientation);
    Tj enc(tjInitCompress());
    if (!enc) throw DecodeError("JPEG encoder unavailable");
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    int samp = sub == TJSAMP_GRAY ? TJSAMP_GRAY : TJSAMP_444;
    if (tjCompress2(enc.get(), px.px.data(), px.width, 0, px.height, pf, &buf, &size, samp, TURNED_QUALITY,
                    TJFLAG_ACCURATEDCT) != 0) {
        tjFree(buf);
        tj_fail(enc.get());
    }
    Bytes out(buf, buf + size);
    tjFree(buf);
    if (icc.empty()) return out;
    std::vector<std::pair<std::uint8_t, Bytes>> segs;
    for (auto& p : icc) segs.push_back({M_APP2, p});
    return jpeg_insert_segments(out, segs);
}

Bytes everything(const OpenedImage& img, const ScrubOptions& opts) {
    ByteSpan d = img.data;
    auto layout = full_layout(d);
    Bytes clean = structural_copy(d, layout, opts.keep_profile);

    int orientation = 1;
    std::vector<Bytes> icc;
    for (auto& s : layout.segments) {
        if (s.marker == M_APP1 && orientation == 1 && starts_with(s.payload, EXIF_SIGNATURE))
            orientation = exif_orientation(s.payload.subspan(6));
        if (opts.keep_profile && is_icc(s)) icc.emplace_back(s.payload.begin(), s.payload.end());
    }
    auto op = transform_op(orientation);
    if (!op) return clean;
    if (auto turned = lossless_turn(clean, *op)) return *turned;
    return reencoded_turn(clean, orientation, icc);
}

Bytes gps_only(const OpenedImage& img) {
    ByteSpan d = img.data;
    auto layout = full_layout(d);
    // The XMP packet and its extension parts lose their location properties at their sizes.
    std::vector<ByteSpan> app1;
    for (auto& s : layout.segments)
        if (s.marker == M_APP1) app1.push_back(s.payload);
    auto xmp_edits = jpeg_xmp_without_location(app1);
    std::size_t app1_index = 0;
    Bytes out{0xFF, M_SOI};
    for (auto& s : layout.segments) {
        const XmpSegmentEdit* xmp = s.marker == M_APP1 ? &xmp_edits[app1_index++] : nullptr;
        if (s.marker == M_APP1 && starts_with(s.payload, EXIF_SIGNATURE)) {
            Bytes payload(s.payload.begin(), s.payload.end());
            remove_gps_in_place(std::span<std::uint8_t>(payload).subspan(6));
            put_segment(out, M_APP1, payload);
        } else if (xmp && xmp->edit != XmpEdit::Unchanged) {
            if (xmp->edit == XmpEdit::Edited) put_segment(out, M_APP1, xmp->payload);
        } else if (s.marker == M_APP13) {
            if (auto filtered = _iptc_filter_location(s.payload)) {
                if (filtered->size() > PHOTOSHOP_SIGNATURE.size())
                    psd_xmp_clean_in_place(
                        std::span<std::uint8_t>(*filtered).subspan(PHOTOSHOP_SIGNATURE.size()));
                put_segment(out, M_APP13, *filtered);
            }
        } else if (s.marker == M_APP2 && starts_with(s.payload, std::string_view("MPF\0", 4))) {
            // The index of an MPO's further pictures, which the clean copy does not carry.
        } else {
            copy_segment(out, d, s);
        }
    }
    out.insert(out.end(), {0xFF, M_EOI});
    return out;
}

}  // namespace

bool put_segment(Bytes& out, std::uint8_t marker, ByteSpan payload) {
    if (payload.size() > MAX_SEGMENT_PAYLOAD) return false;
    std::size_t len = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, std::uint8_t(len >> 8), std::uint8_t(len)});
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

Bytes scrub_jpeg(const OpenedImage& img, const ScrubOptions& opts) {
    return opts.gps_only() ? gps_only(img) : everything(img, opts);
}

}  // namespace image

std::optional<Bytes> _jpeg_app13(const fs::path& path) {
    Bytes d;
    try {
        d = read_file(path, image::MAX_IMAGE_FILE_BYTES);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (d.size() < 2 || d[0] != 0xFF || d[1] != image::M_SOI) return std::nullopt;
    std::size_t pos = 2;
    while (d.size() - pos >= 4) {
        if (d[pos] != 0xFF) return std::nullopt;
        std::uint8_t m = d[pos + 1];
        if (m == image::M_SOI || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (m == image::M_SOS) return std::nullopt;
        std::size_t len = be16_at(d, pos + 2);
        if (m == image::M_APP13) {
            std::size_t start = pos + 4;
            std::size_t end = std::min(d.size(), pos + 2 + std::max<std::size_t>(len, 2));
            return Bytes(d.begin() + start, d.begin() + std::max(start, end));
        }
        pos += 2 + len;
        if (pos > d.size()) return std::nullopt;
    }
    return std::nullopt;
}

Bytes jpeg_insert_segments(ByteSpan d, const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    if (d.size() < 2 || d[0] != 0xFF || d[1] != image::M_SOI) return Bytes(d.begin(), d.end());
    std::size_t pos = 2;
    while (d.size() - pos >= 4 && d[pos] == 0xFF &&
           (d[pos + 1] == image::M_APP0 || d[pos + 1] == image::M_APP1)) {
        pos += 2 + be16_at(d, pos + 2);
        if (pos >= d.size()) {
            pos = d.size();
            break;
        }
    }
    Bytes out(d.begin(), d.begin() + pos);
    for (auto& [marker, payload] : segments) image::put_segment(out, marker, payload);
    out.insert(out.end(), d.begin() + pos, d.end());
    return out;
}

void _jpeg_insert_segments(const fs::path& out_path,
                           const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    Bytes d = read_file(out_path, image::MAX_IMAGE_FILE_BYTES);
    if (d.size() < 2 || d[0] != 0xFF || d[1] != image::M_SOI) return;
    write_file(out_path, jpeg_insert_segments(d, segments));
}

}  // namespace quietfile::engine
