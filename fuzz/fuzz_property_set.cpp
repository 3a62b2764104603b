// The property-set reader and its blanking on arbitrary stream bytes: the blanked stream keeps
// its length, and reading it again finds nothing.
#include <cstdint>

#include "engine/formats/ole/property_set.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan b(data, size);
    auto reading = ole::read_property_set(b);
    for (auto& s : reading.blank)
        if (s.offset > size || s.length > size - s.offset) __builtin_trap();
    Bytes blank = ole::blank_property_set(b);
    if (blank.size() != size) __builtin_trap();
    if (!ole::read_property_set(blank).fields.empty()) __builtin_trap();
    return 0;
}
