// Builders for small ID3-tagged files, shared by the tests and the self-check.
#include <algorithm>
#include <stdexcept>

#include "engine/formats/id3/id3.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest.h"

namespace quietfile::engine {

namespace {

// The self-check's MP3 audio: one silent frame.
constexpr std::size_t AUDIO_LEN = 421;
constexpr std::uint8_t FRAME_HEADER[] = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
constexpr std::uint8_t PRIV_DATA[] = {0x01, 0x02, 0x03};

void append(Bytes& out, ByteSpan b) { out.insert(out.end(), b.begin(), b.end()); }
void append(Bytes& out, std::string_view s) { append(out, as_bytes(s)); }

void append_be(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

Bytes syncsafe_bytes(std::uint32_t n) {
    if (n >= (1u << 28)) throw std::length_error("syncsafe number too large");
    return {std::uint8_t((n >> 21) & 0x7F), std::uint8_t((n >> 14) & 0x7F), std::uint8_t((n >> 7) & 0x7F),
            std::uint8_t(n & 0x7F)};
}

Bytes id3_frame(std::string_view id, ByteSpan body, int version) {
    Bytes out;
    std::size_t id_len = version == 2 ? 3 : 4;
    if (id.size() != id_len) throw std::invalid_argument("frame identifier of the wrong length");
    append(out, id);
    if (version == 2) {
        if (body.size() >= (1u << 24)) throw std::length_error("frame too large");
        append_be(out, std::uint32_t(body.size()), 3);
    } else {
        if (body.size() > 0xFFFFFFFFu) throw std::length_error("frame too large");
        if (version >= 4)
            append(out, syncsafe_bytes(std::uint32_t(body.size())));
        else
            append_be(out, std::uint32_t(body.size()), 4);
        out.push_back(0);
        out.push_back(0);
    }
    append(out, body);
    return out;
}

Bytes _text(std::string_view id, std::string_view text, int version) {
    Bytes body{0x03};
    append(body, text);
    body.push_back(0);
    return id3_frame(id, body, version);
}

Bytes _comm(std::string_view comment, std::string_view description, int version) {
    Bytes body{0x03};
    append(body, "eng");
    append(body, description);
    body.push_back(0);
    append(body, comment);
    body.push_back(0);
    return id3_frame(version == 2 ? "COM" : "COMM", body, version);
}

Bytes _priv(std::string_view owner, ByteSpan data, int version) {
    Bytes body;
    append(body, owner);
    body.push_back(0);
    append(body, data);
    return id3_frame("PRIV", body, version);
}

Bytes id3_tag(ByteSpan frames, int version, std::uint8_t flags) {
    Bytes header;
    append(header, "ID3");
    header.push_back(std::uint8_t(version));
    header.push_back(0);
    header.push_back(flags);
    if (frames.size() >= (1u << 28)) throw std::length_error("tag too large");
    append(header, syncsafe_bytes(std::uint32_t(frames.size())));
    Bytes out = header;
    append(out, frames);
    if (flags & 0x10) {
        header[0] = '3';
        header[1] = 'D';
        header[2] = 'I';
        append(out, header);
    }
    return out;
}

Bytes id3v1_trailer(std::string_view title, std::string_view artist) {
    Bytes out(ID3V1_LEN, 0);
    std::copy_n("TAG", 3, out.begin());
    std::copy_n(title.begin(), std::min<std::size_t>(title.size(), 30), out.begin() + 3);
    std::copy_n(artist.begin(), std::min<std::size_t>(artist.size(), 30), out.begin() + 33);
    out[127] = 0xFF;  // genre: none
    return out;
}

// A fixed ID3v2.3 tag in front of the audio.
Bytes _make_min_mp3(const fs::path& path, std::string_view artist, std::string_view encoder,
                    std::string_view comment) {
    Bytes frames;
    append(frames, _text("TPE1", artist));
    append(frames, _text("TSSE", encoder));
    append(frames, _text("TIT2", "Memo"));
    append(frames, _comm(comment));
    append(frames, _priv("WM/Provider", PRIV_DATA));

    Bytes audio(std::begin(FRAME_HEADER), std::end(FRAME_HEADER));
    audio.resize(AUDIO_LEN, 0);

    Bytes file = id3_tag(frames);
    append(file, audio);
    write_file(path, file);
    return audio;
}

}  // namespace quietfile::engine
