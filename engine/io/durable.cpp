// The parts of the durable-file steps that are the same on every system.
#include "engine/io/durable.h"

#include <cstdint>
#include <system_error>

#include "engine/io/path_text.h"

namespace quietfile::engine {

namespace {

constexpr std::string_view TEMP_MARK = ".quietfile-";

// Reads a run of decimal digits at `pos`; false when there is none or it is longer than any
// process or thread id (ten digits hold every 32-bit id).
bool read_id(std::string_view s, std::size_t& pos, unsigned long& value) {
    std::size_t start = pos;
    std::uint64_t v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        if (pos - start == 10) return false;
        v = v * 10 + unsigned(s[pos] - '0');
        ++pos;
    }
    value = static_cast<unsigned long>(v);
    return pos > start && v <= 0xFFFFFFFFu;
}

// The owner of a temporary name whose mark starts at `at`.
std::optional<unsigned long> owner_at(std::string_view name, std::size_t at) {
    std::size_t pos = at + TEMP_MARK.size();
    unsigned long pid = 0, tid = 0;
    if (!read_id(name, pos, pid) || pos >= name.size() || name[pos] != '-') return std::nullopt;
    ++pos;
    if (!read_id(name, pos, tid)) return std::nullopt;
    // What follows is the source's extension: nothing, or a dot and no further dot.
    std::string_view rest = name.substr(pos);
    if (rest.empty() || (rest[0] == '.' && rest.find('.', 1) == std::string_view::npos)) return pid;
    return std::nullopt;
}

}  // namespace

std::optional<unsigned long> temporary_name_owner(std::string_view name) {
    // Searched from the end: a stem may itself hold the mark.
    for (std::size_t at = name.rfind(TEMP_MARK); at != std::string_view::npos;
         at = name.rfind(TEMP_MARK, at - 1)) {
        if (auto owner = owner_at(name, at)) return owner;
        if (at == 0) break;
    }
    return std::nullopt;
}

void remove_leftovers(const fs::path& dir) noexcept {
    try {
        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::none, ec);
        if (ec) return;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return;
            auto owner = temporary_name_owner(utf8_name(it->path()));
            if (!owner) continue;
            std::error_code sec;
            if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
            if (process_running(*owner)) continue;
            fs::remove(it->path(), sec);
        }
    } catch (...) {
        // A folder that cannot be looked through keeps what it holds.
    }
}

}  // namespace quietfile::engine
