// Content-credential manifests and the private places that location-only cleaning must reach:
// each is planted in a small photo, must be revealed, and must leave the copy's bytes and
// findings in the modes that remove it while the picture stays the same.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <functional>
#include <map>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/c2pa.h"
#include "engine/metadata/cbor.h"
#include "engine/metadata/jumbf.h"
#include "engine/metadata/segment_text.h"
#include "tests/image/fixtures.h"
#include "tests/image/planted.h"
#include "tests/support/c2pa_fixture.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qm = quietfile::engine::metadata;
using namespace qftest;
using namespace c2patest;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

// Rows are looked up one by one, so extra fields in the store do not fail the test, but a missing
// or reworded one does.
TEST(Credentials, ManifestStoreIsRead) {
    std::vector<qe::Field> f = qm::c2pa_fields(manifest_store("Salem, Oregon"));
    std::vector<std::string> rows;
    for (auto& x : f) rows.push_back(x.group + "|" + x.key + "|" + x.value);
    auto want = STORE_ROWS;
    want.push_back("Location|Place name|Salem, Oregon");
    for (auto& w : want) EXPECT_NE(std::find(rows.begin(), rows.end(), w), rows.end()) << w;
    EXPECT_TRUE(qm::c2pa_has_location(manifest_store("Salem, Oregon")));
    EXPECT_FALSE(qm::c2pa_has_location(manifest_store("")));
    // A store cut short cannot be judged, and is taken to hold a location.
    Bytes cut = manifest_store("");
    cut.resize(40);
    EXPECT_TRUE(qm::c2pa_fields(cut).empty());
    EXPECT_TRUE(qm::c2pa_has_location(cut));

    // A picture of the original that keeps its own GPS puts the place in the store too.
    auto with_thumbnail = [](const Bytes& picture) {
        // The thumbnail is a pair of boxes: bfdb gives the media type between two zero bytes, and
        // bidb holds the picture's own bytes, where the GPS has to be found.
        Bytes thumb =
            superbox(FILE_UUID, "c2pa.thumbnail.ingredient.jpeg",
                     {box("bfdb", cat({Bytes{0}, b("image/jpeg"), Bytes{0}})), box("bidb", picture)});
        Bytes claim = cbor_assertion("c2pa.claim", cmap({{"claim_generator", ct("PhotoFix/3.0")}}));
        // The length 16 is given because the identifier contains zero bytes; a plain literal would
        // end after "c2as".
        Bytes assertions = superbox(b(std::string_view("c2as\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16)),
                                    "c2pa.assertions", {thumb});
        return superbox(STORE_UUID, "c2pa", {superbox(CBOR_UUID, "urn:uuid:1", {assertions, claim})});
    };
    // An identity assertion names who vouches for the picture inside the statement it signs.
    {
        std::string vc =
            R"({"verifiedIdentities":[{"type":"cawg.social_media","name":"Ann Lee","username":"annlee"}]})";
        // The JSON is wrapped as a CBOR byte string (major type 2), since a COSE payload is bytes
        // and not a nested map.
        Bytes payload = cat({cbor_head(2, vc.size()), b(vc)});
        // A COSE_Sign1 message by hand: 0xD2 is tag 18, 0x84 an array of four, 0x40 an empty
        // protected header, 0xA0 an empty unprotected map, then the payload and an empty
        // signature. The names must therefore be reported without a valid signature.
        Bytes cose = cat({Bytes{0xD2, 0x84, 0x40, 0xA0}, payload, Bytes{0x40}});
        // The COSE message is itself put in a byte string, so the reader has to unwrap two layers
        // of CBOR before it reaches the JSON.
        Bytes identity =
            cbor_assertion("cawg.identity", cmap({{"sig_type", ct("cawg.identity_claims_aggregation")},
                                                  {"signature", cat({cbor_head(2, cose.size()), cose})}}));
        Bytes store = superbox(
            STORE_UUID, "c2pa",
            {superbox(CBOR_UUID, "urn:uuid:2", {superbox(CBOR_UUID, "c2pa.assertions", {identity})})});
        std::vector<std::string> got;
        for (auto& x : qm::c2pa_fields(store)) got.push_back(x.group + "|" + x.key + "|" + x.value);
        // The display name and the user name come out as two rows under the same key, so a lookup
        // that stops at the first one would miss the other.
        EXPECT_NE(std::find(got.begin(), got.end(), "Identity|Identity assertion|Ann Lee"), got.end());
        EXPECT_NE(std::find(got.begin(), got.end(), "Identity|Identity assertion|annlee"), got.end());
    }

    ExifBuilder gps;
    gps.gps_position(38.61667, -90.18333);
    // The two stores differ only in whether the thumbnail was built with EXIF, so the answer has
    // to come from inside the embedded picture.
    EXPECT_TRUE(qm::c2pa_has_location(with_thumbnail(qe::make_jpeg(8, 8, 1, 2, 3, &gps))));
    EXPECT_FALSE(qm::c2pa_has_location(with_thumbnail(qe::make_jpeg(8, 8, 1, 2, 3))));
}

namespace {

// ---- running through the engine

bool contains(const Bytes& hay, std::string_view needle) {
    // An empty needle matches any non-empty file, so callers test for one before they rely on the
    // result. Needles should be plain ASCII, because a signed char above 0x7F would not equal the
    // unsigned byte.
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// One file to run through inspection and cleaning. The extension in the name also picks the pixel
// decoder, and each planted row says whether location-only mode should keep it.
struct Case {
    std::string name;  // the file name, extension included
    // The bytes are built when the test reaches the case, so a failure while building is reported
    // under that case's name.
    std::function<Bytes()> build;
    std::vector<Planted> planted;
    // Text of the file that the modes removing its place must take out of the bytes.
    std::string needle;
    // Applies to location-only mode; in the other mode the needle must go whatever is set here.
    InGpsOnly needle_gps_only = GONE;
};

// All rows of the store share one mode because a signed manifest is kept or removed as a whole.
std::vector<Planted> store_rows(InGpsOnly mode) {
    std::vector<Planted> out;
    for (auto& r : STORE_ROWS) out.push_back({r, mode});
    return out;
}

Bytes xmp_app1(const std::string& packet) { return cat({b(qm::XMP_SIGNATURE), b(packet)}); }

std::vector<std::uint8_t> pixels_of(const std::string& name, ByteSpan d) {
    // Anything that is not a PNG is decoded as JPEG, so a case of another format needs its own
    // branch here.
    if (name.ends_with(".png")) return png_pixels(d);
    return jpeg_pixels(d);
}

// ---- maker notes

struct NoteTag {
    // The element count is not stored but worked out from the value's length, so the value must be
    // a whole number of units of its type.
    std::uint16_t tag, type;
    Bytes value;  // big-endian
};

// A big-endian directory at offset `at` of the range its offsets count from, values after it.
Bytes note_ifd(std::size_t at, const std::vector<NoteTag>& tags) {
    Bytes out, data;
    // Long values start after the 2-byte count, 12 bytes per entry and the 4-byte link to the next
    // directory. Four tags at offset 6 give 6 + 2 + 48 + 4 = 60.
    const std::size_t data_at = at + 2 + 12 * tags.size() + 4;
    put(out, tags.size(), 2);
    for (auto& t : tags) {
        // Type 3 takes 2 bytes per element, types 4 and 9 take 4, and the rest are counted in
        // bytes: 16 bytes of type 9 are written as a count of 4.
        std::size_t unit = t.type == 3 ? 2 : (t.type == 4 || t.type == 9) ? 4 : 1;
        put(out, t.tag, 2);
        put(out, t.type, 2);
        put(out, t.value.size() / unit, 4);
        // A value of up to four bytes sits in the entry itself, left-aligned and padded with
        // zeros: the 2-byte number 56 becomes 00 38 00 00.
        if (t.value.size() <= 4) {
            Bytes v = t.value;
            v.resize(4, 0);
            out = cat({out, v});
        } else {
            // The offset has to be written before the value is appended, while the size of data
            // still marks where this value will start.
            put(out, data_at + data.size(), 4);
            data = cat({data, t.value});
        }
    }
    // A zero link ends the chain of directories. Its four bytes are already counted in data_at, so
    // dropping it would shift all the long values.
    put(out, 0, 4);
    return cat({out, data});
}

// The width n has to match the tag type given to note_ifd, 2 for type 3 and 4 for types 4 and 9,
// or the count comes out wrong.
Bytes be_numbers(std::initializer_list<std::uint32_t> v, int n) {
    Bytes out;
    for (auto x : v) put(out, x, n);
    return out;
}

// A big-endian EXIF block naming `make`, with a maker note that `note(its offset)` builds.
Bytes exif_with_note(std::string_view make, const std::function<Bytes(std::size_t)>& note) {
    // The note's offsets may depend on where it lands, which is known only once the block is laid
    // out. A filler of the same length reserves the place, is then searched for, and is
    // overwritten by the note built for that offset.
    Bytes placeholder(note(0).size(), 0xA5);
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, make)
        .ascii(Dir::Primary, 272, "Model 9")
        .undefined(Dir::Exif, 37500, placeholder);
    Bytes tiff = e.tiff();
    auto it = std::search(tiff.begin(), tiff.end(), placeholder.begin(), placeholder.end());
    EXPECT_NE(it, tiff.end());
    std::size_t at = std::size_t(it - tiff.begin());
    // The second build must be as long as the first, as the copy below writes over the filler
    // without checking its length. Only offsets inside the note may change with the argument.
    Bytes real = note(at);
    std::copy(real.begin(), real.end(), tiff.begin() + std::ptrdiff_t(at));
    return tiff;
}

Bytes jpeg_exif(const Bytes& tiff) { return plain_jpeg({{0xE1, cat({b(qm::EXIF_SIGNATURE), tiff})}}); }

std::vector<Case> cases() {
    std::vector<Case> c;
    {
        // The place is one assertion inside a signed store, so in location-only mode the store's
        // other rows are expected to go with it.
        auto rows = store_rows(GONE);
        rows.push_back({"Location|Place name|Salem, Oregon", GONE});
        c.push_back({"c2pa-split.jpg",
                     [] { return plain_jpeg(app11_packets(manifest_store("Salem, Oregon"), 2)); }, rows,
                     "Salem, Oregon"});
    }
    // Without a location the signed manifest stays whole in location-only mode.
    c.push_back({"c2pa-no-place.jpg", [] { return plain_jpeg(app11_packets(manifest_store(""), 3)); },
                 store_rows(KEPT), "PhotoFix", KEPT});
    {
        auto rows = store_rows(GONE);
        rows.push_back({"Location|Place name|Salem, Oregon", GONE});
        c.push_back({"c2pa.png",
                     [] {
                         return make_png(8, 8, {}, {{"caBX", manifest_store("Salem, Oregon")}});
                     },
                     rows, "Salem, Oregon"});
    }
    // Names and values stand in separate zero-terminated lists and are paired by position, so
    // "Location" belongs to "Roundabout" and "Sign type" to "Stop". The explicit lengths keep the
    // embedded zeros.
    c.push_back({"rmeta.jpg",
                 [] {
                     Bytes p = cat({b(std::string_view("RMETA\0II\x01\0\x14\0", 12)),
                                    b(std::string_view("Location\0Sign type\0", 19)),
                                    b(std::string_view("\x02\0\x10\0", 4)),
                                    b(std::string_view("Roundabout\0Stop\0", 16))});
                     return plain_jpeg({{0xE5, p}});
                 },
                 {{"Location|Place name|Location: Roundabout", GONE}},
                 "Roundabout"});
    // The comment segment shows that location-only cleaning takes out the segment with the place
    // and leaves its neighbour alone.
    c.push_back(
        {"json-app.jpg",
         [] {
             return plain_jpeg(
                 {{0xE4, b(R"({"Location":"Salem, Oregon","Exposure":"auto"})")}, {0xFE, b("harbour trip")}});
         },
         {{"Location|Place name|Location: Salem, Oregon", GONE}, {"Other|Comment|harbour trip", KEPT}},
         "Salem, Oregon"});
    // GPS behind a header with a wrong byte-order mark, and behind a wrong 42.
    for (auto [name, mark] : {std::pair{"exif-bad-mark.jpg", std::string_view("MX\0\x2A", 4)},
                              std::pair{"exif-bad-42.jpg", std::string_view("MM\0\x2B", 4)}}) {
        // The mark overwrites the first four bytes of a sound TIFF block. The needle is the camera
        // make rather than the place, so the damaged block must go altogether, not just lose its
        // GPS. The lambda copies the mark because it runs after this loop has ended.
        c.push_back(
            {name,
             [mark] {
                 ExifBuilder e;
                 e.ascii(Dir::Primary, 271, "MendCam").gps_position(38.61667, -90.18333);
                 Bytes tiff = e.tiff();
                 std::copy(mark.begin(), mark.end(), tiff.begin());
                 return plain_jpeg({{0xE1, cat({b(qm::EXIF_SIGNATURE), tiff})}, {0xFE, b("kept note")}});
             },
             {{"Location|GPS coordinates|38.61667, -90.18333", GONE}, {"Other|Comment|kept note", KEPT}},
             "MendCam"});
    }
    // The place appears as an attribute, as a nested element and as two numbers that are reported
    // as one pair. The creator in the same packet is kept in location-only mode, so the packet has
    // to be edited and not dropped.
    c.push_back(
        {"dwc.jpg",
         [] {
             return plain_jpeg(
                 {{0xE1,
                   xmp_app1(
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:dwc=\"http://rs.tdwg.org/dwc/terms/\" "
                       "dwc:locality=\"Silver Falls\"><dc:creator><rdf:Seq><rdf:li>Ann Lee</rdf:li></rdf:Seq>"
                       "</dc:creator><dwc:Location "
                       "rdf:parseType=\"Resource\"><dwc:country>Norway</dwc:country>"
                       "<dwc:decimalLatitude>59.91</dwc:decimalLatitude><dwc:decimalLongitude>10.75"
                       "</dwc:decimalLongitude></dwc:Location></rdf:Description></rdf:RDF></x:xmpmeta>")}});
         },
         {{"Location|Place name|Silver Falls", GONE},
          {"Location|Country|Norway", GONE},
          {"Location|GPS coordinates|59.91, 10.75", GONE},
          {"Identity|XMP creator|Ann Lee", KEPT}},
         "Norway"});
    c.push_back(
        {"photo-mechanic.jpg",
         [] {
             Bytes iptc;
             for (auto [n, v] :
                  {std::pair{100, std::string_view("NOR")}, std::pair{80, std::string_view("Ann Lee")}}) {
                 // An IPTC entry is the marker 0x1C, record 2, the entry number and a 2-byte
                 // length before the text. "NOR" takes 8 bytes and "Ann Lee" 12, so the block is
                 // 20 bytes.
                 iptc.insert(iptc.end(), {0x1C, 2, std::uint8_t(n)});
                 put(iptc, v.size(), 2);
                 iptc.insert(iptc.end(), v.begin(), v.end());
             }
             Bytes res = b("8BIM");
             put(res, qm::PSD_IPTC_RESOURCE, 2);
             // These two zero bytes are the resource's empty name, padded to an even length; the
             // data length that follows does not count any padding.
             put(res, 0, 2);
             put(res, iptc.size(), 4);
             res = cat({res, iptc});
             // Photoshop resources are padded to an even size. Here the 12-byte header and 20
             // bytes of data make 32, so the padding matters only if the texts change.
             if (res.size() % 2) res.push_back(0);
             // The XMP names another country than the IPTC block, so the two rows show which of
             // the two places was missed.
             std::string pm =
                 "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                 "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                 "xmlns:photomechanic=\"http://ns.camerabits.com/photomechanic/1.0/\" "
                 "photomechanic:CountryCode=\"NZL\" photomechanic:ColorClass=\"3\"/></rdf:RDF></x:xmpmeta>";
             return plain_jpeg({{0xE1, xmp_app1(pm)}, {0xED, cat({b(qm::PHOTOSHOP_SIGNATURE), res})}});
         },
         {{"Location|Country code|NOR", GONE},
          {"Location|Country code|NZL", GONE},
          {"Identity|Creator (IPTC by-line)|Ann Lee", KEPT}},
         "NZL"});
    c.push_back(
        {"exif-bad-mark.png",
         [] {
             ExifBuilder e;
             e.ascii(Dir::Primary, 271, "MendCam").gps_position(38.61667, -90.18333);
             Bytes tiff = e.tiff();
             // Only the second byte of the byte-order mark is damaged, and the directory behind it
             // is intact, so the coordinates can still be revealed.
             tiff[1] = 'X';
             return make_png(8, 8, {}, {{"eXIf", tiff}, {"tEXt", png_text_chunk("Comment", "kept note")}});
         },
         {{"Location|GPS coordinates|38.61667, -90.18333", GONE}, {"Other|User comment|kept note", KEPT}},
         "MendCam"});
    // Canon: a bare directory counting from the EXIF header; TimeInfo names city 19.
    c.push_back({"canon-city.jpg",
                 [] {
                     return jpeg_exif(exif_with_note("Canon", [](std::size_t at) {
                         return note_ifd(at, {{0x000c, 4, be_numbers({4242}, 4)},
                                              {0x0035, 9, be_numbers({16, 60, 19, 0}, 4)}});
                     }));
                 },
                 {{"Location|Time zone city|Paris", GONE}, {"Device|Camera serial number|4242", KEPT}},
                 ""});
    // Pentax: "AOC", its byte order, then a directory counting from the note's start.
    c.push_back({"pentax-cities.jpg",
                 [] {
                     return jpeg_exif(exif_with_note("PENTAX", [](std::size_t) {
                         Bytes head = b(std::string_view("AOC\0MM", 6));
                         return cat({head, note_ifd(6, {{0x0023, 3, be_numbers({56}, 2)},
                                                        {0x0024, 3, be_numbers({21}, 2)},
                                                        {0x0215, 4, be_numbers({1, 2, 3, 4, 778899}, 4)},
                                                        {0x0229, 2, b(std::string_view("SN555\0", 6))}})});
                     }));
                 },
                 {{"Location|Time zone city|Tokyo", GONE},
                  {"Location|Destination city|Paris", GONE},
                  {"Device|Camera serial number|SN555", KEPT},
                  {"Device|Internal serial number|778899", KEPT}},
                 ""});
    return c;
}

}  // namespace

TEST(Credentials, EachPlaceIsRevealedAndCleaned) {
    TempDir dir;
    for (auto& c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes data = c.build();
        // The original has to show its rows first; otherwise their absence from the copy would
        // prove nothing.
        expect_planted(inspect_rows(dir, c.name, data), c.planted);
        ASSERT_TRUE(c.needle.empty() || contains(data, c.needle));
        for (std::string mode : {"everything", "gps_only"}) {
            SCOPED_TRACE(mode);
            Bytes copy = clean_copy(dir, c.name, data, mode);
            // Stops here on an empty result, which would pass the search for the needle without
            // anything having been cleaned.
            ASSERT_FALSE(copy.empty());
            EXPECT_EQ(pixels_of(c.name, copy), pixels_of(c.name, data));
            // The prefix goes in front of the name so that the extension stays at the end.
            auto rows = inspect_rows(dir, "copy-" + mode + "-" + c.name, copy);
            bool gps = mode == "gps_only";
            if (!c.needle.empty()) {
                // The needle may remain only in location-only mode and only for a case marked
                // KEPT; in all other combinations finding it is a failure.
                EXPECT_EQ(contains(copy, c.needle), gps && c.needle_gps_only == KEPT) << c.needle;
            }
            expect_planted(rows, c.planted, mode);
        }
    }
}

namespace {

// Writer callback for libheif. The user pointer is the Bytes object handed to heif_context_write,
// and data is appended so that output arriving in several pieces stays in order.
heif_error append_to(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<Bytes*>(user);
    auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A small HEIC picture, encoded by libheif with an optional Exif item; empty when it has no HEVC
// encoder.
Bytes plain_heic(const Bytes& exif = {}) {
    // The empty result lets callers fail with a clear message on a machine whose libheif has no
    // HEVC encoder.
    if (!qe::_maybe_register_heif() || !heif_have_encoder_for_format(heif_compression_HEVC)) return {};
    heif_context* ctx = heif_context_alloc();
    heif_image* img = nullptr;
    heif_image_create(32, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, 32, 32, 8);
    int stride = 0;
    std::uint8_t* px = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    auto rgb = pattern_rgb(32, 32);
    // Rows are copied one by one because libheif may pad them: a row holds 32 * 3 = 96 bytes,
    // while the stride can be larger.
    for (int y = 0; y < 32; ++y) std::copy_n(rgb.begin() + y * 96, 96, px + y * stride);
    heif_encoder* enc = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
    heif_image_handle* handle = nullptr;
    // Encoding comes before the metadata is added, since the item is attached to the image handle
    // that this call returns.
    heif_context_encode_image(ctx, img, enc, nullptr, &handle);
    // Added as a generic item with its 4-byte offset field, since libheif's own Exif call
    // looks for a sound TIFF header.
    Bytes item = cat({Bytes{0, 0, 0, 0}, exif});
    // The test is on exif and not on item, which is never empty because of its offset field. The
    // zero offset says that the TIFF header follows at once.
    if (!exif.empty())
        heif_context_add_generic_metadata(ctx, handle, item.data(), int(item.size()), "Exif", nullptr);
    heif_image_handle_release(handle);
    Bytes out;
    heif_writer wr{1, append_to};
    heif_context_write(ctx, &wr, &out);
    heif_encoder_release(enc);
    heif_image_release(img);
    heif_context_free(ctx);
    return out;
}

}  // namespace

TEST(Credentials, HeifManifestBoxGoesWholeOrStays) {
    Bytes heic = plain_heic();
    ASSERT_FALSE(heic.empty()) << "libheif cannot encode HEVC here";
    TempDir dir;
    for (bool place : {true, false}) {
        SCOPED_TRACE(place ? "with a place" : "without one");
        // The manifest box is put after the finished file, so the offsets that locate the coded
        // picture remain right.
        Bytes data = cat({heic, bmff_manifest_box(manifest_store(place ? "Salem, Oregon" : ""))});
        auto seen = inspect_rows(dir, "p.heic", data);
        for (auto& r : STORE_ROWS) EXPECT_TRUE(has(seen, r)) << r << joined(seen);
        EXPECT_EQ(has(seen, "Location|Place name|Salem, Oregon"), place);
        for (std::string mode : {"everything", "gps_only"}) {
            SCOPED_TRACE(mode);
            Bytes copy = clean_copy(dir, "p.heic", data, mode);
            // The manifest survives in one case out of four: location-only mode with no place in
            // the store.
            bool kept = mode == "gps_only" && !place;
            EXPECT_EQ(contains(copy, "PhotoFix"), kept);
            // With nothing to remove, the copy must equal the input byte for byte, not merely show
            // the same rows.
            if (kept) {
                EXPECT_EQ(copy, data);
            }
            // The coded picture is carried over as it is.
            EXPECT_TRUE(std::search(copy.begin(), copy.end(), heic.end() - 64, heic.end()) != copy.end());
            auto rows = inspect_rows(dir, "copy-" + mode + ".heic", copy);
            for (auto& r : STORE_ROWS) EXPECT_EQ(has(rows, r), kept) << r;
        }
    }
}

TEST(Credentials, ManifestThatCannotBeJoinedGoesInLocationOnly) {
    // The middle packet is missing, so the store cannot be read to tell whether it holds a place.
    auto packets = app11_packets(manifest_store(""), 3);
    // The first and last packets stay, so there is a manifest to find but no complete store to
    // read.
    packets.erase(packets.begin() + 1);
    TempDir dir;
    Bytes data = plain_jpeg(packets);
    ASSERT_TRUE(contains(data, "PhotoFix"));
    Bytes copy = clean_copy(dir, "gap.jpg", data, "gps_only");
    // Looks for the store's label as well as its text, so a leftover packet without the
    // generator's name is noticed too.
    EXPECT_FALSE(contains(copy, "c2pa"));
    EXPECT_FALSE(contains(copy, "PhotoFix"));
    EXPECT_EQ(jpeg_pixels(copy), jpeg_pixels(data));
}

// In the definite form 0x86 opens an array of six, 0x21 is -2, 0x41 starts a one-byte string, 0xF9
// 0x3E 0x00 is the half-precision number 1.5 and 0xF5 is true.
TEST(Credentials, CborReader) {
    // {"a": [1, -2, "xy", h'00', 1.5, true]}, written with definite and with indefinite lengths.
    const Bytes definite =
        cmap({{"a", cat({Bytes{0x86, 0x01, 0x21}, ct("xy"), Bytes{0x41, 0x00, 0xF9, 0x3E, 0x00, 0xF5}})}});
    // 0xBF, 0x9F, 0x7F and 0x5F open a map, an array, a text and a byte string of unstated length,
    // and 0xFF closes the innermost one. "xy" comes as two one-letter chunks that must be joined.
    const Bytes indefinite =
        cat({Bytes{0xBF, 0x7F, 0x61, 'a',  0xFF, 0x9F, 0x01, 0x21, 0x7F, 0x61, 'x',  0x61,
                   'y',  0xFF, 0x5F, 0x41, 0x00, 0xFF, 0xF9, 0x3E, 0x00, 0xF5, 0xFF, 0xFF}});
    for (auto* in : {&definite, &indefinite}) {
        auto d = qm::cbor_decode(*in);
        ASSERT_TRUE(d);
        // The whole input must be used up, including the closing breaks of the indefinite form.
        EXPECT_EQ(d->used, in->size());
        auto* a = d->item.get("a");
        ASSERT_TRUE(a && a->type == qm::CborItem::Type::Array && a->items.size() == 6);
        EXPECT_EQ(a->items[0].number, 1u);
        EXPECT_EQ(a->items[1].type, qm::CborItem::Type::Negative);
        // CBOR writes a negative number as -1 - n and the reader keeps n, so -2 is held as 1.
        EXPECT_EQ(a->items[1].number, 1u);
        EXPECT_EQ(a->items[2].data, "xy");
        EXPECT_EQ(a->items[3].data, std::string(1, '\0'));
        EXPECT_EQ(a->items[4].real, 1.5);
        // True is the simple value 21, the low five bits of 0xF5, and is kept as that number.
        EXPECT_EQ(a->items[5].number, 21u);
    }
    // Builds arrays of one element inside one another around a zero: nested(2) is 81 81 00, or
    // [[0]].
    auto nested = [](int depth) {
        Bytes out(std::size_t(depth), 0x81);
        out.push_back(0x00);
        return out;
    };
    // Each input breaks one rule and must be refused without reading past its end. The second asks
    // for 65536 items with a single byte left, and the third for 16 letters with one present.
    struct Bad {
        const char* why;
        Bytes in;
    } bad[] = {
        {"cut short", Bytes(definite.begin(), definite.end() - 1)},
        {"count past the data", Bytes{0x9A, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"string past the data", Bytes{0x78, 0x10, 'a'}},
        {"text chunk of another type", Bytes{0x7F, 0x41, 'a', 0xFF}},
        {"nested indefinite chunk", Bytes{0x7F, 0x7F, 0xFF, 0xFF}},
        {"break outside an indefinite item", Bytes{0xFF}},
        {"odd indefinite map", Bytes{0xBF, 0x01, 0xFF}},
        {"reserved additional information", Bytes{0x1C}},
        {"nesting past the bound", nested(33)},
    };
    for (auto& c : bad) EXPECT_FALSE(qm::cbor_decode(c.in)) << c.why;
    // Together with nested(33) above, this fixes the limit at exactly 32 levels.
    EXPECT_TRUE(qm::cbor_decode(nested(32)));
}

TEST(Credentials, JsonSegmentForms) {
    // The expected rows are compared as a whole list, so order counts and an extra field fails. A
    // nested value is reported under its own key alone, as "Lat" shows.
    struct Row {
        const char* name;
        std::string payload;
        std::vector<std::string> rows;
        bool place;
    } rows[] = {
        {"bare object",
         R"({"City":"Salem","Note":"x"})",
         {"Location|Place name|City: Salem", "Other|Text entry|Note: x"},
         true},
        {"after a writer's name",
         std::string("JSONMETA\0", 9) + R"( {"Location":{"Lat":44.9}} )",
         {"Location|Place name|Lat: 44.9"},
         true},
        {"no place", R"({"Exposure":"auto"})", {"Other|Text entry|Exposure: auto"}, false},
        // Cut short, so only its text can tell.
        {"unreadable with a place word", R"({"location":"Sal})", {}, true},
        {"not JSON", "http://ns.adobe.com/xap/1.0/", {}, false},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> got;
        for (auto& f : qm::app_json_fields(b(r.payload)))
            got.push_back(f.group + "|" + f.key + "|" + f.value);
        EXPECT_EQ(got, r.rows);
        // Asked separately from the fields, because a payload that yields none can still be judged
        // to hold a place.
        EXPECT_EQ(qm::app_json_has_location(b(r.payload)), r.place);
    }
}

TEST(Credentials, HeifExifWithDamagedHeaderGoesInLocationOnly) {
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, "MendCam").gps_position(38.61667, -90.18333);
    Bytes tiff = e.tiff();
    // Damages the byte-order mark after the block is built, leaving the coordinates in place
    // behind a header that no longer parses.
    tiff[1] = 'X';
    Bytes data = plain_heic(tiff);
    ASSERT_FALSE(data.empty()) << "libheif cannot encode HEVC here";
    TempDir dir;
    auto seen = inspect_rows(dir, "d.heic", data);
    ASSERT_TRUE(has(seen, "Location|GPS coordinates|38.61667, -90.18333")) << joined(seen);
    Bytes copy = clean_copy(dir, "d.heic", data, "gps_only");
    // The make is no location, so its absence shows that the unreadable block was removed and not
    // just stripped of its GPS.
    EXPECT_FALSE(contains(copy, "MendCam"));
    auto rows = inspect_rows(dir, "copy-d.heic", copy);
    // rfind with position 0 matches only at the start of the row, so a result of 0 means a row of
    // the Location group is left.
    for (auto& row : rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << "location left: " << row;
}
