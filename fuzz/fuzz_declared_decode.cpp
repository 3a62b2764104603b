// A picture's declared decode memory on hostile bytes: the header reads stay inside the file
// and the estimate never passes the decoders' own limit.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "engine/formats/image/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace qe = quietfile::engine;
    namespace qi = quietfile::engine::image;
    if (size > (1u << 20)) return 0;
    // The hook reads files by path; an unnamed in-memory file gives it one without the disk.
    int fd = memfd_create("declared", 0);
    if (fd < 0) return 0;
    if (write(fd, data, size) == ssize_t(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        for (std::uint64_t bytes : {qe::declared_decode_bytes(path), qe::declared_read_bytes(path)})
            if (bytes > qi::MAX_PIXELS * qi::MAX_PIXEL_BYTES) std::abort();
    }
    close(fd);
    return 0;
}
