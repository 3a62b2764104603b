// HEIF, HEIC and AVIF files: pictures encoded with libheif, and layouts libheif does not write
// (grids with their data in idat, items in several extents) put together box by box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <tuple>

#include <libheif/heif.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "engine/engine.h"
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/heif_boxes.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/open.h"
#include "engine/io/durable.h"
#include "engine/io/fileio.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qi = quietfile::engine::image;
using namespace qftest;
using quietfile::testing::read_bytes;
using quietfile::testing::SANITIZED;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

heif_error write_to(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), static_cast<const std::uint8_t*>(data),
                static_cast<const std::uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

const std::string XMP_WITH_GPS =
    "<x:xmpmeta><rdf:Description xmp:CreatorTool=\"Phone\" exif:GPSLatitude=\"1\"/></x:xmpmeta>";

Bytes exif_tiff() {
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, "Apple").ascii(Dir::Primary, 315, "Ann Lee").gps_position(38.61667, -90.18333);
    return e.tiff();
}

struct Encoded {
    Bytes file;
    std::size_t metadata_bytes = 0;  // the Exif and XMP items' data
};

// A picture encoded by libheif with an Exif item (make, artist, GPS), an optional XMP item and
// an ICC profile; `rgb` is width × height × 3 bytes.
Encoded encode(heif_compression_format codec, const std::vector<std::uint8_t>& rgb, int w, int h, bool alpha,
               const std::string& xmp, int quality = 80) {
    heif_context* ctx = heif_context_alloc();
    heif_image* img = nullptr;
    heif_image_create(w, h, heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    std::uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    int ch = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c)
                p[std::size_t(y) * stride + std::size_t(x) * ch + c] =
                    c < 3 ? rgb[(std::size_t(y) * w + x) * 3 + c] : std::uint8_t(x * 4);
    std::string icc(300, 'i');
    heif_image_set_raw_color_profile(img, "prof", icc.data(), icc.size());
    heif_encoder* enc = nullptr;
    heif_context_get_encoder_for_format(ctx, codec, &enc);
    heif_encoder_set_lossy_quality(enc, quality);
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(ctx, img, enc, nullptr, &handle);
    auto tiff = exif_tiff();
    heif_context_add_exif_metadata(ctx, handle, tiff.data(), int(tiff.size()));
    Encoded out;
    out.metadata_bytes = tiff.size() + 4;  // libheif puts the 4-byte offset field in front
    if (!xmp.empty()) {
        heif_context_add_XMP_metadata(ctx, handle, xmp.data(), int(xmp.size()));
        out.metadata_bytes += xmp.size();
    }
    heif_writer wr{1, write_to};
    heif_context_write(ctx, &wr, &out.file);
    heif_image_handle_release(handle);
    heif_encoder_release(enc);
    heif_image_release(img);
    heif_context_free(ctx);
    return out;
}

bool can_encode(heif_compression_format codec) {
    return qe::_maybe_register_heif() && heif_have_encoder_for_format(codec) &&
           heif_have_decoder_for_format(codec);
}

// What libheif makes of a file: the primary picture's decoded samples and what it carries.
struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    bool alpha = false;
    int metadata_blocks = 0;
    std::size_t icc = 0;
    std::vector<std::uint8_t> rgba;
};

Decoded decode(const Bytes& file) {
    Decoded d;
    heif_context* ctx = heif_context_alloc();
    if (heif_context_read_from_memory(ctx, file.data(), file.size(), nullptr).code == heif_error_Ok) {
        heif_image_handle* h = nullptr;
        if (heif_context_get_primary_image_handle(ctx, &h).code == heif_error_Ok) {
            d.width = heif_image_handle_get_width(h);
            d.height = heif_image_handle_get_height(h);
            d.alpha = heif_image_handle_has_alpha_channel(h);
            d.metadata_blocks = heif_image_handle_get_number_of_metadata_blocks(h, nullptr);
            d.icc = heif_image_handle_get_raw_color_profile_size(h);
            heif_image* img = nullptr;
            if (heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
                heif_error_Ok) {
                int stride = 0;
                const std::uint8_t* p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
                for (int y = 0; y < d.height; ++y)
                    d.rgba.insert(d.rgba.end(), p + y * stride, p + y * stride + d.width * 4);
                d.ok = true;
                heif_image_release(img);
            }
            heif_image_handle_release(h);
        }
    }
    heif_context_free(ctx);
    return d;
}

std::vector<std::string> rows(const std::filesystem::path& p) {
    auto r = qe::inspect(p);
    EXPECT_TRUE(r.ok) << r.message;
    std::vector<std::string> out;
    for (auto& f : r.fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

bool has_text(const Bytes& b, std::string_view s) {
    return std::search(b.begin(), b.end(), s.begin(), s.end()) != b.end();
}

const std::vector<std::string> PLANTED = {
    "Location|GPS coordinates|38.61667, -90.18333", "Location|GPS data|GPSLatitude: 1",
    "Identity|Author / artist|Ann Lee", "Device|Camera make|Apple", "Device|XMP creator tool|Phone"};
const std::vector<std::string> WITHOUT_LOCATION = {"Identity|Author / artist|Ann Lee",
                                                   "Device|Camera make|Apple"};

// What the cleaner says of a copy it makes from the opened file: whether the copy holds the
// source's own coded pictures (and so is read back without decoding).
qe::CopiedData copied_data(const std::filesystem::path& src, const std::filesystem::path& out_path) {
    auto reading = qe::_open_image(src);
    EXPECT_NE(reading.source, nullptr);
    qe::create_new_file(out_path);
    qe::OutputFile out(out_path);
    auto copied = qe::_scrub_opened_image(*reading.source, out, qe::ScrubOptions{});
    out.close(false);
    std::filesystem::remove(out_path);
    return copied;
}

// Cleans `name` in every mode and checks what each copy keeps, that it decodes to the source's
// samples, and that nothing but the metadata left.
void check_clean_copies(const TempDir& dir, const std::string& name, std::size_t metadata_bytes) {
    auto src_bytes = read_bytes(dir / name);
    auto src = decode(src_bytes);
    ASSERT_TRUE(src.ok);
    EXPECT_EQ(rows(dir / name), PLANTED);

    qe::ScrubOptions everything;
    auto t0 = std::chrono::steady_clock::now();
    auto r = qe::scrub(dir / name, everything);
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_LT(took, std::chrono::seconds(2)) << "a container-level copy decodes nothing new";
    EXPECT_TRUE(rows(r.out_path).empty());
    auto copy_bytes = read_bytes(r.out_path);
    auto copy = decode(copy_bytes);
    ASSERT_TRUE(copy.ok);
    EXPECT_EQ(copy.metadata_blocks, 0);
    EXPECT_EQ(copy.alpha, src.alpha);
    EXPECT_EQ(copy.icc, src.icc);
    EXPECT_TRUE(copy.rgba == src.rgba) << "the copy decodes to other samples";
    EXPECT_LE(double(copy_bytes.size()), 1.01 * double(src_bytes.size() - metadata_bytes));
    EXPECT_FALSE(has_text(copy_bytes, "Ann Lee"));
    EXPECT_FALSE(has_text(copy_bytes, "GPSLatitude"));
    // Not encoded again: every item of the copy holds the source item's bytes.
    auto src_boxes = qi::parse_heif(src_bytes);
    auto copy_boxes = qi::parse_heif(copy_bytes);
    for (auto& it : copy_boxes.items) {
        const qi::HeifItem* was = src_boxes.item(it.id);
        ASSERT_NE(was, nullptr);
        EXPECT_EQ(it.type, was->type);
        EXPECT_TRUE(qi::heif_item_data(copy_boxes, it) == qi::heif_item_data(src_boxes, *was)) << it.type;
    }
    std::filesystem::remove(r.out_path);
    EXPECT_EQ(copied_data(dir / name, dir / ("direct-" + name)), qe::CopiedData::source);

    // Without the profile option the ICC profile goes too; the samples do not change.
    qe::ScrubOptions bare;
    bare.keep_profile = false;
    auto b = qe::scrub(dir / name, bare);
    ASSERT_TRUE(b.ok) << b.message;
    auto bare_copy = decode(read_bytes(b.out_path));
    ASSERT_TRUE(bare_copy.ok);
    EXPECT_GT(src.icc, 0u);
    EXPECT_EQ(bare_copy.icc, 0u);
    EXPECT_TRUE(bare_copy.rgba == src.rgba);
    std::filesystem::remove(b.out_path);

    // Location only: the GPS directory and the XMP packet that mentions GPS go, identity stays.
    qe::ScrubOptions location;
    location.mode = "gps_only";
    auto g = qe::scrub(dir / name, location);
    ASSERT_TRUE(g.ok) << g.message;
    EXPECT_EQ(rows(g.out_path), WITHOUT_LOCATION);
    auto g_bytes = read_bytes(g.out_path);
    auto g_copy = decode(g_bytes);
    ASSERT_TRUE(g_copy.ok);
    EXPECT_EQ(g_copy.icc, src.icc);
    EXPECT_TRUE(g_copy.rgba == src.rgba);
    EXPECT_LE(g_bytes.size(), src_bytes.size());
    EXPECT_FALSE(has_text(g_bytes, "GPSLatitude"));
    std::filesystem::remove(g.out_path);
}

}  // namespace

TEST(ImageHeif, EncodedFilesAreCleanedAtTheContainerLevel) {
    struct Case {
        const char* name;
        heif_compression_format codec;
        bool alpha;
    };
    const Case cases[] = {
        {"p.heic", heif_compression_HEVC, true},  // alpha as an auxiliary image
        {"p.hif", heif_compression_HEVC, false},  // a camera's name for the same format
        {"p.avif", heif_compression_AV1, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!can_encode(c.codec)) {
            ADD_FAILURE() << "libheif cannot encode " << c.name << " here";
            continue;
        }
        TempDir dir;
        auto enc = encode(c.codec, pattern_rgb(64, 48), 64, 48, c.alpha, XMP_WITH_GPS);
        write_bytes(dir / c.name, enc.file);
        auto preview = qe::preview(dir / c.name);
        EXPECT_TRUE(preview && preview->mime == "image/png" && !preview->bytes.empty());
        check_clean_copies(dir, c.name, enc.metadata_bytes);
    }
}

// A HEIC whose primary picture lost its decoder configuration (libheif: no 'hvcC' box) still
// shows its metadata, and its clean copy drops the metadata items and keeps every picture item
// and property byte for byte, so it is exactly as readable as the source.
TEST(ImageHeif, DamagedPictureIsRevealedAndCleanedAtTheContainerLevel) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif cannot encode HEVC here";
    TempDir dir;
    auto enc = encode(heif_compression_HEVC, pattern_rgb(64, 48), 64, 48, false, XMP_WITH_GPS);
    Bytes file = enc.file;
    auto boxes = qi::parse_heif(file);
    std::size_t renamed = 0;
    for (auto prop : boxes.properties)
        if (prop.size() >= 8 &&
            std::string_view(reinterpret_cast<const char*>(prop.data()) + 4, 4) == "hvcC") {
            std::size_t at = std::size_t(prop.data() - boxes.data.data()) + 4;
            std::copy_n("free", 4, file.begin() + std::ptrdiff_t(at));
            ++renamed;
        }
    ASSERT_GT(renamed, 0u);
    ASSERT_FALSE(decode(file).ok) << "the fixture must not decode";
    write_bytes(dir / "damaged.heic", file);
    auto before = rows(dir / "damaged.heic");
    for (auto& planted : PLANTED)
        EXPECT_NE(std::find(before.begin(), before.end(), planted), before.end()) << planted;
    EXPECT_EQ(before.back(), "Other|Picture|" + std::string(qi::DAMAGED_PICTURE));
    for (std::string mode : {"everything", "gps_only"}) {
        SCOPED_TRACE(mode);
        qe::ScrubOptions o;
        o.mode = mode;
        auto r = qe::scrub(dir / "damaged.heic", o);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.note, qe::NOTE_DAMAGED_KEPT);
        Bytes copy = read_bytes(r.out_path);
        EXPECT_FALSE(has_text(copy, "GPSLatitude"));
        EXPECT_EQ(has_text(copy, "Ann Lee"), mode == "gps_only");
        auto src_boxes = qi::parse_heif(file);
        auto copy_boxes = qi::parse_heif(copy);
        std::size_t pictures = 0;
        for (auto& it : src_boxes.items) {
            if (qi::heif_is_exif(it) || it.type == "mime") continue;
            const qi::HeifItem* now = copy_boxes.item(it.id);
            ASSERT_NE(now, nullptr);
            EXPECT_TRUE(qi::heif_item_data(copy_boxes, *now) == qi::heif_item_data(src_boxes, it));
            ++pictures;
        }
        EXPECT_GT(pictures, 0u);
        EXPECT_EQ(copy_boxes.properties.size(), src_boxes.properties.size());
        std::filesystem::remove(r.out_path);
    }
}

