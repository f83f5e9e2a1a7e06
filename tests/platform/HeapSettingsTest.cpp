#include "platform/linux/HeapSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <thread>

using namespace vesper::platform;

namespace {

/// Bytes the allocator holds in mappings of their own.
std::size_t ownMappings()
{
    return mallinfo2().hblkhd;
}

/// A block written through, so that neither the allocation nor its pages are optimised away.
void* writtenBlock(std::size_t size)
{
    void* volatile block = std::malloc(size);
    std::memset(block, 1, size);
    return block;
}

/// The heaps (arenas) the allocator keeps, as it reports them.
int heapCount()
{
    char* report = nullptr;
    std::size_t length = 0;
    FILE* stream = open_memstream(&report, &length);
    malloc_info(0, stream);
    std::fclose(stream);
    int count = 0;
    for (const char* at = report; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++count;
    std::free(report);
    return count;
}

} // namespace

// A worker's own heap is trimmed after each job and grown again at the next through many small remappings, and
// stays resident beside the main heap: every thread allocates from the one heap.
TEST(HeapSettings, ThreadsStartedAfterwardsAllocateFromTheOneHeap)
{
    if (heapCount() != 1)
        GTEST_SKIP() << "threads that ran before in this process have heaps of their own already";
    configureHeapForLongRuns();
    std::thread worker([] {
        for (int i = 0; i < 1000; ++i)
            std::free(writtenBlock(64));
    });
    worker.join();
    EXPECT_EQ(heapCount(), 1);
}

// A large block freed makes the allocator, left to itself, serve every smaller one from the heap from then on:
// the day's lists, copied at each window switch, would then stay in the heap's holes for good. The blocks asked
// for here are larger than all the free space the heap has, so that no hole left by what ran before can serve them.
TEST(HeapSettings, BlocksOverTheThresholdGetTheirOwnMappingsEvenAfterALargerOneWasFreed)
{
    configureHeapForLongRuns();
    const std::size_t freeInHeap = mallinfo2().fordblks;
    const std::size_t sizes[] = {freeInHeap + kOwnMappingThreshold + 4096, freeInHeap + 1024 * 1024};
    std::free(writtenBlock(2 * sizes[1]));

    for (const std::size_t size : sizes) {
        const std::size_t before = ownMappings();
        void* block = writtenBlock(size);
        EXPECT_GE(ownMappings(), before + size) << size;
        std::free(block);
        EXPECT_EQ(ownMappings(), before) << size;
    }
}
