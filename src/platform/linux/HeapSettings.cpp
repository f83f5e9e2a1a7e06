#include "platform/linux/HeapSettings.h"

#include <malloc.h>

namespace vesper::platform {

void configureHeapForLongRuns()
{
    // Setting the threshold also keeps the allocator from moving it, or the trim threshold, on its own.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingThreshold);
    // One heap for every thread. A worker's own heap, trimmed after each job at the threshold above, grows again
    // through thousands of small remappings at the next one, and what it took stays resident beside the main heap.
    mallopt(M_ARENA_MAX, 1);
}

} // namespace vesper::platform
