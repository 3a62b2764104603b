// The tag blocks outside the leading ID3v2 tag: APEv2 tags (after the audio, or with a header
// right before it), Lyrics3 v1 and v2 blocks and the ID3v1 trailer, found by the structures
// that close them and read back from the end of the file. Every size is checked against the
// bytes between the audio's start and the block's end before anything is read, and a block is
// only taken when its own structure confirms the bounds its size claims.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/core/findings.h"
#include "engine/core/rows.h"
#include "engine/metadata/id3.h"
#include "i18n/mark.h"

namespace quietfile::engine {

namespace {

constexpr std::string_view APE_MAGIC = "APETAGEX";
constexpr std::uint32_t APE_HAS_HEADER = 1u << 31;
constexpr std::uint32_t APE_NO_FOOTER = 1u << 30;
constexpr std::uint32_t APE_IS_HEADER = 1u << 29;
// An item's size and flags, a key of at most 255 bytes, its NUL.
constexpr std::size_t APE_ITEM_HEAD_MAX = 8 + 255 + 1;
constexpr std::size_t LYRICS3_MAX_FIELDS = 256;

// A header or footer of an APEv2 tag; both have the same layout.
struct ApeEnd {
    std::uint32_t version = 0;
    std::uint32_t size = 0;  // the items and the footer, without the header
    std::uint32_t count = 0;
    std::uint32_t flags = 0;
};

std::optional<ApeEnd> ape_end_at(const ByteSource& src, std::uint64_t offset) {
    Bytes b = src.read_exact(offset, APE_HEADER_LEN);
    if (b.empty() || as_chars(ByteSpan(b).first(8)) != APE_MAGIC) return std::nullopt;
    ApeEnd e{le32_at(b, 8), le32_at(b, 12), le32_at(b, 16), le32_at(b, 20)};
    if (e.version != 1000 && e.version != 2000) return std::nullopt;
    // Version 1 has no header and no flags.
    if (e.version == 1000) e.flags = 0;
    return e;
}

// The items between `start` and `end`: exactly `count` of them, the last ending at `end`.
// Absent when they don't fill the range like that.
std::optional<std::vector<ApeItem>> walk_ape_items(const ByteSource& src, std::uint64_t start,
                                                   std::uint64_t end, std::uint32_t count,
                                                   std::uint32_t version) {
    if (count > metadata::MAX_APE_ITEMS || start > end) return std::nullopt;
    std::vector<ApeItem> items;
    items.reserve(std::min<std::uint32_t>(count, 64));
    std::uint64_t pos = start;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (end - pos < 8 + 2) return std::nullopt;
        std::size_t want = std::size_t(std::min<std::uint64_t>(APE_ITEM_HEAD_MAX, end - pos));
        Bytes head(want);
        head.resize(src.read_at(pos, head.data(), want));
        if (head.size() < 10) return std::nullopt;
        ApeItem item;
        item.value_len = le32_at(head, 0);
        item.flags = version == 1000 ? 0 : le32_at(head, 4);
        auto nul = std::find(head.begin() + 8, head.end(), std::uint8_t{0});
        if (nul == head.end() || nul == head.begin() + 8) return std::nullopt;
        for (auto it = head.begin() + 8; it != nul; ++it)
            if (*it < 0x20 || *it > 0x7E) return std::nullopt;
        item.key.assign(head.begin() + 8, nul);
        item.value_offset = pos + std::uint64_t(nul - head.begin()) + 1;
        if (item.value_len > end - item.value_offset) return std::nullopt;
        pos = item.value_offset + item.value_len;
        items.push_back(std::move(item));
    }
    if (pos != end) return std::nullopt;
    return items;
}

struct ApeFound {
    TagBlock block;
    std::vector<ApeItem> items;
};

// An APEv2 tag whose footer ends at `end`, lying wholly at or after `floor`.
std::optional<ApeFound> ape_ending_at(const ByteSource& src, std::uint64_t floor, std::uint64_t end) {
    if (end < floor || end - floor < APE_HEADER_LEN) return std::nullopt;
    auto foot = ape_end_at(src, end - APE_HEADER_LEN);
    if (!foot || (foot->flags & APE_IS_HEADER)) return std::nullopt;
    if (foot->size < APE_HEADER_LEN || foot->size > end - floor) return std::nullopt;
    std::uint64_t items_start = end - foot->size;
    std::uint64_t start = items_start;
    if (foot->flags & APE_HAS_HEADER) {
        if (items_start - floor < APE_HEADER_LEN) return std::nullopt;
        start = items_start - APE_HEADER_LEN;
        auto head = ape_end_at(src, start);
        if (!head || !(head->flags & APE_IS_HEADER) || head->size != foot->size || head->count != foot->count)
            return std::nullopt;
    }
    auto items = walk_ape_items(src, items_start, end - APE_HEADER_LEN, foot->count, foot->version);
    if (!items) return std::nullopt;
    return ApeFound{{TagKind::Ape, start, end}, std::move(*items)};
}

// An APEv2 tag whose header starts at `start`, as some writers put it before the audio.
std::optional<ApeFound> ape_starting_at(const ByteSource& src, std::uint64_t start) {
    auto head = ape_end_at(src, start);
    if (!head || head->version != 2000 || !(head->flags & APE_IS_HEADER)) return std::nullopt;
    const std::uint64_t size = src.size();
    if (start > size || size - start < APE_HEADER_LEN || head->size > size - start - APE_HEADER_LEN)
        return std::nullopt;
    const bool footer = !(head->flags & APE_NO_FOOTER);
    const std::uint64_t end = start + APE_HEADER_LEN + head->size;
    if (footer && head->size < APE_HEADER_LEN) return std::nullopt;
    const std::uint64_t items_end = footer ? end - APE_HEADER_LEN : end;
    if (footer) {
        auto foot = ape_end_at(src, items_end);
        if (!foot || (foot->flags & APE_IS_HEADER) || foot->size != head->size || foot->count != head->count)
            return std::nullopt;
    }
    auto items = walk_ape_items(src, start + APE_HEADER_LEN, items_end, head->count, head->version);
    if (!items) return std::nullopt;
    return ApeFound{{TagKind::Ape, start, end}, std::move(*items)};
}

bool all_digits(ByteSpan b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c >= '0' && c <= '9'; });
}

