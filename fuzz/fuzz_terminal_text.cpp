// The command line's text for the terminal: whatever the bytes, what it prints holds no control
// character, no bidirectional mark and nothing that is not UTF-8, and plain text passes unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/terminal_text.h"

namespace {

// Decodes one well-formed UTF-8 sequence, or returns 0.
std::size_t next(std::string_view s, std::size_t i, char32_t& cp) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool harmful(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// True when `s` is UTF-8 without anything harmful in it.
bool clean(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        std::size_t n = next(s, i, cp);
        if (n == 0 || harmful(cp)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string out = quietfile::cli::terminal_text(in);
    if (!clean(out)) __builtin_trap();
    if (clean(in) && out != in) __builtin_trap();
    // Each byte becomes at most six characters (\u202e is three bytes as written out).
    if (out.size() > 6 * size) __builtin_trap();
    return 0;
}
