// Times as the findings show them when a file stores no time zone of its own.
#pragma once

#include <cstdint>
#include <string>

namespace quietfile::engine::metadata {

// A time in seconds since 1970, UTC, as "YYYY-MM-DD HH:MM:SS UTC".
std::string utc_text(std::int64_t t);

}  // namespace quietfile::engine::metadata
