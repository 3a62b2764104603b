// What the tests of planted hiding places share: a plain photo to plant in, a file's findings as
// "group|key|value" rows, its clean copy in a mode, and what location-only cleaning must do with
// each planted item.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tests/image/fixtures.h"
#include "tests/support/support.h"

namespace qftest {

inline Bytes plain_jpeg(const std::vector<std::pair<std::uint8_t, Bytes>>& segments = {}) {
    return quietfile::engine::make_jpeg(16, 16, 90, 140, 200, nullptr, 90, segments);
}

inline std::vector<std::string> rows_of(const quietfile::engine::InspectResult& r) {
    std::vector<std::string> out;
    for (auto& f : r.fields) out.push_back(f.group + "|" + f.key + "|" + f.value);
    return out;
}

// Writes `data` as `name` in `dir` and reveals it; a file that does not read fails the test.
inline std::vector<std::string> inspect_rows(const quietfile::testing::TempDir& dir, const std::string& name,
                                             const Bytes& data) {
    quietfile::testing::write_bytes(dir / name, data);
    auto r = quietfile::engine::inspect(dir / name);
    EXPECT_TRUE(r.ok) << name << ": " << r.message;
    return rows_of(r);
}

// The clean copy of `data` (written as `name`) in `mode`, its file removed again; empty, and the
// test failed, when the clean fails.
inline Bytes clean_copy(const quietfile::testing::TempDir& dir, const std::string& name, const Bytes& data,
                        const std::string& mode) {
    quietfile::testing::write_bytes(dir / name, data);
    quietfile::engine::ScrubOptions o;
    o.mode = mode;
    o.out_dir = (dir / ("out-" + mode)).string();
    std::filesystem::create_directories(o.out_dir);
    auto res = quietfile::engine::scrub(dir / name, o);
    EXPECT_TRUE(res.ok) << name << " (" << mode << "): " << res.message;
    if (!res.ok) return {};
    Bytes copy = quietfile::testing::read_bytes(res.out_path);
    std::filesystem::remove(res.out_path);
    return copy;
}

inline bool has(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// The rows on lines of their own, for a failure message.
inline std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (auto& r : rows) s += "\n  " + r;
    return s;
}

// What location-only cleaning must do with a planted item.
enum class InGpsOnly { Kept, Removed };
inline constexpr auto KEPT = InGpsOnly::Kept;
inline constexpr auto GONE = InGpsOnly::Removed;

struct Planted {
    std::string row;
    InGpsOnly gps_only;
};

// Each planted item is among a file's rows where it belongs: all of them in the source (`mode`
// empty), none after cleaning "everything", and after "gps_only" those it keeps, with no
// location left at all.
inline void expect_planted(const std::vector<std::string>& rows, const std::vector<Planted>& planted,
                           const std::string& mode = "") {
    for (auto& p : planted) {
        bool wanted = mode.empty() || (mode == "gps_only" && p.gps_only == KEPT);
        EXPECT_EQ(has(rows, p.row), wanted) << (mode.empty() ? "not revealed: "
                                                : wanted     ? "lost: "
                                                             : "kept: ")
                                            << p.row << joined(rows);
    }
    if (mode == "gps_only") {
        for (auto& row : rows) EXPECT_NE(row.rfind("Location|", 0), 0u) << "location left: " << row;
    }
}

}  // namespace qftest
