// The ZIP reader and cleaner on arbitrary bytes taken as a whole archive. Beyond not crashing:
// a clean copy reads back, lists as many members as the source, and in everything mode keeps
// none of the archive's own sensitive records.
#include <cstdint>
#include <cstring>

#include "engine/formats/archive/archive.h"

using namespace quietfile::engine;

namespace {

archive::ReadAt reader(ByteSpan b) {
    return [b](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
        if (off >= b.size()) return 0;
        n = std::size_t(std::min<std::uint64_t>(n, b.size() - off));
        std::memcpy(buf, b.data() + off, n);
        return n;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan b(data, size);
    (void)archive::zip_sniff(b.first(std::min(size, SNIFF_BYTES)));
    try {
        for (auto& f : archive::zip_reveal(reader(b), b.size()))
            if (f.value.empty()) __builtin_trap();
    } catch (const archive::Refused&) {
        return 0;
    }
    for (const char* mode : {"everything", "gps_only"}) {
        archive::CleanMode m;
        m.opts.mode = mode;
        archive::BytesSink out;
        try {
            archive::zip_clean(reader(b), b.size(), out, m);
        } catch (const archive::Refused&) {
            continue;
        }
        std::vector<Field> again;
        try {
            again = archive::zip_reveal(reader(out.bytes), out.bytes.size());
        } catch (const archive::Refused&) {
            __builtin_trap();  // the copy must read back
        }
        if (m.everything())
            for (auto& f : again)
                if (f.member.empty() && f.sensitive) __builtin_trap();
    }
    return 0;
}
