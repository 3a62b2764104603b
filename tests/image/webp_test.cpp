// WebP pictures: what the reveal finds in their chunks, and clean copies that keep every coded
// picture and animation chunk byte for byte, decode to the source's pixels and carry headers
// that match what they hold. The fixtures are encoded with libwebp here, and their metadata
// chunks are laid out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "engine/engine.h"
#include "engine/formats/image/codecs.h"
#include "engine/formats/image/open.h"
#include "engine/formats/image/webp.h"
#include "tests/image/fixtures.h"
#include "tests/support/c2pa_fixture.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qi = quietfile::engine::image;
using namespace qftest;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

// ---- building WebP files

std::vector<std::uint8_t> pattern_rgba(int w, int h, bool alpha, int seed = 0) {
    auto rgb = pattern_rgb(w, h);
    std::vector<std::uint8_t> px;
    for (int i = 0; i < w * h; ++i) {
        px.insert(px.end(), {std::uint8_t(rgb[i * 3] + seed), rgb[i * 3 + 1], rgb[i * 3 + 2]});
        px.push_back(alpha ? std::uint8_t(i * 7 % 256) : 255);
    }
    return px;
}

// A still picture as libwebp writes it: RIFF with VP8 or VP8L, or VP8X, ALPH and VP8 for a
// lossy picture with transparency.
Bytes encode(int w, int h, bool lossless, bool alpha) {
    auto px = pattern_rgba(w, h, alpha);
    std::uint8_t* out = nullptr;
    std::size_t n = lossless ? WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &out)
                             : WebPEncodeRGBA(px.data(), w, h, w * 4, 80, &out);
    Bytes b(out, out + n);
    WebPFree(out);
    return b;
}

