#include "platform/linux/HeapSettings.h"

#include <malloc.h>

namespace vesper::platform {

void configureHeapForLongRuns()
{
    // Setting the threshold also keeps the allocator from moving it, or the trim threshold, on its own.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingThreshold);
    // One heap for every thread. A worker's own heap, trimmed after each job at the threshold above, grows again
    // through thousands of small remappings at the next one; each holds the process's address space locked, and
    // the window's thread waits on that lock for tens of milliseconds.
    mallopt(M_ARENA_MAX, 1);
}

} // namespace vesper::platform
