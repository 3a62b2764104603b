/*
 * Builds PNG, GIF and TIFF pictures for the tests and reads picture files back as chunk types,
 * markers, sizes or pixels. The PNG builders share one path: `chunk` frames each piece and
 * `deflate` packs image data and compressed text, so header fields and lengths can be chosen
 * freely. GIF and TIFF files come from giflib and libtiff, with XMP or EXIF bytes added by hand
 * where the library's own output would not do. The pixel readers return an empty vector when a
 * file cannot be opened or decoded far enough, so a test should check for that before comparing
 * two results. The last function measures how far peak memory rises, through Linux's /proc.
 */
#include "tests/image/fixtures.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <zlib.h>

namespace qftest {
namespace {

// PNG stores numbers with the high byte first, whatever the machine's order: 0x01020304 is
// appended as 01 02 03 04.
void be32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// The length counts the data alone, while the CRC covers type and data but not the length. `type`
// must have four characters, since the CRC reads exactly four.
void chunk(Bytes& out, const std::string& type, const Bytes& data) {
    be32(out, std::uint32_t(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    // An empty vector may hand over a null pointer, and zlib's crc32 answers null with its
    // starting value, which would throw away the CRC of the type. IEND has no data and depends on
    // this test.
    if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
    be32(out, std::uint32_t(crc));
}

Bytes deflate(const Bytes& raw) {
    // `n` goes in as the room available and comes back as the bytes written, hence the resize
    // after compressing.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes z(n);
    if (compress(z.data(), &n, raw.data(), uLong(raw.size())) != Z_OK) throw std::runtime_error("zlib");
    z.resize(n);
    return z;
}

}  // namespace

// Values wrap at 256, so neighbouring pixels can jump: x = 40, y = 3 gives red 283 - 256 = 27,
// green 15 and blue (40 ^ 3) * 3 = 129. The same size gives the same pixels, which lets tests
// rebuild what they expect.
std::vector<std::uint8_t> pattern_rgb(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[(std::size_t(y) * w + x) * 3];
            p[0] = std::uint8_t(x * 7 + y);
            p[1] = std::uint8_t(y * 5);
            p[2] = std::uint8_t((x ^ y) * 3);
        }
    return px;
}

Bytes make_png(int w, int h, const std::vector<PngChunkSpec>& before, const std::vector<PngChunkSpec>& after,
               int colour_type) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, std::uint8_t(colour_type), 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    for (auto& c : before) chunk(out, c.type, c.data);
    // RGBA has four samples a pixel, grey one, and other colour types are written as three. Grey
    // takes the pattern's red sample.
    int channels = colour_type == 6 ? 4 : colour_type == 0 ? 1 : 3;
    auto rgb = pattern_rgb(w, h);
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        // Each row starts with its filter type, 0 for unfiltered, so 4 × 2 RGB pixels make 2 * (1
        // + 12) = 26 bytes before compression.
        raw.push_back(0);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                raw.push_back(c < 3 ? rgb[(std::size_t(y) * w + x) * 3 + c] : 200);
    }
    chunk(out, "IDAT", deflate(raw));
    for (auto& c : after) chunk(out, c.type, c.data);
    chunk(out, "IEND", {});
    return out;
}

Bytes png_from_chunks(const std::vector<PngChunkSpec>& chunks) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (auto& c : chunks) chunk(out, c.type, c.data);
    return out;
}

Bytes zlib_compress(const Bytes& raw) { return deflate(raw); }

Bytes make_png_claiming(int w, int h, bool interlaced) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    // Eight bits a sample, RGB, and the last byte chooses Adam7 interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    chunk(out, "IHDR", ihdr);
    // The same 16 zero bytes are packed whatever size is claimed, so the file stays tiny and a
    // decoder runs out of rows early unless the picture is very small.
    chunk(out, "IDAT", deflate(Bytes(16, 0)));
    chunk(out, "IEND", {});
    return out;
}

