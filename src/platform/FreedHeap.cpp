/*
 * Asks the allocator to trim, keeping no spare room at the heap's top.
 */
#include "platform/FreedHeap.h"

#include <malloc.h>

namespace vesper::platform {

void releaseFreedHeap()
{
    ::malloc_trim(0);
}

} // namespace vesper::platform
