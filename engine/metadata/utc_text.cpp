/*
 * Turns a signed count of seconds into UTC text by splitting it into whole days and a remainder,
 * then working out the calendar date from the days by integer arithmetic.
 */
#include "engine/metadata/utc_text.h"

#include <cstdio>

namespace quietfile::engine::metadata {

std::string utc_text(std::int64_t t) {
    // Civil date from days since 1970 (Howard Hinnant's algorithm): no time zone, no gmtime.
    std::int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    // Because days are rounded down, this stays within 0 to 86399 before 1970 too: -1 gives day -1
    // and second 86399, shown as 1969-12-31 23:59:59.
    std::int64_t secs = t - days * 86400;
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp + (mp < 10 ? 3 : -9);
    // The year above starts in March, so January and February belong to the next one.
    if (m <= 2) ++y;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}

}  // namespace quietfile::engine::metadata
