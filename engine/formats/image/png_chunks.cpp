// PNG chunks and their text.
#include <zlib.h>

#include <cstdio>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/limits.h"

namespace quietfile::engine::image {

using namespace metadata;

// Returns the chunks read before any break, so a result does not prove the file is complete: a
// caller that needs that must look for IEND at the end. Stored checksums are not compared here,
// and each chunk's `data` is a span into `d`.
std::optional<std::vector<PngChunk>> walk_png(ByteSpan d) {
    if (!starts_with(d, PNG_SIGNATURE)) return std::nullopt;
    std::vector<PngChunk> out;
    std::size_t pos = 8;
    // The 12 bytes are length, type and checksum, the least a chunk can take. `pos` never passes
    // the end, so the subtraction cannot wrap.
    while (d.size() - pos >= 12 && out.size() < MAX_BLOCKS) {
        std::uint32_t len = be32_at(d, pos);
        if (len > MAX_PNG_CHUNK || d.size() - pos - 12 < len) break;
        PngChunk c;
        c.type = std::string(as_chars(d.subspan(pos + 4, 4)));
        c.start = pos;
        c.data = d.subspan(pos + 8, len);
        c.end = pos + 12 + len;
        out.push_back(c);
        pos = c.end;
        if (c.type == "IEND") break;
    }
    return out;
}

// The checksum covers type and data but not the length field, as PNG defines it.
std::uint32_t crc32_of(std::string_view type, ByteSpan data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), uInt(type.size()));
    // zlib takes at most 4 GiB per call; chunks are far smaller (MAX_PNG_CHUNK).
    if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));  // a null buffer would reset it
    return std::uint32_t(crc);
}

void put_chunk(Bytes& out, std::string_view type, ByteSpan data) {
    std::uint32_t n = std::uint32_t(data.size());
    out.insert(out.end(),
               {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    std::uint32_t crc = crc32_of(type, data);
    out.insert(out.end(),
               {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
}

// Inflates a zlib stream of unknown size with a cap, so a small input cannot grow without bound.
// The limit is tested after each block is appended, so the buffer may briefly exceed it by up to
// 16384 bytes before the result is refused. Every exit after initialisation must call
// `inflateEnd`.
std::optional<Bytes> inflate_bounded(ByteSpan z, std::size_t limit) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return std::nullopt;
    Bytes out;
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = uInt(z.size());
    std::uint8_t buf[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&s);
            return std::nullopt;
        }
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
        if (out.size() > limit) {
            inflateEnd(&s);
            return std::nullopt;
        }
        // A full output buffer may mean that more output is pending, so only a partly filled one
        // proves the input ran out.
        if (rc == Z_OK && s.avail_in == 0 && s.avail_out != 0) {
            // Truncated stream: no more input and no end marker.
            inflateEnd(&s);
            return std::nullopt;
        }
    }
    inflateEnd(&s);
    return out;
}

// `ok` stays false when the text cannot be read, yet the keyword is already set by then, so
// callers can still tell which entry failed.
PngText png_text(const PngChunk& c) {
    PngText t;
    auto d = c.data;
    std::size_t nul = 0;
    while (nul < d.size() && d[nul] != 0) ++nul;
    if (nul == d.size()) return t;
    t.keyword = std::string(as_chars(d.first(nul)));
    auto rest = d.subspan(nul + 1);
    if (c.type == "tEXt") {
        t.text = decode_latin1(rest);
        t.ok = true;
    } else if (c.type == "zTXt") {
        // The byte after the keyword is the compression method, and 0 (deflate) is the only one
        // PNG defines.
        if (rest.empty() || rest[0] != 0) return t;
        auto raw = inflate_bounded(rest.subspan(1), MAX_INFLATED_TEXT);
        if (!raw) return t;
        t.text = decode_latin1(*raw);
        t.ok = true;
    } else if (c.type == "iTXt") {
        // Two bytes come first: the compression flag, then the method, which matters only when the
        // flag is set.
        if (rest.size() < 2) return t;
        bool compressed = rest[0] != 0;
        if (compressed && rest[1] != 0) return t;
        ByteReader r(rest.subspan(2));
        // Language tag and translated keyword, each ended by a NUL.
        for (int field = 0; field < 2; ++field) {
            while (r.remaining() > 0 && r.u8() != 0) {
            }
        }
        auto body = r.rest();
        if (compressed) {
            auto raw = inflate_bounded(body, MAX_INFLATED_TEXT);
            if (!raw) return t;
            t.text = decode_utf8(*raw);
        } else {
            t.text = decode_utf8(body);
        }
        t.ok = true;
    }
    return t;
}

std::optional<std::string> png_time(ByteSpan t) {
    if (t.size() != 7) return std::nullopt;
    unsigned year = be16_at(t, 0), mon = t[2], day = t[3], h = t[4], m = t[5], sec = t[6];
    // Second 60 is let through for leap seconds.
    if (mon < 1 || mon > 12 || day < 1 || day > 31 || h > 23 || m > 59 || sec > 60) return std::nullopt;
    char buf[32];
    // The year is 16-bit, so the longest result has 20 characters and fits the buffer.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", year, mon, day, h, m, sec);
    return std::string(buf);
}

}  // namespace quietfile::engine::image
