// Photos: their format row, reader and cleaner, previews, the HEIF answer and the builders of
// test pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/findings.h"
#include "engine/core/scrub.h"
#include "engine/format.h"
#include "engine/io/bytes.h"

namespace quietfile::engine {

inline constexpr std::string_view IMAGE_EXTS[] = {".jpg", ".jpeg", ".jpe",  ".mpo",  ".png",  ".gif",
                                                  ".tif", ".tiff", ".heic", ".heif", ".avif", ".hif"};
inline constexpr std::string_view HEIF_EXTS[] = {".heic", ".heif", ".avif", ".hif"};

// JPEG, PNG, GIF, TIFF and HEIF photos, told apart by their content rather than their name.
extern const Format IMAGE_FORMAT;

std::vector<Field> _inspect_image(const fs::path& path);
void _scrub_image(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The same through the scrub driver, which keeps the photo its inspection opened and decoded:
// `_open_image` reads like `_inspect_image` and keeps the photo, `_scrub_opened_image` cleans it,
// and `_inspect_image_copy` reads a clean copy whose picture data is the source's without
// decoding it.
OpenedReading _open_image(const fs::path& path);
CopiedData _scrub_opened_image(const OpenedSource& source, OutputFile& out, const ScrubOptions& opts);
std::vector<Field> _inspect_image_copy(const fs::path& path);
// The same on a photo's bytes in memory (a picture inside a document).
std::vector<Field> _inspect_image_bytes(ByteSpan data);
Bytes _scrub_image_bytes(ByteSpan data, const ScrubOptions& opts);
// The self-check step: a photo's GPS position and identity tags do not survive cleaning.
void _check_photo(const fs::path& dir);

// A photo's preview as a PNG, upright by its EXIF orientation (see PreviewMaker).
std::optional<Preview> _preview_image(const fs::path& path, int max_px);

// Whether HEIC and HEIF files can be decoded and encoded; settled on first use, once per process.
bool _maybe_register_heif();

// The payload of the first APP13 segment of a JPEG file, without marker and length.
std::optional<Bytes> _jpeg_app13(const fs::path& path);
// Inserts (marker, payload) segments after the leading APP0/APP1 run of a JPEG file, in place.
// Payloads over 65,533 bytes are skipped.
void _jpeg_insert_segments(const fs::path& out_path,
                           const std::vector<std::pair<std::uint8_t, Bytes>>& segments);
// The same on bytes in memory.
Bytes jpeg_insert_segments(ByteSpan jpeg, const std::vector<std::pair<std::uint8_t, Bytes>>& segments);

// The fixed message for HEIC and HEIF files when libheif is not available.
inline constexpr std::string_view HEIC_UNAVAILABLE =
    N_("Quietfile can't read HEIC on this build — HEIC support needs the optional HEIF component.");

// Builds an EXIF block (a TIFF structure) with a primary, an EXIF and a GPS directory; the
// pointer tags to the sub-directories are added when they hold entries.
class ExifBuilder {
  public:
    enum class Dir { Primary, Exif, Gps };

    ExifBuilder& ascii(Dir d, std::uint16_t tag, std::string_view text);  // NUL-terminated
    ExifBuilder& undefined(Dir d, std::uint16_t tag, ByteSpan data);
    ExifBuilder& bytes(Dir d, std::uint16_t tag, std::vector<std::uint8_t> values);
    ExifBuilder& shorts(Dir d, std::uint16_t tag, std::vector<std::uint16_t> values);
    ExifBuilder& longs(Dir d, std::uint16_t tag, std::vector<std::uint32_t> values);
    ExifBuilder& rationals(Dir d, std::uint16_t tag,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>> values);
    ExifBuilder& srationals(Dir d, std::uint16_t tag,
                            std::vector<std::pair<std::int32_t, std::int32_t>> values);
    // A GPS position as degrees, minutes and seconds with N/S and E/W references.
    ExifBuilder& gps_position(double lat, double lon);

    bool empty() const;
    // The TIFF structure, big-endian unless `little_endian`.
    Bytes tiff(bool little_endian = false) const;
    // The JPEG APP1 payload: "Exif", two NUL bytes, then the TIFF structure.
    Bytes app1(bool little_endian = false) const;

  private:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        Bytes raw;  // values, big-endian; swapped when writing little-endian
        std::uint8_t unit;
    };
    ExifBuilder& add(Dir d, Entry e);
    std::vector<Entry> dirs_[3];
};

// A baseline JPEG of a solid colour (TurboJPEG), with an optional EXIF block and extra
// segments inserted after it.
Bytes make_jpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                const ExifBuilder* exif = nullptr, int quality = 90,
                const std::vector<std::pair<std::uint8_t, Bytes>>& segments = {});
// A JPEG of arbitrary RGB pixels (width × height × 3 bytes); 4:2:0 unless `subsample` is false.
Bytes encode_jpeg_rgb(const std::vector<std::uint8_t>& rgb, int width, int height, int quality = 90,
                      bool subsample = true);

// A Photoshop segment payload ("Photoshop 3.0", NUL, resources) holding one IPTC block made of
// record-2 datasets (number, value).
Bytes make_photoshop_iptc(const std::vector<std::pair<std::uint8_t, std::string>>& datasets);
// An XMP APP1 payload (signature and packet).
Bytes make_xmp_app1(std::string_view packet);

}  // namespace quietfile::engine
