// The ID3v2 tag reader: the tag's length from its header, the walk of its frames and the
// findings of the frames that say who made, owns or edited a recording.
#include "engine/metadata/id3.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/core/rows.h"
#include "engine/metadata/blocks.h"
#include "engine/metadata/findings.h"
#include "i18n/mark.h"

namespace quietfile::engine {

namespace {

namespace md = metadata;

// The text frames revealed, in this order; the three-letter identifiers are the ID3v2.2 forms.
constexpr LabelRow<> ID3_MAP[] = {
    {"TPE1", GROUP_IDENTITY, N_("Artist")},
    {"TP1", GROUP_IDENTITY, N_("Artist")},
    {"TPE2", GROUP_IDENTITY, N_("Album artist")},
    {"TP2", GROUP_IDENTITY, N_("Album artist")},
    {"TCOM", GROUP_IDENTITY, N_("Composer")},
    {"TCM", GROUP_IDENTITY, N_("Composer")},
    {"TOWN", GROUP_IDENTITY, N_("File owner")},
    {"TPUB", GROUP_IDENTITY, N_("Publisher")},
    {"TPB", GROUP_IDENTITY, N_("Publisher")},
    {"TCOP", GROUP_IDENTITY, N_("Copyright")},
    {"TCR", GROUP_IDENTITY, N_("Copyright")},
    {"TENC", GROUP_DEVICE, N_("Encoded by")},
    {"TEN", GROUP_DEVICE, N_("Encoded by")},
    {"TSSE", GROUP_DEVICE, N_("Encoding software")},
    {"TSS", GROUP_DEVICE, N_("Encoding software")},
    {"TSRC", GROUP_OTHER, N_("ISRC")},
    {"TIT2", GROUP_OTHER, N_("Title")},
    {"TT2", GROUP_OTHER, N_("Title")},
    {"TALB", GROUP_OTHER, N_("Album")},
    {"TAL", GROUP_OTHER, N_("Album")},
    {"TCON", GROUP_OTHER, N_("Genre")},
    {"TCO", GROUP_OTHER, N_("Genre")},
    {"TDRC", GROUP_TIMESTAMPS, N_("Recorded")},
    {"TYER", GROUP_TIMESTAMPS, N_("Year")},
    {"TYE", GROUP_TIMESTAMPS, N_("Year")},
    {"TDAT", GROUP_TIMESTAMPS, N_("Date")},
    {"TDRL", GROUP_TIMESTAMPS, N_("Released")},
    {"TDTG", GROUP_TIMESTAMPS, N_("Tagged")},
};

struct HistoryRow {
    std::string_view id;
    std::string_view label;
};

// Frames whose presence (and owner, where they name one) is revealed under History.
constexpr HistoryRow ID3_HISTORY[] = {
    {"PRIV", N_("Private frame")},
    {"GEOB", N_("Embedded object")},
    {"UFID", N_("Unique file ID")},
    {"COMR", N_("Commercial frame")},
};

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Padding (all zero) and garbage end the walk: an identifier must be letters and digits once
// NULs at either end are set aside.
bool valid_frame_id(ByteSpan raw) {
    std::string_view id = as_chars(raw);
    while (!id.empty() && id.front() == '\0') id.remove_prefix(1);
    while (!id.empty() && id.back() == '\0') id.remove_suffix(1);
    return !id.empty() && std::all_of(id.begin(), id.end(), is_ascii_alnum);
}

// Where the frames start after an extended header of version 3 or 4. Version 4 counts the
// size field in, version 3 does not (its padding-size field is not used to bound the frames:
// the walk ends at the padding anyway, and a wrong value would hide frames). Some writers
// used the other version's convention, so when the documented position holds no frame and
// the other one does, the other one is taken. Absent when neither fits the body.
std::optional<std::size_t> extended_header_len(ByteSpan body, std::uint8_t version) {
    if (body.size() < 4) return std::nullopt;
    std::uint64_t n = version >= 4 ? _syncsafe(body.first(4)) : be32_at(body, 0);
    std::uint64_t documented = version >= 4 ? n : n + 4;
    std::uint64_t other = version >= 4 ? n + 4 : n;
    // Either convention's size is at least 6: flags and padding size, or size field and flags.
    if (n < 6) return std::nullopt;
    auto fits = [&](std::uint64_t len) { return len <= body.size(); };
    auto frame_at = [&](std::uint64_t len) {
        return fits(len) && body.size() - len >= 4 && valid_frame_id(body.subspan(std::size_t(len), 4));
    };
    if (!frame_at(documented) && frame_at(other)) return std::size_t(other);
    if (fits(documented)) return std::size_t(documented);
    return std::nullopt;
}

// Walks the frames at the start of `body`, appending them to `frames` when given; returns where
// the last whole frame ends. Every step moves forward by at least a frame header, so the walk
// always ends.
std::size_t walk_frames(ByteSpan body, std::uint8_t version, std::vector<Id3Frame>* frames) {
    std::size_t pos = 0, count = 0;
    if (version == 2) {
        while (body.size() - pos >= 6 && count < md::MAX_ID3_FRAMES) {
            ByteSpan id = body.subspan(pos, 3);
            if (!valid_frame_id(id)) break;
            std::uint64_t size = (std::uint32_t(body[pos + 3]) << 16) | (std::uint32_t(body[pos + 4]) << 8) |
                                 std::uint32_t(body[pos + 5]);
            std::size_t start = pos + 6;
            std::size_t len = std::size_t(std::min<std::uint64_t>(size, body.size() - start));
            if (frames) frames->push_back({decode_latin1(id), body.subspan(start, len)});
            ++count;
            if (size > body.size() - start) break;  // the next header would lie past the body
            pos = start + std::size_t(size);
        }
    } else {
        while (body.size() - pos >= 10 && count < md::MAX_ID3_FRAMES) {
            ByteSpan id = body.subspan(pos, 4);
            if (!valid_frame_id(id)) break;
            ByteSpan size_bytes = body.subspan(pos + 4, 4);
            std::uint64_t size = version >= 4 ? _syncsafe(size_bytes) : be32_at(size_bytes, 0);
            std::size_t start = pos + 10;
            if (size == 0 || size > body.size() - start) break;
            if (frames) frames->push_back({decode_latin1(id), body.subspan(start, std::size_t(size))});
            ++count;
            pos = start + std::size_t(size);
        }
    }
    return pos;
}

std::size_t find_zero(ByteSpan b) {
    auto it = std::find(b.begin(), b.end(), std::uint8_t{0});
    return std::size_t(it - b.begin());
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The description of a user-defined text frame (TXXX) and the text after it.
std::pair<std::string, std::string> user_text(ByteSpan data) {
    if (data.empty()) return {};
    std::uint8_t encoding = data[0];
    ByteSpan rest = data.subspan(1);
    std::size_t cut = rest.size(), skip = 0;
    if (encoding == 1 || encoding == 2) {
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2)
            if (rest[i] == 0 && rest[i + 1] == 0) {
                cut = i;
                skip = 2;
                break;
            }
    } else {
        cut = find_zero(rest);
        skip = cut < rest.size() ? 1 : 0;
    }
    // The description is read whole first so that a UTF-16 byte-order mark applies to it.
    std::string key = _id3_decode(encoding, rest.first(cut));
    std::string value;
    if (cut + skip < rest.size()) {
        ByteSpan text = rest.subspan(cut + skip);
        // A UTF-16 value without its own mark follows the description's byte order.
        value = _id3_decode(encoding, text);
    }
    return {std::move(key), std::move(value)};
}

// An XMP packet in a private frame: Adobe's programs store the recording's XMP under the
// owner "XMP".
std::optional<ByteSpan> private_xmp(const Id3Frame& f) {
    if (f.id != "PRIV") return std::nullopt;
    std::size_t z = find_zero(f.data);
    if (z >= f.data.size() || as_chars(f.data.first(z)) != "XMP") return std::nullopt;
    return f.data.subspan(z + 1);
}

bool frame_has_location(const Id3Frame& f) {
    if (f.id == "TXXX" || f.id == "TXX") return md::is_location_tag_key(ascii_upper(user_text(f.data).first));
    if (auto xmp = private_xmp(f)) return md::xmp_mentions_location(*xmp);
    return false;
}

}  // namespace

std::uint32_t _syncsafe(ByteSpan b) {
    if (b.size() < 4) return 0;
    return (std::uint32_t(b[0] & 0x7F) << 21) | (std::uint32_t(b[1] & 0x7F) << 14) |
           (std::uint32_t(b[2] & 0x7F) << 7) | std::uint32_t(b[3] & 0x7F);
}

bool _id3_size_unknown(ByteSpan data) {
    return data.size() >= ID3_HEADER_LEN && as_chars(data.first(3)) == "ID3" && data[3] != 0xFF &&
           _syncsafe(data.subspan(6, 4)) == 0 && !(data[5] & 0x50);
}

std::uint64_t _id3_tag_len(ByteSpan data) {
    if (data.size() < ID3_HEADER_LEN || as_chars(data.first(3)) != "ID3" || data[3] == 0xFF) return 0;
    // Some writers leave the size at 0 and write their frames all the same: the tag then ends
    // where its frames do, as far as the bytes given show them.
    if (_id3_size_unknown(data))
        return ID3_HEADER_LEN + walk_frames(data.subspan(ID3_HEADER_LEN), data[3], nullptr);
    std::uint64_t len = ID3_HEADER_LEN + _syncsafe(data.subspan(6, 4));
    if (data[5] & 0x10) len += 10;  // footer
    return len;
}

std::string _id3_decode(std::uint8_t encoding, ByteSpan raw) {
    std::string text;
    switch (encoding) {
        case 0:
            text = decode_latin1(raw);
            break;
        case 1:
            text = decode_utf16_bom(raw, /*little_default=*/true);
            break;
        case 2:
            text = decode_utf16be(raw);
            break;
        default:
            text = decode_utf8(raw);
            break;
    }
    // _fmt turns NULs into spaces and trims, so terminators vanish and NUL-separated values
    // read as one text.
    return _fmt(Value(std::move(text)));
}

std::string _id3_read_comm(ByteSpan data) {
    if (data.size() < 5) return {};
    std::uint8_t encoding = data[0];
    ByteSpan rest = data.subspan(4);  // after the encoding byte and the 3-byte language
    ByteSpan text = rest;
    if (encoding == 1 || encoding == 2) {
        // The terminator is a zero code unit: a pair of zero bytes on a two-byte boundary
        // counted from the start of the description, so "d\0" + "\0\0" is not split after 'd'.
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
            if (rest[i] == 0 && rest[i + 1] == 0) {
                text = rest.subspan(i + 2);
                break;
            }
        }
    } else {
        std::size_t z = find_zero(rest);
        if (z < rest.size()) text = rest.subspan(z + 1);
    }
    return _id3_decode(encoding, text);
}

