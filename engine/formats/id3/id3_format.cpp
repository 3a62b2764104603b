// The ID3-tagged audio files' row of the format table.
#include "engine/formats/id3/id3.h"

namespace quietfile::engine {
namespace {

constexpr FileKind AUDIO_KIND{N_("compressed audio file (MP3 or AAC)"), ID3_EXTS};

// An ID3v2 tag, or the frame sync of an MPEG audio frame (layer III) or an AAC ADTS frame.
const FileKind* sniff_audio(ByteSpan head) {
    if (starts_with(head, "ID3")) return &AUDIO_KIND;
    if (head.size() < 2 || head[0] != 0xFF) return nullptr;
    std::uint8_t b = head[1];
    bool layer3 = (b & 0xE0) == 0xE0 && (b & 0x06) == 0x02 && (b & 0x18) != 0x08;
    bool adts = (b & 0xF6) == 0xF0;
    return layer3 || adts ? &AUDIO_KIND : nullptr;
}

}  // namespace

const Format ID3_FORMAT = {
    .id = "id3",
    .category = "av",
    .extensions = ID3_EXTS,
    .read = _inspect_id3,
    .clean = _scrub_id3,
    .selfcheck = _check_mp3,
    .selfcheck_claim = "mp3 ID3 stripped",
    .label = N_("AV"),
    .sniff = sniff_audio,
};

}  // namespace quietfile::engine
