// FLAC: the metadata blocks between the "fLaC" marker and the first audio frame, an ID3v2 tag
// that some taggers put in front, and the ID3v1/APEv2 blocks some append. The clean copy keeps
// the blocks that describe the audio (stream information, seek table, cue sheet) and copies the
// frames as they are.
#include <algorithm>

#include "engine/formats/audio/audio.h"
#include "engine/formats/audio/limits.h"
#include "i18n/mark.h"

namespace quietfile::engine::audio {

namespace {

enum BlockType : std::uint8_t {
    STREAMINFO = 0,
    PADDING = 1,
    APPLICATION = 2,
    SEEKTABLE = 3,
    VORBIS_COMMENT = 4,
    CUESHEET = 5,
    PICTURE = 6,
    INVALID = 127,
};
constexpr std::uint32_t STREAMINFO_LEN = 34;

struct Block {
    std::uint8_t type = 0;
    std::uint64_t body = 0;  // where its data starts, after the 4-byte header
    std::uint32_t len = 0;
};

struct Layout {
    std::uint64_t id3_len = 0;  // a leading ID3v2 tag
    std::vector<Block> blocks;
    std::uint64_t frames_start = 0;
    std::uint64_t frames_end = 0;  // before any appended tag blocks
    AudioLayout tail;              // the appended blocks alone
};

Layout layout_of(const ByteSource& src) {
    Layout l;
    const std::uint64_t size = src.size();
    Bytes head = src.read_exact(0, std::size_t(std::min<std::uint64_t>(size, ID3_HEADER_LEN)));
    if (_id3_size_unknown(head))
        head = src.read_exact(0, std::size_t(std::min<std::uint64_t>(size, metadata::MAX_ID3_PROBE_BYTES)));
    l.id3_len = _id3_tag_len(head);
    if (l.id3_len > size || size - l.id3_len < 4) throw Damaged("no FLAC marker");
    Bytes magic = src.read_exact(l.id3_len, 4);
    if (as_chars(magic) != "fLaC") throw Damaged("no FLAC marker");
    std::uint64_t pos = l.id3_len + 4;
    for (bool last = false; !last;) {
        if (l.blocks.size() >= MAX_BLOCKS) throw Damaged("too many metadata blocks");
        Bytes h = src.read_exact(pos, 4);
        if (h.empty()) throw Damaged("metadata ends early");
        Block b;
        b.type = h[0] & 0x7F;
        last = (h[0] & 0x80) != 0;
        b.len = (std::uint32_t(h[1]) << 16) | (std::uint32_t(h[2]) << 8) | h[3];
        b.body = pos + 4;
        if (b.len > size - b.body) throw Damaged("a metadata block runs past the end");
        if (b.type == INVALID) throw Damaged("invalid metadata block");
        if (l.blocks.empty() && (b.type != STREAMINFO || b.len != STREAMINFO_LEN))
            throw Damaged("stream information missing");
        l.blocks.push_back(b);
        pos = b.body + b.len;
    }
    l.frames_start = pos;
    l.frames_end = size;
    if (pos < size) {
        // A frame starts with its 14-bit sync code: anything else means the blocks were misread.
        Bytes sync = src.read_exact(pos, std::size_t(std::min<std::uint64_t>(2, size - pos)));
        if (sync.size() < 2 || sync[0] != 0xFF || (sync[1] & 0xFE) != 0xF8)
            throw Damaged("no audio frame after the metadata");
    }
    AudioLayout tags = _id3_layout(src);
    if (tags.audio_end > l.frames_start && tags.audio_end <= size) {
        l.frames_end = tags.audio_end;
        for (const TagBlock& t : tags.blocks)
            if (t.start >= l.frames_end) l.tail.blocks.push_back(t);
        l.tail.audio_start = l.frames_start;
        l.tail.audio_end = l.frames_end;
    }
    return l;
}

Bytes block_header(std::uint8_t type, std::uint32_t len, bool last) {
    Bytes h;
    h.push_back(std::uint8_t(type | (last ? 0x80 : 0)));
    put_be(h, len, 3);
    return h;
}

Bytes read_block(const ByteSource& src, const Block& b, std::size_t most) {
    return src.read_exact(b.body, std::min<std::size_t>(b.len, most));
}

}  // namespace

bool sniff_flac(ByteSpan head) {
    // Behind an ID3v2 tag only when the bytes given reach past it: an MP3's tag looks the same.
    std::uint64_t skip = _id3_tag_len(head);
    return skip <= head.size() && starts_with(head.subspan(std::size_t(skip)), "fLaC");
}

std::vector<Field> flac_findings(const ByteSource& src) {
    Layout l = layout_of(src);
    std::vector<Field> out;
    if (l.id3_len)
        id3_findings(
            src.read_exact(0, std::size_t(std::min<std::uint64_t>(l.id3_len, metadata::MAX_ID3_PROBE_BYTES))),
            out);
    std::uint64_t read_total = 0;
    for (const Block& b : l.blocks) {
        if (read_total > MAX_ALL_TAG_BYTES) break;
        switch (b.type) {
            case VORBIS_COMMENT: {
                Bytes body = read_block(src, b, MAX_TAG_BYTES);
                read_total += body.size();
                if (auto c = parse_comments(body))
                    comment_findings(*c, out);
                else
                    out.push_back(_field(GROUP_OTHER, N_("Tag field"), "VORBIS_COMMENT"));
                break;
            }
            case PICTURE: {
                Bytes body = read_block(src, b, PICTURE_PROBE);
                read_total += body.size();
                picture_findings(body, out);
                break;
            }
            case APPLICATION: {
                Bytes id = read_block(src, b, 4);
                out.push_back(_field(GROUP_HISTORY, N_("Application data"), decode_latin1(id)));
                break;
            }
            default:
                break;
        }
    }
    _tail_findings(src, l.tail, out);
    return out;
}

Plan flac_plan(const ByteSource& src, const ScrubOptions& opts) {
    Layout l = layout_of(src);
    Plan plan;
    struct Kept {
        std::uint8_t type;
        std::uint64_t body;  // a source range, or
        std::uint32_t len;
        std::optional<Bytes> data;  // bytes of its own
    };
    std::vector<Kept> kept;
    if (!opts.gps_only()) {
        // Only the blocks that describe the audio: everything else carries tags, pictures,
        // another program's data, or padding that may still hold an older tag's bytes.
        for (const Block& b : l.blocks)
            if (b.type == STREAMINFO || b.type == SEEKTABLE || b.type == CUESHEET)
                kept.push_back({b.type, b.body, b.len, std::nullopt});
        // A kept recording date comes back in a comment block of its own.
        for (const Block& b : l.blocks) {
            if (b.type != VORBIS_COMMENT || !opts.keeps_date_taken()) continue;
            auto c = parse_comments(read_block(src, b, MAX_TAG_BYTES));
            if (!c) continue;
            VorbisComments dates = comments_dates_only(*c);
            if (!dates.comments.empty()) kept.push_back({b.type, 0, 0, build_comments(dates)});
            break;
        }
    } else {
        // The ID3v2 tag in front stays with the rest; only location goes.
        if (auto tag = id3_without_location(src, 0, l.id3_len))
            add_bytes(plan, std::move(*tag));
        else
            add_copy(plan, 0, l.id3_len);
        for (const Block& b : l.blocks) {
            if (b.type == VORBIS_COMMENT) {
                auto c = parse_comments(read_block(src, b, MAX_TAG_BYTES));
                // A comment block that cannot be read cannot be shown free of location.
                if (!c) continue;
                kept.push_back({b.type, 0, 0, build_comments(comments_without_location(*c))});
            } else if (b.type == PICTURE && picture_has_location(read_block(src, b, PICTURE_PROBE))) {
                continue;
            } else {
                kept.push_back({b.type, b.body, b.len, std::nullopt});
            }
        }
    }
    add_bytes(plan, Bytes{'f', 'L', 'a', 'C'});
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Kept& k = kept[i];
        const bool last = i + 1 == kept.size();
        if (k.data) {
            if (k.data->size() >= (1u << 24)) throw Damaged("a metadata block grew past its limit");
            add_bytes(plan, block_header(k.type, std::uint32_t(k.data->size()), last));
            add_bytes(plan, *k.data);
        } else {
            add_bytes(plan, block_header(k.type, k.len, last));
            add_copy(plan, k.body, k.len);
        }
    }
    const std::uint64_t end = opts.gps_only() ? src.size() : l.frames_end;
    add_copy(plan, l.frames_start, end - l.frames_start);
    check_plan(plan);
    return plan;
}

Bytes flac_block(std::uint8_t type, ByteSpan body, bool last) {
    Bytes out = block_header(type, std::uint32_t(body.size()), last);
    put(out, body);
    return out;
}

Bytes flac_file(const std::vector<std::pair<std::uint8_t, Bytes>>& blocks, ByteSpan frames) {
    Bytes info;
    put_be16(info, 4096);
    put_be16(info, 4096);
    put_be(info, 0, 3);
    put_be(info, 0, 3);
    // 8000 Hz (20 bits), mono (3 bits: 0), 16 bits (5 bits: 15), no sample count (36 bits).
    put_be64(info, (std::uint64_t(8000) << 44) | (std::uint64_t(15) << 36));
    info.resize(info.size() + 16, 0);  // no MD5 signature
    Bytes out{'f', 'L', 'a', 'C'};
    put(out, flac_block(STREAMINFO, info, blocks.empty()));
    for (std::size_t i = 0; i < blocks.size(); ++i)
        put(out, flac_block(blocks[i].first, blocks[i].second, i + 1 == blocks.size()));
    put(out, frames);
    return out;
}

}  // namespace quietfile::engine::audio
