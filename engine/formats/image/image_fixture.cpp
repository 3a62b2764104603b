// Builders of test pictures and metadata blocks: EXIF, Photoshop/IPTC, XMP and JPEG.
#include <cmath>
#include <stdexcept>

#include <turbojpeg.h>

#include <algorithm>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/image.h"
#include "engine/formats/image/image_fixture.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/tiff_ifd.h"

namespace quietfile::engine {
// Keeps at most one entry for each tag in a directory: adding a tag again replaces its value where
// it stands. The order of calls does not matter otherwise, since tiff() sorts the entries.
ExifBuilder& ExifBuilder::add(Dir d, Entry e) {
    auto& list = dirs_[int(d)];
    for (auto& x : list)
        if (x.tag == e.tag) {
            x = std::move(e);
            return *this;
        }
    list.push_back(std::move(e));
    return *this;
}

// The count includes the closing zero byte, as TIFF asks for ASCII values. "N" therefore takes 2
// bytes and fits inside its entry, while "Canon" takes 6 and is stored outside it.
ExifBuilder& ExifBuilder::ascii(Dir d, std::uint16_t tag, std::string_view text) {
    Bytes raw(text.begin(), text.end());
    raw.push_back(0);
    return add(d, {tag, metadata::T_ASCII, std::uint32_t(raw.size()), raw, 1});
}

ExifBuilder& ExifBuilder::undefined(Dir d, std::uint16_t tag, ByteSpan data) {
    return add(d,
               {tag, metadata::T_UNDEFINED, std::uint32_t(data.size()), Bytes(data.begin(), data.end()), 1});
}

ExifBuilder& ExifBuilder::bytes(Dir d, std::uint16_t tag, std::vector<std::uint8_t> values) {
    return add(d,
               {tag, metadata::T_BYTE, std::uint32_t(values.size()), Bytes(values.begin(), values.end()), 1});
}

// Values are held big-endian whatever the final byte order; the unit of 2 tells tiff() how wide
// the pieces are that it must reverse for a little-endian file.
ExifBuilder& ExifBuilder::shorts(Dir d, std::uint16_t tag, std::vector<std::uint16_t> values) {
    Bytes raw;
    for (auto v : values) put_be(raw, v, 2);
    return add(d, {tag, metadata::T_SHORT, std::uint32_t(values.size()), raw, 2});
}

ExifBuilder& ExifBuilder::longs(Dir d, std::uint16_t tag, std::vector<std::uint32_t> values) {
    Bytes raw;
    for (auto v : values) put_be(raw, v, 4);
    return add(d, {tag, metadata::T_LONG, std::uint32_t(values.size()), raw, 4});
}

// The count is the number of fractions, but the unit is 4 and not 8: numerator and denominator are
// separate 32-bit numbers and must be swapped one by one, or they would change places.
ExifBuilder& ExifBuilder::rationals(Dir d, std::uint16_t tag,
                                    std::vector<std::pair<std::uint32_t, std::uint32_t>> values) {
    Bytes raw;
    for (auto [n, m] : values) {
        put_be(raw, n, 4);
        put_be(raw, m, 4);
    }
    return add(d, {tag, metadata::T_RATIONAL, std::uint32_t(values.size()), raw, 4});
}

ExifBuilder& ExifBuilder::srationals(Dir d, std::uint16_t tag,
                                     std::vector<std::pair<std::int32_t, std::int32_t>> values) {
    Bytes raw;
    for (auto [n, m] : values) {
        // The cast keeps the two's complement bits, so -1 is written as FF FF FF FF.
        put_be(raw, std::uint32_t(n), 4);
        put_be(raw, std::uint32_t(m), 4);
    }
    return add(d, {tag, metadata::T_SRATIONAL, std::uint32_t(values.size()), raw, 4});
}

// The sign goes into the N/S and E/W tags, and the values hold degrees, minutes and thousandths of
// a second. For 48.8583 that is 48/1, 51/1 and 29880/1000, which means 29.88 seconds.
ExifBuilder& ExifBuilder::gps_position(double lat, double lon) {
    auto dms = [](double v) {
        v = std::fabs(v);
        double deg = std::floor(v), min = std::floor((v - deg) * 60);
        double sec = ((v - deg) * 60 - min) * 60;
        return std::vector<std::pair<std::uint32_t, std::uint32_t>>{
            {std::uint32_t(deg), 1}, {std::uint32_t(min), 1}, {std::uint32_t(std::lround(sec * 1000)), 1000}};
    };
    ascii(Dir::Gps, 1, lat < 0 ? "S" : "N");
    rationals(Dir::Gps, 2, dms(lat));
    ascii(Dir::Gps, 3, lon < 0 ? "W" : "E");
    rationals(Dir::Gps, 4, dms(lon));
    return *this;
}

bool ExifBuilder::empty() const { return dirs_[0].empty() && dirs_[1].empty() && dirs_[2].empty(); }

// Sizes all directories first, then writes them, because entries hold offsets to data that comes
// later. With only a GPS position set, the primary directory takes 18 bytes at 8, the GPS
// directory 54 bytes at 26, and the values start at 80: latitude at 80, longitude at 104, 128
// bytes in all.
Bytes ExifBuilder::tiff(bool le) const {
    // Layout: header, primary directory, EXIF directory, GPS directory, then every value that
    // does not fit in its entry.
    std::vector<Entry> dirs[3] = {dirs_[0], dirs_[1], dirs_[2]};
    // The four zero bytes are a placeholder; the writing loop puts the directory's real offset in
    // their place. The pointers must be added before sizing, since each one makes the primary
    // directory 12 bytes longer.
    auto pointer = [](std::uint16_t tag) { return Entry{tag, metadata::T_LONG, 1, Bytes(4, 0), 4}; };
    if (!dirs[1].empty()) dirs[0].push_back(pointer(metadata::TAG_EXIF_IFD));
    if (!dirs[2].empty()) dirs[0].push_back(pointer(metadata::TAG_GPS_IFD));
    // TIFF wants the entries of a directory in ascending tag order, and the pointers were just
    // appended at the end.
    for (auto& d : dirs) std::sort(d.begin(), d.end(), [](auto& a, auto& b) { return a.tag < b.tag; });

    std::uint32_t offsets[3] = {8, 0, 0};
    std::uint32_t at = 8;
    for (int i = 0; i < 3; ++i) {
        // The primary directory is laid out even when empty, because the header points to it. The
        // writing loop must skip the same directories as this one, or the offsets would be wrong.
        if (i > 0 && dirs[i].empty()) continue;
        offsets[i] = at;
        at += 2 + 12 * std::uint32_t(dirs[i].size()) + 4;
    }
    std::uint32_t value_at = at;

    Bytes out;
    auto u16 = [&](std::uint16_t v) {
        if (le) {
            out.push_back(v & 0xFF);
            out.push_back(v >> 8);
        } else
            put_be(out, v, 2);
    };
    auto u32 = [&](std::uint32_t v) {
        if (le)
            for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
        else
            put_be(out, v, 4);
    };
    // Works on a copy, so the builder can be written again in the other byte order.
    auto swapped = [&](const Entry& e) {
        Bytes raw = e.raw;
        if (le && e.unit > 1)
            for (std::size_t p = 0; p + e.unit <= raw.size(); p += e.unit)
                std::reverse(raw.begin() + p, raw.begin() + p + e.unit);
        return raw;
    };
    Bytes values;
    out.insert(out.end(), le ? std::initializer_list<std::uint8_t>{'I', 'I'}
                             : std::initializer_list<std::uint8_t>{'M', 'M'});
    u16(42);
    u32(8);
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && dirs[i].empty()) continue;
        u16(std::uint16_t(dirs[i].size()));
        for (auto& e : dirs[i]) {
            u16(e.tag);
            u16(e.type);
            u32(e.count);
            if (e.tag == metadata::TAG_EXIF_IFD && i == 0) {
                u32(offsets[1]);
                continue;
            }
            if (e.tag == metadata::TAG_GPS_IFD && i == 0) {
                u32(offsets[2]);
                continue;
            }
            Bytes raw = swapped(e);
            // A value of up to 4 bytes sits at the start of the field with zeros after it: the
            // short 1 becomes 01 00 00 00 in little-endian and 00 01 00 00 in big-endian.
            if (raw.size() <= 4) {
                raw.resize(4, 0);
                out.insert(out.end(), raw.begin(), raw.end());
            } else {
                u32(value_at + std::uint32_t(values.size()));
                values.insert(values.end(), raw.begin(), raw.end());
                // The padding keeps each value at an even offset, as TIFF requires; value_at is
                // itself even. The entry's count does not include the extra byte.
                if (values.size() % 2) values.push_back(0);
            }
        }
        // A zero offset ends the chain: no further directory follows this one.
        u32(0);
    }
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

