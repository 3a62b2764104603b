// Content-credential manifests and the private places that location-only cleaning must reach:
// each is planted in a small photo, must be revealed, and must leave the copy's bytes and
// findings in the modes that remove it while the picture stays the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/c2pa.h"
#include "engine/metadata/cbor.h"
#include "engine/metadata/jumbf.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
namespace qm = quietfile::engine::metadata;
using namespace qftest;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void put(Bytes& out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// ---- a small CBOR writer

Bytes cbor_head(int major, std::uint64_t n) {
    Bytes out;
    if (n < 24) {
        out.push_back(std::uint8_t(major << 5 | n));
    } else if (n < 256) {
        out.push_back(std::uint8_t(major << 5 | 24));
        put(out, n, 1);
    } else if (n < 65536) {
        out.push_back(std::uint8_t(major << 5 | 25));
        put(out, n, 2);
    } else {
        out.push_back(std::uint8_t(major << 5 | 26));
        put(out, n, 4);
    }
    return out;
}

Bytes ct(std::string_view s) { return cat({cbor_head(3, s.size()), b(s)}); }

Bytes cmap(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out = cbor_head(5, entries.size());
    for (auto& [k, v] : entries) out = cat({out, ct(k), v});
    return out;
}

Bytes carray(const std::vector<Bytes>& items) {
    Bytes out = cbor_head(4, items.size());
    for (auto& i : items) out = cat({out, i});
    return out;
}

// ---- a small JUMBF writer

Bytes box(std::string_view type, const Bytes& payload) {
    Bytes out;
    put(out, payload.size() + 8, 4);
    return cat({out, b(type), payload});
}

const Bytes CBOR_UUID = b(std::string_view("cbor\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16));
const Bytes JSON_UUID = b(std::string_view("json\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16));
const Bytes FILE_UUID =
    b(std::string_view("\x40\xCB\x0C\x32\xBB\x8A\x48\x9D\xA7\x0B\x2A\xD6\xF4\x7F\x43\x69", 16));
const Bytes STORE_UUID(std::begin(qm::C2PA_STORE_UUID), std::end(qm::C2PA_STORE_UUID));

Bytes superbox(const Bytes& uuid, std::string_view label, const std::vector<Bytes>& boxes) {
    Bytes desc = cat({uuid, Bytes{0x03}, b(label), Bytes{0}});
    Bytes out = box("jumd", desc);
    for (auto& x : boxes) out = cat({out, x});
    return box("jumb", out);
}

Bytes cbor_assertion(std::string_view label, const Bytes& cbor) {
    return superbox(CBOR_UUID, label, {box("cbor", cbor)});
}
Bytes json_assertion(std::string_view label, std::string_view json) {
    return superbox(JSON_UUID, label, {box("json", b(json))});
}

// A manifest store of one manifest: its claim, an edit step, an author, an ingredient with its
// picture and, when `place` is given, the broad location of the shot.
Bytes manifest_store(std::string_view place) {
    std::vector<Bytes> assertions = {
        cbor_assertion("c2pa.actions",
                       cmap({{"actions", carray({cmap({{"action", ct("c2pa.color_adjustments")},
                                                       {"softwareAgent", ct("PhotoFix 3")},
                                                       {"when", ct("2026-03-04T05:06:07Z")}})})}})),
        json_assertion("stds.schema-org.CreativeWork",
                       R"({"@type":"CreativeWork","author":[{"@type":"Person","name":"Ann Lee"}]})"),
        cbor_assertion("c2pa.ingredient",
                       cmap({{"dc:title", ct("beach.jpg")}, {"dc:format", ct("image/jpeg")}})),
        superbox(FILE_UUID, "c2pa.thumbnail.ingredient.jpeg",
                 {box("bfdb", cat({Bytes{0}, b("image/jpeg"), Bytes{0}})), box("bidb", Bytes(300, 0xAB))}),
    };
    if (!place.empty())
        assertions.push_back(
            json_assertion("cai.location.broad", R"({"location":")" + std::string(place) + "\"}"));
    Bytes claim = cbor_assertion("c2pa.claim", cmap({{"claim_generator", ct("PhotoFix/3.0 c2pa-rs/0.1")}}));
    Bytes manifest =
        superbox(b(std::string_view("c2ma\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16)), "urn:uuid:0b6f1c2d",
                 {superbox(b(std::string_view("c2as\0\x11\0\x10\x80\0\0\xAA\0\x38\x9B\x71", 16)),
                           "c2pa.assertions", assertions),
                  claim});
    return superbox(STORE_UUID, "c2pa", {manifest});
}

// APP11 payloads carrying `jumbf` in `parts` packets: each repeats the box header.
std::vector<std::pair<std::uint8_t, Bytes>> app11_packets(const Bytes& jumbf, int parts,
                                                          std::uint16_t instance = 1) {
    Bytes header(jumbf.begin(), jumbf.begin() + 8);
    Bytes body(jumbf.begin() + 8, jumbf.end());
    std::vector<std::pair<std::uint8_t, Bytes>> out;
    std::size_t per = (body.size() + parts - 1) / parts;
    for (int i = 0; i < parts; ++i) {
        Bytes p = b("JP");
        put(p, instance, 2);
        put(p, std::uint64_t(i + 1), 4);
        std::size_t from = std::min(body.size(), per * i), to = std::min(body.size(), per * (i + 1));
        p = cat({p, header, Bytes(body.begin() + std::ptrdiff_t(from), body.begin() + std::ptrdiff_t(to))});
        out.push_back({0xEB, p});
    }
    return out;
}

Bytes plain_jpeg(const std::vector<std::pair<std::uint8_t, Bytes>>& segments = {}) {
    return qe::make_jpeg(16, 16, 90, 140, 200, nullptr, 90, segments);
}

const std::vector<std::string> STORE_ROWS = {
    "History|Content credentials|present",
    "Device|Software|PhotoFix/3.0 c2pa-rs/0.1",
    "History|Edit step|color adjustments · PhotoFix 3 · 2026-03-04T05:06:07Z",
    "Identity|Author|Ann Lee",
    "History|Ingredient|beach.jpg (image/jpeg)",
    "History|Picture of the original|image/jpeg, 300 B",
};

}  // namespace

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
}

namespace {

// ---- running through the engine

std::vector<std::string> rows_of(const qe::InspectResult& r) {
    std::vector<std::string> out;
    for (auto& f : r.fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

std::vector<std::string> inspect_rows(const TempDir& dir, const std::string& name, const Bytes& data) {
    write_bytes(dir / name, data);
    auto r = qe::inspect(dir / name);
    EXPECT_TRUE(r.ok) << name << ": " << r.message;
    return rows_of(r);
}

Bytes clean_copy(const TempDir& dir, const std::string& name, const Bytes& data, const std::string& mode) {
    write_bytes(dir / name, data);
    qe::ScrubOptions o;
    o.mode = mode;
    o.out_dir = (dir / ("out-" + mode)).string();
    std::filesystem::create_directories(o.out_dir);
    auto res = qe::scrub(dir / name, o);
    EXPECT_TRUE(res.ok) << name << " (" << mode << "): " << res.message;
    if (!res.ok) return {};
    Bytes copy = read_bytes(res.out_path);
    std::filesystem::remove(res.out_path);
    return copy;
}

bool has(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

bool contains(const Bytes& hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (auto& r : rows) s += "\n  " + r;
    return s;
}

enum class InGpsOnly { Kept, Removed };
constexpr auto KEPT = InGpsOnly::Kept;
constexpr auto GONE = InGpsOnly::Removed;

struct Planted {
    std::string row;
    InGpsOnly gps_only;
};

struct Case {
    std::string name;  // the file name, extension included
    std::function<Bytes()> build;
    std::vector<Planted> planted;
    // Text of the file that the modes removing its place must take out of the bytes.
    std::string needle;
    InGpsOnly needle_gps_only = GONE;
};

std::vector<Planted> store_rows(InGpsOnly mode) {
    std::vector<Planted> out;
    for (auto& r : STORE_ROWS) out.push_back({r, mode});
    return out;
}

Bytes xmp_app1(const std::string& packet) { return cat({b(qm::XMP_SIGNATURE), b(packet)}); }

std::vector<std::uint8_t> pixels_of(const std::string& name, ByteSpan d) {
    if (name.ends_with(".png")) return png_pixels(d);
    return jpeg_pixels(d);
}

std::vector<Case> cases() {
    std::vector<Case> c;
    {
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
                 iptc.insert(iptc.end(), {0x1C, 2, std::uint8_t(n)});
                 put(iptc, v.size(), 2);
                 iptc.insert(iptc.end(), v.begin(), v.end());
             }
             Bytes res = b("8BIM");
             put(res, qm::PSD_IPTC_RESOURCE, 2);
             put(res, 0, 2);
             put(res, iptc.size(), 4);
             res = cat({res, iptc});
             if (res.size() % 2) res.push_back(0);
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
    return c;
}

}  // namespace

TEST(Credentials, EachPlaceIsRevealedAndCleaned) {
    TempDir dir;
    for (auto& c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes data = c.build();
        auto seen = inspect_rows(dir, c.name, data);
        for (auto& p : c.planted) EXPECT_TRUE(has(seen, p.row)) << "not revealed: " << p.row << joined(seen);
        ASSERT_TRUE(contains(data, c.needle));
        for (std::string mode : {"everything", "gps_only"}) {
            SCOPED_TRACE(mode);
            Bytes copy = clean_copy(dir, c.name, data, mode);
            ASSERT_FALSE(copy.empty());
            EXPECT_EQ(pixels_of(c.name, copy), pixels_of(c.name, data));
            auto rows = inspect_rows(dir, "copy-" + mode + "-" + c.name, copy);
            bool gps = mode == "gps_only";
            EXPECT_EQ(contains(copy, c.needle), gps && c.needle_gps_only == KEPT) << c.needle;
            for (auto& p : c.planted) {
                bool kept = gps && p.gps_only == KEPT;
                EXPECT_EQ(has(rows, p.row), kept) << (kept ? "lost: " : "kept: ") << p.row << joined(rows);
            }
            if (gps)
                for (auto& row : rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << "location left: " << row;
        }
    }
}
