// Bounds that the ZIP and TAR readers and writers enforce, gathered in one place. Every one is
// checked against what the archive declares before a byte of a member is inflated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quietfile::engine::archive {

// Members of one archive. Folders of photos run to thousands; a directory of millions of tiny
// entries is only there to exhaust the reader.
inline constexpr std::uint64_t MAX_MEMBERS = 100'000;
// Unpacked bytes that all members of one archive may declare together, and that a compressed
// TAR may unpack to: more than any folder people send, less than a disk a bomb would fill.
inline constexpr std::uint64_t MAX_TOTAL_UNPACKED_BYTES = 64ull << 30;
// Largest member that is held in memory to be read or cleaned. A supported member above it is
// not copied as it stands (its metadata would stay): the archive is refused instead.
inline constexpr std::uint64_t MAX_MEMBER_BYTES = 256ull << 20;
// How many times its packed size a member, or a compressed TAR, may unpack to. Deflate tops out
// near 1032:1 on runs of one byte; pictures and documents come nowhere near this ratio.
inline constexpr std::uint64_t MAX_RATIO = 200;
// Unpacked bytes below which the ratio is not held against a member: a small text of repeated
// characters packs far better than the ratio and costs nothing to unpack.
inline constexpr std::uint64_t RATIO_FREE_BYTES = 16ull << 20;
// Bytes of one member name or link target. Systems cap paths at 4 KiB.
inline constexpr std::size_t MAX_NAME_BYTES = 4096;
// Archives inside archives that are opened, counting the outer one: an archive of archives is
// read, a third level is refused.
inline constexpr int MAX_DEPTH = 2;
// Bytes of a ZIP central directory (a record is 46 bytes plus its name, extra and comment).
inline constexpr std::uint64_t MAX_DIRECTORY_BYTES = 256ull << 20;
// Bytes of one pax extended header or GNU long-name block.
inline constexpr std::uint64_t MAX_PAX_BYTES = 1 << 20;
// Records of one pax header.
inline constexpr std::size_t MAX_PAX_RECORDS = 10'000;
// Memory the xz decoder may use; xz's largest preset needs 65 MiB.
inline constexpr std::uint64_t MAX_XZ_MEMORY = 256ull << 20;
// Bytes of a comment or extended attribute shown in a finding.
inline constexpr std::size_t MAX_SHOWN_BYTES = 1024;
// Findings of one archive, its members' included.
inline constexpr std::size_t MAX_FIELDS = 10'000;

}  // namespace quietfile::engine::archive