Bytes png_text_chunk(const std::string& keyword, const std::string& text) {
    Bytes d(keyword.begin(), keyword.end());
    d.push_back(0);
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

Bytes png_itxt_chunk(const std::string& keyword, const std::string& text, bool compressed) {
    Bytes d(keyword.begin(), keyword.end());
    // In order: the end of the keyword, the compression flag, the compression method, then an
    // empty language tag and an empty translated keyword, each just its closing zero. Only the
    // text after them is compressed.
    d.insert(d.end(), {0, std::uint8_t(compressed ? 1 : 0), 0, 0, 0});
    Bytes body(text.begin(), text.end());
    if (compressed) body = deflate(body);
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

Bytes png_ztxt_chunk(const std::string& keyword, const std::string& text) {
    Bytes d(keyword.begin(), keyword.end());
    // The first zero ends the keyword and the second names the compression method, zlib's deflate.
    d.insert(d.end(), {0, 0});
    auto z = deflate(Bytes(text.begin(), text.end()));
    d.insert(d.end(), z.begin(), z.end());
    return d;
}

namespace {
int gif_write(GifFileType* g, const GifByteType* data, int n) {
    // `UserData` is the vector given to EGifOpen, so it must outlive the GIF handle. Returning `n`
    // reports a full write; giflib takes a smaller count as failure.
    auto* out = static_cast<Bytes*>(g->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}
}  // namespace

Bytes make_gif(int w, int h, int frames, const std::string& comment, const std::string& xmp, bool loop) {
    Bytes out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, gif_write, &err);
    if (!g) throw std::runtime_error("giflib");
    // Extensions belong to GIF89a, and the version is written with the screen descriptor, so it
    // has to be set first.
    EGifSetGifVersion(g, true);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(g, w, h, 2, 0, map);
    if (loop) {
        EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(g, 11, "NETSCAPE2.0");
        // Sub-block 1 carries a 16-bit loop count, and zero means repeat for ever.
        unsigned char sub[3] = {1, 0, 0};
        EGifPutExtensionBlock(g, 3, sub);
        EGifPutExtensionTrailer(g);
    }
    if (!comment.empty()) EGifPutComment(g, comment.c_str());
    if (!xmp.empty()) {
        // The XMP packet is stored raw after the identifier, then the 258-byte magic trailer.
        Bytes raw{0x21, 0xFF, 11};
        raw.insert(raw.end(), {'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P'});
        raw.insert(raw.end(), xmp.begin(), xmp.end());
        raw.push_back(1);
        // A reader that takes the raw text for sub-blocks lands somewhere in this countdown, and
        // every landing leads to the final zero: a length of 3 skips 2, 1 and 0 and stops on the
        // terminator.
        for (int i = 255; i >= 0; --i) raw.push_back(std::uint8_t(i));
        raw.push_back(0);
        // giflib writes extensions as sub-blocks, so the raw block is spliced in after the fact.
        out.insert(out.end(), raw.begin(), raw.end());
    }
    std::vector<GifPixelType> line(w);
    for (int f = 0; f < frames; ++f) {
        unsigned char gce[4] = {0x04, 10, 0, 0};  // 0.1 s delay
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
        EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
        for (int y = 0; y < h; ++y) {
            // Each frame shifts the diagonal stripes by one colour, so neighbouring frames differ
            // and frame 4 looks like frame 0. The remainder keeps the index inside the four-colour
            // map.
            for (int x = 0; x < w; ++x) line[x] = GifPixelType((x + y + f) % 4);
            EGifPutLine(g, line.data(), w);
        }
    }
    // Closing writes the GIF trailer into `out`, so the bytes are complete only after this call.
    EGifCloseFile(g, &err);
    // giflib keeps its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    return out;
}

Bytes make_tiff(int w, int h, const ExifBuilder& exif, int pages, bool lzw) {
    // Pages are written with libtiff; the metadata is patched in by building the primary
    // directory's extra entries with the EXIF builder and splicing them into page one.
    Bytes out;
    // The process number and the address of a local variable keep names apart between processes
    // and between calls running at the same time.
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qf-tiff-" +
                       std::to_string(::getpid()) + "-" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(&out)) + ".tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) throw std::runtime_error("libtiff");
    auto rgb = pattern_rgb(w, h);
    for (int p = 0; p < pages; ++p) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
        if (p > 0) TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        for (int y = 0; y < h; ++y) {
            std::vector<std::uint8_t> row(rgb.begin() + std::size_t(y) * w * 3,
                                          rgb.begin() + std::size_t(y + 1) * w * 3);
            // Each page is brighter by 40, wrapping at 256, so a test can tell pages apart: 250
            // becomes 34 on the second page.
            for (auto& v : row) v = std::uint8_t(v + p * 40);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    FILE* f = std::fopen(path.c_str(), "rb");
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(std::uint8_t(c));
    std::fclose(f);
    std::remove(path.c_str());
    if (exif.empty()) return out;

    // Splice: append a new primary directory made of page one's entries plus the builder's,
    // and point the header at it. The builder's own structure is appended whole so its
    // sub-directories and values keep their relative layout.
    Bytes meta = exif.tiff(/*little_endian=*/out[0] == 'I');
    bool le = out[0] == 'I';
    auto rd16 = [&](const Bytes& b, std::size_t o) {
        return le ? std::uint16_t(b[o] | b[o + 1] << 8) : std::uint16_t(b[o] << 8 | b[o + 1]);
    };
    // The top byte is widened before its shift because it would not fit a signed int when it is
    // 128 or more.
    auto rd32 = [&](const Bytes& b, std::size_t o) {
        return le ? std::uint32_t(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | std::uint32_t(b[o + 3]) << 24)
                  : std::uint32_t(std::uint32_t(b[o]) << 24 | b[o + 1] << 16 | b[o + 2] << 8 | b[o + 3]);
    };
    auto wr16 = [&](Bytes& b, std::uint16_t v) {
        if (le) {
            b.push_back(v & 0xFF);
            b.push_back(v >> 8);
        } else {
            b.push_back(v >> 8);
            b.push_back(v & 0xFF);
        }
    };
    auto wr32 = [&](Bytes& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(le ? v >> (8 * i) : v >> (8 * (3 - i))));
    };
    auto put32 = [&](Bytes& b, std::size_t o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[o + i] = std::uint8_t(le ? v >> (8 * i) : v >> (8 * (3 - i)));
    };
    // TIFF directories start on even offsets, so the builder's block is added at an even `base`.
    if (out.size() % 2) out.push_back(0);
    const std::uint32_t base = std::uint32_t(out.size());
    // Offsets inside the builder's structure move by `base`.
    std::uint32_t ifd0 = base + rd32(meta, 4);
    out.insert(out.end(), meta.begin(), meta.end());
    // An entry is 12 bytes: tag, type, count, then the value itself if it fits in four bytes,
    // otherwise its offset. Only offsets may move: a six-character string does, a single short
    // does not. Run this once per directory, as a second pass would add `base` again.
    auto relocate = [&](std::uint32_t dir) {
        std::uint16_t n = rd16(out, dir);
        for (std::uint16_t i = 0; i < n; ++i) {
            std::size_t e = dir + 2 + 12u * i;
            std::uint16_t tag = rd16(out, e), type = rd16(out, e + 2);
            std::uint32_t count = rd32(out, e + 4);
            std::size_t unit = type == 3 || type == 8                               ? 2
                               : type == 4 || type == 9 || type == 11 || type == 13 ? 4
                               : type == 5 || type == 10 || type == 12              ? 8
                                                                                    : 1;
            // The EXIF and GPS pointers (34665 and 34853) are single longs and look like inline
            // values, yet they hold offsets, so they are named here.
            if (count * unit > 4 || tag == 34665 || tag == 34853) put32(out, e + 8, rd32(out, e + 8) + base);
        }
    };
    auto first_page = rd32(out, 4);
    relocate(ifd0);
    // The sub-directories come after the primary one because their pointers must already be file
    // offsets when they are followed.
    for (std::uint16_t tag : {std::uint16_t(34665), std::uint16_t(34853)}) {
        std::uint16_t n = rd16(out, ifd0);
        for (std::uint16_t i = 0; i < n; ++i)
            if (rd16(out, ifd0 + 2 + 12u * i) == tag) relocate(rd32(out, ifd0 + 2 + 12u * i + 8));
    }
    // Merge page one's entries and the builder's primary entries into one sorted directory.
    struct E {
        std::uint16_t tag;
        Bytes raw;
    };
    std::vector<E> all;
    // The entries are copied after relocation, so their offsets are final. Page one's need no
    // change, since libtiff's bytes have not moved.
    for (std::uint32_t dir : {first_page, ifd0}) {
        std::uint16_t n = rd16(out, dir);
        for (std::uint16_t i = 0; i < n; ++i) {
            std::size_t e = dir + 2 + 12u * i;
            all.push_back({rd16(out, e), Bytes(out.begin() + e, out.begin() + e + 12)});
        }
    }
    // TIFF wants entries in ascending tag order. Duplicates are not removed, so `exif` should not
    // repeat a tag libtiff wrote for page one.
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    // The link to the next page follows the last entry. It must be read before the old directory
    // is zeroed, or later pages would be lost.
    std::uint32_t next_page = rd32(out, first_page + 2 + 12u * rd16(out, first_page));
    const std::uint32_t merged = std::uint32_t(out.size());
    wr16(out, std::uint16_t(all.size()));
    for (auto& e : all) out.insert(out.end(), e.raw.begin(), e.raw.end());
    wr32(out, next_page);
    put32(out, 4, merged);
    // The two directories merged into the new one and the builder's header are zeroed, as an
    // editor that rewrites a directory in place leaves no stale copy: nothing points at them.
    for (std::uint32_t dir : {first_page, ifd0})
        std::fill_n(out.begin() + dir, 2 + 12u * rd16(out, dir) + 4, 0);
    std::fill_n(out.begin() + base, 8, 0);
    return out;
}

std::vector<std::string> png_chunk_types(ByteSpan png) {
    std::vector<std::string> out;
    std::size_t p = 8;
    while (p + 12 <= png.size()) {
        std::uint32_t n = quietfile::engine::be32_at(png, p);
        out.emplace_back(reinterpret_cast<const char*>(png.data() + p + 4), 4);
        // Twelve bytes are the length, type and CRC around the data: after a 13-byte IHDR at 8,
        // the next chunk is at 33. CRCs are not checked.
        p += 12 + n;
    }
    return out;
}

std::vector<int> jpeg_markers(ByteSpan d) {
    std::vector<int> out;
    // The walk begins after the start-of-image marker, which is therefore not listed.
    std::size_t p = 2;
    while (p + 4 <= d.size() && d[p] == 0xFF) {
        int m = d[p + 1];
        out.push_back(m);
        // Coded data without a length follows start of scan, so the walk cannot step beyond it.
        if (m == 0xDA || m == 0xD9) break;
        // A segment's length includes its own two bytes but not the marker: a length of 16 moves
        // on by 18.
        p += 2 + quietfile::engine::be16_at(d, p + 2);
    }
    return out;
}

std::vector<std::uint8_t> jpeg_pixels(ByteSpan jpeg, int* w, int* h, int* subsamp) {
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &sub, &cs) != 0) {
        tjDestroy(tj);
        return {};
    }
    std::vector<std::uint8_t> px(std::size_t(width) * height * 3);
    tjDecompress2(tj, jpeg.data(), jpeg.size(), px.data(), width, 0, height, TJPF_RGB, 0);
    tjDestroy(tj);
    if (w) *w = width;
    if (h) *h = height;
    if (subsamp) *subsamp = sub;
    return px;
}

