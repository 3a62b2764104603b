// The RIFF walk, the AVI reader and the in-place cleaner on arbitrary bytes taken as a whole
// file. Beyond not crashing: a clean copy keeps its length, its edits stay inside the file and
// never overlap, and everything mode leaves nothing for the reader to find.
#include <cstdint>
#include <cstring>

#include "engine/core/findings.h"
#include "engine/formats/avi/avi.h"

using namespace quietfile::engine;

namespace {

avi::ReadAt reader(ByteSpan b) {
    return [b](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
        if (n == 0 || off >= b.size()) return 0;
        n = std::size_t(std::min<std::uint64_t>(n, b.size() - off));
        std::memcpy(buf, b.data() + off, n);
        return n;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan b(data, size);
    (void)avi::sniff(b);
    for (avi::Mode mode : {avi::Mode::reveal, avi::Mode::everything, avi::Mode::location}) {
        avi::Plan plan;
        try {
            plan = avi::analyse(reader(b), b.size(), mode);
        } catch (const Unreadable&) {
            return 0;
        }
        for (auto& f : plan.fields)
            if (f.value.empty()) __builtin_trap();
        std::uint64_t done = 0;
        for (auto& e : plan.edits) {
            if (mode != avi::Mode::everything) __builtin_trap();
            if (e.offset < done || e.length > b.size() - e.offset || e.header.size() > e.length)
                __builtin_trap();
            done = e.offset + e.length;
        }
        Bytes copy(b.begin(), b.end());
        avi::apply(plan, copy);
        if (mode == avi::Mode::everything &&
            !avi::analyse(reader(copy), copy.size(), avi::Mode::reveal).fields.empty())
            __builtin_trap();
    }
    // A kept date taken leaves that date and nothing else.
    try {
        avi::Plan plan = avi::analyse(reader(b), b.size(), avi::Mode::everything, true);
        Bytes copy(b.begin(), b.end());
        avi::apply(plan, copy);
        for (auto& f : avi::analyse(reader(copy), copy.size(), avi::Mode::reveal).fields)
            if (f.group != GROUP_TIMESTAMPS) __builtin_trap();
    } catch (const Unreadable&) {
    }
    return 0;
}
