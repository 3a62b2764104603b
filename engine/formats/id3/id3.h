// MP3 and AAC files, whose metadata is all in tags (read by engine/metadata/id3.h): the format
// row, the reader and the cleaner, the LAME tag of the first audio frame, and the builders that
// the tests and the self-check use to write small tagged files.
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
#include "engine/io/bytes.h"
#include "engine/metadata/id3.h"

namespace quietfile::engine {

inline constexpr std::string_view ID3_EXTS[] = {".mp3", ".aac"};

extern const Format ID3_FORMAT;

std::vector<Field> _inspect_id3(const fs::path& path);
void _scrub_id3(const fs::path& path, OutputFile& out, const ScrubOptions& opts);
// A tag of the recording date frames alone of the leading tag in `head`, in its version (2.2
// as 2.3); empty when it has none.
Bytes _id3_date_tag(ByteSpan head);
// The self-check step: an MP3's tag goes and its audio stays byte for byte.
void _check_mp3(const fs::path& dir);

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