std::vector<std::uint8_t> png_pixels(ByteSpan png) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return {};
    // The format must be set between the two read calls, because the buffer size depends on it.
    // Asking for RGBA makes files of different colour types comparable.
    img.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    return px;
}

std::vector<std::uint8_t> tiff_pixels(ByteSpan tiff, int page) {
    // The name depends on the process alone, so two calls must not overlap within one process.
    std::string path = "/tmp/qf-tiffpx-" + std::to_string(::getpid()) + ".tif";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(tiff.data(), 1, tiff.size(), f);
    std::fclose(f);
    std::vector<std::uint8_t> out;
    TIFFSetWarningHandler(nullptr);
    if (TIFF* t = TIFFOpen(path.c_str(), "r")) {
        if (TIFFSetDirectory(t, tdir_t(page))) {
            std::uint32_t w = 0, h = 0;
            TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
            std::vector<std::uint32_t> r(std::size_t(w) * h);
            // libtiff fills the raster from the bottom row up, so compare the result with another
            // from this function and not with `pattern_rgb`.
            if (TIFFReadRGBAImage(t, w, h, r.data(), 0)) {
                out.resize(r.size() * 4);
                std::memcpy(out.data(), r.data(), out.size());
            }
        }
        TIFFClose(t);
    }
    std::remove(path.c_str());
    return out;
}

