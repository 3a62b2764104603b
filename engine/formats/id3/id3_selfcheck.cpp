// The self-check's MP3: a fixed ID3v2.3 tag in front of one silent audio frame.
#include <system_error>

#include "engine/io/fileio.h"
#include "engine/formats/id3/id3.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine {

namespace {

constexpr std::size_t AUDIO_LEN = 421;
constexpr std::uint8_t FRAME_HEADER[] = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
constexpr std::uint8_t PRIV_DATA[] = {0x01, 0x02, 0x03};

void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

}  // namespace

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

void _check_mp3(const fs::path& dir) {
    fs::path mp3 = dir / "voice.mp3";
    Bytes audio = _make_min_mp3(mp3, "Dana Whitfield", "LAME 3.100");
    InspectResult r = inspect(mp3);
    if (!r.ok || r.fields.empty()) _fail(_written(r));
    if (!_has_group(r.fields, GROUP_IDENTITY)) _fail(_written(r.fields));

    ScrubResult s = _scrub_ok(mp3);
    if (!_exists(mp3)) _fail("scrub destroyed the mp3 original!");
    std::error_code ec;
    auto size = fs::file_size(s.out_path, ec);
    if (ec || size != audio.size() || read_file(s.out_path, audio.size()) != audio)
        _fail("mp3 audio payload not preserved");
    if (!_reveal_clean(s).fields.empty()) _fail("tag survived scrub");
}

}  // namespace quietfile::engine
