#pragma once

namespace vesper::platform {

/// Gives the heap's free pages back to the system. What frees memory in bulk asks for it once done: the allocator
/// keeps freed pages in the middle of its heap for later use, resident, where nothing else can use them. The walk
/// over the heap takes milliseconds (tens on a loaded machine), during which no other thread allocates.
void releaseFreedHeap();

} // namespace vesper::platform
