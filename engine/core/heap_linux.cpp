#include "engine/core/heap.h"

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quietfile::engine {

void return_large_buffers() {
#ifdef __GLIBC__
    // A fixed threshold also stops glibc from moving it: measured on 2,000 real files, the
    // window's peak fell from 605-630 MB to under 500 MB and the command line's from 536 to about
    // 430 MB, with no slower run, and each thread may keep its own arena for the small buffers
    // (two arenas shared by sixteen workers made a folder of PDFs clean three times slower). A
    // threshold of 256 KiB took as little memory but made reads twice as slow: a mapping per
    // buffer.
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, int(MIB_SERVED_APART) << 20); });
#endif
}

}  // namespace quietfile::engine
