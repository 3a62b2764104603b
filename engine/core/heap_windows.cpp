#include "engine/core/heap.h"

namespace quietfile::engine {

// The Windows heap serves large blocks from their own virtual allocations already.
void return_large_buffers(HeapTop) {}

}  // namespace quietfile::engine