std::pair<int, int> png_size(ByteSpan png) {
    // The signature, the IHDR length and its type take 16 bytes, then width and height four each,
    // which makes 24.
    if (png.size() < 24) return {0, 0};
    return {int(quietfile::engine::be32_at(png, 16)), int(quietfile::engine::be32_at(png, 20))};
}

Bytes base64_decode(const std::string& s) {
    auto text = quietfile::engine::decode_base64(s);
    if (!text) throw std::invalid_argument("not base64");
    return Bytes(text->begin(), text->end());
}

namespace {

// A field of /proc/self/status in bytes ("VmHWM:     1234 kB").
std::optional<std::uint64_t> status_bytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon stops a longer field name from matching. stoull skips the blanks and stops at the
    // unit, so "1234 kB" gives 1234 * 1024 = 1263616.
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> peak_growth(const std::function<void()>& work) {
    // Writing 5 to clear_refs brings the peak down to the memory in use now.
    {
        std::ofstream reset("/proc/self/clear_refs");
        // The flush sends the write now, so a refusal shows here and the reset comes before the
        // measurements.
        if (!(reset << "5" << std::flush)) return std::nullopt;
    }
    auto before = status_bytes("VmRSS");
    auto reset_peak = status_bytes("VmHWM");
    // A peak still more than 4 MiB above current use means the reset did not take effect. An old
    // peak of 200 MiB would then hide a run that rose from 100 to 130.
    if (!before || !reset_peak || *reset_peak > *before + (4u << 20)) return std::nullopt;
    work();
    auto peak = status_bytes("VmHWM");
    if (!peak) return std::nullopt;
    // The values are unsigned, so a peak below the starting use has to become 0 and not wrap to a
    // huge number. Memory the process already held counts in `before`, so work that reuses it
    // shows little growth.
    return *peak > *before ? *peak - *before : 0;
}

}  // namespace qftest