// Gives the payload alone, without marker and length, in the form that jpeg_insert_segments takes.
Bytes ExifBuilder::app1(bool le) const {
    Bytes out(metadata::EXIF_SIGNATURE.begin(), metadata::EXIF_SIGNATURE.end());
    auto t = tiff(le);
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

Bytes encode_jpeg_rgb(const std::vector<std::uint8_t>& rgb, int width, int height, int quality,
                      bool subsample) {
    // Widening the width first makes the product a size_t, so large dimensions do not overflow an
    // int.
    if (rgb.size() < std::size_t(width) * height * 3) throw std::invalid_argument("too few pixels");
    tjhandle tj = tjInitCompress();
    if (!tj) throw std::runtime_error("TurboJPEG unavailable");
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows without padding. With buf null, TurboJPEG allocates the output
    // itself, so it has to be released with tjFree.
    int rc = tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &buf, &size,
                         subsample ? TJSAMP_420 : TJSAMP_444, quality, TJFLAG_ACCURATEDCT);
    Bytes out;
    if (rc == 0) out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    // Thrown only after the buffer and the compressor are released, so a failed encoding leaks
    // neither.
    if (rc != 0) throw std::runtime_error("JPEG encoding failed");
    return out;
}

Bytes make_jpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                const ExifBuilder* exif, int quality,
                const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    Bytes jpeg = encode_jpeg_rgb(rgb, width, height, quality, true);
    std::vector<std::pair<std::uint8_t, Bytes>> all;
    // The EXIF segment goes ahead of the caller's own segments; a null or empty builder adds none.
    if (exif && !exif->empty()) all.push_back({image::M_APP1, exif->app1()});
    all.insert(all.end(), segments.begin(), segments.end());
    return all.empty() ? jpeg : jpeg_insert_segments(jpeg, all);
}

