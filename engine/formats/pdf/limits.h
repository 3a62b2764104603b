// Bounds of the PDF reader and cleaner.
#pragma once

#include <cstdint>

namespace quietfile::engine {

// Largest PDF that is opened. A document without a usable cross-reference table is rebuilt by
// scanning every byte, and the clean copy is made in memory, so both time and memory grow with
// the file: a 5 GiB file of zeros took over a minute to be found unreadable. 1 GiB, as for
// photos, is far above the documents people share.
inline constexpr std::uint64_t MAX_PDF_FILE_BYTES = 1ull << 30;

}  // namespace quietfile::engine
