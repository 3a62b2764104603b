// Small MP4 files built in code: the self-check's default clip and the pieces to vary it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/mp4/mp4_boxes.h"

namespace mp4test {

namespace qe = quietfile::engine;
using qe::Bytes;

inline Bytes box(std::string_view type, const Bytes& payload = {}) { return qe::iso_box(type, payload); }
inline Bytes box64(std::string_view type, const Bytes& payload = {}) { return qe::iso_box64(type, payload); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) qe::put(out, p);
    return out;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes ftyp() {
    Bytes p;
    qe::put(p, "isom");
    qe::put_be32(p, 512);
    qe::put(p, "isom");
    qe::put(p, "mp41");
    return box("ftyp", p);
}

// A version 0 movie header (100-byte payload), or version 1 with 64-bit times.
inline Bytes mvhd(std::uint64_t created, int version, std::uint64_t modified) {
    Bytes p;
    qe::put_be32(p, std::uint32_t(version) << 24);
    if (version == 1) {
        qe::put_be64(p, created);
        qe::put_be64(p, modified);
    } else {
        qe::put_be32(p, std::uint32_t(created));
        qe::put_be32(p, std::uint32_t(modified));
    }
    qe::put_be32(p, 600);   // time scale
    qe::put_be32(p, 3000);  // duration
    qe::put_be32(p, 0x10000);
    qe::put_be16(p, 0x0100);
    p.insert(p.end(), 10, 0);
    for (std::uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) qe::put_be32(p, v);
    p.insert(p.end(), 24, 0);
    qe::put_be32(p, 2);
    return box("mvhd", p);
}
inline Bytes mvhd(std::uint64_t created, int version = 0) { return mvhd(created, version, created); }

// A track or media header ("tkhd", "mdhd"): version, flags, the two times by the version's
// width, then `rest` bytes of 0x11 standing in for the other fields.
inline Bytes header_box(std::string_view type, int version, std::uint64_t created, std::uint64_t modified,
                        std::size_t rest = 20) {
    Bytes p;
    qe::put_be32(p, std::uint32_t(version) << 24);
    if (version == 1) {
        qe::put_be64(p, created);
        qe::put_be64(p, modified);
    } else {
        qe::put_be32(p, std::uint32_t(created));
        qe::put_be32(p, std::uint32_t(modified));
    }
    p.insert(p.end(), rest, 0x11);
    return box(type, p);
}

// A top-level XMP box: "uuid", the XMP extended type, the packet.
inline Bytes xmp_box(std::string_view packet) {
    Bytes p(std::begin(qe::XMP_UUID), std::end(qe::XMP_UUID));
    qe::put(p, packet);
    return box("uuid", p);
}

// A user-data text atom holding one text run.
inline Bytes udta_atom(std::string_view type, std::string_view value) {
    return box(type, qe::mp4_udta_text(value));
}

inline Bytes data_box(std::uint32_t kind, const Bytes& value) {
    Bytes p;
    qe::put_be32(p, kind);
    qe::put_be32(p, 0);
    qe::put(p, value);
    return box("data", p);
}

// A keyed ("mdta") metadata box: keys 1..n and one item per (index, text) pair.
inline Bytes mdta_meta(const std::vector<std::string>& keys,
                       const std::vector<std::pair<std::uint32_t, std::string>>& items) {
    Bytes hdlr(8, 0);
    qe::put(hdlr, "mdta");
    hdlr.insert(hdlr.end(), 12, 0);
    Bytes k(4, 0);
    qe::put_be32(k, std::uint32_t(keys.size()));
    for (auto& name : keys) {
        qe::put_be32(k, std::uint32_t(8 + name.size()));
        qe::put(k, "mdta");
        qe::put(k, name);
    }
    Bytes ilst;
    for (auto& [index, value] : items) {
        Bytes item;
        qe::put_be32(item, std::uint32_t(8 + 16 + value.size()));
        qe::put_be32(item, index);
        qe::put(item, data_box(1, text(value)));
        qe::put(ilst, item);
    }
    return box("meta", cat({Bytes(4, 0), box("hdlr", hdlr), box("keys", k), box("ilst", ilst)}));
}

// An iTunes-style metadata box (handler "mdir") with one text item per (code, text) pair.
inline Bytes mdir_meta(const std::vector<std::pair<std::string, std::string>>& tags) {
    Bytes hdlr(8, 0);
    qe::put(hdlr, "mdir");
    qe::put(hdlr, "appl");
    hdlr.insert(hdlr.end(), 8, 0);
    Bytes ilst;
    for (auto& [code, value] : tags) qe::put(ilst, box(code, data_box(1, text(value))));
    return box("meta", cat({Bytes(4, 0), box("hdlr", hdlr), box("ilst", ilst)}));
}

// 4096 bytes: 0x00..0xFF sixteen times.
inline Bytes mdat_payload() {
    Bytes p;
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 256; ++b) p.push_back(std::uint8_t(b));
    return p;
}

struct Clip {
    std::string gps = "+38.6270-090.1994/";
    std::string make = "Apple";
    std::string software;
    std::string artist;
    std::string mdta_location;
    std::vector<std::pair<std::string, std::string>> ilst_tags;
    std::uint32_t created = 3'800'000'000u;
};

inline Bytes clip_moov(const Clip& c) {
    Bytes udta;
    if (!c.gps.empty()) qe::put(udta, udta_atom("\xA9xyz", c.gps));
    if (!c.make.empty()) qe::put(udta, udta_atom("\xA9mak", c.make));
    if (!c.software.empty()) qe::put(udta, udta_atom("\xA9swr", c.software));
    if (!c.artist.empty())
        qe::put(udta, udta_atom("\xA9"
                                "ART",
                                c.artist));
    if (!c.mdta_location.empty())
        qe::put(udta, mdta_meta({"com.apple.quicktime.location.ISO6709"}, {{1, c.mdta_location}}));
    else if (!c.ilst_tags.empty())
        qe::put(udta, mdir_meta(c.ilst_tags));
    Bytes moov = mvhd(c.created);
    if (!udta.empty()) qe::put(moov, box("udta", udta));
    return box("moov", moov);
}

// ftyp, moov, mdat: 4299 bytes with the defaults.
inline Bytes clip_file(const Clip& c = {}) {
    return cat({ftyp(), clip_moov(c), box("mdat", mdat_payload())});
}

// Offset of the first occurrence of `needle` in `hay`, or npos.
inline std::size_t find(const Bytes& hay, const Bytes& needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : std::size_t(it - hay.begin());
}

}  // namespace mp4test
