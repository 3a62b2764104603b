// The EBML walk, the reader and the in-place cleaner on arbitrary bytes taken as a whole file.
// Beyond not crashing: a clean copy keeps its length, its edits stay inside the file and never
// overlap, everything mode leaves nothing for the reader to find, and location-only mode leaves
// no location.
#include <cstdint>

#include "engine/core/findings.h"
#include "engine/formats/matroska/matroska.h"

using namespace quietfile::engine;
namespace mk = quietfile::engine::matroska;

namespace {

void check(ByteSpan src, mk::Mode mode, bool keep_date = false) {
    mk::Plan plan;
    try {
        plan = mk::analyse(mk::MemorySource(src), mode, keep_date);
    } catch (const Unreadable&) {
        return;
    }
    std::uint64_t done = 0;
    for (auto& e : plan.edits) {
        if (e.offset < done || e.length > src.size() - e.offset || e.header.size() > e.length)
            __builtin_trap();
        done = e.offset + e.length;
    }
    Bytes copy(src.begin(), src.end());
    mk::apply(plan, copy);
    if (copy.size() != src.size()) __builtin_trap();
    auto left = mk::analyse(mk::MemorySource(copy), mk::Mode::reveal).fields;
    // Everything mode leaves nothing, or the creation date alone when it is kept.
    for (auto& f : left)
        if (mode == mk::Mode::everything ? !(keep_date && f.group == GROUP_TIMESTAMPS)
                                         : f.group == GROUP_LOCATION)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan b(data, size);
    (void)mk::sniff(b);
    try {
        for (auto& f : mk::analyse(mk::MemorySource(b), mk::Mode::reveal).fields)
            if (f.value.empty()) __builtin_trap();
    } catch (const Unreadable&) {
    }
    check(b, mk::Mode::everything);
    check(b, mk::Mode::location);
    check(b, mk::Mode::everything, true);
    return 0;
}