std::uint64_t digits_value(ByteSpan b) {
    std::uint64_t v = 0;
    for (auto c : b) v = v * 10 + std::uint64_t(c - '0');
    return v;
}

// A Lyrics3 v2 block ending at `end`: its size counts from "LYRICSBEGIN" to the size field.
std::optional<TagBlock> lyrics3v2_ending_at(const ByteSource& src, std::uint64_t floor, std::uint64_t end) {
    if (end < floor || end - floor < LYRICS2_END_LEN + LYRICS_BEGIN_LEN) return std::nullopt;
    Bytes tail = src.read_exact(end - LYRICS2_END_LEN, LYRICS2_END_LEN);
    if (tail.empty() || as_chars(ByteSpan(tail).subspan(6)) != "LYRICS200" ||
        !all_digits(ByteSpan(tail).first(6)))
        return std::nullopt;
    std::uint64_t len = digits_value(ByteSpan(tail).first(6));
    if (len < LYRICS_BEGIN_LEN || len > end - floor - LYRICS2_END_LEN) return std::nullopt;
    std::uint64_t start = end - LYRICS2_END_LEN - len;
    Bytes begin = src.read_exact(start, LYRICS_BEGIN_LEN);
    if (begin.empty() || as_chars(begin) != "LYRICSBEGIN") return std::nullopt;
    return TagBlock{TagKind::Lyrics3v2, start, end};
}

// A Lyrics3 v1 block ending at `end`. It carries no size: its start is the last "LYRICSBEGIN"
// within the most lyrics it may hold, the choice that takes the fewest bytes.
std::optional<TagBlock> lyrics3v1_ending_at(const ByteSource& src, std::uint64_t floor, std::uint64_t end) {
    if (end < floor || end - floor < LYRICS1_END_LEN + LYRICS_BEGIN_LEN) return std::nullopt;
    Bytes tail = src.read_exact(end - LYRICS1_END_LEN, LYRICS1_END_LEN);
    if (tail.empty() || as_chars(tail) != "LYRICSEND") return std::nullopt;
    const std::uint64_t text_end = end - LYRICS1_END_LEN;
    const std::uint64_t window =
        std::min<std::uint64_t>(text_end - floor, metadata::MAX_LYRICS1_TEXT + LYRICS_BEGIN_LEN);
    Bytes w = src.read_exact(text_end - window, std::size_t(window));
    std::string_view s = as_chars(w);
    std::size_t at = s.rfind("LYRICSBEGIN");
    if (at == std::string_view::npos) return std::nullopt;
    return TagBlock{TagKind::Lyrics3v1, text_end - window + at, end};
}

