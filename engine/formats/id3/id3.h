// Tags of MP3 and AAC files: the leading ID3v2 tag (versions 2.2, 2.3, 2.4), and the blocks
// stacked after the audio (APEv2, Lyrics3 v1 and v2, the ID3v1 trailer) or, for APEv2, before
// it: the format row, the reader and the cleaner, the pieces they are made of, and the
// builders that the tests and the self-check use to write small tagged files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/format.h"
#include "engine/formats/id3/limits.h"
#include "engine/io/bytes.h"

namespace quietfile::engine {

inline constexpr std::string_view ID3_EXTS[] = {".mp3", ".aac"};

extern const Format ID3_FORMAT;

std::vector<Field> _inspect_id3(const fs::path& path);
void _scrub_id3(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The self-check step: an MP3's tag goes and its audio stays byte for byte.
void _check_mp3(const fs::path& dir);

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

// The LAME tag that an encoder leaves in the Xing/Info header of the first MPEG audio frame:
// where its 9-byte encoder string and its checksum lie in the frame.
struct LameTag {
    std::size_t encoder = 0;
    std::size_t crc = 0;  // CRC-16 of the frame's bytes before it (or of its first 190)
};
// How much of the first frame the LAME tag can reach into.
inline constexpr std::size_t LAME_PROBE = 256;
std::optional<LameTag> _lame_tag(ByteSpan frame);
// The encoder string as far as it names a version ("LAME3.99r"); "" when none is there or
// only the generic name that decoders look for is left.
std::string _lame_encoder(ByteSpan frame);
// Blanks the encoder string's version in place and sets the checksum anew, the way it was
// computed, when it was right before; true when the bytes changed.
bool _blank_lame_encoder(std::span<std::uint8_t> frame);
// The checksum LAME tags use (CRC-16, polynomial 0x8005 reflected, starting at 0).
std::uint16_t _crc16(ByteSpan b);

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

// ---- builders for small tagged files ------------------------------------------------------

// A number below 2^28 as four syncsafe bytes.
Bytes syncsafe_bytes(std::uint32_t n);
// One frame: for version 2 a 3-byte identifier and a 24-bit size; for 3 a 4-byte identifier,
// a plain 32-bit size and two zero flag bytes; for 4 and higher the same with a syncsafe size.
Bytes id3_frame(std::string_view id, ByteSpan body, int version = 3);
// A text frame in UTF-8: 0x03, the text, 0x00.
Bytes _text(std::string_view id, std::string_view text, int version = 3);
// A comment frame in UTF-8: 0x03, "eng", the description and its 0x00, the comment, 0x00.
Bytes _comm(std::string_view comment, std::string_view description = "", int version = 3);
// A private frame (version 3 or 4): the owner (its bytes as given, meant as Latin-1), 0x00,
// then `data`.
Bytes _priv(std::string_view owner, ByteSpan data, int version = 3);
// A whole tag: the 10-byte header with the frames' total length as a syncsafe number, the
// frames, and the 10-byte footer when `flags` has bit 0x10.
Bytes id3_tag(ByteSpan frames, int version = 3, std::uint8_t flags = 0);
// A 128-byte ID3v1 trailer with a title and an artist, and optionally album, year, comment
// (with the track number of ID3v1.1 when `track` is not 0) and genre number.
Bytes id3v1_trailer(std::string_view title, std::string_view artist, std::string_view album = "",
                    std::string_view year = "", std::string_view comment = "", std::uint8_t track = 0,
                    std::uint8_t genre = 0xFF);

struct ApeEntry {
    std::string key;
    Bytes value;
    std::uint32_t flags = 0;  // 2: binary
};
// An APEv2 tag (version 2000, or 1000 which has no header): the header when `header`, the
// items, the footer.
Bytes ape_tag(const std::vector<ApeEntry>& items, bool header = true, std::uint32_t version = 2000);
// A Lyrics3 v2 block with the fields given as (identifier, text) pairs, "IND" first as writers do.
Bytes lyrics3v2_block(const std::vector<std::pair<std::string, std::string>>& fields);
// A Lyrics3 v1 block.
Bytes lyrics3v1_block(std::string_view lyrics);

}  // namespace quietfile::engine
