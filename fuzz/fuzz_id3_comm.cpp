// The comment-frame reader and the text decoder on arbitrary frame data.
#include <cstdint>
#include <string>

#include "engine/formats/id3/id3.h"
#include "engine/io/bytes.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan in(data, size);
    std::string text = _id3_read_comm(in);
    // The result is valid UTF-8 and trimmed, with no NUL left in it.
    if (decode_utf8(text) != text) __builtin_trap();
    if (text.find('\0') != std::string::npos) __builtin_trap();
    if (size) {
        std::string t = _id3_decode(data[0], in.subspan(1));
        if (t.find('\0') != std::string::npos) __builtin_trap();
    }
    return 0;
}
