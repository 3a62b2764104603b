// HEIC files, built with libheif itself.
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include "engine/engine.h"
#include "engine/formats/image/image.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qe = quietfile::engine;
using namespace qftest;
using quietfile::testing::read_bytes;
using quietfile::testing::TempDir;
using quietfile::testing::write_bytes;

namespace {

heif_error write_to(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), static_cast<const std::uint8_t*>(data),
                static_cast<const std::uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A 64 × 48 HEIC with an Exif item (make, artist, GPS), an XMP item and an ICC profile.
Bytes make_heic(const std::string& xmp, bool alpha) {
    heif_context* ctx = heif_context_alloc();
    heif_image* img = nullptr;
    heif_image_create(64, 48, heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, 64, 48, 8);
    int stride = 0;
    std::uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    auto rgb = pattern_rgb(64, 48);
    int ch = alpha ? 4 : 3;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < ch; ++c) p[y * stride + x * ch + c] = c < 3 ? rgb[(y * 64 + x) * 3 + c] : 128;
    std::string icc(300, 'i');
    heif_image_set_raw_color_profile(img, "prof", icc.data(), icc.size());
    heif_encoder* enc = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc);
    heif_encoder_set_lossy_quality(enc, 80);
    heif_image_handle* h = nullptr;
    heif_context_encode_image(ctx, img, enc, nullptr, &h);
    ExifBuilder e;
    e.ascii(Dir::Primary, 271, "Apple").ascii(Dir::Primary, 315, "Ann Lee").gps_position(38.61667, -90.18333);
    auto tiff = e.tiff();
    heif_context_add_exif_metadata(ctx, h, tiff.data(), int(tiff.size()));
    if (!xmp.empty()) heif_context_add_XMP_metadata(ctx, h, xmp.data(), int(xmp.size()));
    Bytes out;
    heif_writer w{1, write_to};
    heif_context_write(ctx, &w, &out);
    heif_image_handle_release(h);
    heif_encoder_release(enc);
    heif_image_release(img);
    heif_context_free(ctx);
    return out;
}

std::vector<std::string> rows(const std::filesystem::path& p) {
    auto r = qe::inspect(p);
    EXPECT_TRUE(r.ok) << r.message;
    std::vector<std::string> out;
    for (auto& f : r.fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

}  // namespace

TEST(ImageHeif, RevealAndCleanCopies) {
    if (!qe::_maybe_register_heif()) GTEST_SKIP() << "libheif has no HEVC codec here";
    TempDir dir;
    std::string xmp =
        "<x:xmpmeta><rdf:Description xmp:CreatorTool=\"Phone\" exif:GPSLatitude=\"1\"/></x:xmpmeta>";
    write_bytes(dir / "p.heic", make_heic(xmp, /*alpha=*/true));
    EXPECT_EQ(
        rows(dir / "p.heic"),
        (std::vector<std::string>{"Location|GPS coordinates|38.61667, -90.18333",
                                  "Location|GPS data|GPSLatitude: 1", "Identity|Author / artist|Ann Lee",
                                  "Device|Camera make|Apple", "Device|XMP creator tool|Phone"}));
    EXPECT_EQ(qe::thumbnail(dir / "p.heic").rfind("data:image/png;base64,", 0), 0u);

    qe::ScrubOptions everything;
    auto r = qe::scrub(dir / "p.heic", everything);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(rows(r.out_path).empty());
    {
        auto bytes = read_bytes(r.out_path);
        heif_context* ctx = heif_context_alloc();
        ASSERT_EQ(heif_context_read_from_memory(ctx, bytes.data(), bytes.size(), nullptr).code,
                  heif_error_Ok);
        heif_image_handle* h = nullptr;
        heif_context_get_primary_image_handle(ctx, &h);
        EXPECT_EQ(heif_image_handle_get_width(h), 64);
        EXPECT_TRUE(heif_image_handle_has_alpha_channel(h));
        EXPECT_EQ(heif_image_handle_get_number_of_metadata_blocks(h, nullptr), 0);
        EXPECT_EQ(heif_image_handle_get_raw_color_profile_size(h), 300u);
        heif_image_handle_release(h);
        heif_context_free(ctx);
    }
    std::filesystem::remove(r.out_path);

    // Without the profile option, the copy carries no ICC profile.
    qe::ScrubOptions bare;
    bare.keep_profile = false;
    auto b = qe::scrub(dir / "p.heic", bare);
    ASSERT_TRUE(b.ok) << b.message;
    {
        auto bytes = read_bytes(b.out_path);
        heif_context* ctx = heif_context_alloc();
        ASSERT_EQ(heif_context_read_from_memory(ctx, bytes.data(), bytes.size(), nullptr).code,
                  heif_error_Ok);
        heif_image_handle* h = nullptr;
        heif_context_get_primary_image_handle(ctx, &h);
        EXPECT_EQ(heif_image_handle_get_raw_color_profile_size(h), 0u);
        heif_image_handle_release(h);
        heif_context_free(ctx);
    }
    std::filesystem::remove(b.out_path);

    qe::ScrubOptions location;
    location.mode = "gps_only";
    auto g = qe::scrub(dir / "p.heic", location);
    ASSERT_TRUE(g.ok) << g.message;
    EXPECT_EQ(g.size, std::filesystem::file_size(dir / "p.heic"));
    EXPECT_EQ(rows(g.out_path),
              (std::vector<std::string>{"Identity|Author / artist|Ann Lee", "Device|Camera make|Apple"}));
}