// An animation of three frames, the second a smaller patch at an offset.
Bytes encode_animation(int w, int h) {
    WebPAnimEncoderOptions opts;
    WebPAnimEncoderOptionsInit(&opts);
    opts.allow_mixed = 1;
    WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &opts);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 0;
    int t = 0;
    for (int f = 0; f < 3; ++f) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = w;
        pic.height = h;
        auto px = pattern_rgba(w, h, f == 1, f * 40);
        WebPPictureImportRGBA(&pic, px.data(), w * 4);
        WebPAnimEncoderAdd(enc, &pic, t, &config);
        WebPPictureFree(&pic);
        t += 100;
    }
    WebPAnimEncoderAdd(enc, nullptr, t, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(enc, &data);
    Bytes b(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return b;
}

struct Chunk {
    std::string type;
    Bytes data;
};

void put_le(Bytes& out, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

Bytes riff(const std::vector<Chunk>& chunks) {
    Bytes body;
    for (auto& c : chunks) {
        body.insert(body.end(), c.type.begin(), c.type.end());
        put_le(body, std::uint32_t(c.data.size()), 4);
        body.insert(body.end(), c.data.begin(), c.data.end());
        if (c.data.size() % 2) body.push_back(0);
    }
    Bytes out{'R', 'I', 'F', 'F'};
    put_le(out, std::uint32_t(body.size() + 4), 4);
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<Chunk> chunks_of(ByteSpan webp) {
    auto l = qi::walk_webp(webp);
    EXPECT_TRUE(l && l->complete);
    std::vector<Chunk> out;
    if (l)
        for (auto& c : l->chunks) out.push_back({c.type, Bytes(c.data.begin(), c.data.end())});
    return out;
}

std::vector<std::string> types_of(ByteSpan webp) {
    std::vector<std::string> out;
    for (auto& c : chunks_of(webp)) out.push_back(c.type);
    return out;
}

// The source's chunks with `extra` added where a writer puts them: ICCP after the header, the
// rest after the picture, and a VP8X header whose flags announce them.
Bytes with_chunks(const Bytes& webp, const std::vector<Chunk>& extra) {
    auto src = chunks_of(webp);
    Bytes vp8x(10, 0);
    std::vector<Chunk> pictures;
    for (auto& c : src) {
        if (c.type == "VP8X")
            vp8x = c.data;
        else
            pictures.push_back(c);
    }
    if (src.front().type != "VP8X") {
        auto size = qi::webp_stored_size(webp);
        for (int i = 0; i < 3; ++i) {
            vp8x[4 + i] = std::uint8_t((size->first - 1) >> (8 * i));
            vp8x[7 + i] = std::uint8_t((size->second - 1) >> (8 * i));
        }
        if (src.front().type == "VP8L" && (qe::le32_at(src.front().data, 1) >> 28 & 1))
            vp8x[0] |= qi::VP8X_ALPHA;
    }
    std::vector<Chunk> out{{"VP8X", {}}};
    for (auto& c : extra) {
        if (c.type == "ICCP") out.push_back(c), vp8x[0] |= qi::VP8X_ICC;
    }
    out.insert(out.end(), pictures.begin(), pictures.end());
    for (auto& c : extra) {
        if (c.type == "ICCP") continue;
        out.push_back(c);
        if (c.type == "EXIF") vp8x[0] |= qi::VP8X_EXIF;
        if (c.type == "XMP ") vp8x[0] |= qi::VP8X_XMP;
    }
    out.front().data = vp8x;
    return riff(out);
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes camera_exif(int orientation = 1, bool prefixed = false) {
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, "Apple").ascii(Dir::Primary, 315, "Ann Lee").gps_position(38.61667, -90.18333);
    if (orientation != 1) e.shorts(Dir::Primary, 274, {std::uint16_t(orientation)});
    Bytes tiff = e.tiff(true);
    if (prefixed) tiff.insert(tiff.begin(), {'E', 'x', 'i', 'f', 0, 0});
    return tiff;
}

Bytes xmp(std::string_view props) {
    return text(std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                            "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"") +
                std::string(props) + "</rdf:Description></rdf:RDF></x:xmpmeta>");
}

const Bytes ICC = text(std::string(300, 'p'));
// A content-credentials manifest stands in as its labels; the chunk is judged by its text.
const Bytes C2PA_WITH_PLACE = c2patest::manifest_store("Salem, Oregon");
const Bytes C2PA_PLAIN = c2patest::manifest_store("");

// ---- reading the results

struct Decoded {
    int w = 0, h = 0;
    std::vector<std::vector<std::uint8_t>> frames;  // whole canvases, RGBA
    bool operator==(const Decoded&) const = default;
};

// Every frame as libwebp's animation decoder composes it (a still picture is one frame).
Decoded decode(ByteSpan webp) {
    Decoded d;
    WebPData in{webp.data(), webp.size()};
    WebPAnimDecoderOptions o;
    WebPAnimDecoderOptionsInit(&o);
    o.color_mode = MODE_RGBA;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&in, &o);
    if (!dec) return d;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec, &info);
    d.w = int(info.canvas_width);
    d.h = int(info.canvas_height);
    while (WebPAnimDecoderHasMoreFrames(dec)) {
        std::uint8_t* buf = nullptr;
        int ts = 0;
        if (!WebPAnimDecoderGetNext(dec, &buf, &ts)) break;
        d.frames.emplace_back(buf, buf + std::size_t(d.w) * d.h * 4);
    }
    WebPAnimDecoderDelete(dec);
    return d;
}

std::vector<Chunk> picture_chunks(ByteSpan webp) {
    std::vector<Chunk> out;
    for (auto& c : chunks_of(webp))
        if (qi::webp_picture_chunk(c.type)) out.push_back(c);
    return out;
}

// What a file's header says against what it holds: the RIFF size, and each VP8X flag set
// exactly when its chunk is there.
void expect_sound_header(ByteSpan webp) {
    ASSERT_GE(webp.size(), 12u);
    EXPECT_EQ(qe::le32_at(webp, 4) + 8u, webp.size()) << "RIFF size";
    auto chunks = chunks_of(webp);
    if (chunks.empty() || chunks.front().type != "VP8X") return;
    std::uint8_t flags = chunks.front().data[0];
    auto holds = [&](std::string_view t) {
        return std::any_of(chunks.begin(), chunks.end(), [&](auto& c) { return c.type == t; });
    };
    EXPECT_EQ(bool(flags & qi::VP8X_ICC), holds("ICCP"));
    EXPECT_EQ(bool(flags & qi::VP8X_EXIF), holds("EXIF"));
    EXPECT_EQ(bool(flags & qi::VP8X_XMP), holds("XMP "));
    EXPECT_EQ(bool(flags & qi::VP8X_ANIMATION), holds("ANIM"));
    EXPECT_EQ(flags & 0xC1, 0) << "reserved bits";
}

std::vector<std::string> rows_of(const qe::InspectResult& r) {
    std::vector<std::string> out;
    for (auto& f : r.fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (auto& r : rows) s += "\n  " + r;
    return s;
}

bool has(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

bool contains(const Bytes& b, std::string_view s) {
    return std::search(b.begin(), b.end(), s.begin(), s.end()) != b.end();
}

struct Cleaned {
    Bytes bytes;
    std::vector<std::string> rows;  // the copy's reveal
};

Cleaned clean(const TempDir& dir, const std::string& name, const Bytes& data, const std::string& mode,
              bool keep_profile = true) {
    write_bytes(dir / name, data);
    qe::ScrubOptions o;
    o.mode = mode;
    o.keep_profile = keep_profile;
    o.out_dir = (dir / "out").string();
    std::filesystem::create_directories(o.out_dir);
    auto res = qe::scrub(dir / name, o);
    EXPECT_TRUE(res.ok) << name << " (" << mode << "): " << res.message;
    if (!res.ok) return {};
    Cleaned c;
    c.bytes = read_bytes(res.out_path);
    std::filesystem::remove(res.out_path);
    write_bytes(dir / ("copy-" + name), c.bytes);
    auto r = qe::inspect(dir / ("copy-" + name));
    EXPECT_TRUE(r.ok) << r.message;
    c.rows = rows_of(r);
    return c;
}

enum class InGpsOnly { Kept, Removed };
constexpr auto KEPT = InGpsOnly::Kept;
constexpr auto GONE = InGpsOnly::Removed;

struct Planted {
    std::string row;
    InGpsOnly gps_only;
};

struct Case {
    std::string name;
    std::function<Bytes()> build;
    std::vector<Planted> planted;
    std::vector<std::string> secrets;  // text no "everything" copy may hold
};

const std::string COORDS = "Location|GPS coordinates|38.61667, -90.18333";
const std::string CREDENTIALS = "Device|Software|PhotoFix/3.0 c2pa-rs/0.1";

std::vector<Case> cases() {
    return {
        {"lossy.webp",
         [] {
             return with_chunks(encode(40, 24, false, false),
                                {{"ICCP", ICC},
                                 {"EXIF", camera_exif()},
                                 {"XMP ", xmp(" photoshop:City=\"Lyon\"><dc:creator><rdf:Seq><rdf:li>Xmp "
                                              "Ann</rdf:li></rdf:Seq></dc:creator>")},
                                 {"ABCD", text("private note")},
                                 {"C2PA", C2PA_WITH_PLACE}});
         },
         {{COORDS, GONE},
          {"Device|Camera make|Apple", KEPT},
          {"Identity|Author / artist|Ann Lee", KEPT},
          {"Location|City|Lyon", GONE},
          {CREDENTIALS, GONE}},
         {"Ann Lee", "Apple", "Lyon", "private note", "Salem"}},
        // The EXIF block with the JPEG segment's prefix, as some writers store it.
        {"lossless-alpha.webp",
         [] {
             return with_chunks(encode(17, 9, true, true),
                                {{"EXIF", camera_exif(1, true)}, {"C2PA", C2PA_PLAIN}});
         },
         {{COORDS, GONE}, {"Device|Camera make|Apple", KEPT}, {CREDENTIALS, KEPT}},
         {"Ann Lee", "c2pa.actions"}},
        {"lossy-alpha.webp",
         [] {
             return with_chunks(encode(23, 15, false, true),
                                {{"XMP ", xmp("><dc:creator><rdf:Seq><rdf:li>Xmp "
                                              "Bo</rdf:li></rdf:Seq></dc:creator>")}});
         },
         {{"Identity|XMP creator|Xmp Bo", KEPT}},
         {"Xmp Bo"}},
        {"animated.webp",
         [] {
             return with_chunks(encode_animation(32, 20),
                                {{"EXIF", camera_exif()}, {"XMP ", xmp(" photoshop:Country=\"France\">")}});
         },
         {{COORDS, GONE}, {"Location|Country|France", GONE}, {"Identity|Author / artist|Ann Lee", KEPT}},
         {"Ann Lee", "France"}},
    };
}

}  // namespace

TEST(Webp, EachHidingPlaceIsRevealedAndCleaned) {
    TempDir dir;
    for (auto& c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes src = c.build();
        ASSERT_EQ(qi::sniff(src), qi::Format::Webp);
        const Decoded pixels = decode(src);
        ASSERT_FALSE(pixels.frames.empty());
        write_bytes(dir / c.name, src);
        auto seen = rows_of(qe::inspect(dir / c.name));
        for (auto& p : c.planted) EXPECT_TRUE(has(seen, p.row)) << "not revealed: " << p.row << joined(seen);

        auto all = clean(dir, c.name, src, "everything");
        EXPECT_TRUE(all.rows.empty()) << joined(all.rows);
        for (auto& s : c.secrets) EXPECT_FALSE(contains(all.bytes, s)) << "copy holds " << s;
        for (auto& t : types_of(all.bytes))
            EXPECT_TRUE(qi::webp_picture_chunk(t) || t == "VP8X" || t == "ICCP") << t;
        EXPECT_EQ(decode(all.bytes), pixels);
        expect_sound_header(all.bytes);

        auto gps = clean(dir, c.name, src, "gps_only");
        for (auto& p : c.planted) {
            if (p.gps_only == KEPT)
                EXPECT_TRUE(has(gps.rows, p.row)) << "location-only lost: " << p.row << joined(gps.rows);
            else
                EXPECT_FALSE(has(gps.rows, p.row)) << "location-only kept: " << p.row;
        }
        for (auto& row : gps.rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << "location left: " << row;
        EXPECT_EQ(decode(gps.bytes), pixels);
        expect_sound_header(gps.bytes);

        // The coded picture and animation are the source's, chunk for chunk.
        for (auto* copy : {&all.bytes, &gps.bytes}) {
            auto a = picture_chunks(src), b = picture_chunks(*copy);
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].type, b[i].type);
                EXPECT_TRUE(a[i].data == b[i].data) << a[i].type << " chunk " << i << " changed";
            }
        }
    }
}