Bytes make_photoshop_iptc(const std::vector<std::pair<std::uint8_t, std::string>>& datasets) {
    Bytes iptc;
    for (auto& [number, value] : datasets) {
        // Each dataset is 1C, record 2, its number and a two-byte length before the text: number
        // 90 with "Paris" gives 1C 02 5A 00 05 and five letters, 10 bytes.
        iptc.insert(iptc.end(), {0x1C, 2, number});
        put_be(iptc, value.size(), 2);
        iptc.insert(iptc.end(), value.begin(), value.end());
    }
    Bytes out(metadata::PHOTOSHOP_SIGNATURE.begin(), metadata::PHOTOSHOP_SIGNATURE.end());
    // The resource has ID 0x0404, which holds IPTC data, and an empty name padded to two bytes.
    // The size written next leaves out the final padding byte: 9 bytes of data are recorded as 9
    // and take up 10.
    out.insert(out.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0});
    put_be(out, iptc.size(), 4);
    out.insert(out.end(), iptc.begin(), iptc.end());
    if (iptc.size() % 2) out.push_back(0);
    return out;
}

Bytes make_xmp_app1(std::string_view packet) {
    std::string joined(metadata::XMP_SIGNATURE);
    joined += packet;
    Bytes out(joined.begin(), joined.end());
    return out;
}

}  // namespace quietfile::engine