// Two top-level pictures (the primary one 64 wide, another 32 wide) and a thumbnail of the
// primary one, with an Exif item on the primary.
Bytes two_pictures_with_thumbnail() {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
    heif_encoder_set_lossy_quality(enc, 80);
    auto picture = [&](int w, int h) {
        heif_image* img = nullptr;
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
        heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
        int stride = 0;
        std::uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        auto rgb = pattern_rgb(w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(p + y * stride, rgb.data() + std::size_t(y) * w * 3, std::size_t(w) * 3);
        return img;
    };
    heif_image* main = picture(64, 48);
    heif_image_handle* primary = nullptr;
    heif_context_encode_image(ctx, main, enc, nullptr, &primary);
    heif_image_handle* thumb = nullptr;
    heif_context_encode_thumbnail(ctx, main, primary, enc, nullptr, 16, &thumb);
    heif_image* other = picture(32, 32);
    heif_image_handle* second = nullptr;
    heif_context_encode_image(ctx, other, enc, nullptr, &second);
    heif_context_set_primary_image(ctx, primary);
    auto tiff = exif_tiff();
    heif_context_add_exif_metadata(ctx, primary, tiff.data(), int(tiff.size()));
    Bytes file;
    heif_writer wr{1, write_to};
    heif_context_write(ctx, &wr, &file);
    for (auto* h : {primary, thumb, second}) heif_image_handle_release(h);
    heif_image_release(main);
    heif_image_release(other);
    heif_encoder_release(enc);
    heif_context_free(ctx);
    return file;
}

// A top-level box after the data that the rewrite does not carry (a trackless movie header a
// tool appended) no longer sends the file to the re-encoding fallback; a movie with a track
// still does, and then the result says the picture was encoded again and counts what went.
TEST(ImageHeif, TrailingMovieBoxIsDroppedAndTheFallbackSaysItEncoded) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif cannot encode HEVC here";
    auto enc = encode(heif_compression_HEVC, pattern_rgb(64, 48), 64, 48, false, XMP_WITH_GPS);
    auto box = [](std::string_view type, const Bytes& body) {
        Bytes b;
        std::uint32_t n = std::uint32_t(8 + body.size());
        b.insert(b.end(),
                 {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        b.insert(b.end(), type.begin(), type.end());
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    {
        TempDir dir;
        Bytes file = enc.file;
        Bytes moov = box("moov", box("free", {}));
        ASSERT_EQ(moov.size(), 16u);
        file.insert(file.end(), moov.begin(), moov.end());
        write_bytes(dir / "moov.heic", file);
        check_clean_copies(dir, "moov.heic", enc.metadata_bytes);
        auto r = qe::scrub(dir / "moov.heic");
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(r.note.empty()) << r.note;
    }
    {
        TempDir dir;
        Bytes file = two_pictures_with_thumbnail();
        Bytes moov = box("moov", box("trak", box("tkhd", Bytes(84, 0))));
        file.insert(file.end(), moov.begin(), moov.end());
        write_bytes(dir / "track.heic", file);
        auto before = qe::inspect(dir / "track.heic");
        ASSERT_TRUE(before.ok) << before.message;
        auto r = qe::scrub(dir / "track.heic");
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.note, qe::NOTE_ENCODED_AGAIN);
        int sensitive = 0;
        for (auto& f : before.fields) sensitive += f.sensitive ? 1 : 0;
        EXPECT_GT(sensitive, 0);
        EXPECT_EQ(r.sensitive_removed, sensitive);
        EXPECT_EQ(r.removed, r.before - r.after);
        EXPECT_GT(r.removed, 0);
        EXPECT_FALSE(has_text(read_bytes(r.out_path), "Ann Lee"));
        EXPECT_TRUE(decode(read_bytes(r.out_path)).ok);
        // Every picture is still there: both top-level pictures, the primary one first, and the
        // thumbnail.
        auto shape = [](const Bytes& f) {
            heif_context* ctx = heif_context_alloc();
            std::vector<int> out;
            if (heif_context_read_from_memory(ctx, f.data(), f.size(), nullptr).code == heif_error_Ok) {
                heif_image_handle* p = nullptr;
                heif_context_get_primary_image_handle(ctx, &p);
                out.push_back(heif_context_get_number_of_top_level_images(ctx));
                out.push_back(heif_image_handle_get_width(p));
                out.push_back(heif_image_handle_get_number_of_thumbnails(p));
                heif_image_handle_release(p);
            }
            heif_context_free(ctx);
            return out;
        };
        EXPECT_EQ(shape(read_bytes(r.out_path)), shape(file));
        EXPECT_EQ(shape(file), (std::vector<int>{2, 64, 1}));
    }
}

// Box writing for the hand-built layouts.
namespace {

void put16(Bytes& o, std::uint32_t v) {
    o.push_back(std::uint8_t(v >> 8));
    o.push_back(std::uint8_t(v));
}
void put32(Bytes& o, std::uint64_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(std::uint8_t(v >> s));
}
void put64(Bytes& o, std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) o.push_back(std::uint8_t(v >> s));
}
void put(Bytes& o, std::string_view s) { o.insert(o.end(), s.begin(), s.end()); }
void put(Bytes& o, ByteSpan s) { o.insert(o.end(), s.begin(), s.end()); }
Bytes box(std::string_view type, const Bytes& body) {
    Bytes o;
    put32(o, body.size() + 8);
    put(o, type);
    put(o, body);
    return o;
}

// A file-type box of major brand "heic", version 0, with these compatible brands.
Bytes heic_ftyp(std::string_view compatible) {
    Bytes b;
    put(b, "heic");
    put32(b, 0);
    put(b, compatible);
    return box("ftyp", b);
}
Bytes full(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& body) {
    Bytes b{version, std::uint8_t(flags >> 16), std::uint8_t(flags >> 8), std::uint8_t(flags)};
    put(b, body);
    return box(type, b);
}

// The start of a meta box's body: a picture handler and the primary item.
Bytes meta_start(std::uint16_t primary) {
    Bytes hdlr;
    put32(hdlr, 0);
    put(hdlr, "pict");
    put(hdlr, Bytes(13, 0));
    Bytes pitm;
    put16(pitm, primary);
    Bytes body;
    put(body, full("hdlr", 0, 0, hdlr));
    put(body, full("pitm", 0, 0, pitm));
    return body;
}

// A meta box of items in the order a writer lays them out: their list, their references when
// there are any, their properties and where their data lies.
Bytes items_meta(std::uint16_t primary, const Bytes& iinf, const Bytes& iref, const Bytes& ipco,
                 const Bytes& ipma, const Bytes& iloc) {
    Bytes body = meta_start(primary);
    put(body, full("iinf", 0, 0, iinf));
    if (!iref.empty()) put(body, full("iref", 0, 0, iref));
    Bytes iprp = box("ipco", ipco);
    put(iprp, full("ipma", 0, 1, ipma));
    put(body, box("iprp", iprp));
    put(body, full("iloc", 1, 0, iloc));
    return full("meta", 0, 0, body);
}
Bytes infe(std::uint16_t id, std::string_view type, bool hidden, std::string_view content = "") {
    Bytes b;
    put16(b, id);
    put16(b, 0);
    put(b, type);
    b.push_back(0);  // no name
    if (!content.empty()) {
        put(b, content);
        b.push_back(0);
    }
    return full("infe", 2, hidden ? 1 : 0, b);
}

// The coded picture of a libheif-encoded HEIC: its decoder configuration, size and data.
struct Tile {
    Bytes hvcc, ispe, data;
};

Tile tile_from(const Bytes& heic) {
    auto f = qi::parse_heif(heic);
    // libheif writes a picture whose size is not a whole number of coding blocks as a one-tile
    // grid; the tile is what is wanted.
    auto coded = std::find_if(f.items.begin(), f.items.end(), [](auto& i) { return i.type == "hvc1"; });
    EXPECT_NE(coded, f.items.end());
    const qi::HeifItem* it = &*coded;
    Tile t;
    for (auto& a : it->props) {
        auto p = f.properties[a.property - 1];
        std::string type(qe::as_chars(p.subspan(4, 4)));
        if (type == "hvcC") t.hvcc.assign(p.begin(), p.end());
        if (type == "ispe") t.ispe.assign(p.begin(), p.end());
    }
    t.data = qi::heif_item_data(f, *it);
    return t;
}

// Two 64 × 64 tiles side by side, cropped to 128 × 48, in a grid whose description and Exif item sit in idat,
// with the XMP item split over two extents of mdat and located through a base offset, and a free box and a
// stale copy of the Exif bytes in mdat that no item points at. Item 1 is the grid.
Bytes grid_file(const Tile& t, const Bytes& exif_item, const std::string& xmp) {
    Bytes nclx = box("colr", [] {
        Bytes b;
        put(b, "nclx");
        put16(b, 1), put16(b, 13), put16(b, 6);
        b.push_back(0x80);
        return b;
    }());
    Bytes grid_ispe = full("ispe", 0, 0, [] {
        Bytes b;
        put32(b, 128), put32(b, 48);
        return b;
    }());
    Bytes irot = box("irot", Bytes{1});  // a quarter turn
    Bytes icc = box("colr", [] {
        Bytes b;
        put(b, "prof");
        put(b, std::string(200, 'c'));
        return b;
    }());
    Bytes ipco = box("ipco", [&] {
        Bytes b;
        put(b, t.hvcc), put(b, t.ispe), put(b, grid_ispe), put(b, nclx), put(b, irot), put(b, icc);
        return b;
    }());
    Bytes ipma = full("ipma", 0, 0, [] {
        Bytes b;
        put32(b, 3);
        for (std::uint16_t tile : {2, 3}) {
            put16(b, tile);
            b.push_back(2);
            b.push_back(0x81), b.push_back(2);  // hvcC essential, ispe
        }
        put16(b, 1);
        b.push_back(4);
        b.push_back(3), b.push_back(4), b.push_back(0x85), b.push_back(6);  // ispe, nclx, irot, ICC
        return b;
    }());
    Bytes grid_desc{0, 0, 0, 1};  // version, flags, one row, two columns
    put16(grid_desc, 128), put16(grid_desc, 48);
    Bytes idat;
    put(idat, Bytes(7, 0xEE));  // leading bytes no item uses
    std::size_t grid_at = idat.size();
    put(idat, grid_desc);
    std::size_t exif_at = idat.size();
    put(idat, exif_item);

    Bytes ftyp = heic_ftyp("mif1heic");
    auto meta_for = [&](std::uint64_t mdat_payload) {
        Bytes iloc;
        iloc.push_back(0x84);  // 8-byte offsets, 4-byte lengths
        iloc.push_back(0x40);  // 4-byte base offsets, no extent index
        put16(iloc, 5);
        auto entry = [&](std::uint16_t id, std::uint16_t method, std::uint32_t base,
                         std::vector<std::pair<std::uint64_t, std::uint32_t>> ext) {
            put16(iloc, id), put16(iloc, method), put16(iloc, 0), put32(iloc, base);
            put16(iloc, std::uint32_t(ext.size()));
            for (auto [o, l] : ext) put64(iloc, o), put32(iloc, l);
        };
        std::uint64_t tile2_at = mdat_payload + exif_item.size() + t.data.size();
        std::uint64_t xmp_at = tile2_at + t.data.size();
        std::size_t half = xmp.size() / 2;
        entry(1, 1, 0, {{grid_at, std::uint32_t(grid_desc.size())}});
        entry(2, 0, 0, {{mdat_payload + exif_item.size(), std::uint32_t(t.data.size())}});
        entry(3, 0, std::uint32_t(tile2_at), {{0, std::uint32_t(t.data.size())}});
        entry(4, 1, 0, {{exif_at, std::uint32_t(exif_item.size())}});
        entry(5, 0, std::uint32_t(xmp_at),
              {{0, std::uint32_t(half)}, {half, std::uint32_t(xmp.size() - half)}});
        Bytes iinf;
        put16(iinf, 5);
        put(iinf, infe(1, "grid", false)), put(iinf, infe(2, "hvc1", true)), put(iinf, infe(3, "hvc1", true));
        put(iinf, infe(4, "Exif", true)), put(iinf, infe(5, "mime", true, "application/rdf+xml"));
        Bytes iref;
        put(iref, box("dimg", [] {
                Bytes b;
                put16(b, 1), put16(b, 2), put16(b, 2), put16(b, 3);
                return b;
            }()));
        put(iref, box("cdsc", [] {
                Bytes b;
                put16(b, 4), put16(b, 1), put16(b, 1);
                return b;
            }()));
        put(iref, box("cdsc", [] {
                Bytes b;
                put16(b, 5), put16(b, 1), put16(b, 1);
                return b;
            }()));
        Bytes body = meta_start(1);
        put(body, full("iloc", 1, 0, iloc));
        put(body, full("iinf", 0, 0, iinf));
        put(body, full("iref", 0, 0, iref));
        put(body, box("iprp", [&] {
                Bytes b;
                put(b, ipco), put(b, ipma);
                return b;
            }()));
        put(body, box("idat", idat));
        put(body, box("free", Bytes(12, 0)));
        return full("meta", 0, 0, body);
    };
    std::size_t meta_size = meta_for(0).size();
    std::uint64_t mdat_payload = ftyp.size() + meta_size + 8;
    Bytes mdat;
    put(mdat, exif_item);  // a stale copy from an earlier edit
    put(mdat, t.data), put(mdat, t.data), put(mdat, xmp);
    Bytes out = ftyp;
    put(out, meta_for(mdat_payload));
    put(out, box("mdat", mdat));
    return out;
}

Bytes exif_item_bytes() {
    Bytes item{0, 0, 0, 0};
    auto tiff = exif_tiff();
    item.insert(item.end(), tiff.begin(), tiff.end());
    return item;
}

}  // namespace

TEST(ImageHeif, GridWithIdatAndSplitItemsIsRewrittenExactly) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC codec here";
    auto tile = tile_from(encode(heif_compression_HEVC, pattern_rgb(64, 48), 64, 48, false, "").file);
    auto exif = exif_item_bytes();
    TempDir dir;
    write_bytes(dir / "grid.heic", grid_file(tile, exif, XMP_WITH_GPS));
    auto src = decode(read_bytes(dir / "grid.heic"));
    ASSERT_TRUE(src.ok) << "libheif does not read the hand-built grid";
    ASSERT_EQ(src.width, 48);  // turned a quarter by irot
    ASSERT_EQ(src.height, 128);
    // The stale copy in mdat and the idat padding are not any item's data, so they go as well.
    check_clean_copies(dir, "grid.heic", exif.size() * 2 + XMP_WITH_GPS.size() + 7 + 20);

    qe::ScrubOptions everything;
    auto r = qe::scrub(dir / "grid.heic", everything);
    ASSERT_TRUE(r.ok) << r.message;
    auto copy = qi::parse_heif(read_bytes(r.out_path));
    std::vector<std::string> types;
    for (auto& it : copy.items) types.push_back(it.type);
    EXPECT_EQ(types, (std::vector<std::string>{"grid", "hvc1", "hvc1"}));
    EXPECT_EQ(copy.idat.size(), 8u) << "idat keeps only the grid description";
    ASSERT_EQ(copy.refs.size(), 1u);
    EXPECT_EQ(copy.refs[0].type, "dimg");
    EXPECT_EQ(copy.refs[0].to, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(copy.properties.size(), 6u);
}

// Layouts that the box walk refuses, each a small change to a good file. Every one must be
// refused by the walk, and a clean copy of one that libheif still reads falls back to encoding
// the picture again rather than writing something unsound.
TEST(ImageHeif, UnsoundLayoutsAreRefusedOrFallBack) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC codec here";
    auto tile = tile_from(encode(heif_compression_HEVC, pattern_rgb(64, 48), 64, 48, false, "").file);
    auto good = grid_file(tile, exif_item_bytes(), XMP_WITH_GPS);
    ASSERT_NO_THROW(qi::parse_heif(good));

    auto find = [&](const Bytes& b, std::string_view s) {
        auto at = std::search(b.begin(), b.end(), s.begin(), s.end());
        EXPECT_NE(at, b.end()) << s;
        return std::size_t(at - b.begin());
    };
    // The first iloc entry begins 4 + 2 + 2 bytes after the box type.
    std::size_t iloc = find(good, "iloc") + 4 + 4 + 2 + 2;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
    };
    const Case cases[] = {
        {"a box longer than the file", [&](Bytes& b) { b[find(b, "mdat") - 2] = 0x7F; }},
        {"a 64-bit box size past the end",
         [&](Bytes& b) {
             std::size_t at = find(b, "free") - 4;
             Bytes large{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0x7F, 0, 0, 0, 0, 0, 0, 0};
             std::copy(large.begin(), large.end(), b.begin() + std::ptrdiff_t(at));
         }},
        {"an item count the box cannot hold", [&](Bytes& b) { b[iloc - 2] = 0xFF; }},
        {"construction method 2", [&](Bytes& b) { b[iloc + 3] = 2; }},
        {"an item in another file", [&](Bytes& b) { b[iloc + 5] = 1; }},
        {"an extent past the end of idat", [&](Bytes& b) { b[iloc + 4 + 2 + 4 + 2 + 8] = 0x70; }},
        {"the first tile's extent moved onto the second",
         [&](Bytes& b) {
             std::size_t second = iloc + 24;  // the first entry is 24 bytes long
             b[second + 4 + 2 + 4 + 2 + 7] += 8;
         }},
        {"tracks", [&](Bytes& b) { put(b, box("moov", box("trak", Bytes(8, 0)))); }},
        {"a protected item", [&](Bytes& b) { b[find(b, "infe") + 4 + 4 + 2 + 1] = 1; }},
        {"a property association past the container",
         [&](Bytes& b) { b[find(b, "ipma") + 4 + 4 + 4 + 3] = 0x90; }},
    };
    int readable = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        c.change(bad);
        EXPECT_THROW(qi::parse_heif(bad), qi::HeifLayoutError);
        if (!decode(bad).ok) continue;
        ++readable;
        TempDir dir;
        write_bytes(dir / "odd.heic", bad);
        // The reveal says that this file's clean copy is encoded again.
        auto before = rows(dir / "odd.heic");
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.back().rfind("Other|Clean copy|The picture is encoded again", 0), 0u)
            << before.back();
        qe::ScrubOptions everything;
        auto r = qe::scrub(dir / "odd.heic", everything);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(rows(r.out_path).empty());
        auto copy = decode(read_bytes(r.out_path));
        EXPECT_TRUE(copy.ok);
        EXPECT_EQ(copy.metadata_blocks, 0);
        // Encoded again, the copy is read back with a full decode, and the result says so.
        EXPECT_EQ(copied_data(dir / "odd.heic", dir / "direct.heic"), qe::CopiedData::encoded_again);
        EXPECT_EQ(r.note, qe::NOTE_ENCODED_AGAIN);
    }
    EXPECT_GE(readable, 1) << "no case reached the re-encoding fallback";
}