TEST(Webp, ProfileAndOrientationAreKeptAsPhotosKeepThem) {
    TempDir dir;
    Bytes src = with_chunks(encode(20, 12, false, false), {{"ICCP", ICC}, {"EXIF", camera_exif(6)}});
    auto kept = clean(dir, "turned.webp", src, "everything");
    EXPECT_EQ(types_of(kept.bytes), (std::vector<std::string>{"VP8X", "ICCP", "VP8 ", "EXIF"}));
    EXPECT_TRUE(kept.rows.empty()) << joined(kept.rows);
    EXPECT_FALSE(contains(kept.bytes, "Ann Lee"));
    write_bytes(dir / "k.webp", kept.bytes);
    auto copy = qi::open_image_undecoded(dir / "k.webp");
    auto meta = qi::read_metadata(copy);
    EXPECT_EQ(qi::exif_orientation(meta.exif), 6);
    expect_sound_header(kept.bytes);

    auto bare = clean(dir, "bare.webp", src, "everything", /*keep_profile=*/false);
    EXPECT_EQ(types_of(bare.bytes), (std::vector<std::string>{"VP8X", "VP8 ", "EXIF"}));
    expect_sound_header(bare.bytes);

    // A simple file gains an extended header only to hold the orientation, with the canvas and
    // transparency of its lossless picture.
    Bytes simple = encode(13, 7, true, true);
    Bytes turned = with_chunks(simple, {{"EXIF", camera_exif(8)}});
    auto t = clean(dir, "simple.webp", turned, "everything");
    EXPECT_EQ(types_of(t.bytes), (std::vector<std::string>{"VP8X", "VP8L", "EXIF"}));
    EXPECT_EQ(chunks_of(t.bytes).front().data, chunks_of(turned).front().data) << "canvas and flags";
    EXPECT_EQ(decode(t.bytes), decode(simple));
    // Without one, it stays a simple file: RIFF and its picture.
    Bytes plain = with_chunks(simple, {{"XMP ", xmp(" photoshop:City=\"Lyon\">")}});
    auto p = clean(dir, "plain.webp", plain, "everything");
    EXPECT_EQ(types_of(p.bytes), (std::vector<std::string>{"VP8X", "VP8L"}));
    auto q = clean(dir, "q.webp", simple, "everything");
    EXPECT_EQ(q.bytes, simple);
}