// The ID3v1 trailer ending at `end`, with the enhanced block before it when there is one.
std::optional<TagBlock> id3v1_ending_at(const ByteSource& src, std::uint64_t floor, std::uint64_t end) {
    if (end < floor || end - floor < ID3V1_LEN) return std::nullopt;
    std::uint64_t start = end - ID3V1_LEN;
    Bytes sig = src.read_exact(start, 3);
    if (sig.empty() || as_chars(sig) != "TAG") return std::nullopt;
    if (start - floor >= ID3V1_EXT_LEN) {
        Bytes ext = src.read_exact(start - ID3V1_EXT_LEN, 4);
        if (!ext.empty() && as_chars(ext) == "TAG+") start -= ID3V1_EXT_LEN;
    }
    return TagBlock{TagKind::Id3v1, start, end};
}

// ---- findings -------------------------------------------------------------------------

// Text whose encoding no field states: UTF-8 when it is valid UTF-8 (ASCII included), Latin-1
// otherwise, so old files never show replacement characters.
std::string legacy_text(ByteSpan raw) {
    std::string utf8 = decode_utf8(raw);
    if (utf8 == as_chars(raw)) return utf8;
    return decode_latin1(raw);
}

// Bytes cut at `limit` lose a UTF-8 sequence that the cut split.
ByteSpan cut_utf8(ByteSpan b, std::size_t limit) {
    if (b.size() <= limit) return b;
    b = b.first(limit);
    std::size_t i = b.size();
    std::size_t back = 0;
    while (i > 0 && back < 4 && (b[i - 1] & 0xC0) == 0x80) --i, ++back;
    if (i > 0 && b[i - 1] >= 0xC0) {
        std::uint8_t lead = b[i - 1];
        std::size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        if (back < need) return b.first(i - 1);
    }
    return b;
}

// APEv2 keys (compared without letter case) shown with their value.
constexpr LabelRow<> APE_MAP[] = {
    {"artist", GROUP_IDENTITY, N_("Artist")},
    {"album artist", GROUP_IDENTITY, N_("Album artist")},
    {"albumartist", GROUP_IDENTITY, N_("Album artist")},
    {"album_artist", GROUP_IDENTITY, N_("Album artist")},
    {"composer", GROUP_IDENTITY, N_("Composer")},
    {"conductor", GROUP_IDENTITY, N_("Conductor")},
    {"publisher", GROUP_IDENTITY, N_("Publisher")},
    {"label", GROUP_IDENTITY, N_("Publisher")},
    {"copyright", GROUP_IDENTITY, N_("Copyright")},
    {"encoded by", GROUP_DEVICE, N_("Encoded by")},
    {"encoder", GROUP_DEVICE, N_("Encoding software")},
    {"tool name", GROUP_DEVICE, N_("Encoding software")},
    {"isrc", GROUP_OTHER, N_("ISRC")},
    {"title", GROUP_OTHER, N_("Title")},
    {"album", GROUP_OTHER, N_("Album")},
    {"genre", GROUP_OTHER, N_("Genre")},
    {"comment", GROUP_OTHER, N_("Comment")},
    {"lyrics", GROUP_OTHER, N_("Lyrics")},
    {"year", GROUP_TIMESTAMPS, N_("Year")},
    {"record date", GROUP_TIMESTAMPS, N_("Recorded")},
};

// Lyrics3 v2 fields shown with their text; "IND" only says which others are there.
constexpr LabelRow<> LYRICS3_MAP[] = {
    {"EAR", GROUP_IDENTITY, N_("Artist")},   {"AUT", GROUP_IDENTITY, N_("Author")},
    {"ETT", GROUP_OTHER, N_("Title")},       {"EAL", GROUP_OTHER, N_("Album")},
    {"INF", GROUP_OTHER, N_("Information")}, {"LYR", GROUP_OTHER, N_("Lyrics")},
};

void ape_findings(const ByteSource& src, const std::vector<ApeItem>& items, std::vector<Field>& out) {
    out.push_back(_field(GROUP_HISTORY, N_("APEv2 tag"), N_("present")));
    for (const ApeItem& item : items) {
        const std::string key = ascii_lower(item.key);
        const std::uint32_t type = (item.flags >> 1) & 3;
        if (key.rfind("cover art", 0) == 0) {
            out.push_back(_field(GROUP_OTHER, N_("Embedded artwork"), N_("present"), false));
            continue;
        }
        if (type == 1) {
            out.push_back(_field(GROUP_OTHER, N_("APEv2 binary item"), item.key));
            continue;
        }
        Bytes raw =
            src.read_exact(item.value_offset, std::min<std::size_t>(item.value_len, metadata::MAX_APE_TEXT));
        std::string text = legacy_text(cut_utf8(raw, metadata::MAX_APE_TEXT));
        auto row = std::find_if(std::begin(APE_MAP), std::end(APE_MAP),
                                [&](const LabelRow<>& r) { return r.key == key; });
        if (row != std::end(APE_MAP)) {
            out.push_back(_field(row->group, row->label, text));
        } else if (!_nonempty(Value(text))) {
            continue;
        } else if (key.rfind("replaygain_", 0) == 0 || key.rfind("mp3gain_", 0) == 0) {
            out.push_back(
                _field(GROUP_OTHER, N_("Volume normalisation (ReplayGain)"), item.key + ": " + text));
        } else {
            out.push_back(_field(GROUP_OTHER, N_("APEv2 item"), item.key + ": " + text));
        }
    }
}

