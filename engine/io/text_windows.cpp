#include "engine/io/handle_windows.h"

#include "engine/io/text.h"

namespace quietfile::engine {

namespace {

constexpr UINT CODE_PAGE_SHIFT_JIS = 932;

// Lead bytes of Shift_JIS's two-byte characters; every other byte stands alone.
bool is_lead_byte(std::uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

void append_utf8(std::string& out, const wchar_t* w, int n) {
    int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    if (len <= 0) return;
    std::size_t at = out.size();
    out.resize(at + std::size_t(len));
    WideCharToMultiByte(CP_UTF8, 0, w, n, out.data() + at, len, nullptr, nullptr);
}

}  // namespace

std::optional<std::string> shift_jis_to_utf8(ByteSpan b) {
    if (!IsValidCodePage(CODE_PAGE_SHIFT_JIS)) return std::nullopt;
    // One character at a time, so that an undecodable one costs a single byte, as with iconv.
    std::string out;
    std::size_t i = 0;
    while (i < b.size()) {
        std::size_t n = is_lead_byte(b[i]) && i + 1 < b.size() ? 2 : 1;
        wchar_t w[2];
        int got = MultiByteToWideChar(CODE_PAGE_SHIFT_JIS, MB_ERR_INVALID_CHARS,
                                      reinterpret_cast<const char*>(b.data() + i), int(n), w, 2);
        if (got <= 0 || (n == 1 && is_lead_byte(b[i]))) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        append_utf8(out, w, got);
        i += n;
    }
    return out;
}

}  // namespace quietfile::engine
