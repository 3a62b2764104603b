// The JPEG segments that only photos read: Ducky text and the AFCP trailer some writers append.
#include <algorithm>
#include <cstring>

#include "engine/formats/image/containers.h"
#include "engine/formats/image/image_tags.h"
#include "engine/formats/image/limits.h"

namespace quietfile::engine::image {

using namespace metadata;

DuckyText ducky_text(ByteSpan app12) {
    // "Ducky", then records of a 2-byte tag and a 2-byte length up to a zero tag. Text records
    // hold a 4-byte character count and UTF-16 big-endian text.
    DuckyText out;
    if (!starts_with(app12, "Ducky")) return out;
    ByteReader r(app12.subspan(5));
    while (r.remaining() >= 4) {
        std::uint16_t tag = r.u16be();
        if (tag == 0) break;
        auto data = r.take(r.u16be());
        if (!r.ok()) break;
        if ((tag != 2 && tag != 3) || data.size() < 4) continue;
        std::string text = decode_utf16be(data.subspan(4));
        while (!text.empty() && text.back() == '\0') text.pop_back();
        (tag == 2 ? out.comment : out.copyright) = std::move(text);
    }
    return out;
}

std::optional<ByteSpan> afcp_iptc(ByteSpan d) {
    // The last 12 bytes: "AXS!" (big-endian) or "AXS*" (little-endian) and the file offset of
    // the trailer's header, which starts with the same signature. Directory entries of 12
    // bytes follow the header: a 4-letter name, a size and a file offset.
    if (d.size() < 24) return std::nullopt;
    const std::size_t foot = d.size() - 12;
    auto sig = as_chars(d.subspan(foot, 4));
    if (sig != "AXS!" && sig != "AXS*") return std::nullopt;
    const bool big = sig[3] == '!';
    auto u32 = [&](std::size_t at) { return big ? be32_at(d, at) : le32_at(d, at); };
    std::size_t start = u32(foot + 4);
    if (start > foot || foot - start < 12 || as_chars(d.subspan(start, 4)) != sig) return std::nullopt;
    constexpr int MAX_ENTRIES = 64;
    std::size_t p = start + 12;
    for (int i = 0; i < MAX_ENTRIES && foot - p >= 12; ++i, p += 12) {
        auto name = as_chars(d.subspan(p, 4));
        bool letters = std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7F; });
        if (!letters) break;
        std::size_t size = u32(p + 4), at = u32(p + 8);
        if (name != "IPTC" || at < start || at > foot || size > foot - at) continue;
        auto block = d.subspan(at, size);
        // Some writers put a few bytes before the first dataset.
        for (std::size_t k = 0; k + 1 < block.size() && k < 64; ++k)
            if (block[k] == 0x1C && (block[k + 1] == 1 || block[k + 1] == 2)) return block.subspan(k);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quietfile::engine::image