// Small damage that leaves every picture's coded bytes in the file: each copy is made at the
// container level (never encoded again), keeps the picture item's data byte for byte, decodes to
// the source's samples when the source decodes, and has no metadata left.
TEST(ImageHeif, LightDamageIsCleanedAtTheContainerLevel) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC codec here";
    const Bytes good = encode(heif_compression_HEVC, pattern_rgb(64, 64), 64, 64, false, XMP_WITH_GPS).file;
    const auto layout = qi::parse_heif(good);
    std::size_t pictures = 0;
    for (auto& it : layout.items) pictures += it.type == "hvc1" ? 1 : 0;
    ASSERT_EQ(pictures, 1u) << "the fixture is one coded picture";
    auto find = [](const Bytes& b, std::string_view s) {
        auto at = std::search(b.begin(), b.end(), s.begin(), s.end());
        EXPECT_NE(at, b.end()) << s;
        return std::size_t(at - b.begin());
    };
    auto set32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * (3 - i)));
    };
    // The location entry of the Exif item as libheif writes it: a base offset, one extent at 0
    // from there, and its length, 4 bytes each.
    auto exif_extent = [&](Bytes& b, std::uint32_t length) {
        auto exif = std::find_if(layout.items.begin(), layout.items.end(), qi::heif_is_exif);
        ASSERT_NE(exif, layout.items.end());
        ASSERT_EQ(exif->extents.size(), 1u);
        Bytes entry;
        put32(entry, exif->extents[0].offset), put16(entry, 1), put32(entry, 0);
        put32(entry, exif->extents[0].length);
        auto at = std::search(b.begin(), b.end(), entry.begin(), entry.end());
        ASSERT_NE(at, b.end());
        set32(b, std::size_t(at - b.begin()) + 10, length);
    };
    ASSERT_EQ(qe::as_chars(ByteSpan(good).subspan(find(good, "mdat") - 4, 8)).substr(4), "mdat");
    ASSERT_EQ(find(good, "mdat") - 4 + qe::be32_at(good, find(good, "mdat") - 4), good.size())
        << "mdat is the last box";
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
    };
    const Case cases[] = {
        {"the last box runs 3 bytes past the end",
         [&](Bytes& b) {
             std::size_t at = find(b, "mdat") - 4;
             set32(b, at, qe::be32_at(b, at) + 3);
         }},
        {"a trailing box header of 5 bytes",
         [](Bytes& b) {
             put(b, Bytes{0, 0, 0, 40, 'f'});
         }},
        {"a trailing box cut short",
         [](Bytes& b) {
             put(b, Bytes{0, 0, 0, 40, 'f', 'r', 'e', 'e', 1, 2, 3, 4});
         }},
        {"no primary item box with one picture",
         [&](Bytes& b) { std::copy_n("skip", 4, b.begin() + std::ptrdiff_t(find(b, "pitm"))); }},
        {"the Exif item's extent runs past the end",
         [&](Bytes& b) {
             auto exif = std::find_if(layout.items.begin(), layout.items.end(), qi::heif_is_exif);
             exif_extent(b, std::uint32_t(b.size() - exif->extents[0].offset + 6));
         }},
    };
    // The coded picture item's data, as the box reader finds it (none when it refuses the file).
    auto coded = [](const Bytes& file) {
        try {
            auto f = qi::parse_heif(file);
            for (auto& it : f.items)
                if (it.type == "hvc1") return qi::heif_item_data(f, it);
        } catch (const qi::HeifLayoutError&) {
        }
        return Bytes{};
    };
    const Bytes picture = coded(good);
    ASSERT_FALSE(picture.empty());
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        c.change(bad);
        TempDir dir;
        write_bytes(dir / "light.heic", bad);
        auto before = qe::inspect(dir / "light.heic");
        ASSERT_TRUE(before.ok) << before.message;
        for (auto& f : before.fields) EXPECT_NE(f.key, "Clean copy") << f.value;
        const auto src = decode(bad);
        for (std::string mode : {"everything", "gps_only"}) {
            SCOPED_TRACE(mode);
            qe::ScrubOptions o;
            o.mode = mode;
            auto r = qe::scrub(dir / "light.heic", o);
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_NE(r.note, qe::NOTE_ENCODED_AGAIN);
            Bytes copy = read_bytes(r.out_path);
            EXPECT_TRUE(coded(copy) == picture) << "the coded picture changed";
            EXPECT_FALSE(has_text(copy, "GPSLatitude"));
            EXPECT_EQ(has_text(copy, "Ann Lee"),
                      mode == "gps_only" && std::string(c.what).find("Exif") == std::string::npos);
            if (src.ok) {
                auto now = decode(copy);
                EXPECT_TRUE(now.ok);
                EXPECT_TRUE(now.rgba == src.rgba);
            }
            std::filesystem::remove(r.out_path);
        }
    }
}

