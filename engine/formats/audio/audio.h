// Audio files whose tags live in the container itself: FLAC, Ogg Vorbis and Opus, WAV (RIFF and
// RF64) and AIFF/AIFF-C. Each reader and cleaner works on a ByteSource, a file or bytes in
// memory; a cleaner returns a plan of pieces (new bytes, or ranges of the source copied as they
// are), so the audio itself is never loaded and never touched.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/format.h"
#include "engine/io/bytes.h"
#include "engine/metadata/id3.h"

namespace quietfile::engine {

inline constexpr std::string_view FLAC_EXTS[] = {".flac"};
inline constexpr std::string_view OGG_EXTS[] = {".ogg", ".oga", ".opus"};
inline constexpr std::string_view WAV_EXTS[] = {".wav"};
inline constexpr std::string_view AIFF_EXTS[] = {".aif", ".aiff", ".aifc"};

extern const Format FLAC_FORMAT;
extern const Format OGG_FORMAT;
extern const Format WAV_FORMAT;
extern const Format AIFF_FORMAT;

namespace audio {

// A structure that does not hold together: the message is for the log of a test, never shown.
class Damaged : public std::runtime_error {
  public:
    explicit Damaged(const std::string& what) : std::runtime_error(what) {}
};

// Whether the first bytes of a file are those of each type (at least 12 bytes are looked at;
// FLAC also behind a leading ID3v2 tag when the bytes given reach past the tag).
bool sniff_flac(ByteSpan head);
bool sniff_ogg(ByteSpan head);
bool sniff_wav(ByteSpan head);
bool sniff_aiff(ByteSpan head);

// ---- the clean copy as a plan ---------------------------------------------------------------

// One piece of a clean copy: bytes of its own, a range of the source copied as it is, or a range
// of Ogg pages copied with their sequence numbers moved by `seq_delta` (their checksums made anew).
struct Piece {
    enum Kind { Data, Copy, OggPages } kind = Data;
    Bytes bytes;
    std::uint64_t offset = 0;
    std::uint64_t len = 0;
    std::int64_t seq_delta = 0;
};
using Plan = std::vector<Piece>;

void add_bytes(Plan& plan, Bytes b);
// Throws Damaged when the plan's own bytes pass MAX_ALL_TAG_BYTES: a copy made of many rewritten
// blocks would otherwise be held in memory whole.
void check_plan(const Plan& plan);
void add_copy(Plan& plan, std::uint64_t offset, std::uint64_t len);

// Where a plan is written: appended bytes, and source ranges (a file copies them by the kernel).
class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(ByteSpan b) = 0;
    virtual void copy(std::uint64_t offset, std::uint64_t len) = 0;
};

void run_plan(const ByteSource& src, const Plan& plan, Sink& sink);
// The plan carried out in memory, for the tests and fuzzers.
Bytes plan_bytes(const ByteSource& src, const Plan& plan);

// The checksum of an Ogg page (its own checksum field counted as zero), and the page with it set.
std::uint32_t ogg_crc(ByteSpan page);
void set_ogg_crc(Bytes& page);
// Copies whole Ogg pages of [offset, offset + len) with their sequence numbers moved by `delta`.
void copy_ogg_pages(const ByteSource& src, std::uint64_t offset, std::uint64_t len, std::int64_t delta,
                    Sink& sink);

// The reader, cleaner and self-check of each type.
using Findings = std::vector<Field> (*)(const ByteSource& src);
using Planner = Plan (*)(const ByteSource& src, const ScrubOptions& opts);

std::vector<Field> flac_findings(const ByteSource& src);
Plan flac_plan(const ByteSource& src, const ScrubOptions& opts);
std::vector<Field> ogg_findings(const ByteSource& src);
Plan ogg_plan(const ByteSource& src, const ScrubOptions& opts);
std::vector<Field> wav_findings(const ByteSource& src);
Plan wav_plan(const ByteSource& src, const ScrubOptions& opts);
std::vector<Field> aiff_findings(const ByteSource& src);
Plan aiff_plan(const ByteSource& src, const ScrubOptions& opts);

// The path entry points the format rows use: they open the file and map failures to the
// user-facing messages.
std::vector<Field> read_file_with(Findings findings, const fs::path& path);
void clean_file_with(Planner planner, const fs::path& path, OutputFile& out, const ScrubOptions& opts);

void check_flac(const fs::path& dir);
void check_ogg(const fs::path& dir);
void check_wav(const fs::path& dir);
void check_aiff(const fs::path& dir);

// ---- Vorbis comments (FLAC, Ogg Vorbis, Opus) -------------------------------------------------

struct VorbisComments {
    std::string vendor;                 // as stored
    std::vector<std::string> comments;  // "KEY=value", as stored
};
// The comment list at the start of `b` (no packet signature, no framing bit); `used` gets its
// length. Absent when the counts run past the bytes or past the limits.
std::optional<VorbisComments> parse_comments(ByteSpan b, std::size_t* used = nullptr);
Bytes build_comments(const VorbisComments& c);
// The key of one comment, upper-cased ASCII; the value after its '='.
std::string comment_key(std::string_view comment);
std::string_view comment_value(std::string_view comment);
// Keys that hold where a recording was made.
bool is_location_key(std::string_view upper_key);
// The ID3v2 tag at [offset, offset + len) of `src` (a leading tag, or an ID3 chunk's body)
// without its location frames, at the same length; nothing when it holds none or cannot be read.
std::optional<Bytes> id3_without_location(const ByteSource& src, std::uint64_t offset, std::uint64_t len);
// A tag of the recording date frames alone of the ID3v2 tag at [offset, offset + len) of `src`;
// nothing when it holds no plain recording date.
std::optional<Bytes> id3_dates_only(const ByteSource& src, std::uint64_t offset, std::uint64_t len);
void comment_findings(const VorbisComments& c, std::vector<Field>& out);
// The comments without the location ones; the vendor stays.
VorbisComments comments_without_location(const VorbisComments& c);
// The DATE comments alone that hold a plain date (the recording date), with no vendor string.
VorbisComments comments_dates_only(const VorbisComments& c);

// ---- pictures (FLAC PICTURE blocks, METADATA_BLOCK_PICTURE comments) ---------------------------

struct Picture {
    std::uint32_t type = 0;
    std::string mime;
    std::string description;
    ByteSpan data;  // may be cut short when only the start of the block was read
};
std::optional<Picture> parse_picture(ByteSpan block);
Bytes build_picture(std::uint32_t type, std::string_view mime, std::string_view description, ByteSpan data);
// The artwork finding and what the picture's own EXIF and XMP reveal.
void picture_findings(ByteSpan block, std::vector<Field>& out);
// Whether the picture's EXIF or XMP holds a location.
bool picture_has_location(ByteSpan block);

// Findings of an ID3v2 tag held inside another container.
void id3_findings(ByteSpan tag, std::vector<Field>& out);

// ---- RIFF and AIFF chunks ----------------------------------------------------------------------

struct Chunk {
    std::string id;          // four characters
    std::uint64_t head = 0;  // where its 8-byte header starts
    std::uint64_t body = 0;  // where its data starts
    std::uint64_t len = 0;   // its data's length (for RF64 from the ds64 chunk)
    std::uint64_t end() const { return body + len + (len & 1); }
};
// The chunks of [start, end), little-endian sizes (RIFF) or big-endian (AIFF). `sizes` stands in
// for a size field of 0xFFFFFFFF (RF64 keeps the real size in its ds64 chunk); `cut_ok` names the
// chunk that may run past the end, cut short where a recording stopped.
struct ChunkWalk {
    std::vector<Chunk> chunks;
    std::uint64_t end = 0;
};
ChunkWalk walk_chunks(const ByteSource& src, std::uint64_t start, std::uint64_t end, bool little,
                      const std::vector<std::pair<std::string, std::uint64_t>>& sizes,
                      std::string_view cut_ok);
// The findings of tag blocks appended after `from` (an ID3v1 trailer, an APEv2 tag).
void appended_findings(const ByteSource& src, std::uint64_t from, std::vector<Field>& out);
// A chunk: id, size in the byte order asked, data and its pad byte.
Bytes chunk(std::string_view id, ByteSpan body, bool little);
// A bext chunk's data with these texts in its fixed fields and `history` as its coding history.
Bytes bext_body(std::string_view description, std::string_view originator, std::string_view reference,
                std::string_view date, std::string_view time, std::string_view history);

// ---- builders for small files (tests, self-check) ---------------------------------------------

// A FLAC metadata block header: type, last flag, 24-bit length.
Bytes flac_block(std::uint8_t type, ByteSpan body, bool last);
// A FLAC file of 16-bit mono at 8000 Hz: STREAMINFO, the given blocks (the last flag set as
// needed), then `frames` as the audio.
Bytes flac_file(const std::vector<std::pair<std::uint8_t, Bytes>>& blocks, ByteSpan frames);

// One Ogg page of whole packets (each under 64 KB), its checksum set.
Bytes ogg_page(std::uint32_t serial, std::uint32_t seq, std::uint64_t granule, std::uint8_t flags,
               const std::vector<Bytes>& packets);

}  // namespace audio
}  // namespace quietfile::engine
