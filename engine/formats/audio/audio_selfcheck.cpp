// The self-check's audio steps: each builds a small tagged file, and its clean copy must keep the
// audio byte for byte and reveal nothing.
#include <system_error>

#include "engine/formats/audio/audio.h"
#include "engine/io/fileio.h"
#include "engine/selfcheck/selftest_steps.h"

namespace quietfile::engine::audio {

namespace {

// Reveals and cleans `file`, which must show an Identity finding; its copy must end with `audio`.
void check_file(const fs::path& file, ByteSpan content, ByteSpan audio, const char* what) {
    write_file(file, content);
    // Looks at the tagged file first: if the reader missed the tag, finding nothing in the copy
    // would prove nothing.
    InspectResult r = inspect(file);
    if (!r.ok || !_has_group(r.fields, GROUP_IDENTITY)) _fail(_written(r));
    ScrubResult s = _scrub_ok(file);
    Bytes copy = read_file(s.out_path, content.size());
    // Compares the end of the copy, so each caller must build its file with the audio last. The
    // size test comes first because stepping back further than the copy is long would be
    // undefined.
    if (copy.size() < audio.size() ||
        !std::equal(audio.begin(), audio.end(), copy.end() - std::ptrdiff_t(audio.size())))
        _fail(std::string(what) + " audio not preserved");
    // No finding of any group may remain, not just no Identity one.
    if (!_reveal_clean(s).fields.empty()) _fail(std::string(what) + " tag survived scrub");
}

}  // namespace

void check_flac(const fs::path& dir) {
    Bytes frames{0xFF, 0xF8, 0x69, 0x08, 0x00, 0x1F, 0x40, 0x12, 0x34, 0x56};
    VorbisComments c{"reference libFLAC 1.4.3", {"ARTIST=Dana Whitfield", "TITLE=Voice memo"}};
    // Block type 4 is FLAC's Vorbis comment block; the audio frames follow the last block.
    Bytes file = flac_file({{4, build_comments(c)}}, frames);
    check_file(dir / "voice.flac", file, frames, "flac");
}

void check_wav(const fs::path& dir) {
    Bytes fmt;
    put_le(fmt, 1, 2);  // PCM, mono, 8000 Hz, 16 bits
    put_le(fmt, 1, 2);
    put_le(fmt, 8000, 4);
    // Bytes per second: 8000 samples of 2 bytes each.
    put_le(fmt, 16000, 4);
    put_le(fmt, 2, 2);
    put_le(fmt, 16, 2);
    Bytes samples{1, 0, 2, 0, 3, 0, 4, 0};
    Bytes body;
    put(body, "WAVE");
    put(body, chunk("fmt ", fmt, true));
    put(body,
        chunk("bext", bext_body("Interview", "Field recorder", "REF-0042", "2026-05-01", "10:20:30", ""),
              true));
    Bytes list;
    put(list, "INFO");
    // The length is given because the text ends in a zero byte: 14 letters and spaces plus the
    // zero make 15, while a plain literal would stop before it.
    put(list, chunk("IART", as_bytes(std::string_view("Dana Whitfield\0", 15)), true));
    put(body, chunk("LIST", list, true));
    // Holds the chunk's header and its samples, so the check covers the stored size too.
    Bytes data = chunk("data", samples, true);
    put(body, data);
    Bytes file = chunk("RIFF", body, true);
    check_file(dir / "take.wav", file, data, "wav");
}

void check_ogg(const fs::path& dir) {
    Bytes head;
    put(head, "OpusHead");
    put(head, Bytes{1, 1, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0});
    Bytes tags;
    put(tags, "OpusTags");
    put(tags, build_comments({"libopus 1.4", {"ARTIST=Dana Whitfield", "LOCATION=Harbour Street 4"}}));
    // The whole page is compared, header included, so the copy must keep its sequence number 2 and
    // its checksum as well as the packet.
    Bytes audio_page = ogg_page(7, 2, 960, 0x04, {Bytes{0xFC, 0xFF, 0xFE}});
    Bytes file = ogg_page(7, 0, 0, 0x02, {head});
    put(file, ogg_page(7, 1, 0, 0, {tags}));
    put(file, audio_page);
    check_file(dir / "memo.opus", file, audio_page, "opus");
}

void check_aiff(const fs::path& dir) {
    // Mono, 4 frames, 16 bits, 8000 Hz as an 80-bit extended number.
    Bytes comm{0, 1, 0, 0, 0, 4, 0, 16, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
    // The data of an SSND chunk starts with two 4-byte fields, offset and block size, both zero
    // here. The 8 bytes added next are the 4 frames of 2 bytes that COMM announces.
    Bytes ssnd(8, 0);
    put(ssnd, Bytes{0, 1, 0, 2, 0, 3, 0, 4});
    Bytes sound = chunk("SSND", ssnd, false);
    Bytes body;
    put(body, "AIFF");
    put(body, chunk("COMM", comm, false));
    put(body, chunk("NAME", as_bytes("Voice memo"), false));
    put(body, chunk("AUTH", as_bytes("Dana Whitfield"), false));
    put(body, sound);
    check_file(dir / "loop.aiff", chunk("FORM", body, false), sound, "aiff");
}

}  // namespace quietfile::engine::audio