TEST(Webp, LocationOnlyEditsInPlaceAndDropsWhatItCannotClean) {
    TempDir dir;
    Bytes xmp_packet =
        xmp(" photoshop:City=\"Lyon\"><dc:creator><rdf:Seq><rdf:li>Xmp Ann</rdf:li></rdf:Seq></dc:creator>");
    Bytes src = with_chunks(encode(16, 16, false, false),
                            {{"EXIF", camera_exif()}, {"XMP ", xmp_packet}, {"ABCD", text("kept note")}});
    auto c = clean(dir, "g.webp", src, "gps_only");
    auto before = chunks_of(src), after = chunks_of(c.bytes);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].type, after[i].type);
        // Edited blocks keep their sizes; the rest is unchanged.
        EXPECT_EQ(before[i].data.size(), after[i].data.size()) << before[i].type;
        if (before[i].type != "EXIF" && before[i].type != "XMP ") {
            EXPECT_EQ(before[i].data, after[i].data);
        }
    }
    EXPECT_TRUE(contains(c.bytes, "kept note"));
    EXPECT_FALSE(contains(c.bytes, "Lyon"));
    EXPECT_TRUE(has(c.rows, "Identity|XMP creator|Xmp Ann")) << joined(c.rows);

    // A packet that cannot be read to tell goes whole, and the header stops announcing it.
    Bytes broken = with_chunks(encode(16, 16, false, false), {{"XMP ", text("<x:xmpmeta><GPS unclosed")}});
    auto b = clean(dir, "b.webp", broken, "gps_only");
    EXPECT_EQ(types_of(b.bytes), (std::vector<std::string>{"VP8X", "VP8 "}));
    expect_sound_header(b.bytes);
}

