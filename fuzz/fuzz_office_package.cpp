// The Office package reader on arbitrary bytes: the central-directory walk, libzip's listing
// and the property reading; archives that open are also rewritten.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/formats/office/office.h"
#include "engine/io/fileio.h"

using namespace quietfile::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan bytes(data, size);
    auto read_at = [&](std::uint64_t off, void* buf, std::size_t n) -> std::size_t {
        if (off >= size) return 0;
        std::size_t k = std::min<std::uint64_t>(n, size - off);
        std::memcpy(buf, data + off, k);
        return k;
    };
    for (const auto& e : read_central_directory(read_at, size))
        if (e.record_offset >= size) __builtin_trap();

    try {
        (void)inspect_office_bytes(bytes);
    } catch (const Unreadable&) {
        return 0;
    }

    static const std::string dir = "/tmp/qf-fuzz-office-" + std::to_string(::getpid());
    static const bool made = (fs::create_directories(dir), true);
    (void)made;
    fs::path in = dir + "/in.docx", out = dir + "/out.docx";
    write_file(in, bytes);
    try {
        OutputFile clean(out);
        _scrub_office(in, clean, {});
        clean.close();
        // Members the rewrite leaves alone are copied as stored, damage included, so reading
        // the copy back may fail as reading the source would.
        try {
            (void)read_package(out);
        } catch (const std::runtime_error&) {
        }
    } catch (const ScrubError&) {
    } catch (const std::system_error&) {
    }
    return 0;
}
