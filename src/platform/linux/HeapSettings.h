#pragma once

namespace vesper::platform {

/// Blocks at least this large get mappings of their own, given back to the system as soon as they are freed.
inline constexpr int kOwnMappingThreshold = 64 * 1024;

/// Sets the C library's allocator for a process that runs for days: blocks of kOwnMappingThreshold bytes and more
/// always get mappings of their own, and free space at the heap's end above its default trim threshold goes back.
/// Left to itself the allocator raises both thresholds each time a large block is freed (the day's lists, copied
/// and freed at every window switch, are such blocks), up to 32 and 64 MiB: from then on those lists come from the
/// heap, each a little longer than the holes the last ones left, and the heap grows with every session of the day
/// without being given back; so do a service's heaps with the buffers of the large requests its threads read. Every
/// thread allocates from the one heap. Call once, early in main, before any thread starts.
void configureHeapForLongRuns();

} // namespace vesper::platform