TEST(ImageHeif, TruncatedFileFailsCleanly) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC codec here";
    auto enc = encode(heif_compression_HEVC, pattern_rgb(64, 48), 64, 48, false, XMP_WITH_GPS);
    TempDir dir;
    Bytes cut(enc.file.begin(), enc.file.begin() + std::ptrdiff_t(enc.file.size() * 2 / 3));
    write_bytes(dir / "cut.heic", cut);
    auto r = qe::scrub(dir / "cut.heic", qe::ScrubOptions{});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "nothing is left behind";
}

namespace {

// A photo laid out the way phones write one: a grid of 512 × 512 tiles cropped to width × height,
// an Exif item, an XMP item, an ICC profile and an nclx description on the grid, all data in one
// mdat after the meta box. `pixels(x, y, rgb)` fills one tile's samples.
Bytes phone_grid(int width, int height,
                 const std::function<void(int, int, std::vector<std::uint8_t>&)>& pixels) {
    const int T = 512, cols = (width + T - 1) / T, rows = (height + T - 1) / T, tiles = cols * rows;
    std::vector<Tile> coded;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::vector<std::uint8_t> rgb(std::size_t(T) * T * 3);
            pixels(c * T, r * T, rgb);
            coded.push_back(tile_from(encode(heif_compression_HEVC, rgb, T, T, false, "", 50).file));
        }
    // Tiles that share a decoder configuration share its property.
    std::vector<Bytes> props;
    auto prop = [&](const Bytes& b) {
        auto at = std::find(props.begin(), props.end(), b);
        if (at != props.end()) return std::uint16_t(at - props.begin() + 1);
        props.push_back(b);
        return std::uint16_t(props.size());
    };
    std::vector<std::uint16_t> tile_hvcc;
    for (auto& t : coded) tile_hvcc.push_back(prop(t.hvcc));
    std::uint16_t tile_ispe = prop(coded[0].ispe);
    std::uint16_t grid_ispe = prop(full("ispe", 0, 0, [&] {
        Bytes b;
        put32(b, std::uint64_t(width)), put32(b, std::uint64_t(height));
        return b;
    }()));
    std::uint16_t icc = prop(box("colr", [] {
        Bytes b;
        put(b, "prof");
        put(b, std::string(536, 'p'));
        return b;
    }()));
    std::uint16_t nclx = prop(box("colr", [] {
        Bytes b;
        put(b, "nclx");
        put16(b, 12), put16(b, 13), put16(b, 6);
        b.push_back(0);
        return b;
    }()));
    Bytes exif = exif_item_bytes();
    std::string xmp = XMP_WITH_GPS;
    Bytes grid_desc{0, 0, std::uint8_t(rows - 1), std::uint8_t(cols - 1)};
    put16(grid_desc, std::uint32_t(width)), put16(grid_desc, std::uint32_t(height));

