// Value formatting and the UTF-8/UTF-16/Latin-1 decoders on arbitrary bytes.
#include <cstdint>
#include <string>

#include "engine/core/findings.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan b(data, size);
    std::string s = _fmt(Value(b));
    // The result is valid UTF-8: decoding it again must give the same text.
    if (decode_utf8(s) != s) __builtin_trap();
    std::vector<Value> items;
    for (std::size_t i = 0; i < size; i += 7)
        items.emplace_back(b.subspan(i, std::min<std::size_t>(7, size - i)));
    (void)_fmt(Value(items));
    (void)decode_utf16le(b);
    (void)decode_utf16be(b);
    (void)decode_utf16_bom(b);
    (void)decode_latin1(b);
    (void)human_size(size > 8 ? be64_at(b, 0) : size);
    return 0;
}
