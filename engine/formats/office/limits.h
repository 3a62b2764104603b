// Bounds of the Office package reader and cleaner, gathered in one place.
#pragma once

#include <cstdint>

namespace quietfile::engine {

// Packages inside packages (a sheet in a Word file) are cleaned this many levels down, and only
// up to this size; deeper or larger ones are copied as they are.
inline constexpr int MAX_NESTED_PACKAGE_DEPTH = 2;
inline constexpr std::uint64_t MAX_NESTED_PACKAGE_BYTES = 64ull << 20;
// Embedded pictures larger than this are copied as they are, since each is cleaned in memory.
inline constexpr std::uint64_t MAX_OFFICE_PICTURE_BYTES = 256ull << 20;

// A member that has to be read or changed is unpacked only up to this size, so a small archive
// cannot make the engine allocate without bound.
inline constexpr std::uint64_t MAX_OFFICE_MEMBER_BYTES = 512ull << 20;

// Sectors of an older (OLE) file's directory that are searched for an encryption stream; an
// encrypted package's directory is short, and a looping sector chain must end.
inline constexpr int MAX_OLE_DIRECTORY_SECTORS = 4096;

// Largest body member the self-check reads back from its clean copy; far larger than the
// fixture's few hundred bytes.
inline constexpr std::uint64_t MAX_SELFCHECK_BODY_BYTES = 1 << 20;

}  // namespace quietfile::engine
