// The TAR reader and cleaner (with its compression layers) on arbitrary bytes taken as a whole
// archive. Beyond not crashing: a clean copy reads back, and in everything mode names no owner.
#include <cstdint>

#include "engine/formats/archive/archive.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan b(data, size);
    (void)archive::tar_sniff(b.first(std::min(size, SNIFF_BYTES)));
    try {
        archive::SpanSource src(b);
        for (auto& f : archive::tar_reveal(src))
            if (f.value.empty()) __builtin_trap();
    } catch (const archive::Refused&) {
        return 0;
    }
    for (const char* mode : {"everything", "gps_only"}) {
        archive::CleanMode m;
        m.opts.mode = mode;
        archive::SpanSource src(b);
        archive::BytesSink out;
        try {
            archive::tar_clean(src, out, m);
        } catch (const archive::Refused&) {
            continue;
        }
        archive::SpanSource copy(out.bytes);
        std::vector<Field> again;
        try {
            again = archive::tar_reveal(copy);
        } catch (const archive::Refused&) {
            __builtin_trap();  // the copy must read back
        }
        if (m.everything())
            for (auto& f : again)
                if (f.key == "Owner" || f.key == "Group" || f.key == "Owner ID" || f.key == "Group ID")
                    __builtin_trap();
    }
    return 0;
}
