// ID3 tags of MP3 and AAC files: the leading ID3v2 tag (versions 2.2, 2.3, 2.4) and the
// ID3v1 trailer: the format row, the reader and the cleaner, the pieces they are made of, and
// the builders that the tests and the self-check use to write small tagged files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format.h"
#include "engine/io/bytes.h"

namespace quietfile::engine {

inline constexpr std::string_view ID3_EXTS[] = {".mp3", ".aac"};

extern const Format ID3_FORMAT;

std::vector<Field> _inspect_id3(const fs::path& path);
void _scrub_id3(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// The self-check step: an MP3's tag goes and its audio stays byte for byte.
void _check_mp3(const fs::path& dir);

// The most the reader takes from the start of a file.
inline constexpr std::size_t ID3_PROBE = 524288;
// The cleaner's copy piece.
inline constexpr std::size_t ID3_COPY_CHUNK = 1048576;
// The walk reports at most this many frames: real tags carry a few dozen, and a hostile one
// packed with tiny frames would otherwise hand the driver tens of thousands of findings.
inline constexpr std::size_t ID3_MAX_FRAMES = 10000;
inline constexpr std::size_t ID3_HEADER_LEN = 10;
inline constexpr std::size_t ID3V1_LEN = 128;

struct Id3Frame {
    std::string id;  // the identifier bytes read as Latin-1
    ByteSpan data;   // the frame's data as stored, a view into the walked bytes
};

// The low 7 bits of each of the first four bytes, most significant first (0 when fewer are given).
std::uint32_t _syncsafe(ByteSpan b);
// Length of the leading ID3v2 tag, header and footer included; 0 when there is none.
std::uint64_t _id3_tag_len(ByteSpan data);
// Text of a frame in the given encoding (0 Latin-1, 1 UTF-16 with optional BOM, little-endian
// without one, 2 UTF-16BE, anything else UTF-8), NULs turned into spaces and trimmed.
std::string _id3_decode(std::uint8_t encoding, ByteSpan raw);
// The text of a comment frame's data, or "".
std::string _id3_read_comm(ByteSpan data);
// The frames of the leading tag in `data`, in order. Malformed input ends the walk quietly.
std::vector<Id3Frame> _id3_frames(ByteSpan data);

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
// A 128-byte ID3v1 trailer with a title and an artist.
Bytes id3v1_trailer(std::string_view title, std::string_view artist);

}  // namespace quietfile::engine
