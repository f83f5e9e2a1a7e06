#include "platform/linux/HeapSettings.h"

#include <malloc.h>

namespace vesper::platform {

void configureHeapForLongRuns()
{
    // Setting the threshold also keeps the allocator from moving it, or the trim threshold, on its own.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingThreshold);
}

} // namespace vesper::platform
