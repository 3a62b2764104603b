#include "engine/formats/image/heif.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <libheif/heif.h>

#include "engine/formats/image/codecs.h"
#include "engine/formats/image/containers.h"
#include "engine/formats/image/heif_boxes.h"
#include "engine/formats/image/limits.h"

namespace quietfile::engine::image {

using namespace metadata;
namespace {

// Re-encoding quality (libheif's 0-100 scale). At 90 the HEVC and AV1 encoders keep a photo
// visually identical to its source while the file stays close to the source's size.
constexpr int HEIF_QUALITY = 90;

struct CtxFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};
struct EncoderFree {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};
struct DecodingOptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

using Ctx = std::unique_ptr<heif_context, CtxFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Image = std::unique_ptr<heif_image, ImageFree>;

// The message is copied into the exception, so it stays valid after the libheif objects are gone.
void check(heif_error e) {
    if (e.code != heif_error_Ok) throw DecodeError(e.message && *e.message ? e.message : "bad HEIF data");
}

// Members are destroyed in reverse order, so the handle is released before its context.
struct Opened {
    Ctx ctx;
    Handle primary;
};

Opened open(ByteSpan data) {
    if (!heif_available()) throw DecodeError("HEIF support is unavailable");
    Opened o;
    o.ctx.reset(heif_context_alloc());
    if (!o.ctx) throw DecodeError("out of memory");
    // Nothing is copied here: the context keeps pointing into data for as long as the Opened
    // lives.
    check(heif_context_read_from_memory_without_copy(o.ctx.get(), data.data(), data.size(), nullptr));
    heif_image_handle* h = nullptr;
    check(heif_context_get_primary_image_handle(o.ctx.get(), &h));
    o.primary.reset(h);
    // A negative int would become a huge unsigned number, so it is clamped first: -1 is checked as
    // 0.
    int w = heif_image_handle_get_width(h), ht = heif_image_handle_get_height(h);
    check_pixel_count(std::uint64_t(std::max(0, w)), std::uint64_t(std::max(0, ht)));
    return o;
}

// libheif's output callback; user is the Bytes given to heif_context_write. It appends, so output
// arriving in several pieces is joined in order.
heif_error write_to(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<Bytes*>(user);
    auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Whether the primary image is AV1-coded (an AVIF file); judged by the file's brands.
bool is_avif(ByteSpan data) {
    // Sixteen bytes hold the box header, the major brand and the minor version.
    if (data.size() < 16) return false;
    std::uint32_t size = be32_at(data, 0);
    // The declared box size is capped at the data's end; one below 12 leaves no brand to read and
    // the answer is false.
    std::size_t end = std::min<std::size_t>(data.size(), size);
    bool avif = false, hevc = false;
    // Starts at the major brand, then jumps 8 bytes to pass over the minor version. A 28-byte box
    // is read at 8, 16, 20 and 24.
    for (std::size_t p = 8; p + 4 <= end; p += (p == 8 ? 8 : 4)) {
        auto b = as_chars(data.subspan(p, 4));
        if (b == "avif" || b == "avis") avif = true;
        if (b == "heic" || b == "heix" || b == "hevc" || b == "hevx" || b == "heim" || b == "heis")
            hevc = true;
    }
    // A file that lists both kinds of brand counts as HEVC.
    return avif && !hevc;
}

}  // namespace

bool heif_available() {
    // Settled once per process; a function-local static is initialised exactly once even when
    // several threads reach it together.
    static const bool available = [] {
        // Any non-empty value turns support off, even "0".
        if (const char* off = std::getenv("QUIETFILE_DISABLE_HEIF"); off && *off) return false;
        if (heif_init(nullptr).code != heif_error_Ok) return false;
        // Both directions are required because open relies on this one answer for reading and
        // re-encoding alike.
        return heif_have_decoder_for_format(heif_compression_HEVC) != 0 &&
               heif_have_encoder_for_format(heif_compression_HEVC) != 0;
    }();
    return available;
}

// Collects the primary image's Exif and XMP blocks whole. An oversized or unreadable block is
// skipped without failing the rest, but a file that open refuses still throws.
HeifMetadata heif_metadata(ByteSpan data) {
    auto o = open(data);
    HeifMetadata m;
    int n = heif_image_handle_get_number_of_metadata_blocks(o.primary.get(), nullptr);
    if (n <= 0) return m;
    // The count comes from the file, so it is capped: with 300 blocks, 256 ids are fetched. n then
    // becomes the number actually written, which keeps the loop inside the array.
    std::vector<heif_item_id> ids(std::size_t(std::min(n, 256)));
    n = heif_image_handle_get_list_of_metadata_block_IDs(o.primary.get(), nullptr, ids.data(),
                                                         int(ids.size()));
    for (int i = 0; i < n; ++i) {
        std::string type = heif_image_handle_get_metadata_type(o.primary.get(), ids[i]);
        std::string content = heif_image_handle_get_metadata_content_type(o.primary.get(), ids[i]);
        bool exif = type == "Exif";
        bool xmp = type == "mime" && content == "application/rdf+xml";
        if (!exif && !xmp) continue;
        std::size_t size = heif_image_handle_get_metadata_size(o.primary.get(), ids[i]);
        if (size > (64u << 20)) continue;
        Bytes b(size);
        if (heif_image_handle_get_metadata(o.primary.get(), ids[i], b.data()).code != heif_error_Ok) continue;
        (exif ? m.exif : m.xmp).push_back(std::move(b));
    }
    return m;
}

bool heif_undecodable_jpeg2000(ByteSpan data) {
    if (heif_have_decoder_for_format(heif_compression_JPEG2000)) return false;
    try {
        HeifFile f = parse_heif(data);
        const HeifItem* primary = f.item(f.primary);
        return primary && primary->type == "j2k1";
    } catch (const HeifLayoutError&) {
        return false;
    }
}

// An Exif item starts with a 4-byte big-endian offset, counted from the byte after it, to the TIFF
// header. In a 20-byte item, offset 6 gives the data from byte 10 on. Too short an item or too
// large an offset gives an empty span.
ByteSpan heif_exif_tiff(ByteSpan item) {
    if (item.size() < 4) return {};
    std::uint32_t off = be32_at(item, 0);
    // Subtracting from the size, known to be at least 4, avoids the overflow that 4 + off could
    // have in 32 bits.
    if (off > item.size() - 4) return {};
    auto tiff = item.subspan(4 + off);
    // Some writers leave the APP1 signature in front of the TIFF header.
    if (starts_with(tiff, EXIF_SIGNATURE)) tiff = tiff.subspan(6);
    return tiff;
}

namespace {

// A picture the one-item check does not take apart (a grid of grids, an overlay, a derived
// picture, or a file whose boxes the box reader refuses): it is decoded whole, as libheif shows it.
struct DecodeWhole {};

std::unique_ptr<heif_decoding_options, DecodingOptionsFree> check_options() {
    std::unique_ptr<heif_decoding_options, DecodingOptionsFree> opts(heif_decoding_options_alloc());
    if (!opts) throw DecodeError("out of memory");
    // Readability needs every coded byte decoded, not a rotated, mirrored or cropped copy.
    opts->ignore_transformations = 1;
    return opts;
}

// Decodes the whole primary picture in its own chroma and depth and frees it.
void decode_whole(ByteSpan data) {
    auto o = open(data);
    auto opts = check_options();
    heif_image* img = nullptr;
    check(heif_decode_image(o.primary.get(), &img, heif_colorspace_undefined, heif_chroma_undefined,
                            opts.get()));
    Image(img).reset();
}

// What one decoded tile is: the grid's tiles must all agree on it.
struct Shape {
    int width = 0, height = 0;
    heif_chroma chroma = heif_chroma_undefined;
    int bits = 0;
    bool operator==(const Shape&) const = default;
};

// Runs `work` on `n` threads, this one among them; with fewer when no more can be started.
template <class Work>
void run_side_by_side(unsigned n, Work& work) {
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < n; ++i) {
        try {
            threads.emplace_back([&work] { work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& t : threads) t.join();
}

bool coded_type(const std::string& t) { return t == "hvc1" || t == "av01" || t == "j2k1" || t == "jpeg"; }

// Decodes one coded item by itself, in a file of its own, and says what it decoded to.
Shape decode_alone(const HeifFile& f, const HeifItem& item) {
    Bytes one = heif_single_picture(f, item);
    auto o = open(one);
    auto opts = check_options();
    heif_image* raw = nullptr;
    check(heif_decode_image(o.primary.get(), &raw, heif_colorspace_undefined, heif_chroma_undefined,
                            opts.get()));
    Image img(raw);
    Shape s;
    s.width = heif_image_get_primary_width(img.get());
    s.height = heif_image_get_primary_height(img.get());
    s.chroma = heif_image_get_chroma_format(img.get());
    for (auto ch : {heif_channel_Y, heif_channel_interleaved, heif_channel_R})
        if (heif_image_has_channel(img.get(), ch)) {
            s.bits = heif_image_get_bits_per_pixel_range(img.get(), ch);
            break;
        }
    if (s.width <= 0 || s.height <= 0) throw DecodeError("a tile has no pixels");
    return s;
}

struct GridLayout {
    unsigned rows = 0, columns = 0;
    std::uint32_t width = 0, height = 0;
};

GridLayout grid_layout(const HeifFile& f, const HeifItem& grid) {
    std::uint64_t size = 0;
    for (auto& e : grid.extents) size += e.length;
    if (!grid.located || size < 8 || size > 64) throw DecodeError("the grid's description is malformed");
    // The version is not looked at, as libheif does not: the layout is read the same.
    Bytes d = heif_item_data(f, grid);
    bool wide = (d[1] & 1) != 0;
    if (wide && d.size() < 12) throw DecodeError("the grid's description is cut short");
    GridLayout g;
    g.rows = unsigned(d[2]) + 1;
    g.columns = unsigned(d[3]) + 1;
    g.width = wide ? be32_at(d, 4) : be16_at(d, 4);
    g.height = wide ? be32_at(d, 8) : be16_at(d, 6);
    check_pixel_count(g.width, g.height);
    return g;
}

// The items a grid is made of, in the order of its first tile reference, as libheif reads them.
std::vector<std::uint32_t> grid_tiles(const HeifFile& f, std::uint32_t grid) {
    for (auto& r : f.refs)
        if (r.type == "dimg" && r.from == grid) return r.to;
    return {};
}

// Every tile of a grid decoded by itself, a few at a time; the tiles must be as many as the
// grid's places, all of one size, chroma and depth, and together cover the grid's picture.
void check_grid(const HeifFile& f, const HeifItem& grid) {
    GridLayout g = grid_layout(f, grid);
    auto ids = grid_tiles(f, grid.id);
    if (ids.size() != std::size_t(g.rows) * g.columns)
        throw DecodeError("the grid has " + std::to_string(ids.size()) + " tiles for " +
                          std::to_string(g.rows * g.columns) + " places");
    std::vector<const HeifItem*> tiles;
    tiles.reserve(ids.size());
    for (auto id : ids) {
        const HeifItem* t = f.item(id);
        if (!t) throw DecodeError("a tile of the grid is missing");
        if (!coded_type(t->type)) throw DecodeWhole{};
        tiles.push_back(t);
    }
    std::vector<Shape> shapes(tiles.size());
    std::vector<std::string> errors(tiles.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t i; !failed && (i = next.fetch_add(1)) < tiles.size();) {
            try {
                shapes[i] = decode_alone(f, *tiles[i]);
            } catch (const std::exception& e) {
                errors[i] = e.what();
                if (errors[i].empty()) errors[i] = "a tile cannot be decoded";
                failed = true;
            }
        }
    };
    unsigned n = unsigned(std::min<std::size_t>(HEIF_TILES_AT_ONCE, tiles.size()));
    run_side_by_side(n, work);
    for (auto& e : errors)
        if (!e.empty()) throw DecodeError(e);
    for (auto& s : shapes)
        if (!(s == shapes[0])) throw DecodeError("the grid's tiles differ in size, chroma or depth");
    if (std::uint64_t(shapes[0].width) * g.columns < g.width ||
        std::uint64_t(shapes[0].height) * g.rows < g.height)
        throw DecodeError("the grid's tiles do not cover its picture");
}

// A coded picture or a grid of them, checked piece by piece.
void check_item(const HeifFile& f, const HeifItem& item) {
    if (item.type == "grid")
        check_grid(f, item);
    else if (coded_type(item.type))
        decode_alone(f, item);
    else
        throw DecodeWhole{};
}

bool is_alpha(const HeifFile& f, const HeifItem& item) {
    for (auto& a : item.props) {
        if (a.property == 0) continue;
        ByteSpan p = f.properties[a.property - 1];
        if (p.size() < 12 || as_chars(p.subspan(4, 4)) != "auxC") continue;
        auto urn = as_chars(p.subspan(12));
        urn = urn.substr(0, urn.find('\0'));
        return urn == "urn:mpeg:hevc:2015:auxid:1" || urn == "urn:mpeg:avc:2015:auxid:1" ||
               urn == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
    }
    return false;
}

}  // namespace

void check_heif(ByteSpan data) {
    // libheif reads the structure first: what it refuses is refused whatever its pieces decode to.
    { auto o = open(data); }
    try {
        HeifFile f = parse_heif(data);
        const HeifItem* primary = f.item(f.primary);
        // A single picture is decoded whole: nothing smaller proves it readable.
        if (!primary || primary->type != "grid") throw DecodeWhole{};
        check_grid(f, *primary);
        // Its alpha planes, which libheif decodes with it.
        for (auto& r : f.refs) {
            if (r.type != "auxl" || std::find(r.to.begin(), r.to.end(), f.primary) == r.to.end()) continue;
            const HeifItem* aux = f.item(r.from);
            if (aux && is_alpha(f, *aux)) check_item(f, *aux);
        }
    } catch (const HeifLayoutError&) {
        decode_whole(data);
    } catch (const DecodeWhole&) {
        decode_whole(data);
    }
}

namespace {

// One tile decoded by itself to 8-bit RGBA, as the one tile of a grid with the colour
// description of its own grid, so that it turns into the colours of the whole picture.
Image decode_rgba_alone(const HeifFile& f, const HeifItem& item, const std::vector<ByteSpan>& colour) {
    Bytes one = heif_one_tile_grid(f, item, colour);
    auto o = open(one);
    auto opts = check_options();
    opts->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    check(heif_decode_image(o.primary.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                            opts.get()));
    return Image(raw);
}

// Where a pixel (x, y) of a w x h picture lands after one transformation: `quarters`
// anticlockwise quarter turns, or a mirror about the vertical (axis 0) or horizontal axis.
Rgba transformed(const Rgba& in, bool mirror, int value) {
    const int w = in.width, h = in.height;
    const bool swap = !mirror && (value & 1);
    Rgba out;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.px.resize(in.px.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nx = x, ny = y;
            if (mirror) {
                if (value == 0)
                    ny = h - 1 - y;
                else
                    nx = w - 1 - x;
            } else if (value == 1) {
                nx = y, ny = w - 1 - x;
            } else if (value == 2) {
                nx = w - 1 - x, ny = h - 1 - y;
            } else if (value == 3) {
                nx = h - 1 - y, ny = x;
            }
            std::copy_n(in.px.data() + (std::size_t(y) * w + x) * 4, 4,
                        out.px.data() + (std::size_t(ny) * out.width + nx) * 4);
        }
    return out;
}

// The preview of a grid made one row of tiles at a time into the shrinking box, then turned and
// mirrored as the grid's properties say; nothing the size of the whole picture is held. None
// for a grid this does not take apart (an alpha plane, a crop, tiles that are not coded
// pictures): that one is decoded whole.
std::optional<Rgba> preview_grid(const HeifFile& f, const HeifItem& grid, int box) {
    for (auto& r : f.refs)
        if (r.type == "auxl" && std::find(r.to.begin(), r.to.end(), grid.id) != r.to.end())
            return std::nullopt;
    std::vector<std::pair<bool, int>> turns;  // (mirror, value) in property order
    std::vector<ByteSpan> colour;
    for (auto& a : grid.props) {
        if (a.property == 0) continue;
        ByteSpan p = f.properties[a.property - 1];
        if (p.size() < 8) continue;
        auto type = as_chars(p.subspan(4, 4));
        if (type == "clap") return std::nullopt;
        if (type == "irot" && p.size() >= 9) turns.emplace_back(false, p[8] & 3);
        if (type == "imir" && p.size() >= 9) turns.emplace_back(true, p[8] & 1);
        if (type == "colr") colour.push_back(p);
    }
    GridLayout g = grid_layout(f, grid);
    auto ids = grid_tiles(f, grid.id);
    if (ids.size() != std::size_t(g.rows) * g.columns) throw DecodeError("the grid's tiles do not match it");
    std::vector<const HeifItem*> tiles;
    for (auto id : ids) {
        const HeifItem* t = f.item(id);
        if (!t || !coded_type(t->type)) return std::nullopt;
        tiles.push_back(t);
    }
    Downscaler s(int(g.width), int(g.height), box);
    std::vector<std::uint8_t> line(std::size_t(g.width) * 4);
    int tw = 0, th = 0;
    for (unsigned r = 0; r < g.rows && std::uint64_t(r) * std::uint64_t(th) < g.height; ++r) {
        std::vector<Image> row(g.columns);
        std::vector<std::string> errors(g.columns);
        std::atomic<unsigned> next{0};
        auto work = [&] {
            for (unsigned c; (c = next.fetch_add(1)) < g.columns;) {
                try {
                    row[c] = decode_rgba_alone(f, *tiles[std::size_t(r) * g.columns + c], colour);
                } catch (const std::exception& e) {
                    errors[c] = *e.what() ? e.what() : "a tile cannot be decoded";
                }
            }
        };
        unsigned n = std::min(HEIF_TILES_AT_ONCE, g.columns);
        run_side_by_side(n, work);
        for (auto& e : errors)
            if (!e.empty()) throw DecodeError(e);
        std::vector<const std::uint8_t*> planes(g.columns);
        std::vector<int> strides(g.columns);
        for (unsigned c = 0; c < g.columns; ++c) {
            int w = heif_image_get_width(row[c].get(), heif_channel_interleaved);
            int h = heif_image_get_height(row[c].get(), heif_channel_interleaved);
            if (tw == 0) tw = w, th = h;
            if (w != tw || h != th || w <= 0 || h <= 0) throw DecodeError("the grid's tiles differ in size");
            planes[c] = heif_image_get_plane_readonly(row[c].get(), heif_channel_interleaved, &strides[c]);
            if (!planes[c]) throw DecodeError("the picture has no pixels");
        }
        if (std::uint64_t(tw) * g.columns < g.width || std::uint64_t(th) * g.rows < g.height)
            throw DecodeError("the grid's tiles do not cover its picture");
        for (int y = 0; y < th && std::uint64_t(r) * th + std::uint64_t(y) < g.height; ++y) {
            for (unsigned c = 0; c < g.columns; ++c) {
                std::uint64_t x0 = std::uint64_t(c) * tw;
                if (x0 >= g.width) break;
                std::size_t n_px = std::size_t(std::min<std::uint64_t>(tw, g.width - x0));
                std::memcpy(line.data() + x0 * 4, planes[c] + std::size_t(y) * strides[c], n_px * 4);
            }
            s.row(line.data());
        }
    }
    Rgba out = s.finish();
    for (auto [mirror, value] : turns) out = transformed(out, mirror, value);
    return out;
}

// The smallest thumbnail of the primary picture that still fills the preview as the picture
// would, in the same shape; none when there is no such thumbnail.
Handle fitting_thumbnail(const heif_image_handle* primary, int box) {
    int w = heif_image_handle_get_width(primary), h = heif_image_handle_get_height(primary);
    if (w <= 0 || h <= 0) return nullptr;
    double scale = std::min({1.0, double(box) / w, double(box) / h});
    int need_w = std::min(box, std::max(1, int(w * scale + 0.5)));
    int need_h = std::min(box, std::max(1, int(h * scale + 0.5)));
    int n = std::min(heif_image_handle_get_number_of_thumbnails(primary), 16);
    if (n <= 0) return nullptr;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(n));
    n = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), n);
    Handle best;
    for (int i = 0; i < n; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[std::size_t(i)], &raw).code != heif_error_Ok)
            continue;
        Handle t(raw);
        int tw = heif_image_handle_get_width(t.get()), th = heif_image_handle_get_height(t.get());
        if (tw < need_w || th < need_h) continue;
        // Its shape within 2 % of the picture's: a thumbnail cut to another shape is not used.
        if (std::abs(double(tw) * h - double(th) * w) > 0.02 * double(th) * w) continue;
        if (best && std::uint64_t(tw) * th >= std::uint64_t(heif_image_handle_get_width(best.get())) *
                                                  heif_image_handle_get_height(best.get()))
            continue;
        best = std::move(t);
    }
    return best;
}

