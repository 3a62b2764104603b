// The reader and cleaner for .mp3 and .aac files. The reader looks only at the first MAX_ID3_PROBE_BYTES
// bytes and at the tag blocks found from the end of the file; the cleaner copies the audio
// between the tags untouched and never decodes it.
#include "engine/formats/id3/id3.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/core/describe.h"
#include "engine/core/rows.h"
#include "engine/io/fileio.h"
#include "i18n/i18n.h"

namespace quietfile::engine {

using i18n::tr;

namespace {

class FileSource final : public ByteSource {
  public:
    explicit FileSource(const InputFile& in) : in_(in) {}
    std::uint64_t size() const override { return in_.size(); }
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const override {
        return in_.read_at(offset, buf, n);
    }

  private:
    const InputFile& in_;
};

}  // namespace

// Decoders take the encoder delay and padding from the tag only when its string starts with one
// of these names, so they stay and only the version after them goes.
constexpr std::string_view GAPLESS_NAMES[] = {"LAME", "Lavf", "Lavc"};

std::optional<LameTag> _lame_tag(ByteSpan f) {
    if (f.size() < 4 || f[0] != 0xFF || (f[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (f[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (f[1] >> 1) & 3;    // 1: Layer III
    if (version == 1 || layer != 1) return std::nullopt;
    const bool mono = ((f[3] >> 6) & 3) == 3;
    const std::size_t side = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const std::size_t xing = 4 + ((f[1] & 1) ? 0 : 2) + side;
    if (f.size() < xing + 8) return std::nullopt;
    std::string_view sig = as_chars(f.subspan(xing, 4));
    if (sig != "Xing" && sig != "Info") return std::nullopt;
    const std::uint32_t flags = be32_at(f, xing + 4);
    std::size_t pos = xing + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) +
                      ((flags & 8) ? 4 : 0);
    // The LAME tag is 36 bytes, its checksum the last two.
    if (f.size() < pos + 36) return std::nullopt;
    return LameTag{pos, pos + 34};
}

std::string _lame_encoder(ByteSpan frame) {
    auto tag = _lame_tag(frame);
    if (!tag) return {};
    ByteSpan enc = frame.subspan(tag->encoder, 9);
    std::size_t from = 0;
    for (auto name : GAPLESS_NAMES)
        if (as_chars(enc.first(4)) == name) from = 4;
    if (std::all_of(enc.begin() + std::ptrdiff_t(from), enc.end(),
                    [](std::uint8_t c) { return c == 0 || c == ' '; }))
        return {};
    return _fmt(Value(decode_latin1(enc)));
}

std::uint16_t _crc16(ByteSpan b) {
    std::uint16_t crc = 0;
    for (std::uint8_t c : b) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

namespace {

// The two ways encoders compute the tag's checksum: over the frame's bytes before it, or over the
// frame's first 190 bytes with the checksum counted as zero (the two agree for MPEG-1 stereo,
// where the checksum sits at byte 190). Absent when the frame is too short for the second.
std::optional<std::uint16_t> lame_crc(ByteSpan frame, const LameTag& tag, bool first_190) {
    if (!first_190) return _crc16(frame.first(tag.crc));
    constexpr std::size_t SPAN = 190;
    if (frame.size() < SPAN || frame.size() < tag.crc + 2) return std::nullopt;
    Bytes b(frame.begin(), frame.begin() + SPAN);
    for (std::size_t i = tag.crc; i < tag.crc + 2 && i < SPAN; ++i) b[i] = 0;
    return _crc16(b);
}

}  // namespace

bool _blank_lame_encoder(std::span<std::uint8_t> frame) {
    auto tag = _lame_tag(frame);
    if (!tag || _lame_encoder(frame).empty()) return false;
    const std::uint16_t stored = be16_at(frame, tag->crc);
    std::optional<bool> convention;
    for (bool first_190 : {false, true})
        if (!convention && lame_crc(frame, *tag, first_190) == stored) convention = first_190;
    std::size_t from = 0;
    for (auto name : GAPLESS_NAMES)
        if (as_chars(ByteSpan(frame).subspan(tag->encoder, 4)) == name) from = 4;
    std::fill(frame.begin() + std::ptrdiff_t(tag->encoder + from),
              frame.begin() + std::ptrdiff_t(tag->encoder + 9), 0);
    // A checksum that was wrong already is left so: it is not the copy's to vouch for.
    if (convention) put_at(frame, tag->crc, *lame_crc(frame, *tag, *convention), 2, false);
    return true;
}

std::vector<Field> _inspect_id3(const fs::path& path) {
    std::vector<Field> out;
    Bytes head;
    std::optional<InputFile> in;
    try {
        in.emplace(path);
        // The header says how long the tag is: only that much is read (up to the probe), so a
        // file without a leading tag, such as a clean copy being checked, costs one small read.
        head = in->read_range(0, ID3_HEADER_LEN);
        if (_id3_size_unknown(head))
            head = in->read_range(0, metadata::MAX_ID3_PROBE_BYTES);
        else if (std::uint64_t len = _id3_tag_len(head); len > head.size())
            head =
                in->read_range(0, std::size_t(std::min<std::uint64_t>(len, metadata::MAX_ID3_PROBE_BYTES)));
    } catch (const std::exception& e) {
        throw Unreadable(tr("Quietfile couldn't read this audio file ({e}).", {{"e", describe(e)}}));
    }

    _id3_tag_findings(head, out);

    // The other tag blocks never fail the reading: what was found before a failure stays.
    try {
        FileSource src(*in);
        AudioLayout layout = _id3_layout(src);
        _tail_findings(src, layout, out);
        std::string encoder = _lame_encoder(in->read_range(layout.audio_start, LAME_PROBE));
        if (!encoder.empty()) out.push_back(_field(GROUP_DEVICE, N_("Encoding software"), encoder));
    } catch (const std::exception&) {
    }
    return out;
}

namespace {

std::optional<Bytes> leading_tag_without_location(const InputFile& in) {
    Bytes head = in.read_range(0, ID3_HEADER_LEN);
    std::uint64_t len = _id3_size_unknown(head) ? metadata::MAX_ID3_PROBE_BYTES : _id3_tag_len(head);
    if (len == 0 || len > metadata::MAX_ID3_REWRITE_BYTES) return std::nullopt;
    return _id3_without_location(in.read_range(0, std::size_t(len)));
}

}  // namespace

void _scrub_id3(const fs::path& path, OutputFile& out, const ScrubOptions& opts) {
    // Everything mode keeps the audio alone, its encoder's name in the first frame blanked.
    // Location only keeps the file as it is, the frames that hold a location taken out of its
    // leading tag (which keeps its length).
    std::optional<InputFile> in;
    AudioLayout layout;
    try {
        in.emplace(path);
        layout = _id3_layout(FileSource(*in));
    } catch (const std::exception& e) {
        throw ScrubError(tr("Quietfile couldn't read this audio file ({e}).", {{"e", describe(e)}}));
    }
    // Also covers a tag that claims to run past the end of the file.
    if (layout.audio_end <= layout.audio_start)
        throw ScrubError(N_("This audio file is only a tag — nothing to keep."));
    try {
        if (opts.gps_only()) {
            std::optional<Bytes> tag = leading_tag_without_location(*in);
            copy_range(*in, 0, in->size(), out);
            if (tag) out.write_at(0, tag->data(), tag->size());
            return;
        }
        // A kept recording date goes in front, in a tag of its own; nothing else of the source's
        // tag is written.
        Bytes dates;
        if (opts.keeps_date_taken())
            dates = _id3_date_tag(in->read_range(
                0, std::size_t(std::min<std::uint64_t>(layout.audio_start, metadata::MAX_ID3_PROBE_BYTES))));
        out.write(dates);
        // One stream of the audio alone, the kernel copying where it can: no tag byte is ever
        // written to the copy. A source that shrank meanwhile makes the copy end early.
        copy_range(*in, layout.audio_start, layout.audio_end - layout.audio_start, out);
        Bytes frame(LAME_PROBE);
        frame.resize(out.read_at(dates.size(), frame.data(), frame.size()));
        if (_blank_lame_encoder(frame)) out.write_at(dates.size(), frame.data(), frame.size());
    } catch (const std::exception& e) {
        throw ScrubError(tr("Quietfile couldn't clean this audio file ({e}).", {{"e", describe(e)}}));
    }
}

}  // namespace quietfile::engine
