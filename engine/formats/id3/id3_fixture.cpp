// Builders for small ID3-tagged files, shared by the tests and the self-check.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/formats/id3/id3.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest.h"

namespace quietfile::engine {

namespace {

// The self-check's MP3 audio: one silent frame.
constexpr std::size_t AUDIO_LEN = 421;
constexpr std::uint8_t FRAME_HEADER[] = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
constexpr std::uint8_t PRIV_DATA[] = {0x01, 0x02, 0x03};

}  // namespace

// Each byte carries seven bits and keeps its top bit clear, so a size can't look like the 0xFF of
// an audio frame sync: 300 is 2 × 128 + 44 and becomes 00 00 02 2C.
Bytes syncsafe_bytes(std::uint32_t n) {
    if (n >= (1u << 28)) throw std::length_error("syncsafe number too large");
    return {std::uint8_t((n >> 21) & 0x7F), std::uint8_t((n >> 14) & 0x7F), std::uint8_t((n >> 7) & 0x7F),
            std::uint8_t(n & 0x7F)};
}

// The size counts the body alone, not the identifier, size or flags in front of it. In version 4
// and higher, a body of 2^28 bytes or more is refused by syncsafe_bytes.
Bytes id3_frame(std::string_view id, ByteSpan body, int version) {
    Bytes out;
    std::size_t id_len = version == 2 ? 3 : 4;
    if (id.size() != id_len) throw std::invalid_argument("frame identifier of the wrong length");
    put(out, id);
    if (version == 2) {
        if (body.size() >= (1u << 24)) throw std::length_error("frame too large");
        put_be(out, std::uint32_t(body.size()), 3);
    } else {
        if (body.size() > 0xFFFFFFFFu) throw std::length_error("frame too large");
        if (version >= 4)
            put(out, syncsafe_bytes(std::uint32_t(body.size())));
        else
            put_be(out, std::uint32_t(body.size()), 4);
        out.push_back(0);
        out.push_back(0);
    }
    put(out, body);
    return out;
}

// The size in the frame counts the encoding byte and the closing zero too, so "Memo" gives a body
// of 6 bytes.
Bytes _text(std::string_view id, std::string_view text, int version) {
    Bytes body{0x03};
    put(body, text);
    body.push_back(0);
    return id3_frame(id, body, version);
}

Bytes _comm(std::string_view comment, std::string_view description, int version) {
    Bytes body{0x03};
    put(body, "eng");
    put(body, description);
    body.push_back(0);
    put(body, comment);
    body.push_back(0);
    // The identifier has to follow the version, because id3_frame throws when its length doesn't
    // fit.
    return id3_frame(version == 2 ? "COM" : "COMM", body, version);
}

Bytes _priv(std::string_view owner, ByteSpan data, int version) {
    Bytes body;
    put(body, owner);
    body.push_back(0);
    put(body, data);
    // This identifier has four letters, so version 2 makes id3_frame throw.
    return id3_frame("PRIV", body, version);
}

// The frames are taken as they are: the caller must have built them for the same version, since
// their headers differ between versions.
Bytes id3_tag(ByteSpan frames, int version, std::uint8_t flags) {
    Bytes header;
    put(header, "ID3");
    header.push_back(std::uint8_t(version));
    header.push_back(0);
    header.push_back(flags);
    if (frames.size() >= (1u << 28)) throw std::length_error("tag too large");
    // The total leaves out the 10-byte header and the footer.
    put(header, syncsafe_bytes(std::uint32_t(frames.size())));
    Bytes out = header;
    put(out, frames);
    if (flags & 0x10) {
        header[0] = '3';
        header[1] = 'D';
        header[2] = 'I';
        put(out, header);
    }
    return out;
}

Bytes id3v1_trailer(std::string_view title, std::string_view artist, std::string_view album,
                    std::string_view year, std::string_view comment, std::uint8_t track, std::uint8_t genre) {
    Bytes out(ID3V1_LEN, 0);
    // Longer values are cut to the field's room, and shorter ones keep the zeros that `out` was
    // filled with as padding.
    auto put = [&](std::size_t at, std::string_view s, std::size_t room) {
        std::copy_n(s.begin(), std::min(s.size(), room), out.begin() + std::ptrdiff_t(at));
    };
    put(0, "TAG", 3);
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    put(93, year, 4);
    // With a track number the comment ends at byte 124, so byte 125 stays zero, which marks byte
    // 126 as the track and not as comment text.
    put(97, comment, track ? 28 : 30);
    if (track) out[126] = track;
    out[127] = genre;
    return out;
}

namespace {

// APE numbers are stored lowest byte first, unlike those of ID3: 2000 becomes D0 07 00 00.
void append_le(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Header and footer share this 32-byte layout and differ only in their flags; the last 8 bytes are
// reserved zeros.
Bytes ape_end(std::uint32_t version, std::uint32_t size, std::uint32_t count, std::uint32_t flags) {
    Bytes out;
    put(out, "APETAGEX");
    append_le(out, version);
    append_le(out, size);
    append_le(out, count);
    append_le(out, flags);
    out.resize(out.size() + 8, 0);
    return out;
}

// Lyrics3 sizes have a fixed width, so a number with too many digits throws instead of shifting
// what follows.
std::string digits(std::size_t n, int width) {
    std::string s = std::to_string(n);
    if (s.size() > std::size_t(width)) throw std::length_error("number too wide");
    return std::string(std::size_t(width) - s.size(), '0') + s;
}

}  // namespace

Bytes ape_tag(const std::vector<ApeEntry>& items, bool header, std::uint32_t version) {
    Bytes body;
    for (const ApeEntry& item : items) {
        append_le(body, std::uint32_t(item.value.size()));
        append_le(body, item.flags);
        put(body, item.key);
        body.push_back(0);
        put(body, item.value);
    }
    const bool with_header = header && version == 2000;
    // The size covers the items and the footer but not the header, and both ends carry the same
    // value.
    const std::uint32_t size = std::uint32_t(body.size() + APE_HEADER_LEN);
    const std::uint32_t count = std::uint32_t(items.size());
    const std::uint32_t has_header = with_header ? 1u << 31 : 0;
    Bytes out;
    // Bit 31 says that the tag has a header, bit 29 that this block is the header and not the
    // footer.
    if (with_header) put(out, ape_end(version, size, count, has_header | 1u << 29));
    put(out, body);
    put(out, ape_end(version, size, count, has_header));
    return out;
}

Bytes lyrics3v2_block(const std::vector<std::pair<std::string, std::string>>& fields) {
    Bytes out;
    put(out, "LYRICSBEGIN");
    // The two literals join into one field: identifier, five-digit length 00002, value "10".
    put(out,
        "IND00002"
        "10");
    for (const auto& [id, text] : fields) {
        if (id.size() != 3) throw std::invalid_argument("Lyrics3 field identifier of the wrong length");
        put(out, id);
        put(out, digits(text.size(), 5));
        put(out, text);
    }
    // The size is taken before its own digits are appended, so it counts from LYRICSBEGIN through
    // the last field: with no other fields, 11 + 10 gives 000021.
    put(out, digits(out.size(), 6));
    put(out, "LYRICS200");
    return out;
}

Bytes lyrics3v1_block(std::string_view lyrics) {
    Bytes out;
    put(out, "LYRICSBEGIN");
    put(out, lyrics);
    put(out, "LYRICSEND");
    return out;
}

// A fixed ID3v2.3 tag in front of the audio.
Bytes _make_min_mp3(const fs::path& path, std::string_view artist, std::string_view encoder,
                    std::string_view comment) {
    Bytes frames;
    put(frames, _text("TPE1", artist));
    put(frames, _text("TSSE", encoder));
    put(frames, _text("TIT2", "Memo"));
    put(frames, _comm(comment));
    put(frames, _priv("WM/Provider", PRIV_DATA));

    Bytes audio(std::begin(FRAME_HEADER), std::end(FRAME_HEADER));
    // The zeros leave no Xing or Info mark where _lame_tag looks, so the cleaner has no encoder
    // name to blank and the returned bytes can be compared with the cleaned copy.
    audio.resize(AUDIO_LEN, 0);

    Bytes file = id3_tag(frames);
    put(file, audio);
    write_file(path, file);
    return audio;
}

}  // namespace quietfile::engine