void lyrics3v2_findings(ByteSpan block, std::vector<Field>& out) {
    out.push_back(_field(GROUP_HISTORY, N_("Lyrics3 tag"), N_("present")));
    for (const Lyrics3Field& f : _lyrics3_fields(block)) {
        if (f.id == "IND") continue;
        std::string text = legacy_text(f.data);
        auto row = std::find_if(std::begin(LYRICS3_MAP), std::end(LYRICS3_MAP),
                                [&](const LabelRow<>& r) { return r.key == f.id; });
        if (row != std::end(LYRICS3_MAP))
            out.push_back(_field(row->group, row->label, text));
        else if (_nonempty(Value(text)))
            out.push_back(_field(GROUP_OTHER, N_("Lyrics3 field"), f.id + ": " + text));
    }
}

// ID3v1 text: Latin-1, ended by the first NUL or padded with spaces.
std::string v1_text(ByteSpan raw) {
    return decode_latin1(raw.first(std::size_t(std::find(raw.begin(), raw.end(), 0) - raw.begin())));
}

void id3v1_findings(const Bytes& b, std::vector<Field>& out) {
    ByteSpan all(b);
    ByteSpan v1 = all.last(ID3V1_LEN);
    ByteSpan ext = b.size() > ID3V1_LEN ? all.first(ID3V1_EXT_LEN) : ByteSpan{};
    // The enhanced block holds the rest of the title, artist and album, 60 more bytes each.
    auto joined = [&](std::size_t v1_off, std::size_t ext_off) {
        ByteSpan field = v1.subspan(v1_off, 30);
        std::string t = v1_text(field);
        if (!ext.empty() && std::find(field.begin(), field.end(), 0) == field.end())
            t += v1_text(ext.subspan(ext_off, 60));
        return t;
    };
    out.push_back(_field(GROUP_IDENTITY, N_("Artist"), joined(33, 64)));
    out.push_back(_field(GROUP_OTHER, N_("Title"), joined(3, 4)));
    out.push_back(_field(GROUP_OTHER, N_("Album"), joined(63, 124)));
    out.push_back(_field(GROUP_TIMESTAMPS, N_("Year"), v1_text(v1.subspan(93, 4))));
    // ID3v1.1 keeps the track number in the comment's last byte after a NUL.
    const bool track = v1[125] == 0 && v1[126] != 0;
    out.push_back(_field(GROUP_OTHER, N_("Comment"), v1_text(v1.subspan(97, track ? 28 : 30))));
    if (v1[127] != 0xFF) out.push_back(_field(GROUP_OTHER, N_("Genre"), "(" + std::to_string(v1[127]) + ")"));
    out.push_back(_field(GROUP_HISTORY, N_("ID3v1 tag"), N_("legacy tag present")));
}

}  // namespace

Bytes ByteSource::read_exact(std::uint64_t offset, std::size_t n) const {
    if (n == 0 || offset > size() || n > size() - offset) return {};
    Bytes b(n);
    if (read_at(offset, b.data(), n) != n) return {};
    return b;
}

std::size_t SpanSource::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
    if (offset >= data_.size()) return 0;
    n = std::size_t(std::min<std::uint64_t>(n, data_.size() - offset));
    std::memcpy(buf, data_.data() + offset, n);
    return n;
}