// Decodes a picture whole to 8-bit RGBA, turned as the file says, and shrinks it.
Rgba shrink_whole(const heif_image_handle* handle, int box) {
    // A preview is shown in 8 bits: a deeper picture is converted straight to them, not through
    // a whole 16-bit RGBA copy.
    std::unique_ptr<heif_decoding_options, DecodingOptionsFree> opts(heif_decoding_options_alloc());
    if (!opts) throw DecodeError("out of memory");
    opts->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    check(heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, opts.get()));
    Image img(raw);
    int w = heif_image_get_width(img.get(), heif_channel_interleaved);
    int h = heif_image_get_height(img.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* p = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    if (!p || w <= 0 || h <= 0) throw DecodeError("the picture has no pixels");
    Downscaler s(w, h, box);
    for (int y = 0; y < h; ++y) s.row(p + std::size_t(y) * stride);
    return s.finish();
}

}  // namespace

// The preview comes from the smallest picture that fills it: the file's own thumbnail when it is
// large enough, else a grid's tiles a row at a time; only a single picture is decoded whole.
Rgba preview_heif(ByteSpan data, int box) {
    auto o = open(data);
    if (Handle thumb = fitting_thumbnail(o.primary.get(), box)) {
        try {
            return shrink_whole(thumb.get(), box);
        } catch (const DecodeError&) {
            // A damaged thumbnail: the picture itself may still show.
        }
    }
    try {
        HeifFile f = parse_heif(data);
        const HeifItem* primary = f.item(f.primary);
        if (primary && primary->type == "grid")
            if (auto px = preview_grid(f, *primary, box)) return std::move(*px);
    } catch (const HeifLayoutError&) {
    }
    return shrink_whole(o.primary.get(), box);
}

