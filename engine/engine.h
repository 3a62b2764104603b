// The metadata engine's public face: inspect one file, scrub one file, and the table of formats
// behind both.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/core/findings.h"
#include "engine/core/registry.h"
#include "engine/core/scrub.h"

namespace quietfile::engine {

// The memory that decoding the file's picture is expected to take, from the width, height and
// samples its header declares (bounded reads of the header only); 0 for a file that is no
// picture or declares no size. Lets a small file that declares a huge picture be budgeted by
// what it declares.
std::uint64_t declared_decode_bytes(const std::filesystem::path& path);

// The same for reading the file alone, without cleaning it: a PNG that is not interlaced is
// checked and previewed a row at a time, so it declares two rows rather than its picture (its
// clean may decode the picture whole to turn it upright).
std::uint64_t declared_read_bytes(const std::filesystem::path& path);

}  // namespace quietfile::engine
