// The downloaded-file mark's text parser.
#include <cstdint>

#include "engine/mark/download_mark.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No exception is caught here, so one that escapes either call ends the run as a crash, just
    // like the traps below.
    std::string text = decode_zone_text(ByteSpan(data, size));
    auto fields = zone_fields_from_text(text);
    if (fields.size() > 3) __builtin_trap();
    for (auto& f : fields)
        if (f.group != "History" || !f.sensitive) __builtin_trap();
    return 0;
}