namespace {

// One picture decoded in its own colour space, chroma and bit depth, and copied into a fresh
// image that carries only what is copied into it: the planes and the colour description.
struct FreshPicture {
    Image img;
    std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx;
    bool icc = false;
};

FreshPicture fresh_picture(const heif_image_handle* handle, bool keep_profile) {
    heif_image* decoded = nullptr;
    check(heif_decode_image(handle, &decoded, heif_colorspace_undefined, heif_chroma_undefined, nullptr));
    Image src(decoded);
    int w = heif_image_get_primary_width(src.get()), h = heif_image_get_primary_height(src.get());
    heif_image* raw = nullptr;
    check(heif_image_create(w, h, heif_image_get_colorspace(src.get()),
                            heif_image_get_chroma_format(src.get()), &raw));
    FreshPicture out;
    out.img.reset(raw);
    static constexpr heif_channel CHANNELS[] = {heif_channel_Y,     heif_channel_Cb,         heif_channel_Cr,
                                                heif_channel_R,     heif_channel_G,          heif_channel_B,
                                                heif_channel_Alpha, heif_channel_interleaved};
    for (auto ch : CHANNELS) {
        if (!heif_image_has_channel(src.get(), ch)) continue;
        int cw = heif_image_get_width(src.get(), ch), chh = heif_image_get_height(src.get(), ch);
        int bits = heif_image_get_bits_per_pixel_range(src.get(), ch);
        int storage = heif_image_get_bits_per_pixel(src.get(), ch);
        check(heif_image_add_plane(out.img.get(), ch, cw, chh, bits));
        int ss = 0, ds = 0;
        const std::uint8_t* sp = heif_image_get_plane_readonly(src.get(), ch, &ss);
        std::uint8_t* dp = heif_image_get_plane(out.img.get(), ch, &ds);
        if (!sp || !dp) throw DecodeError("the picture has no pixels");
        std::size_t row = std::size_t(cw) * std::size_t((storage + 7) / 8);
        for (int y = 0; y < chh; ++y)
            std::memcpy(dp + std::size_t(y) * ds, sp + std::size_t(y) * ss,
                        std::min<std::size_t>(row, std::size_t(std::min(ss, ds))));
    }
    heif_color_profile_nclx* nclx_raw = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx_raw).code == heif_error_Ok && nclx_raw) {
        out.nclx.reset(nclx_raw);
        heif_image_set_nclx_color_profile(out.img.get(), out.nclx.get());
    }
    if (keep_profile) {
        std::size_t n = heif_image_handle_get_raw_color_profile_size(handle);
        if (n > 0 && n < (64u << 20)) {
            Bytes prof(n);
            if (heif_image_handle_get_raw_color_profile(handle, prof.data()).code == heif_error_Ok) {
                auto type = heif_image_handle_get_color_profile_type(handle);
                const char* kind = type == heif_color_profile_type_rICC ? "rICC" : "prof";
                check(heif_image_set_raw_color_profile(out.img.get(), kind, prof.data(), prof.size()));
                out.icc = true;
            }
        }
    }
    return out;
}

}  // namespace

