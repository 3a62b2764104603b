// The compound-file container (the storage that older Office files and embedded objects are
// kept in): header, sector allocation chains, directory tree and stream reading, over any
// source read by offset. Every chain is checked against the file's size and followed at most
// once around, so a looping or out-of-range chain is an error, never a hang.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/bytes.h"

namespace quietfile::engine::ole {

// Reads up to n bytes at an offset of the source; fewer only at its end.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* buf, std::size_t n)>;

inline constexpr std::uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
bool has_signature(ByteSpan head);

// A structure of the container that does not hold; the message is for developers and tests.
class CfbError : public std::runtime_error {
  public:
    explicit CfbError(const std::string& what) : std::runtime_error(what) {}
};

enum class EntryType : std::uint8_t { storage = 1, stream = 2, root = 5 };

struct Entry {
    std::string name;  // UTF-8; the property sets' names begin with U+0005
    std::string path;  // names from the root down, joined by '/' (the root's own name left out)
    EntryType type = EntryType::stream;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t record_offset = 0;  // where its 128-byte directory record lies in the file
    int depth = 0;                    // 0 for the root's children
};

// A byte range of the file holding part of a stream.
struct Extent {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

class Compound {
  public:
    // Reads the header, the allocation tables and the directory; throws CfbError.
    Compound(ReadAt read, std::uint64_t size);

    // Every storage and stream under the root, parents before their children.
    const std::vector<Entry>& entries() const { return entries_; }
    // The entry of that path, its names compared without regard to ASCII case.
    const Entry* find(std::string_view path) const;
    // The root's direct child streams and storages by name.
    bool has(std::string_view name) const { return find(name) != nullptr; }

    // Where a stream's bytes lie in the file, in stream order; throws CfbError for a chain that
    // is broken, loops, or is shorter than the stream.
    std::vector<Extent> extents(const Entry& e) const;
    // A stream's bytes, or nothing when it is larger than `cap`; throws CfbError.
    std::optional<Bytes> read(const Entry& e, std::uint64_t cap) const;
    // Its first n bytes (all of it when shorter); throws CfbError.
    Bytes read_head(const Entry& e, std::uint64_t n) const;
    // The offsets of the created and modified times in the directory records of every storage.
    std::vector<std::uint64_t> storage_time_offsets() const;

  private:
    std::vector<std::uint32_t> chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                     std::uint64_t want) const;
    std::uint64_t sector_offset(std::uint32_t s) const { return (std::uint64_t(s) + 1) << shift_; }
    Bytes read_sector(std::uint32_t s) const;
    void read_fat(ByteSpan header);
    void read_directory(std::uint32_t first);

    ReadAt read_;
    std::uint64_t size_ = 0;
    unsigned shift_ = 9;
    std::uint32_t sector_bytes_ = 512;
    std::uint32_t sectors_ = 0;  // sectors the file holds after its header
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> minifat_;
    std::vector<std::uint32_t> mini_sectors_;  // the root's chain: where the small streams lie
    std::uint64_t mini_size_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::uint64_t> storage_records_;
};

// A stream's new bytes written over its extents: the file ranges that change, in file order.
struct Patch {
    std::uint64_t offset = 0;
    Bytes bytes;
};
std::vector<Patch> patches_for(const std::vector<Extent>& extents, ByteSpan before, ByteSpan after);

// A reader over bytes in memory.
ReadAt memory_reader(ByteSpan data);

}  // namespace quietfile::engine::ole