TEST(Webp, OddSizesTrailingBytesAndHostileHeaders) {
    TempDir dir;
    Bytes lossless = encode(9, 5, true, false);
    // An odd-sized metadata chunk ends with its pad byte; the picture after it still reads.
    auto odd = with_chunks(lossless, {{"ABCD", text("odd")}, {"EXIF", camera_exif()}});
    ASSERT_EQ(chunks_of(odd)[2].data.size(), 3u);
    auto c = clean(dir, "odd.webp", odd, "gps_only");
    EXPECT_EQ(types_of(c.bytes), types_of(odd));
    expect_sound_header(c.bytes);
    // A lossless picture whose decoding reads its chunk's pad byte (found by fuzzing): the copy
    // keeps that byte as stored, so it reads as the source does.
    Bytes pad_read = base64_decode(
        "UklGRjwAAABXRUJQVlA4TC8AAAAvBgABEJmM6H9s6hDR/4Citm2g/oqn/OldGwOBQIoTmPAQyCY7SP4wSU0AYFn9YAsA");
    ASSERT_NO_THROW(qi::check_webp(pad_read));
    auto p = clean(dir, "pad.webp", pad_read, "everything");
    EXPECT_EQ(p.bytes, Bytes(pad_read.begin(), pad_read.end() - 1));
    // Bytes after the RIFF size are no part of the picture and do not reach a copy.
    Bytes trailing = lossless;
    trailing.insert(trailing.end(), {'T', 'R', 'A', 'I', 'L', 'E', 'R'});
    auto t = clean(dir, "trailing.webp", trailing, "everything");
    EXPECT_EQ(t.bytes, lossless);

    Bytes vp8 = chunks_of(lossless).front().data;
    auto huge = [](std::uint32_t side) {
        Bytes x(10, 0);
        for (int i = 0; i < 3; ++i) x[4 + i] = x[7 + i] = std::uint8_t((side - 1) >> (8 * i));
        return x;
    };
    struct Bad {
        const char* name;
        Bytes file;
    } bad[] = {
        {"cut", Bytes(lossless.begin(), lossless.end() - 4)},
        {"chunk past the RIFF",
         [&] {
             Bytes b = lossless;
             b[16] = 0xFF, b[17] = 0xFF;
             return b;
         }()},
        {"RIFF past the file",
         [&] {
             Bytes b = lossless;
             b[4] = 0xFF, b[5] = 0xFF, b[6] = 0xFF;
             return b;
         }()},
        {"short VP8X", riff({{"VP8X", Bytes(4, 0)}, {"VP8L", vp8}})},
        {"no picture", riff({{"VP8X", huge(9)}, {"EXIF", camera_exif()}})},
        // 16384 × 16384 declared by a header over a 9 × 5 picture: refused before decoding.
        {"huge canvas", riff({{"VP8X", huge(16384)}, {"VP8L", vp8}})},
        {"bad bitstream", riff({{"VP8L", Bytes(vp8.size(), 0x2F)}})},
    };
    for (auto& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_THROW(qi::check_webp(b.file), qi::DecodeError);
        write_bytes(dir / "bad.webp", b.file);
        auto r = qe::inspect(dir / "bad.webp");
        // Metadata beside a picture that does not decode is still shown, with the note that the
        // picture itself is damaged.
        if (r.ok) {
            EXPECT_TRUE(std::any_of(r.fields.begin(), r.fields.end(), [](const qe::Field& f) {
                return f.key == "Picture" && f.value == qi::DAMAGED_PICTURE;
            })) << b.name;
        }
        auto s = qe::scrub(dir / "bad.webp", {});
        EXPECT_FALSE(s.ok);
    }
    // The walk of a cut file keeps the chunks before the cut and says it is incomplete.
    auto l = qi::walk_webp(Bytes(odd.begin(), odd.end() - 3));
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->complete);
    EXPECT_EQ(l->chunks.size(), 3u);
}