    // Items: 1 the grid, 2..tiles+1 the tiles, then Exif and XMP.
    const std::uint16_t grid_id = 1, exif_id = std::uint16_t(tiles + 2), xmp_id = std::uint16_t(tiles + 3);
    std::vector<ByteSpan> data;
    data.push_back(grid_desc);
    for (auto& t : coded) data.push_back(t.data);
    data.push_back(exif);
    data.push_back(qe::as_bytes(xmp));
    Bytes ftyp = heic_ftyp("mif1MiHEmiafheic");
    auto meta_for = [&](std::uint64_t mdat_payload) {
        Bytes iinf;
        put16(iinf, std::uint32_t(data.size()));
        put(iinf, infe(grid_id, "grid", false));
        for (int i = 0; i < tiles; ++i) put(iinf, infe(std::uint16_t(i + 2), "hvc1", true));
        put(iinf, infe(exif_id, "Exif", true));
        put(iinf, infe(xmp_id, "mime", true, "application/rdf+xml"));
        Bytes iloc{0x44, 0x00};
        put16(iloc, std::uint32_t(data.size()));
        std::uint64_t at = mdat_payload;
        for (std::size_t i = 0; i < data.size(); ++i) {
            put16(iloc, std::uint32_t(i + 1)), put16(iloc, 0), put16(iloc, 0), put16(iloc, 1);
            put32(iloc, at), put32(iloc, data[i].size());
            at += data[i].size();
        }
        Bytes iref;
        put(iref, box("dimg", [&] {
                Bytes b;
                put16(b, grid_id), put16(b, std::uint32_t(tiles));
                for (int i = 0; i < tiles; ++i) put16(b, std::uint32_t(i + 2));
                return b;
            }()));
        for (auto id : {exif_id, xmp_id})
            put(iref, box("cdsc", [&] {
                    Bytes b;
                    put16(b, id), put16(b, 1), put16(b, grid_id);
                    return b;
                }()));
        Bytes ipma;
        put32(ipma, std::uint64_t(tiles + 1));
        put16(ipma, grid_id), ipma.push_back(3);
        put16(ipma, grid_ispe), put16(ipma, icc), put16(ipma, nclx);
        for (int i = 0; i < tiles; ++i) {
            put16(ipma, std::uint32_t(i + 2)), ipma.push_back(2);
            put16(ipma, 0x8000u | tile_hvcc[std::size_t(i)]), put16(ipma, tile_ispe);
        }
        Bytes ipco;
        for (auto& p : props) put(ipco, p);
        return items_meta(grid_id, iinf, iref, ipco, ipma, iloc);
    };
    std::uint64_t mdat_payload = ftyp.size() + meta_for(0).size() + 8;
    Bytes mdat;
    for (auto d : data) put(mdat, d);
    Bytes out = ftyp;
    put(out, meta_for(mdat_payload));
    put(out, box("mdat", mdat));
    return out;
}

// The decode memory a HEIF declares is its largest picture size (a grid's whole picture, not a
// tile's; a picture's coded size, before its crop); a tiny file whose size property declares
// 30000 x 30000 is budgeted by that, and its decode check, refused or not, stays small.
TEST(ImageHeif, DeclaredDecodeFollowsTheSizeProperties) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC codec here";
    Bytes small = encode(heif_compression_HEVC, pattern_rgb(64, 48), 64, 48, false, "").file;
    auto tile = tile_from(small);
    Bytes huge = small;
    std::string_view ispe = "ispe";
    auto at = std::search(huge.begin(), huge.end(), ispe.begin(), ispe.end());
    ASSERT_NE(at, huge.end());
    std::size_t p = std::size_t(at - huge.begin()) + 8;
    for (std::size_t i = 0; i < 8; ++i) huge[p + i] = std::uint8_t((30000u >> (8 * (3 - i % 4))) & 0xFF);

    TempDir dir;
    write_bytes(dir / "small.heic", small);
    write_bytes(dir / "grid.heic", grid_file(tile, exif_item_bytes(), XMP_WITH_GPS));
    write_bytes(dir / "huge.heic", huge);
    // libheif codes 64 x 48 as 64 x 64 and crops it.
    EXPECT_EQ(qe::declared_decode_bytes(dir / "small.heic"), 64u * 64 * 4);
    EXPECT_EQ(qe::declared_decode_bytes(dir / "grid.heic"), 128u * 48 * 4);
    EXPECT_EQ(qe::declared_decode_bytes(dir / "huge.heic"), qi::MAX_PIXELS * 4);

    EXPECT_NO_THROW(qi::check_heif(small));
    auto grew = peak_growth([&] {
        try {
            qi::check_heif(huge);
        } catch (const qi::DecodeError&) {
        }
    });
    if (!grew) GTEST_SKIP() << "peak memory cannot be measured here";
    EXPECT_LT(*grew, 32u << 20);
}

}  // namespace

// A HEIC whose thumbnail is a JPEG-coded item with its own EXIF, as cameras store their preview:
// the primary picture, the preview's item (type "jpeg") and a thumbnail reference.
Bytes with_jpeg_preview(const Tile& t, const Bytes& preview) {
    Bytes preview_ispe = full("ispe", 0, 0, [] {
        Bytes b;
        put32(b, 32), put32(b, 24);
        return b;
    }());
    Bytes ipco = box("ipco", [&] {
        Bytes b;
        put(b, t.hvcc), put(b, t.ispe), put(b, preview_ispe);
        return b;
    }());
    Bytes ipma = full("ipma", 0, 0, [] {
        Bytes b;
        put32(b, 2);
        put16(b, 1), b.push_back(2), b.push_back(0x81), b.push_back(2);
        put16(b, 2), b.push_back(1), b.push_back(3);
        return b;
    }());
    Bytes ftyp = heic_ftyp("mif1heic");
    auto meta_for = [&](std::uint32_t mdat_payload) {
        Bytes iloc{0x44, 0x00};
        put16(iloc, 2);
        put16(iloc, 1), put16(iloc, 0), put16(iloc, 1), put32(iloc, mdat_payload), put32(iloc, t.data.size());
        put16(iloc, 2), put16(iloc, 0), put16(iloc, 1), put32(iloc, mdat_payload + t.data.size());
        put32(iloc, preview.size());
        Bytes iinf;
        put16(iinf, 2);
        put(iinf, infe(1, "hvc1", false)), put(iinf, infe(2, "jpeg", false));
        Bytes thmb;
        put16(thmb, 2), put16(thmb, 1), put16(thmb, 1);
        Bytes body = meta_start(1);
        put(body, full("iinf", 0, 0, iinf));
        put(body, full("iloc", 0, 0, iloc));
        put(body, full("iref", 0, 0, box("thmb", thmb)));
        put(body, box("iprp", [&] {
                Bytes b;
                put(b, ipco), put(b, ipma);
                return b;
            }()));
        return full("meta", 0, 0, body);
    };
    std::uint32_t payload_at = std::uint32_t(ftyp.size() + meta_for(0).size() + 8);
    Bytes file = ftyp;
    put(file, meta_for(payload_at));
    Bytes mdat = t.data;
    put(mdat, preview);
    put(file, box("mdat", mdat));
    return file;
}

