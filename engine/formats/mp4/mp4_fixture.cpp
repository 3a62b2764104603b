// The self-check's MP4: a file type box, a movie box with a header and user data, and 4 KiB of
// media data whose bytes the in-place cleaner must leave exactly as they are.
#include <stdexcept>

#include "engine/formats/mp4/mp4_boxes.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest.h"

namespace quietfile::engine {

namespace {

constexpr std::string_view MDTA_LOCATION_KEY = "com.apple.quicktime.location.ISO6709";

// The payload comes to 100 bytes: 24 + 2 + 10 + 36 + 24 + 4. Both times get the same value.
Bytes mvhd(std::uint32_t created) {
    Bytes p;
    put_be32(p, 0);  // version 0, no flags
    put_be32(p, created);
    put_be32(p, created);  // modified
    put_be32(p, 600);      // time scale
    put_be32(p, 3000);     // duration: five seconds
    put_be32(p, 0x10000);  // rate 1.0
    put_be16(p, 0x0100);   // volume 1.0
    p.resize(p.size() + 10, 0);
    // The identity matrix; its last element is 1.0 in 2.30 fixed point, the other ones are 16.16.
    for (std::uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put_be32(p, m);
    p.resize(p.size() + 24, 0);
    put_be32(p, 2);  // next track id
    return iso_box("mvhd", p);
}

// A "data" box holding UTF-8 text: type 1, locale 0.
Bytes data_box(std::string_view text) {
    Bytes p;
    put_be32(p, 1);
    put_be32(p, 0);
    put(p, text);
    return iso_box("data", p);
}

Bytes keyed_meta(std::string_view location) {
    // Eight zero bytes put the handler type at payload offset 8, where _meta_handler reads it.
    Bytes hdlr(8, 0);
    put(hdlr, "mdta");
    hdlr.resize(hdlr.size() + 12, 0);

    Bytes keys;
    put_be32(keys, 0);
    put_be32(keys, 1);  // one key
    // The entry size includes its own 4 bytes and the 4 of "mdta": 8 + 36 = 44.
    put_be32(keys, std::uint32_t(8 + MDTA_LOCATION_KEY.size()));
    put(keys, "mdta");
    put(keys, MDTA_LOCATION_KEY);

    // An item's box type is its key's number, here 1. The explicit length is needed because the
    // literal would otherwise end at its first zero byte.
    std::string key_index("\0\0\0\1", 4);
    Bytes ilst = iso_box(key_index, data_box(location));

    // Version and flags make this the ISO form, so _meta_children skips 4 bytes.
    Bytes meta(4, 0);
    put(meta, iso_box("hdlr", hdlr));
    put(meta, iso_box("keys", keys));
    put(meta, iso_box("ilst", ilst));
    return iso_box("meta", meta);
}

Bytes itunes_meta(const std::vector<std::pair<std::string, std::string>>& tags) {
    Bytes hdlr(8, 0);
    put(hdlr, "mdir");
    put(hdlr, "appl");
    hdlr.resize(hdlr.size() + 8, 0);

    Bytes ilst;
    for (auto& [code, text] : tags) {
        if (code.size() != 4) throw std::invalid_argument("an item code has four bytes");
        put(ilst, iso_box(code, data_box(text)));
    }

    Bytes meta(4, 0);
    put(meta, iso_box("hdlr", hdlr));
    put(meta, iso_box("ilst", ilst));
    return iso_box("meta", meta);
}

}  // namespace

// Writes the movie to path and returns the media bytes, so a caller can compare them with the file
// after cleaning. Empty texts produce no box.
Bytes _make_min_mp4(const fs::path& path, std::string_view gps, std::string_view make,
                    std::string_view software, std::string_view artist, std::string_view mdta_location,
                    const std::optional<std::vector<std::pair<std::string, std::string>>>& ilst_tags,
                    std::uint32_t created) {
    Bytes ftyp;
    put(ftyp, "isom");
    put_be32(ftyp, 512);
    put(ftyp, "isom");
    put(ftyp, "mp41");

    Bytes udta;
    // The artist code is split in two because A is a hex digit and would otherwise be read as part
    // of the \xA9 escape.
    for (auto [type, text] :
         {std::pair{"\xA9xyz", gps}, std::pair{"\xA9mak", make}, std::pair{"\xA9swr", software},
          std::pair{"\xA9"
                    "ART",
                    artist}})
        if (!text.empty()) put(udta, iso_box(type, mp4_udta_text(text)));
    // A keyed location takes precedence: ilst_tags is ignored when both are given.
    if (!mdta_location.empty())
        put(udta, keyed_meta(mdta_location));
    else if (ilst_tags)
        put(udta, itunes_meta(*ilst_tags));

    Bytes moov = mvhd(created);
    if (!udta.empty()) put(moov, iso_box("udta", udta));

    Bytes payload;
    payload.reserve(MP4_FIXTURE_MDAT_LEN);
    // The bytes count from 0 to 255 and repeat, so a shift shows up unless it is a multiple of
    // 256.
    for (std::size_t i = 0; i < MP4_FIXTURE_MDAT_LEN; ++i) payload.push_back(std::uint8_t(i & 0xFF));

    Bytes file = iso_box("ftyp", ftyp);
    // The movie box precedes the media, so any change in its length would move the media bytes.
    put(file, iso_box("moov", moov));
    put(file, iso_box("mdat", payload));
    write_file(path, file);
    return payload;
}

}  // namespace quietfile::engine
