// The compound-file reader and the older Office files' cleaner on arbitrary bytes taken as a
// whole file. Beyond not crashing: the patches stay inside the file, in order and apart, and only
// everything mode makes any.
#include <cstdint>

#include "engine/core/findings.h"
#include "engine/formats/ole/ole.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan b(data, size);
    for (ole::Mode mode : {ole::Mode::reveal, ole::Mode::everything, ole::Mode::location}) {
        ole::Plan plan;
        try {
            plan = ole::analyse(ole::memory_reader(b), b.size(), mode);
        } catch (const ole::CfbError&) {
            return 0;
        }
        for (auto& f : plan.fields)
            if (f.value.empty()) __builtin_trap();
        std::uint64_t done = 0;
        for (auto& p : plan.patches) {
            if (mode != ole::Mode::everything) __builtin_trap();
            if (p.offset < done || p.offset > b.size() || p.bytes.size() > b.size() - p.offset)
                __builtin_trap();
            done = p.offset + p.bytes.size();
        }
        Bytes copy(b.begin(), b.end());
        ole::apply(plan, copy);
        if (copy.size() != b.size()) __builtin_trap();
    }
    (void)_inspect_ole_bytes(b);
    return 0;
}