// The preview's own EXIF is revealed with the photo's, and its clean copy keeps the preview's
// coded picture while its metadata goes as the mode says; the primary picture is not touched.
TEST(ImageHeif, JpegPreviewItemLosesItsOwnMetadata) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif cannot encode HEVC here";
    auto tile = tile_from(encode(heif_compression_HEVC, pattern_rgb(64, 64), 64, 64, false, "").file);
    ExifBuilder e;
    e.ascii(Dir::Primary, 315, "Preview Owner").gps_position(35.1, 139.7);
    auto preview = qe::encode_jpeg_rgb(pattern_rgb(32, 24), 32, 24, 85, true);
    preview = qe::jpeg_insert_segments(preview, {{0xE1, e.app1()}});
    Bytes file = with_jpeg_preview(tile, preview);
    ASSERT_TRUE(decode(file).ok);
    TempDir dir;
    write_bytes(dir / "preview.hif", file);
    auto before = rows(dir / "preview.hif");
    EXPECT_NE(std::find(before.begin(), before.end(), "Identity|Author / artist|Preview Owner"),
              before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "Location|GPS coordinates|35.10000, 139.70000"),
              before.end());
    for (std::string mode : {"everything", "gps_only"}) {
        SCOPED_TRACE(mode);
        qe::ScrubOptions o;
        o.mode = mode;
        auto r = qe::scrub(dir / "preview.hif", o);
        ASSERT_TRUE(r.ok) << r.message;
        Bytes copy = read_bytes(r.out_path);
        EXPECT_EQ(has_text(copy, "Preview Owner"), mode == "gps_only");
        auto after = rows(r.out_path);
        for (auto& row : after) EXPECT_NE(row.rfind("Location|", 0), 0u) << row;
        auto boxes = qi::parse_heif(copy);
        ASSERT_NE(boxes.item(1), nullptr);
        ASSERT_NE(boxes.item(2), nullptr);
        EXPECT_TRUE(qi::heif_item_data(boxes, *boxes.item(1)) == tile.data);
        EXPECT_EQ(jpeg_pixels(qi::heif_item_data(boxes, *boxes.item(2))), jpeg_pixels(preview));
        EXPECT_TRUE(decode(copy).rgba == decode(file).rgba);
        std::filesystem::remove(r.out_path);
    }
}

// JPEG 2000 in HEIF: a "j2k1" primary item with its header property, an Exif item (its author)
// and an XMP item (its city), both describing it.
Bytes j2k_file(const Bytes& codestream, const Bytes& exif_item, const std::string& xmp) {
    Bytes ispe = full("ispe", 0, 0, [] {
        Bytes b;
        put32(b, 16), put32(b, 16);
        return b;
    }());
    Bytes j2kh = box("j2kH", box("cdef", Bytes{0, 0}));
    Bytes ipco = box("ipco", [&] {
        Bytes b;
        put(b, j2kh), put(b, ispe);
        return b;
    }());
    Bytes ipma = full("ipma", 0, 0, [] {
        Bytes b;
        put32(b, 1);
        put16(b, 1), b.push_back(2), b.push_back(0x81), b.push_back(2);
        return b;
    }());
    Bytes ftyp = [] {
        Bytes b;
        put(b, "j2ki");
        put32(b, 0);
        put(b, "mif1j2ki");
        return box("ftyp", b);
    }();
    auto meta_for = [&](std::uint32_t at) {
        Bytes iloc{0x44, 0x00};
        put16(iloc, 3);
        std::uint32_t offset = at;
        for (auto [id, size] : {std::pair<std::uint16_t, std::size_t>{1, codestream.size()},
                                {2, exif_item.size()},
                                {3, xmp.size()}}) {
            put16(iloc, id), put16(iloc, 0), put16(iloc, 1), put32(iloc, offset), put32(iloc, size);
            offset += std::uint32_t(size);
        }
        Bytes iinf;
        put16(iinf, 3);
        put(iinf, infe(1, "j2k1", false)), put(iinf, infe(2, "Exif", true));
        put(iinf, infe(3, "mime", true, "application/rdf+xml"));
        Bytes cdsc;
        put16(cdsc, 2), put16(cdsc, 1), put16(cdsc, 1);
        put16(cdsc, 3), put16(cdsc, 1), put16(cdsc, 1);
        Bytes iref;
        put(iref, box("cdsc", Bytes(cdsc.begin(), cdsc.begin() + 6)));
        put(iref, box("cdsc", Bytes(cdsc.begin() + 6, cdsc.end())));
        Bytes body = meta_start(1);
        put(body, full("iinf", 0, 0, iinf));
        put(body, full("iloc", 0, 0, iloc));
        put(body, full("iref", 0, 0, iref));
        put(body, box("iprp", [&] {
                Bytes b;
                put(b, ipco), put(b, ipma);
                return b;
            }()));
        return full("meta", 0, 0, body);
    };
    std::uint32_t payload_at = std::uint32_t(ftyp.size() + meta_for(0).size() + 8);
    Bytes file = ftyp;
    put(file, meta_for(payload_at));
    Bytes mdat = codestream;
    put(mdat, exif_item), put(mdat, xmp);
    put(file, box("mdat", mdat));
    return file;
}

// libheif here has no JPEG 2000 decoder, so the picture is not decoded: its metadata is revealed
// with the note that JPEG 2000 can't be shown (not that the picture is damaged), and the clean
// copy drops the metadata items, keeps the coded picture and its properties byte for byte, and
// says so in the result.
TEST(ImageHeif, JpegTwoThousandIsReadAndCleanedAtTheContainerLevel) {
    ExifBuilder e;
    e.ascii(Dir::Primary, 315, "Ann Lee");
    Bytes exif_item{0, 0, 0, 0};
    put(exif_item, e.tiff());
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:City=\"Simi "
        "Valley\"/>"
        "</rdf:RDF></x:xmpmeta>";
    Bytes codestream{0xFF, 0x4F, 0xFF, 0x51};
    codestream.resize(300, 0x6A);
    Bytes file = j2k_file(codestream, exif_item, xmp);
    TempDir dir;
    write_bytes(dir / "r.hej2", file);
    auto before = rows(dir / "r.hej2");
    EXPECT_NE(std::find(before.begin(), before.end(), "Identity|Author / artist|Ann Lee"), before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "Location|City|Simi Valley"), before.end());
    bool undecodable = !heif_have_decoder_for_format(heif_compression_JPEG2000);
    if (undecodable) {
        EXPECT_EQ(before.back(), "Other|Picture|" + std::string(qi::UNDECODABLE_JPEG2000));
    }
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [](auto& r) { return r.find(qi::DAMAGED_PICTURE) != std::string::npos; }),
              0);
    for (std::string mode : {"everything", "gps_only"}) {
        SCOPED_TRACE(mode);
        qe::ScrubOptions o;
        o.mode = mode;
        auto r = qe::scrub(dir / "r.hej2", o);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.note, undecodable ? qe::NOTE_UNDECODED_KEPT : std::string_view());
        Bytes copy = read_bytes(r.out_path);
        EXPECT_FALSE(has_text(copy, "Simi Valley"));
        EXPECT_EQ(has_text(copy, "Ann Lee"), mode == "gps_only");
        auto boxes = qi::parse_heif(copy);
        ASSERT_NE(boxes.item(1), nullptr);
        EXPECT_EQ(boxes.item(1)->type, "j2k1");
        EXPECT_TRUE(qi::heif_item_data(boxes, *boxes.item(1)) == codestream);
        EXPECT_EQ(boxes.properties.size(), 2u);
        std::filesystem::remove(r.out_path);
    }
}

TEST(ImageHeif, PhoneGridKeepsEveryTile) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC codec here";
    TempDir dir;
    auto file = phone_grid(1000, 600, [](int x0, int y0, std::vector<std::uint8_t>& rgb) {
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[(std::size_t(y) * 512 + x) * 3 + c] =
                        std::uint8_t((x0 + x) * (c + 1) / 5 + (y0 + y) / 3);
    });
    write_bytes(dir / "phone.heic", file);
    auto src = decode(file);
    ASSERT_TRUE(src.ok);
    ASSERT_EQ(src.width, 1000);
    check_clean_copies(dir, "phone.heic", exif_item_bytes().size() + XMP_WITH_GPS.size());
}

namespace {

// One item of a hand-built file: its type, its properties (with their essential flags) and its
// data; an item without data has no location entry.
struct Part {
    std::uint16_t id = 0;
    std::string type;
    std::vector<std::pair<Bytes, bool>> props;
    Bytes data;
    bool located = true;
};
struct Ref {
    std::string type;
    std::uint16_t from;
    std::vector<std::uint16_t> to;
};

// A file of these items, properties shared where equal, every item's data in one mdat after
// the meta box in item order. `past_end` makes the last item's extent claim that many bytes
// more than the file holds.
Bytes compose(std::uint16_t primary, const std::vector<Part>& parts, const std::vector<Ref>& refs,
              std::uint32_t past_end = 0) {
    std::vector<Bytes> props;
    auto prop = [&](const Bytes& b) {
        auto at = std::find(props.begin(), props.end(), b);
        if (at != props.end()) return std::uint16_t(at - props.begin() + 1);
        props.push_back(b);
        return std::uint16_t(props.size());
    };
    std::vector<std::vector<std::uint16_t>> assoc;
    for (auto& p : parts) {
        assoc.emplace_back();
        for (auto& [b, essential] : p.props)
            assoc.back().push_back(std::uint16_t(prop(b) | (essential ? 0x8000 : 0)));
    }
    Bytes ftyp = heic_ftyp("mif1heic");
    auto meta_for = [&](std::uint64_t mdat_payload) {
        Bytes iinf;
        put16(iinf, std::uint32_t(parts.size()));
        for (auto& p : parts) put(iinf, infe(p.id, p.type, p.id != primary));
        Bytes iloc{0x44, 0x00};
        std::size_t located = 0;
        for (auto& p : parts) located += p.located ? 1 : 0;
        put16(iloc, std::uint32_t(located));
        std::uint64_t at = mdat_payload;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (!parts[i].located) continue;
            std::uint64_t length = parts[i].data.size() + (i + 1 == parts.size() ? past_end : 0);
            put16(iloc, parts[i].id), put16(iloc, 0), put16(iloc, 0), put16(iloc, 1);
            put32(iloc, at), put32(iloc, length);
            at += parts[i].data.size();
        }
        Bytes iref;
        for (auto& r : refs)
            put(iref, box(r.type, [&] {
                    Bytes b;
                    put16(b, r.from), put16(b, std::uint32_t(r.to.size()));
                    for (auto t : r.to) put16(b, t);
                    return b;
                }()));
        Bytes ipma;
        put32(ipma, parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            put16(ipma, parts[i].id), ipma.push_back(std::uint8_t(assoc[i].size()));
            for (auto a : assoc[i]) put16(ipma, a);
        }
        Bytes ipco;
        for (auto& p : props) put(ipco, p);
        return items_meta(primary, iinf, refs.empty() ? Bytes{} : iref, ipco, ipma, iloc);
    };
    std::uint64_t mdat_payload = ftyp.size() + meta_for(0).size() + 8;
    Bytes mdat;
    for (auto& p : parts)
        if (p.located) put(mdat, p.data);
    Bytes out = ftyp;
    put(out, meta_for(mdat_payload));
    put(out, box("mdat", mdat));
    return out;
}

