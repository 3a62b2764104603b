// The CBOR reader on its own: definite and indefinite lengths, nesting and count bounds.
#include <cstddef>
#include <cstdint>

#include "engine/metadata/cbor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quietfile::engine::ByteSpan in(data, size);
    // Every item of the input in turn, as a reader of a sequence would take them.
    while (!in.empty()) {
        auto item = quietfile::engine::metadata::cbor_decode(in);
        if (!item || item->used == 0) break;
        in = in.subspan(item->used);
    }
    return 0;
}
