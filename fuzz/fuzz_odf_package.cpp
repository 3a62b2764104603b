// The OpenDocument and EPUB readers on arbitrary bytes; packages that are read are also cleaned
// in both modes, and the copy must still be an archive led by its stored "mimetype".
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/formats/odf/odf.h"
#include "engine/io/fileio.h"
#include "engine/io/zip_package.h"

using namespace quietfile::engine;

namespace {

void clean_both_ways(ByteSpan bytes, const char* ext, Cleaner clean) {
    static const std::string dir = "/tmp/qf-fuzz-odf-" + std::to_string(::getpid());
    static const bool made = (fs::create_directories(dir), true);
    (void)made;
    fs::path in = dir + "/in" + ext, out = dir + "/out" + ext;
    write_file(in, bytes);
    for (const char* mode : {"everything", "gps_only"}) {
        ScrubOptions opts;
        opts.mode = mode;
        try {
            OutputFile copy(out);
            clean(in, copy, opts);
            copy.close();
            // Members the rewrite leaves alone are copied as stored, damage included, so reading
            // the copy back may fail as reading the source would. When it reads, a "mimetype"
            // member leads it, stored.
            try {
                auto members = read_package(out);
                bool any = std::any_of(members.begin(), members.end(),
                                       [](const PackageEntry& e) { return e.entry.name == "mimetype"; });
                if (any && (members[0].entry.name != "mimetype" || members[0].entry.method != 0))
                    __builtin_trap();
            } catch (const std::runtime_error&) {
            }
        } catch (const ScrubError&) {
        } catch (const std::system_error&) {
        }
        std::error_code ec;
        fs::remove(out, ec);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan bytes(data, size);
    (void)odf::leading_mimetype(bytes.first(std::min<std::size_t>(size, SNIFF_BYTES)));
    try {
        (void)inspect_odf_bytes(bytes);
        clean_both_ways(bytes, ".odt", _scrub_odf);
    } catch (const Unreadable&) {
    }
    try {
        (void)inspect_epub_bytes(bytes);
        clean_both_ways(bytes, ".epub", _scrub_epub);
    } catch (const Unreadable&) {
    }
    return 0;
}
