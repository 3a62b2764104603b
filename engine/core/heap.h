// How the process's heap hands memory back. A read or a clean holds a few large buffers (a file,
// a decoded picture, a copy) for a moment; glibc raises its threshold for serving such buffers
// from the heap each time one is freed, so after a few large files they are carved from arenas
// that keep the pages once freed, and a batch's peak grows well past what its jobs hold at once.
#pragma once

namespace quietfile::engine {

// Serves buffers of MIB_SERVED_APART and more from pages of their own, which go back to the
// system when freed. Called before the first jobs start; a no-op where the heap already does so.
inline constexpr unsigned MIB_SERVED_APART = 4;

// What each heap keeps of the free space at its top for the next buffer. A run that ends with its
// batch keeps up to a buffer served from the heap, so that a folder of files of a few megabytes
// is not faulted in afresh file after file; the window, whose memory must fall after a batch,
// keeps the system's small default.
enum class HeapTop { keep_for_next_buffer, give_back };
void return_large_buffers(HeapTop top = HeapTop::give_back);

}  // namespace quietfile::engine