// Every top-level picture is encoded again, one at a time, the primary one staying primary, and
// each thumbnail is made again from its picture at its own size; metadata is never copied.
Bytes heif_reencode(ByteSpan data, bool keep_profile, const HeifMetadata& kept) {
    auto o = open(data);
    heif_item_id primary = 0;
    check(heif_context_get_primary_image_ID(o.ctx.get(), &primary));
    int count = heif_context_get_number_of_top_level_images(o.ctx.get());
    if (count <= 0) throw DecodeError("the file has no picture");
    if (std::size_t(count) > MAX_HEIF_REENCODED_PICTURES) throw DecodeError("the file has too many pictures");
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    count = heif_context_get_list_of_top_level_image_IDs(o.ctx.get(), ids.data(), count);
    ids.resize(std::size_t(std::max(0, count)));

    Ctx out(heif_context_alloc());
    heif_encoder* enc_raw = nullptr;
    check(heif_context_get_encoder_for_format(
        out.get(), is_avif(data) ? heif_compression_AV1 : heif_compression_HEVC, &enc_raw));
    std::unique_ptr<heif_encoder, EncoderFree> enc(enc_raw);
    check(heif_encoder_set_lossy_quality(enc.get(), HEIF_QUALITY));
    for (heif_item_id id : ids) {
        heif_image_handle* h_raw = nullptr;
        check(heif_context_get_image_handle(o.ctx.get(), id, &h_raw));
        Handle handle(h_raw);
        check_pixel_count(std::uint64_t(std::max(0, heif_image_handle_get_width(handle.get()))),
                          std::uint64_t(std::max(0, heif_image_handle_get_height(handle.get()))));
        FreshPicture pic = fresh_picture(handle.get(), keep_profile);
        std::unique_ptr<heif_encoding_options, OptionsFree> opts(heif_encoding_options_alloc());
        opts->save_alpha_channel = 1;
        opts->save_two_colr_boxes_when_ICC_and_nclx_available = (pic.icc && pic.nclx) ? 1 : 0;
        opts->output_nclx_profile = pic.nclx.get();
        heif_image_handle* made_raw = nullptr;
        check(heif_context_encode_image(out.get(), pic.img.get(), enc.get(), opts.get(), &made_raw));
        Handle made(made_raw);
        if (id == primary) {
            check(heif_context_set_primary_image(out.get(), made.get()));
            // libheif writes the item's offset field itself, in front of the TIFF header.
            for (const Bytes& exif : kept.exif) {
                ByteSpan tiff = heif_exif_tiff(exif);
                if (tiff.empty() || tiff.size() > std::size_t(INT32_MAX)) continue;
                check(heif_context_add_exif_metadata(out.get(), made.get(), tiff.data(), int(tiff.size())));
            }
            for (const Bytes& xmp : kept.xmp) {
                if (xmp.size() > std::size_t(INT32_MAX)) continue;
                check(heif_context_add_XMP_metadata(out.get(), made.get(), xmp.data(), int(xmp.size())));
            }
        }
        int thumbs = std::min(heif_image_handle_get_number_of_thumbnails(handle.get()), 16);
        std::vector<heif_item_id> thumb_ids(std::size_t(std::max(0, thumbs)));
        thumbs = heif_image_handle_get_list_of_thumbnail_IDs(handle.get(), thumb_ids.data(), thumbs);
        for (int t = 0; t < thumbs; ++t) {
            heif_image_handle* th_raw = nullptr;
            if (heif_image_handle_get_thumbnail(handle.get(), thumb_ids[std::size_t(t)], &th_raw).code !=
                heif_error_Ok)
                continue;
            Handle thumb(th_raw);
            int box =
                std::max(heif_image_handle_get_width(thumb.get()), heif_image_handle_get_height(thumb.get()));
            heif_image_handle* made_thumb = nullptr;
            check(heif_context_encode_thumbnail(out.get(), pic.img.get(), made.get(), enc.get(), opts.get(),
                                                box, &made_thumb));
            Handle(made_thumb).reset();
        }
    }
    Bytes bytes;
    heif_writer writer{1, write_to};
    check(heif_context_write(out.get(), &writer, &bytes));
    return bytes;
}

}  // namespace quietfile::engine::image
