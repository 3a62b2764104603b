// ZIP packages as the document formats keep them: the central directory records read as stored,
// and a small writer and reader of whole archives for fixtures, tests and tools. The libzip-based
// reader and rewriter the cleaners use is in zip_libzip.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/bytes.h"
#include "engine/io/fileio.h"

namespace quietfile::engine {

// The ZIP format's record signatures and the fixed sizes of its end and local header records.
namespace zip {
inline constexpr std::uint32_t SIG_LOCAL = 0x04034b50;
inline constexpr std::uint32_t SIG_CENTRAL = 0x02014b50;
inline constexpr std::uint32_t SIG_EOCD = 0x06054b50;
inline constexpr std::uint32_t SIG_EOCD64 = 0x06064b50;
inline constexpr std::uint32_t SIG_EOCD64_LOCATOR = 0x07064b50;
inline constexpr std::size_t EOCD_SIZE = 22;
inline constexpr std::size_t LOCAL_SIZE = 30;
}  // namespace zip

// Packages with more members than this are refused, so a forged directory cannot make the walk endless.
inline constexpr std::uint64_t MAX_PACKAGE_MEMBERS = 200000;
// The central directory is read whole; anything larger than this is not a real document package.
inline constexpr std::uint64_t MAX_CENTRAL_DIRECTORY_BYTES = 64ull << 20;
// Memory set aside for a member before it is unpacked, so a declared size that lies reserves little.
inline constexpr std::uint64_t MAX_MEMBER_RESERVE_BYTES = 16u << 20;
// read_package unpacks each member only up to this size.
inline constexpr std::uint64_t MAX_READ_PACKAGE_MEMBER_BYTES = 512ull << 20;

// The one stored date and time every member of an everything-mode copy carries: 1980-01-01
// 00:00:00, the earliest a ZIP entry can hold, so no member tells when or where it was written.
inline constexpr std::uint16_t FIXED_DOS_TIME = 0x0000;
inline constexpr std::uint16_t FIXED_DOS_DATE = 0x0021;

// One entry of a ZIP central directory, as stored.
struct CentralEntry {
    std::string name;  // raw bytes
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint8_t made_by_os = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t record_offset = 0;        // where this directory record lies in the archive
    std::uint64_t local_header_offset = 0;  // where the member's local header lies
    std::uint64_t unpacked_size = 0;        // as declared: a hostile archive may lie
};

// Reads the central directory through `read_at(offset, buffer, n)` (returns the bytes read) of
// an archive of `size` bytes. Empty when the directory cannot be found or is inconsistent.
using ReadAt = std::function<std::size_t(std::uint64_t, void*, std::size_t)>;
std::vector<CentralEntry> read_central_directory(const ReadAt& read_at, std::uint64_t size);

// The largest unpacked size a member of the ZIP archive at `path` declares, read from its central
// directory alone; 0 for a file that is no readable ZIP archive. What reading or cleaning a
// document package holds follows its largest part (a Word body of 30 MB packs into 3), not the
// package's size.
std::uint64_t largest_declared_member(const fs::path& path);

// A member for the package writer.
struct PackageMember {
    std::string name;
    std::string data;
    bool deflate = true;
    std::uint16_t dos_time = 0;       // 00:00:00
    std::uint16_t dos_date = 0x5C21;  // 2026-01-01
    std::uint8_t made_by_os = 0;      // MS-DOS
    std::uint32_t external_attributes = 0;
    std::vector<std::pair<std::uint16_t, std::string>> extra_fields;  // id and data, in both headers
};

// Writes a ZIP archive with exactly these members, in this order (throws std::runtime_error).
void write_package(const fs::path& path, const std::vector<PackageMember>& members);

// A member as found in an archive: its stored record, its bytes as stored and as unpacked.
struct PackageEntry {
    CentralEntry entry;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    std::string raw;   // compressed bytes, as stored
    std::string data;  // unpacked bytes
};

// Reads every member of an archive (throws std::runtime_error); for tests and tools.
std::vector<PackageEntry> read_package(const fs::path& path);

}  // namespace quietfile::engine
