// What decoding a picture will take, read from its header alone, so that the work budget can
// hold back a small file that declares a huge picture. Only a few bounded reads are made: the
// first bytes, a TIFF's first directory, a HEIF's meta box.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/formats/image/limits.h"
#include "engine/io/bytes.h"
#include "engine/io/fileio.h"
#include "engine/io/iso_boxes.h"
#include "engine/io/jpeg_segments.h"

namespace quietfile::engine {

namespace {

using image::MAX_PIXELS;

// The first bytes read: a PNG's IHDR, a GIF's screen and a JPEG's frame header sit well inside
// them (a JPEG's frame can follow a large EXIF block, up to a few segments of 64 KiB).
constexpr std::size_t HEAD_BYTES = 256 << 10;
// Largest HEIF meta box read for its picture sizes; a camera's is a few kilobytes.
constexpr std::uint64_t MAX_META_BYTES = 4 << 20;
// Top-level HEIF boxes looked at before the meta box is given up on.
constexpr int MAX_TOP_BOXES = 64;
// Directory entries of a TIFF read for its sizes; real first directories hold a few dozen.
constexpr std::uint16_t MAX_TIFF_ENTRIES = 1024;

// Pixels beyond the decoders' limit are refused before anything is allocated, so the estimate
// never goes past what a decode of the largest accepted picture takes.
std::uint64_t picture_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
    if (width == 0 || height == 0) return 0;
    std::uint64_t pixels = width > MAX_PIXELS / height ? MAX_PIXELS : std::min(MAX_PIXELS, width * height);
    return pixels * bytes_per_pixel;
}

std::uint64_t png_bytes(ByteSpan h, bool reading) {
    if (h.size() < 33 || as_chars(h.subspan(12, 4)) != "IHDR") return 0;
    std::uint32_t w = be32_at(h, 16), ht = be32_at(h, 20);
    std::uint8_t depth = h[24], type = h[25];
    const bool interlaced = h[28] != 0;
    // A read streams the rows of a picture that is not interlaced: a row as stored and one
    // expanded to RGBA of 16-bit samples at most.
    if (reading && !interlaced && w != 0 && ht != 0) return picture_bytes(w, 2, 8);
    std::uint64_t channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    return picture_bytes(w, ht, channels * (depth > 8 ? 2 : 1));
}

// A GIF is decoded into one index per pixel of its screen and composed as RGBA.
std::uint64_t gif_bytes(ByteSpan h) {
    if (h.size() < 10) return 0;
    return picture_bytes(le16_at(h, 6), le16_at(h, 8), 5);
}

// A baseline JPEG is proved readable by walking its codes and previewed at an eighth of its
// size; a progressive one is held as coefficients (two bytes each) until its last scan.
std::uint64_t jpeg_bytes(ByteSpan h) {
    auto layout = walk_jpeg(h, false);
    if (!layout) return 0;
    for (const auto& s : layout->segments) {
        std::uint8_t m = s.marker;
        if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
        if (s.payload.size() < 6) return 0;
        std::uint64_t ht = be16_at(s.payload, 1), w = be16_at(s.payload, 3);
        std::uint64_t comps = std::clamp<std::uint64_t>(s.payload[5], 1, image::MAX_SAMPLES_PER_PIXEL);
        bool progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
        std::uint64_t full = picture_bytes(w, ht, comps);
        return progressive ? full * 2 : full / 64;
    }
    return 0;
}

std::uint64_t tiff_bytes(const InputFile& f, ByteSpan h) {
    if (h.size() < 8) return 0;
    bool little = h[0] == 'I';
    auto u16 = [&](ByteSpan b, std::size_t o) { return little ? le16_at(b, o) : be16_at(b, o); };
    auto u32 = [&](ByteSpan b, std::size_t o) { return little ? le32_at(b, o) : be32_at(b, o); };
    if (u16(h, 2) != 42) return 0;  // BigTIFF and the rest are left to the kind's estimate
    std::uint32_t ifd = u32(h, 4);
    Bytes count = f.read_range(ifd, 2);
    if (count.size() < 2) return 0;
    std::uint16_t n = std::min(u16(count, 0), MAX_TIFF_ENTRIES);
    Bytes e = f.read_range(std::uint64_t(ifd) + 2, std::size_t(n) * 12);
    std::uint64_t w = 0, ht = 0, spp = 1, bps = 8;
    for (std::size_t i = 0; i + 12 <= e.size(); i += 12) {
        std::uint16_t tag = u16(e, i), type = u16(e, i + 2);
        std::uint32_t cnt = u32(e, i + 4);
        // SHORT or LONG, held in the entry when it is a single value.
        std::uint64_t v = type == 3 ? u16(e, i + 8) : type == 4 ? u32(e, i + 8) : 0;
        if (tag == 256) w = v;
        if (tag == 257) ht = v;
        if (tag == 277) spp = std::clamp<std::uint64_t>(v, 1, image::MAX_SAMPLES_PER_PIXEL);
        if (tag == 258 && cnt == 1) bps = std::clamp<std::uint64_t>(v, 1, image::MAX_BITS_PER_SAMPLE);
    }
    return picture_bytes(w, ht, std::max<std::uint64_t>(1, spp * ((bps + 7) / 8)));
}

// What the meta box says of the primary picture: its type, its size property and depth, and
// for a grid its tiles' largest size. Read with bounded readers only; anything that does not
// hold together leaves the figures at zero.
struct HeifDeclared {
    std::uint64_t largest = 0, largest_w = 0, largest_h = 0;  // the largest size property of all
    bool deep = false;                                        // some picture above 8 bits
    bool grid = false;
    std::uint64_t width = 0, height = 0;   // the primary picture's size property
    std::uint64_t tile_w = 0, tile_h = 0;  // a grid's largest tile
    std::uint64_t tiles = 0;
    // Twice the samples a pixel of the primary picture's coding (2 in monochrome, 3 in 4:2:0, 4
    // in 4:2:2, 6 in 4:4:4) and their bytes, from its decoder configuration; 0 when unknown.
    std::uint64_t samples_x2 = 0, sample_bytes = 0;
};

HeifDeclared heif_declared(ByteSpan meta, std::size_t start) {
    HeifDeclared d;
    struct Prop {
        std::uint64_t w = 0, h = 0;
        bool deep = false;
        std::uint64_t samples_x2 = 0, sample_bytes = 0;  // of a decoder configuration
    };
    std::vector<Prop> props;
    auto iprp = _find_box(meta, start, meta.size(), fourcc("iprp"));
    if (!iprp) return d;
    auto ipco = _find_box(meta, iprp->ps, iprp->pe, fourcc("ipco"));
    if (!ipco) return d;
    walk_boxes(meta, ipco->ps, ipco->pe, [&](const BoxSpan& b) {
        if (props.size() >= image::MAX_HEIF_PROPERTIES) return;
        ByteSpan p = ByteSpan(meta).subspan(b.ps, b.payload_size());
        Prop pr;
        if (b.type == fourcc("ispe") && p.size() >= 12) {
            pr.w = be32_at(p, 4), pr.h = be32_at(p, 8);
            if (pr.w * pr.h > d.largest) d.largest = pr.w * pr.h, d.largest_w = pr.w, d.largest_h = pr.h;
        } else if (b.type == fourcc("pixi") && p.size() >= 6) {
            for (std::size_t c = 0; c < p[4] && 5 + c < p.size(); ++c)
                if (p[5 + c] > 8) pr.deep = d.deep = true;
        } else if (b.type == fourcc("hvcC") && p.size() >= 19) {
            static constexpr std::uint64_t SAMPLES_X2[] = {2, 3, 4, 6};
            pr.samples_x2 = SAMPLES_X2[p[16] & 3];
            pr.sample_bytes = std::max(p[17] & 7, p[18] & 7) > 0 ? 2 : 1;
        } else if (b.type == fourcc("av1C") && p.size() >= 3) {
            const bool mono = (p[2] & 0x10) != 0, sx = (p[2] & 0x08) != 0, sy = (p[2] & 0x04) != 0;
            pr.samples_x2 = mono ? 2 : sx && sy ? 3 : sx ? 4 : 6;
            pr.sample_bytes = (p[2] & 0x40) != 0 ? 2 : 1;
        }
        props.push_back(pr);
    });
    // The primary item, its type, its tiles and every item's size property.
    std::uint32_t primary = 0;
    std::uint32_t primary_type = 0;
    std::vector<std::uint32_t> tiles;
    std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> sizes;
    walk_boxes(meta, start, meta.size(), [&](const BoxSpan& b) {
        ByteSpan p = ByteSpan(meta).subspan(b.ps, b.payload_size());
        if (p.size() < 4) return;
        ByteReader r(p.subspan(4));
        if (b.type == fourcc("pitm")) primary = p[0] == 0 ? r.u16be() : r.u32be();
    });
    walk_boxes(meta, start, meta.size(), [&](const BoxSpan& b) {
        ByteSpan p = ByteSpan(meta).subspan(b.ps, b.payload_size());
        if (p.size() < 4) return;
        const std::uint8_t version = p[0];
        ByteReader r(p.subspan(4));
        if (b.type == fourcc("iinf")) {
            std::size_t body = b.ps + 4 + (version == 0 ? 2 : 4);
            if (body > b.pe) return;
            walk_boxes(meta, body, b.pe, [&](const BoxSpan& e) {
                ByteSpan q = ByteSpan(meta).subspan(e.ps, e.payload_size());
                if (e.type != fourcc("infe") || q.size() < 4 || q[0] < 2) return;
                ByteReader er(q.subspan(4));
                std::uint32_t id = q[0] == 2 ? er.u16be() : er.u32be();
                er.skip(2);
                ByteSpan type = er.take(4);
                if (er.ok() && id == primary) primary_type = be32_at(type, 0);
            });
        } else if (b.type == fourcc("iref")) {
            std::size_t body = b.ps + 4;
            walk_boxes(meta, body, b.pe, [&](const BoxSpan& e) {
                if (e.type != fourcc("dimg")) return;
                ByteReader er(ByteSpan(meta).subspan(e.ps, e.payload_size()));
                std::uint32_t from = version == 0 ? er.u16be() : er.u32be();
                std::uint16_t n = er.u16be();
                if (!er.ok() || from != primary || !tiles.empty()) return;
                for (std::uint16_t i = 0; i < n && er.ok(); ++i)
                    tiles.push_back(version == 0 ? er.u16be() : er.u32be());
                if (!er.ok()) tiles.clear();
            });
        } else if (b.type == fourcc("iprp")) {
            auto ipma = _find_box(meta, b.ps, b.pe, fourcc("ipma"));
            if (!ipma) return;
            ByteSpan q = ByteSpan(meta).subspan(ipma->ps, ipma->payload_size());
            if (q.size() < 4) return;
            const bool wide_ids = q[0] >= 1, wide_props = (q[3] & 1) != 0;
            ByteReader mr(q.subspan(4));
            std::uint32_t count = mr.u32be();
            for (std::uint32_t i = 0; i < count && mr.ok() && i < image::MAX_HEIF_ITEMS; ++i) {
                std::uint32_t id = wide_ids ? mr.u32be() : mr.u16be();
                std::uint8_t n = mr.u8();
                for (std::uint8_t k = 0; k < n && mr.ok(); ++k) {
                    std::uint32_t index = wide_props ? (mr.u16be() & 0x7FFF) : (mr.u8() & 0x7F);
                    if (index == 0 || index > props.size()) continue;
                    const Prop& pr = props[index - 1];
                    if (pr.samples_x2 && id == primary)
                        d.samples_x2 = pr.samples_x2, d.sample_bytes = pr.sample_bytes;
                    if (pr.w) sizes[id] = {pr.w, pr.h};
                }
            }
        }
    });
    auto at = sizes.find(primary);
    if (at != sizes.end()) d.width = at->second.first, d.height = at->second.second;
    d.grid = primary_type == fourcc("grid") && !tiles.empty();
    for (auto t : tiles) {
        auto s = sizes.find(t);
        if (s == sizes.end()) continue;
        if (s->second.first * s->second.second > d.tile_w * d.tile_h)
            d.tile_w = s->second.first, d.tile_h = s->second.second;
    }
    d.tiles = tiles.size();
    return d;
}

// A single HEIF picture is decoded whole in its own chroma and depth, and so is every picture
// when it is cleaned by encoding it again. Counted as four samples a pixel, two bytes each above
// eight bits: the decoder's frame and libheif's copy of it (4:2:0, a sample and a half a pixel
// each) and the decoder's own state; a 33-megapixel picture measured 113 MB in 8 bits and 257 MB
// in 10 beside what the process held before. A clean counts the largest size any property
// declares (a grid's whole picture). A read checks a grid tile by tile, a few side by side, and
// its preview holds one row of tiles in RGBA: so a grid counts its largest tile that many times
// and a row of its tiles, not its whole picture.
std::uint64_t heif_bytes(const InputFile& f, bool reading) {
    std::uint64_t at = 0;
    for (int i = 0; i < MAX_TOP_BOXES && at + 8 <= f.size(); ++i) {
        Bytes head = f.read_range(at, 16);
        auto box = iso_box_header(head, f.size() - at);
        if (!box || box->size < box->header) return 0;
        if (box->type != fourcc("meta")) {
            at += box->size;
            continue;
        }
        if (box->size > MAX_META_BYTES) return 0;
        Bytes meta = f.read_range(at, std::size_t(box->size));
        // meta is a full box: its children start after the version and flags.
        std::size_t start = box->header + 4;
        if (start > meta.size()) return 0;
        HeifDeclared d = heif_declared(meta, start);
        const std::uint64_t per_pixel = 4 * (d.deep ? 2 : 1);
        if (!reading) return picture_bytes(d.largest_w, d.largest_h, per_pixel);
        if (d.grid && d.tile_w && d.tile_h && d.width && d.height) {
            std::uint64_t at_once = std::min<std::uint64_t>(image::HEIF_TILES_AT_ONCE, d.tiles);
            return at_once * picture_bytes(d.tile_w, d.tile_h, per_pixel) +
                   picture_bytes(d.width, std::min(d.tile_h, d.height), 4);
        }
        // A single picture is held twice in its coding's samples (the decoder's frame and
        // libheif's copy) beside the decoder's own state, which grows with the pixels too:
        // measured 5.4 bytes a pixel for 3 megapixels in 8-bit 4:2:0 and 8.8 for 33 megapixels
        // in 10-bit 4:2:0, counted as 6 and 9.
        if (d.width && d.height && d.samples_x2)
            return picture_bytes(d.width, d.height, d.samples_x2 * d.sample_bytes + 3);
        if (d.width && d.height) return picture_bytes(d.width, d.height, per_pixel);
        return picture_bytes(d.largest_w, d.largest_h, per_pixel);
    }
    return 0;
}

// A WebP's canvas is in its first chunk's header. A lossless picture (and a lossy one's
// transparency plane) is decoded whole, counted at four bytes a pixel; a simple lossy picture
// is decoded a few rows at a time into a small output.
std::uint64_t webp_bytes(ByteSpan h) {
    if (h.size() < 30) return 0;
    auto type = as_chars(h.subspan(12, 4));
    if (type == "VP8X") {
        auto u24 = [&](std::size_t o) { return std::uint64_t(h[o] | h[o + 1] << 8 | h[o + 2] << 16) + 1; };
        return picture_bytes(u24(24), u24(27), 4);
    }
    if (type == "VP8L" && h[20] == 0x2F) {
        std::uint32_t bits = le32_at(h, 21);
        return picture_bytes((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, 4);
    }
    if (type == "VP8 ") return picture_bytes(le16_at(h, 26) & 0x3FFF, le16_at(h, 28) & 0x3FFF, 4) / 16;
    return 0;
}

std::uint64_t declared(const fs::path& path, bool reading) {
    // A pipe or a device is never opened here: opening a pipe waits for a writer.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return 0;
    try {
        InputFile f(path);
        Bytes h = f.read_range(0, HEAD_BYTES);
        ByteSpan head(h);
        if (starts_with(head, "\x89PNG\r\n\x1a\n")) return png_bytes(head, reading);
        if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return gif_bytes(head);
        if (h.size() >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return jpeg_bytes(head);
        if (starts_with(head, "II*") || starts_with(head, std::string_view("MM\0*", 4)))
            return tiff_bytes(f, head);
        if (h.size() >= 12 && as_chars(head.subspan(4, 4)) == "ftyp") return heif_bytes(f, reading);
        if (starts_with(head, "RIFF") && h.size() >= 12 && as_chars(head.subspan(8, 4)) == "WEBP")
            return webp_bytes(head);
    } catch (const std::exception&) {
        // An unreadable file declares nothing; its read reports why.
    }
    return 0;
}

}  // namespace

std::uint64_t declared_decode_bytes(const fs::path& path) { return declared(path, false); }

std::uint64_t declared_read_bytes(const fs::path& path) { return declared(path, true); }

}  // namespace quietfile::engine
