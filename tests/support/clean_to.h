// Runs one format's cleaner the way the scrub driver does, for the tests that call a cleaner
// directly.
#pragma once

#include <filesystem>

#include "engine/format.h"

namespace quietfile::testing {

// Opens `out` as the driver opens its temporary file, runs the cleaner into it and flushes it;
// when the cleaner throws, `out` is removed and the exception passed on.
void clean_to(engine::Cleaner clean, const std::filesystem::path& src, const std::filesystem::path& out,
              const engine::ScrubOptions& opts);

}  // namespace quietfile::testing
