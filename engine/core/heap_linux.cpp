#include "engine/core/heap.h"

// Any C library header says whether the library is glibc.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quietfile::engine {

void return_large_buffers(HeapTop top) {
#ifdef __GLIBC__
    // A fixed threshold also stops glibc from moving it: measured on 2,000 real files, the
    // window's peak fell from 605-630 MB to under 500 MB and the command line's from 536 to about
    // 430 MB, with no slower run, and each thread may keep its own arena for the small buffers
    // (two arenas shared by sixteen workers made a folder of PDFs clean three times slower). A
    // threshold of 256 KiB took as little memory but made reads twice as slow: a mapping per
    // buffer.
    mallopt(M_MMAP_THRESHOLD, int(MIB_SERVED_APART) << 20);
    // The fixed threshold also leaves glibc's trim threshold at its 128 KiB default, so each freed
    // file buffer would go back and the next be faulted in again (a third of a second of system
    // time over 200 photos). Keeping as much as the largest buffer the heap serves costs a batch
    // that ends little; in the window it kept 100 MB after each batch.
    mallopt(M_TRIM_THRESHOLD, top == HeapTop::keep_for_next_buffer ? int(MIB_SERVED_APART) << 20 : 128 << 10);
#endif
}

}  // namespace quietfile::engine
