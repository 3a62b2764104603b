// The bounded EBML reader under the Matroska format: element headers, unknown sizes, and the
// source a file or a buffer is read through. Only headers and the few small values the reader
// shows are ever read; block and attachment data is skipped by its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine {

class InputFile;

namespace matroska {

// Element ids, written with their length marker as the format does.
enum : std::uint32_t {
    ID_EBML = 0x1A45DFA3,
    ID_DOCTYPE = 0x4282,
    ID_SEGMENT = 0x18538067,
    ID_SEEKHEAD = 0x114D9B74,
    ID_INFO = 0x1549A966,
    ID_TRACKS = 0x1654AE6B,
    ID_CLUSTER = 0x1F43B675,
    ID_CUES = 0x1C53BB6B,
    ID_ATTACHMENTS = 0x1941A469,
    ID_CHAPTERS = 0x1043A770,
    ID_TAGS = 0x1254C367,
    ID_VOID = 0xEC,
    ID_CRC32 = 0xBF,
    // Info
    ID_TITLE = 0x7BA9,
    ID_MUXING_APP = 0x4D80,
    ID_WRITING_APP = 0x5741,
    ID_DATE_UTC = 0x4461,
    ID_SEGMENT_FILENAME = 0x7384,
    ID_PREV_FILENAME = 0x3C83AB,
    ID_NEXT_FILENAME = 0x3E83BB,
    // Tracks
    ID_TRACK_ENTRY = 0xAE,
    ID_TRACK_NAME = 0x536E,
    // Tags
    ID_TAG = 0x7373,
    ID_SIMPLE_TAG = 0x67C8,
    ID_TAG_NAME = 0x45A3,
    ID_TAG_STRING = 0x4487,
    ID_TAG_BINARY = 0x4485,
    // Attachments
    ID_ATTACHED_FILE = 0x61A7,
    ID_FILE_DESCRIPTION = 0x467E,
    ID_FILE_NAME = 0x466E,
    ID_FILE_MEDIA_TYPE = 0x4660,
};

// Random access to the bytes being parsed: a file (through a small read cache, since headers
// are read a dozen bytes at a time) or a buffer.
class Source {
  public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to n bytes at offset; fewer only at the end.
    virtual std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const = 0;
    Bytes read(std::uint64_t offset, std::size_t n) const;
};

class MemorySource : public Source {
  public:
    explicit MemorySource(ByteSpan data) : data_(data) {}
    std::uint64_t size() const override { return data_.size(); }
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const override;

  private:
    ByteSpan data_;
};

class FileSource : public Source {
  public:
    explicit FileSource(const InputFile& in);
    std::uint64_t size() const override;
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t n) const override;

  private:
    const InputFile& in_;
    mutable Bytes cache_;
    mutable std::uint64_t cache_at_ = 0;
};

// One element as its header describes it. `end` is the end of its data; for an element of
// unknown size it is filled in by the walker once it has found where the element stops.
struct Element {
    std::uint32_t id = 0;
    std::uint64_t start = 0;  // its first header byte
    std::uint64_t data = 0;   // its first data byte
    std::uint64_t end = 0;
    bool unknown_size = false;
    std::uint64_t size() const { return end - start; }
};

// Reads the header at `pos`; absent when it is malformed (an id or size of an impossible
// length) or its data would run past `limit`.
std::optional<Element> read_header(const Source& src, std::uint64_t pos, std::uint64_t limit);

// Whether an id stands for the Segment, an EBML header or an element of the Segment's first level:
// the ids that end an element of unknown size.
bool ends_unknown_size(std::uint32_t id);

// The header of an EBML Void element of exactly `total` bytes (at least 2), followed in the file
// by total minus the header's length in zeros.
Bytes void_header(std::uint64_t total);

// CRC-32 as the format stores it (the IEEE polynomial, reflected), continued from `crc`.
std::uint32_t crc32_update(std::uint32_t crc, ByteSpan data);
inline std::uint32_t crc32(ByteSpan data) { return crc32_update(0xFFFFFFFFu, data) ^ 0xFFFFFFFFu; }

}  // namespace matroska
}  // namespace quietfile::engine
