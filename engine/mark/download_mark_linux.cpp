#include <sys/xattr.h>

#include "engine/mark/download_mark.h"

namespace quietfile::engine {

namespace {

// Reads an extended attribute of at most max_bytes; empty when absent or unreadable.
Bytes read_xattr(const fs::path& path, const char* name, std::size_t max_bytes) {
    Bytes buf(max_bytes);
    ssize_t n = getxattr(path.c_str(), name, buf.data(), buf.size());
    if (n < 0 && errno == ERANGE) {
        // Larger than we read: take the first max_bytes only.
        ssize_t full = getxattr(path.c_str(), name, nullptr, 0);
        if (full <= 0) return {};
        Bytes big(static_cast<std::size_t>(full));
        n = getxattr(path.c_str(), name, big.data(), big.size());
        if (n < 0) return {};
        big.resize(std::min<std::size_t>(std::size_t(n), max_bytes));
        return big;
    }
    if (n <= 0) return {};
    buf.resize(std::size_t(n));
    return buf;
}

std::string xattr_text(const fs::path& path, const char* name) {
    auto raw = read_xattr(path, name, 8192);
    return std::string(trim_ascii(decode_utf8(raw)));
}

}  // namespace

std::vector<Field> _zone_identifier_fields(const fs::path& path) {
    try {
        std::vector<Field> out;
        // Up to four bytes per character, so this holds the first 65,536 characters.
        auto raw = read_xattr(path, "user.Zone.Identifier", ZONE_TEXT_MAX_CHARS * 4);
        if (!raw.empty()) out = zone_fields_from_text(decode_zone_text(raw));
        auto more =
            origin_fields(xattr_text(path, "user.xdg.origin.url"), xattr_text(path, "user.xdg.referrer.url"));
        out.insert(out.end(), more.begin(), more.end());
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace quietfile::engine