TEST(Webp, PreviewDrawsTheFirstFrame) {
    Bytes still = encode(300, 100, false, false);
    auto p = qi::preview_webp(still, 60);
    EXPECT_EQ(p.width, 60);
    EXPECT_EQ(p.height, 20);
    // The animation's canvas, with its first frame over it.
    Bytes anim = encode_animation(40, 20);
    auto a = qi::preview_webp(anim, 20);
    EXPECT_EQ(a.width, 20);
    EXPECT_EQ(a.height, 10);
    EXPECT_GT(std::count_if(a.px.begin(), a.px.end(), [](std::uint8_t v) { return v != 0; }), 100);
}

// The check of a lossy picture decodes it into a small output: 12 megapixels (48 MB as RGBA)
// leave far less behind.
TEST(Webp, CheckOfALossyPictureStaysSmall) {
    const int w = 4000, h = 3000;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i / 3 % 251);
    std::uint8_t* out = nullptr;
    std::size_t n = WebPEncodeRGB(px.data(), w, h, w * 3, 10, &out);
    Bytes lossy(out, out + n);
    WebPFree(out);
    px = {};
    auto grew = peak_growth([&] { qi::check_webp(lossy); });
    if (!grew) GTEST_SKIP() << "peak memory cannot be measured here";
    EXPECT_LT(*grew, 16ull << 20);
}