std::vector<Id3Frame> _id3_frames(ByteSpan data) {
    std::vector<Id3Frame> frames;
    const std::uint64_t len = _id3_tag_len(data);
    if (len == 0) return frames;
    const std::uint8_t version = data[3];
    const std::uint8_t flags = data[5];
    ByteSpan body = data.subspan(ID3_HEADER_LEN);
    body = body.first(std::size_t(std::min<std::uint64_t>(body.size(), len - ID3_HEADER_LEN)));
    if (flags & 0x40) {
        // In version 2.2 the bit means the tag is compressed, with no scheme ever defined.
        if (version == 2) return frames;
        std::optional<std::size_t> skip = extended_header_len(body, version);
        if (!skip) return frames;
        body = body.subspan(*skip);
    }
    walk_frames(body, version, &frames);
    return frames;
}

void _id3_tag_findings(ByteSpan tag, std::vector<Field>& out) {
    for (const Id3Frame& f : _id3_frames(tag)) {
        if (f.data.empty()) continue;
        auto row = std::find_if(std::begin(ID3_MAP), std::end(ID3_MAP),
                                [&](const LabelRow<>& r) { return r.key == f.id; });
        if (row != std::end(ID3_MAP)) {
            out.push_back(_field(row->group, row->label, _id3_decode(f.data[0], f.data.subspan(1))));
        } else if (f.id == "COMM" || f.id == "COM") {
            std::string text = _id3_read_comm(f.data);
            if (!text.empty()) out.push_back(_field(GROUP_OTHER, N_("Comment"), text));
        } else if (f.id == "TXXX" || f.id == "TXX") {
            auto [key, value] = user_text(f.data);
            if (value.empty() || !md::is_location_tag_key(ascii_upper(key))) continue;
            bool place = ascii_upper(key) == "LOCATION";
            out.push_back(place ? _field(GROUP_LOCATION, N_("Place name"), value)
                                : _field(GROUP_LOCATION, N_("GPS data"), key + ": " + value));
        } else if (auto xmp = private_xmp(f)) {
            md::xmp_findings(*xmp, out);
        } else if (f.id == "APIC" || f.id == "PIC") {
            out.push_back(_field(GROUP_OTHER, N_("Embedded artwork"), N_("present"), false));
        } else {
            auto hist = std::find_if(std::begin(ID3_HISTORY), std::end(ID3_HISTORY),
                                     [&](const HistoryRow& r) { return r.id == f.id; });
            if (hist == std::end(ID3_HISTORY)) continue;
            std::string owner = decode_latin1(f.data.first(find_zero(f.data)));
            out.push_back(_field(GROUP_HISTORY, hist->label,
                                 owner.empty() ? std::string(N_("present")) : "owner: " + owner));
        }
    }
}

