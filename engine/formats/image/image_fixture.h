// Builders of test pictures: EXIF blocks, solid-colour and arbitrary JPEGs, Photoshop IPTC
// segments and XMP segments. The self-check makes its photo with them, and the tests theirs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine {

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
