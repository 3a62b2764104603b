// Tags that several kinds of audio file carry: the leading ID3v2 tag (versions 2.2, 2.3, 2.4,
// also as a chunk of WAV and AIFF files), and the blocks stacked after the audio (APEv2, Lyrics3
// v1 and v2, the ID3v1 trailer) or, for APEv2, before it: the frame and block walks and their
// findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format.h"
#include "engine/io/bytes.h"
#include "engine/metadata/limits.h"

namespace quietfile::engine {

inline constexpr std::size_t ID3_HEADER_LEN = 10;
inline constexpr std::size_t ID3V1_LEN = 128;
// The enhanced ID3v1 block ("TAG+") that some players put just before the trailer.
inline constexpr std::size_t ID3V1_EXT_LEN = 227;
inline constexpr std::size_t APE_HEADER_LEN = 32;
// "LYRICSBEGIN", and the 6-digit size and "LYRICS200" that end a Lyrics3 v2 block.
inline constexpr std::size_t LYRICS_BEGIN_LEN = 11;
inline constexpr std::size_t LYRICS2_END_LEN = 15;
// A Lyrics3 v1 block: "LYRICSBEGIN", at most MAX_LYRICS1_TEXT bytes of lyrics, "LYRICSEND".
inline constexpr std::size_t LYRICS1_END_LEN = 9;

struct Id3Frame {
    std::string id;  // the identifier bytes read as Latin-1
    ByteSpan data;   // the frame's data as stored, a view into the walked bytes
};

// The low 7 bits of each of the first four bytes, most significant first (0 when fewer are given).
std::uint32_t _syncsafe(ByteSpan b);
// Length of the leading ID3v2 tag, header and footer included; 0 when there is none. A header
// that declares size 0 (and no footer or extended header) counts the frames that follow it in
// `data`, so it needs the tag's bytes, not just its header.
std::uint64_t _id3_tag_len(ByteSpan data);
// Whether the header at the start of `data` declares size 0 with nothing that says otherwise.
bool _id3_size_unknown(ByteSpan data);
// Text of a frame in the given encoding (0 Latin-1, 1 UTF-16 with optional BOM, little-endian
// without one, 2 UTF-16BE, anything else UTF-8), NULs turned into spaces and trimmed.
std::string _id3_decode(std::uint8_t encoding, ByteSpan raw);
// The text of a comment frame's data, or "".
std::string _id3_read_comm(ByteSpan data);
// The frames of the leading tag in `data`, in order, an extended header skipped by its size.
// Malformed input ends the walk quietly.
std::vector<Id3Frame> _id3_frames(ByteSpan data);
// The findings of the frames of the leading tag in `data`, appended in frame order.
void _id3_tag_findings(ByteSpan data, std::vector<Field>& out);
// The leading tag in `data` without the frames that carry a location (user-defined text frames
// named for a place or a position, an XMP private frame that mentions one), at the tag's own
// length; nothing when it has none. A tag whose frames cannot be moved one by one comes back
// empty.
std::optional<Bytes> _id3_without_location(ByteSpan data);

// Where the block walks read from: a file, or bytes in memory for the tests and fuzzers.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Up to n bytes at offset; fewer only at the end.
    virtual std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const = 0;
    // Exactly n bytes at offset, or empty when fewer are there.
    Bytes read_exact(std::uint64_t offset, std::size_t n) const;
};

class SpanSource final : public ByteSource {
  public:
    explicit SpanSource(ByteSpan data) : data_(data) {}
    std::uint64_t size() const override { return data_.size(); }
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const override;

  private:
    ByteSpan data_;
};

enum class TagKind { Ape, Lyrics3v2, Lyrics3v1, Id3v1 };

// One tag block outside the leading ID3v2 tag: the bytes [start, end) of the file.
struct TagBlock {
    TagKind kind;
    std::uint64_t start;
    std::uint64_t end;
};

// Where the audio lies once every recognised tag is set aside. `blocks` are in file order.
// A block whose bounds are not confirmed by its own structure is not taken: its bytes, and
// everything before it, count as audio, so a clean copy never loses audio to a doubtful size.
struct AudioLayout {
    std::uint64_t audio_start = 0;
    std::uint64_t audio_end = 0;
    std::vector<TagBlock> blocks;
};

AudioLayout _id3_layout(const ByteSource& src);

// One APEv2 item as stored: key, flags (bits 1-2: 0 text, 1 binary, 2 locator) and where its
// value lies in the file.
struct ApeItem {
    std::string key;
    std::uint32_t flags = 0;
    std::uint64_t value_offset = 0;
    std::uint32_t value_len = 0;
};

// The items of the APEv2 tag occupying [start, end) (header, if any, and footer included).
// Empty for a block that is no APEv2 tag.
std::vector<ApeItem> _ape_items(const ByteSource& src, const TagBlock& block);

struct Lyrics3Field {
    std::string id;  // three capital letters
    ByteSpan data;
};

// The fields of a Lyrics3 v2 block's bytes, "LYRICSBEGIN" first; a malformed field ends the walk.
std::vector<Lyrics3Field> _lyrics3_fields(ByteSpan block);

// The findings of the blocks in `layout`, in file order.
void _tail_findings(const ByteSource& src, const AudioLayout& layout, std::vector<Field>& out);

}  // namespace quietfile::engine