namespace metadata {

bool is_location_tag_key(std::string_view key) {
    return key == "LOCATION" || key.find("GPS") != std::string_view::npos ||
           key.find("LATITUDE") != std::string_view::npos || key.find("LONGITUDE") != std::string_view::npos;
}

}  // namespace metadata

std::optional<Bytes> _id3_without_location(ByteSpan tag) {
    const std::uint64_t len = _id3_tag_len(tag);
    if (len == 0 || len > tag.size()) return std::nullopt;
    tag = tag.first(std::size_t(len));
    std::vector<Id3Frame> frames = _id3_frames(tag);
    if (std::none_of(frames.begin(), frames.end(), frame_has_location)) return std::nullopt;
    // The tag keeps its length, so whatever holds it (a file, a chunk, a block) keeps its layout:
    // the frames that stay move up and padding fills the end.
    Bytes out(tag.size(), 0);
    std::copy(tag.begin(), tag.begin() + ID3_HEADER_LEN, out.begin());
    const std::uint8_t version = tag[3], flags = tag[5];
    // Unsynchronised or version 2.2 frames, an extended header (whose checksum would no longer
    // hold) and a footer (which forbids padding) are not rewritten frame by frame: the tag then
    // stays as an empty one of the same length.
    // The size is written out whole, so a tag that declared none, or a footer that is gone,
    // leaves no doubt where the tag ends.
    const std::uint32_t size = std::uint32_t(len - ID3_HEADER_LEN);
    for (int i = 0; i < 4; ++i) out[6 + i] = std::uint8_t((size >> (7 * (3 - i))) & 0x7F);
    if (version < 3 || (flags & 0xD0)) {
        out[5] = 0;
        return out;
    }
    std::size_t at = ID3_HEADER_LEN;
    for (const Id3Frame& f : frames) {
        if (frame_has_location(f)) continue;
        const std::size_t start = std::size_t(f.data.data() - tag.data()) - ID3_HEADER_LEN;
        const std::size_t end = std::size_t(f.data.data() - tag.data()) + f.data.size();
        std::copy(tag.begin() + start, tag.begin() + end, out.begin() + at);
        at += end - start;
    }
    return out;
}

}  // namespace quietfile::engine