// The alpha plane of a libheif-encoded RGBA picture: its configuration, size, auxiliary type
// and data.
struct AlphaTile {
    Tile tile;
    Bytes auxc;
};

AlphaTile alpha_from(const Bytes& heic) {
    auto f = qi::parse_heif(heic);
    AlphaTile a;
    for (auto& r : f.refs) {
        if (r.type != "auxl") continue;
        const qi::HeifItem* it = f.item(r.from);
        for (auto& p : it->props) {
            auto b = f.properties[p.property - 1];
            std::string type(qe::as_chars(b.subspan(4, 4)));
            if (type == "hvcC") a.tile.hvcc.assign(b.begin(), b.end());
            if (type == "ispe") a.tile.ispe.assign(b.begin(), b.end());
            if (type == "auxC") a.auxc.assign(b.begin(), b.end());
        }
        a.tile.data = qi::heif_item_data(f, *it);
    }
    EXPECT_FALSE(a.tile.data.empty()) << "the picture has no alpha plane";
    return a;
}

Bytes grid_description(int rows, int cols, std::uint32_t w, std::uint32_t h, std::uint8_t version = 0) {
    Bytes d{version, 0, std::uint8_t(rows - 1), std::uint8_t(cols - 1)};
    put16(d, w), put16(d, h);
    return d;
}

Bytes ispe_of(std::uint32_t w, std::uint32_t h) {
    Bytes b;
    put32(b, w), put32(b, h);
    return full("ispe", 0, 0, b);
}

// The check is honest when what it calls readable, libheif decodes whole.
void expect_agreement(const Bytes& file, bool readable, const char* what) {
    SCOPED_TRACE(what);
    bool checked = true;
    try {
        qi::check_heif(file);
    } catch (const qi::DecodeError&) {
        checked = false;
    }
    EXPECT_EQ(checked, readable);
    if (checked) {
        EXPECT_TRUE(decode(file).ok) << "called readable, but libheif cannot decode it whole";
    }
}

}  // namespace

// A grid is checked one tile at a time: a good grid (with or without its alpha grid) is
// readable, and one whose pieces are damaged, missing, too few, mismatched or cut short is not.
// libheif 1.15 composes a grid of mismatched tiles, or one that leaves part of its picture
// uncovered, without complaint; the check calls those damaged, as their picture is.
TEST(ImageHeif, GridIsCheckedTileByTile) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC codec here";
    std::vector<Tile> tiles;
    std::vector<AlphaTile> alphas;
    for (int i = 0; i < 4; ++i) {
        auto rgb = pattern_rgb(64, 64);
        for (auto& v : rgb) v = std::uint8_t(v + 37 * i);
        auto heic = encode(heif_compression_HEVC, rgb, 64, 64, true, "").file;
        tiles.push_back(tile_from(heic));
        alphas.push_back(alpha_from(heic));
    }
    // libheif codes a picture smaller than its coding block at the block's size.
    Tile large = tile_from(encode(heif_compression_HEVC, pattern_rgb(128, 128), 128, 128, false, "").file);
    // 2 x 2 tiles of 64 x 64 cropped to 120 x 100; items 2-5 the tiles, 6 the alpha grid, 7-10
    // its tiles.
    struct Grid {
        Bytes desc = grid_description(2, 2, 120, 100);
        std::vector<Tile> tiles;
        std::vector<Tile> alpha;  // none: no alpha grid
        Bytes auxc;
        std::vector<std::uint16_t> refs = {2, 3, 4, 5};
        std::set<std::uint16_t> unlocated;
        std::uint32_t past_end = 0;
    };
    auto build = [&](const Grid& g) {
        std::vector<Part> parts;
        parts.push_back({1, "grid", {{ispe_of(120, 100), false}}, g.desc});
        std::vector<Ref> refs{{"dimg", 1, g.refs}};
        auto coded = [&](std::uint16_t id, const Tile& t, const Bytes* auxc) {
            Part p{id, "hvc1", {{t.hvcc, true}, {t.ispe, false}}, t.data};
            if (auxc) p.props.push_back({*auxc, true});
            p.located = !g.unlocated.count(id);
            parts.push_back(p);
        };
        for (std::size_t i = 0; i < g.tiles.size(); ++i) coded(std::uint16_t(2 + i), g.tiles[i], nullptr);
        if (!g.alpha.empty()) {
            parts.push_back({6, "grid", {{ispe_of(120, 100), false}, {g.auxc, true}}, g.desc});
            refs.push_back({"auxl", 6, {1}});
            refs.push_back({"dimg", 6, {7, 8, 9, 10}});
            for (std::size_t i = 0; i < g.alpha.size(); ++i) coded(std::uint16_t(7 + i), g.alpha[i], nullptr);
        }
        // The last part's extent is the one made to run past the end.
        return compose(1, parts, refs, g.past_end);
    };
    std::vector<Tile> alpha_tiles;
    for (auto& a : alphas) alpha_tiles.push_back(a.tile);
    auto damaged = [](Tile t) {
        // The slice data after the parameter sets, overwritten.
        for (std::size_t i = t.data.size() / 2; i < t.data.size(); ++i) t.data[i] = std::uint8_t(i * 131);
        std::fill(t.data.begin(), t.data.begin() + 4, 0xFF);
        return t;
    };

    Grid good;
    good.tiles = tiles;
    Grid with_alpha = good;
    with_alpha.alpha = alpha_tiles;
    with_alpha.auxc = alphas[0].auxc;
    ASSERT_TRUE(decode(build(good)).ok) << "libheif does not read the hand-built grid";
    ASSERT_TRUE(decode(build(with_alpha)).ok);
    ASSERT_TRUE(decode(build(with_alpha)).alpha);

    struct Case {
        const char* what;
        std::function<void(Grid&)> change;
        bool readable;
    };
    const Case cases[] = {
        {"a good grid", [](Grid&) {}, true},
        {"a good grid with its alpha grid", [&](Grid& g) { g = with_alpha; }, true},
        {"one tile damaged", [&](Grid& g) { g.tiles[2] = damaged(g.tiles[2]); }, false},
        {"one tile has no data", [](Grid& g) { g.unlocated.insert(4); }, false},
        {"one tile is not in the file", [](Grid& g) { g.refs[1] = 99; }, false},
        {"three tiles for four places",
         [](Grid& g) {
             g.tiles.pop_back();
             g.refs.pop_back();
         },
         false},
        {"five tiles for four places", [](Grid& g) { g.refs.push_back(2); }, false},
        {"one tile larger than the others", [&](Grid& g) { g.tiles[3] = large; }, false},
        {"one tile coded in another chroma", [&](Grid& g) { g.tiles[1] = alpha_tiles[1]; }, false},
        {"tiles that do not cover the picture", [](Grid& g) { g.desc = grid_description(2, 2, 140, 100); },
         false},
        // libheif reads the layout whatever the version says, and so does the check.
        {"another grid version", [](Grid& g) { g.desc = grid_description(2, 2, 120, 100, 1); }, true},
        {"the last tile's data runs past the end", [](Grid& g) { g.past_end = 40; }, false},
        {"the alpha plane damaged",
         [&](Grid& g) {
             g = with_alpha;
             g.alpha[0] = damaged(g.alpha[0]);
         },
         false},
        {"the alpha plane's last tile runs past the end",
         [&](Grid& g) {
             g = with_alpha;
             g.past_end = 40;
         },
         false},
    };
    for (auto& c : cases) {
        Grid g = good;
        c.change(g);
        expect_agreement(build(g), c.readable, c.what);
    }
}