AudioLayout _id3_layout(const ByteSource& src) {
    AudioLayout layout;
    const std::uint64_t size = src.size();
    Bytes head = src.read_exact(0, std::size_t(std::min<std::uint64_t>(size, ID3_HEADER_LEN)));
    if (_id3_size_unknown(head))
        head = src.read_exact(0, std::size_t(std::min<std::uint64_t>(size, metadata::MAX_ID3_PROBE_BYTES)));
    layout.audio_start = _id3_tag_len(head);
    layout.audio_end = size;
    if (layout.audio_start >= size) return layout;  // only a tag, or one claiming more than the file

    if (auto ape = ape_starting_at(src, layout.audio_start)) {
        layout.blocks.push_back(ape->block);
        layout.audio_start = ape->block.end;
    }

    // From the end backwards, each block ending where the one after it starts. The stronger
    // signatures go first, so a trailer-like "TAG" inside an APEv2 tag's items is no trailer.
    std::vector<TagBlock> tail;
    std::uint64_t end = size;
    while (tail.size() < metadata::MAX_TAIL_BLOCKS && end > layout.audio_start) {
        std::optional<TagBlock> b;
        if (auto ape = ape_ending_at(src, layout.audio_start, end))
            b = ape->block;
        else if (!(b = lyrics3v2_ending_at(src, layout.audio_start, end)) &&
                 !(b = lyrics3v1_ending_at(src, layout.audio_start, end)))
            b = id3v1_ending_at(src, layout.audio_start, end);
        if (!b) break;
        tail.push_back(*b);
        end = b->start;
    }
    layout.audio_end = end;
    layout.blocks.insert(layout.blocks.end(), tail.rbegin(), tail.rend());
    return layout;
}

std::vector<ApeItem> _ape_items(const ByteSource& src, const TagBlock& block) {
    if (block.kind != TagKind::Ape || block.end < block.start) return {};
    auto found = ape_starting_at(src, block.start);
    if (!found || found->block.end != block.end) found = ape_ending_at(src, block.start, block.end);
    if (!found || found->block.start != block.start) return {};
    return std::move(found->items);
}

std::vector<Lyrics3Field> _lyrics3_fields(ByteSpan block) {
    std::vector<Lyrics3Field> fields;
    if (block.size() < LYRICS_BEGIN_LEN || as_chars(block.first(LYRICS_BEGIN_LEN)) != "LYRICSBEGIN")
        return fields;
    std::size_t pos = LYRICS_BEGIN_LEN;
    while (block.size() - pos >= 8 && fields.size() < LYRICS3_MAX_FIELDS) {
        ByteSpan id = block.subspan(pos, 3);
        if (!std::all_of(id.begin(), id.end(), [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; })) break;
        ByteSpan digits = block.subspan(pos + 3, 5);
        if (!all_digits(digits)) break;
        std::uint64_t len = digits_value(digits);
        if (len > block.size() - pos - 8) break;
        fields.push_back({std::string(as_chars(id)), block.subspan(pos + 8, std::size_t(len))});
        pos += 8 + std::size_t(len);
    }
    return fields;
}

void _tail_findings(const ByteSource& src, const AudioLayout& layout, std::vector<Field>& out) {
    for (const TagBlock& b : layout.blocks) {
        if (b.end < b.start || b.end > src.size()) continue;
        // Each kind but APEv2 has a most it can hold; a block past that is not read.
        const std::uint64_t len = b.end - b.start;
        const bool fits =
            b.kind == TagKind::Ape ||
            (b.kind == TagKind::Lyrics3v2 && len >= LYRICS2_END_LEN + LYRICS_BEGIN_LEN &&
             len <= LYRICS2_END_LEN + 999999) ||
            (b.kind == TagKind::Lyrics3v1 &&
             len <= LYRICS_BEGIN_LEN + metadata::MAX_LYRICS1_TEXT + LYRICS1_END_LEN) ||
            (b.kind == TagKind::Id3v1 && (len == ID3V1_LEN || len == ID3V1_LEN + ID3V1_EXT_LEN));
        if (!fits) continue;
        switch (b.kind) {
            case TagKind::Ape:
                ape_findings(src, _ape_items(src, b), out);
                break;
            case TagKind::Lyrics3v2: {
                // The size field has 6 digits, so the block is below 1 MB.
                Bytes block = src.read_exact(b.start, std::size_t(b.end - b.start - LYRICS2_END_LEN));
                lyrics3v2_findings(block, out);
                break;
            }
            case TagKind::Lyrics3v1: {
                Bytes block = src.read_exact(b.start, std::size_t(b.end - b.start));
                out.push_back(_field(GROUP_HISTORY, N_("Lyrics3 tag"), N_("present")));
                if (block.size() >= LYRICS_BEGIN_LEN + LYRICS1_END_LEN)
                    out.push_back(
                        _field(GROUP_OTHER, N_("Lyrics"),
                               legacy_text(ByteSpan(block).subspan(
                                   LYRICS_BEGIN_LEN, block.size() - LYRICS_BEGIN_LEN - LYRICS1_END_LEN))));
                break;
            }
            case TagKind::Id3v1: {
                Bytes block = src.read_exact(b.start, std::size_t(b.end - b.start));
                if (block.size() >= ID3V1_LEN) id3v1_findings(block, out);
                break;
            }
        }
    }
}

}  // namespace quietfile::engine
