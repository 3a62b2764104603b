/*
 * Finds where the running program keeps its installed data, reads the version text from there, and
 * parses and compares versions. The location of the executable decides the rest: with a data
 * directory the installed VERSION files are tried, otherwise the one in the source tree. Reading
 * falls back to a fixed string, while parsing is strict and reports failure as an empty optional.
 * No state is kept, so each call looks at the file system again.
 */
#include "updater/updater.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#ifndef QUIETFILE_SOURCE_DIR
#define QUIETFILE_SOURCE_DIR "."
#endif
#ifndef QUIETFILE_BINARY_DIR
#define QUIETFILE_BINARY_DIR ""
#endif

namespace quietfile::updater {

namespace {

std::string trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// True when `p` lies inside `dir` (both made absolute and normal).
bool inside(const fs::path& p, const fs::path& dir) {
    if (dir.empty()) return false;
    std::error_code ec;
    auto a = fs::weakly_canonical(p, ec);
    if (ec) return false;
    auto b = fs::weakly_canonical(dir, ec);
    if (ec) return false;
    // Whole path components are compared, so /a/bc does not count as inside /a/b. Reaching the end
    // of b means that all of dir is a prefix of p.
    auto [ai, bi] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return bi == b.end();
}

}  // namespace

fs::path data_dir() {
    auto exe = executable_path();
    // A program run from the build tree counts as not installed, even if a matching data directory
    // happens to exist beside it.
    if (exe.empty() || inside(exe, QUIETFILE_BINARY_DIR)) return {};
    std::error_code ec;
#ifdef _WIN32
    // The installer puts the program and its data side by side.
    auto dir = exe.parent_path();
    if (fs::is_directory(dir / "locales", ec)) return dir;
#else
    // <prefix>/bin/quietfile with its data in <prefix>/share/quietfile.
    auto dir = exe.parent_path().parent_path() / "share" / "quietfile";
    if (fs::is_directory(dir, ec)) return dir;
#endif
    return {};
}

bool is_packaged() { return !data_dir().empty(); }

bool can_self_update() {
#ifdef _WIN32
    return is_packaged();
#else
    return false;
#endif
}

std::vector<fs::path> version_candidates() {
    auto data = data_dir();
    if (!data.empty()) {
        std::vector<fs::path> out{data / "VERSION"};
        auto exe_dir = executable_path().parent_path();
        // Order matters, as read_version takes the first usable file. The check avoids listing the
        // same file twice when program and data share a directory.
        if (exe_dir != data) out.push_back(exe_dir / "VERSION");
        return out;
    }
    return {fs::path(QUIETFILE_SOURCE_DIR) / "VERSION"};
}

// Unreadable, oversized or blank candidates are skipped rather than treated as errors, so a later
// one can still supply the version.
std::string read_version(const std::vector<fs::path>& candidates) {
    for (const auto& p : candidates) {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;
        // A version is a short line; anything longer is not a VERSION file.
        if (fs::file_size(p, ec) > 4096 || ec) continue;
        std::ifstream in(p, std::ios::binary);
        if (!in) continue;
        std::stringstream ss;
        ss << in.rdbuf();
        auto v = trim(ss.str());
        if (!v.empty()) return v;
    }
    return "1.0";
}

std::string app_version() {
    try {
        return read_version(version_candidates());
    } catch (...) {
        return "1.0";
    }
}

std::optional<Version> parse_version(std::string_view text) {
    Version v{};
    std::size_t i = 0;
    for (std::size_t part = 0; part < v.size(); ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
        std::size_t start = i;
        std::uint32_t n = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // Checked before the digit is added, so n is never built from more than
            // MAX_VERSION_DIGITS digits.
            if (i - start == MAX_VERSION_DIGITS) return std::nullopt;
            n = n * 10 + std::uint32_t(text[i] - '0');
        }
        // No empty part, and no leading zero: "1.02.0" is not how a release is written.
        if (i == start || (text[start] == '0' && i - start > 1)) return std::nullopt;
        v[part] = n;
    }
    // Trailing text such as "-beta" makes the whole version invalid.
    if (i != text.size()) return std::nullopt;
    return v;
}

// A malformed candidate is never newer, but a malformed current version loses to any valid
// candidate. Parts are parsed as numbers, so 10 ranks above 9.
bool is_newer(std::string_view candidate, std::string_view current) {
    auto a = parse_version(candidate);
    if (!a) return false;
    auto b = parse_version(current);
    return !b || *a > *b;
}

}  // namespace quietfile::updater