// A read is budgeted by what its check holds: a grid by its tiles, a single picture by its whole
// size. A small grid that declares a 14000 x 14000 picture is budgeted (and checked) by its tiles,
// its clean (which encodes the whole picture again when it must) by the whole picture.
TEST(ImageHeif, ReadBudgetOfAGridIsItsTiles) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC codec here";
    Tile t = tile_from(encode(heif_compression_HEVC, pattern_rgb(64, 64), 64, 64, false, "").file);
    auto grid = [&](std::uint32_t w, std::uint32_t h) {
        std::vector<Part> parts{{1, "grid", {{ispe_of(w, h), false}}, grid_description(2, 2, w, h)}};
        for (std::uint16_t id = 2; id <= 5; ++id)
            parts.push_back({id, "hvc1", {{t.hvcc, true}, {t.ispe, false}}, t.data});
        return compose(1, parts, {{"dimg", 1, {2, 3, 4, 5}}});
    };
    TempDir dir;
    write_bytes(dir / "grid.heic", grid(120, 100));
    write_bytes(dir / "huge.heic", grid(14000, 14000));
    const std::uint64_t whole = 14000ull * 14000 * 4;
    EXPECT_EQ(qe::declared_decode_bytes(dir / "huge.heic"), whole);
    // Four tiles side by side and the preview's row of tiles, 14000 x 64 in RGBA.
    EXPECT_LT(qe::declared_read_bytes(dir / "huge.heic"), 2 * 14000u * 64 * 4);
    EXPECT_EQ(qe::declared_decode_bytes(dir / "grid.heic"), 120u * 100 * 4);
    EXPECT_LT(qe::declared_read_bytes(dir / "grid.heic"), qe::declared_decode_bytes(dir / "grid.heic") * 4);
    EXPECT_GE(qe::declared_read_bytes(dir / "grid.heic"), 64u * 64 * 4) << "at least one tile";

    // A single picture is decoded whole: its estimate covers what that decode holds, in the
    // samples of its coding (4:4:4 here, as libheif codes an RGB picture).
    Bytes single = encode(heif_compression_HEVC, pattern_rgb(2048, 1536), 2048, 1536, false, "", 30).file;
    write_bytes(dir / "single.heic", single);
#ifdef __GLIBC__
    malloc_trim(0);  // the encoder's freed memory would otherwise hide the decode's
#endif
    auto decoded = peak_growth([&] { qi::check_heif(single); });
    if (decoded && !SANITIZED) {
        EXPECT_LE(*decoded, qe::declared_read_bytes(dir / "single.heic"));
    }

    EXPECT_NO_THROW(qi::check_heif(read_bytes(dir / "grid.heic")));
    Bytes huge = read_bytes(dir / "huge.heic");
    auto grew =
        peak_growth([&] { EXPECT_THROW(qi::check_heif(huge), qi::DecodeError) << "its tiles cover little"; });
    if (!grew || SANITIZED) GTEST_SKIP() << "peak memory cannot be measured here";
    EXPECT_LT(*grew, 32u << 20) << "the check held more than its tiles";
}

// A grid's preview is made a row of tiles at a time and turned afterwards; it shows what
// libheif's whole decode, shrunk, shows: every turn and mirror, the grid's colour description
// applied to its tiles. A tall grid is previewed without holding its whole picture.
TEST(ImageHeif, GridPreviewIsMadeTileByTile) {
    if (!can_encode(heif_compression_HEVC)) GTEST_SKIP() << "libheif has no HEVC codec here";
    std::vector<Tile> tiles;
    for (int i = 0; i < 4; ++i) {
        auto rgb = pattern_rgb(64, 64);
        for (std::size_t k = 0; k < rgb.size(); ++k)
            rgb[k] = std::uint8_t(rgb[k] / 2 + 60 * i + (k % 3) * 20);
        tiles.push_back(tile_from(encode(heif_compression_HEVC, rgb, 64, 64, false, "", 90).file));
    }
    Bytes nclx = box("colr", [] {
        Bytes b;
        put(b, "nclx");
        put16(b, 1), put16(b, 1), put16(b, 1);  // BT.709 throughout
        b.push_back(0);
        return b;
    }());
    auto grid = [&](std::vector<Bytes> turns) {
        std::vector<Part> parts{
            {1, "grid", {{ispe_of(120, 100), false}, {nclx, false}}, grid_description(2, 2, 120, 100)}};
        for (auto& t : turns) parts[0].props.push_back({t, true});
        for (std::uint16_t id = 2; id <= 5; ++id)
            parts.push_back(
                {id, "hvc1", {{tiles[id - 2].hvcc, true}, {tiles[id - 2].ispe, false}}, tiles[id - 2].data});
        return compose(1, parts, {{"dimg", 1, {2, 3, 4, 5}}});
    };
    auto irot = [](std::uint8_t q) { return box("irot", Bytes{q}); };
    auto imir = [](std::uint8_t axis) { return box("imir", Bytes{axis}); };
    struct Case {
        const char* what;
        std::vector<Bytes> turns;
    };
    const Case cases[] = {
        {"upright", {}},
        {"a quarter turn", {irot(1)}},
        {"a half turn", {irot(2)}},
        {"three quarters", {irot(3)}},
        {"mirrored about the vertical axis", {imir(0)}},
        {"mirrored about the horizontal axis", {imir(1)}},
        {"turned, then mirrored", {irot(1), imir(0)}},
    };
    const int box_px = 30;  // 120 x 100 shrinks by exactly 4
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = grid(c.turns);
        auto whole = decode(file);
        ASSERT_TRUE(whole.ok);
        qi::Downscaler want_s(whole.width, whole.height, box_px);
        for (int y = 0; y < whole.height; ++y)
            want_s.row(whole.rgba.data() + std::size_t(y) * whole.width * 4);
        qi::Rgba want = want_s.finish();
        qi::Rgba got = qi::preview_heif(file, box_px);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        int worst = 0;
        for (std::size_t i = 0; i < got.px.size(); ++i)
            worst = std::max(worst, std::abs(int(got.px[i]) - int(want.px[i])));
        EXPECT_LE(worst, 2);
    }

    // Two columns and eight rows of one 512 x 512 tile: its whole picture in RGBA is 16 MiB.
    Tile big = tile_from(encode(heif_compression_HEVC, pattern_rgb(512, 512), 512, 512, false, "", 50).file);
    std::vector<Part> parts{{1, "grid", {{ispe_of(1024, 4096), false}}, grid_description(8, 2, 1024, 4096)}};
    std::vector<std::uint16_t> ids;
    for (std::uint16_t id = 2; id < 18; ++id) {
        parts.push_back({id, "hvc1", {{big.hvcc, true}, {big.ispe, false}}, big.data});
        ids.push_back(id);
    }
    Bytes tall = compose(1, parts, {{"dimg", 1, ids}});
    ASSERT_TRUE(decode(tall).ok);
    // The file's own thumbnail (a flat red picture here) is shown when it fills the preview in the
    // picture's shape, and left for the tiles when it is smaller or of another shape.
    const std::uint8_t red[3] = {210, 40, 40};
    for (auto [w, h, preview_box, shown] : {std::tuple{64, 256, 176, true}, std::tuple{64, 256, 512, false},
                                            std::tuple{128, 256, 176, false}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " thumbnail, box " +
                     std::to_string(preview_box));
        std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
        for (std::size_t k = 0; k < rgb.size(); ++k) rgb[k] = red[k % 3];
        Tile th = tile_from(encode(heif_compression_HEVC, rgb, w, h, false, "", 90).file);
        auto with_thumb = parts;
        with_thumb.push_back({18, "hvc1", {{th.hvcc, true}, {th.ispe, false}}, th.data});
        Bytes file = compose(1, with_thumb, {{"dimg", 1, ids}, {"thmb", 18, {1}}});
        qi::Rgba got = qi::preview_heif(file, preview_box);
        ASSERT_EQ(got.height, preview_box);
        int off_red = 0;
        for (std::size_t i = 0; i < got.px.size(); i += 4)
            for (int c = 0; c < 3; ++c) off_red = std::max(off_red, std::abs(int(got.px[i + c]) - red[c]));
        if (shown)
            EXPECT_LE(off_red, 12) << "the thumbnail is not what is shown";
        else
            EXPECT_GT(off_red, 40) << "the thumbnail is shown though it is too small or of another shape";
    }

    qi::Rgba px;
    auto grew = peak_growth([&] { px = qi::preview_heif(tall, 176); });
    EXPECT_EQ(px.width, 44);
    EXPECT_EQ(px.height, 176);
    if (!grew || SANITIZED) GTEST_SKIP() << "peak memory cannot be measured here";
    EXPECT_LT(*grew, 8u << 20) << "the preview held more than a row of tiles";
}

// Not a test: the generator behind bench/gen/heif.sh. It runs only when asked for by name with
// QF_BENCH_OUT set.
TEST(BenchHeif, DISABLED_Generate) {
    const char* out = std::getenv("QF_BENCH_OUT");
    if (!out) GTEST_SKIP() << "QF_BENCH_OUT is not set";
    ASSERT_TRUE(can_encode(heif_compression_HEVC));
    const int n = std::getenv("QF_BENCH_HEIFS") ? std::atoi(std::getenv("QF_BENCH_HEIFS")) : 4;
    const int w = 4032, h = 3024;
    for (int i = 0; i < n; ++i) {
        // Gradients and grain, so the tiles code like a photo.
        auto file = phone_grid(w, h, [&](int x0, int y0, std::vector<std::uint8_t>& rgb) {
            std::uint32_t s = std::uint32_t(i * 7919 + x0 * 31 + y0) * 2654435761u + 1;
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x) {
                    s = s * 1664525u + 1013904223u;
                    int grain = int(s >> 28) - 8, gx = x0 + x, gy = y0 + y;
                    auto* p = &rgb[(std::size_t(y) * 512 + x) * 3];
                    p[0] = std::uint8_t(std::clamp(gx * 255 / w + grain, 0, 255));
                    p[1] = std::uint8_t(std::clamp(gy * 255 / h + grain, 0, 255));
                    p[2] = std::uint8_t(std::clamp(((gx + gy + i * 97) % 512) / 2 + grain, 0, 255));
                }
        });
        write_bytes(std::filesystem::path(out) / ("photo" + std::to_string(i) + ".heic"), file);
    }
}
