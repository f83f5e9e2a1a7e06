#include "platform/FreedHeap.h"

#include "platform/linux/HeapSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace vesper::platform;

namespace {

/// The bytes of this process resident in memory, as the system counts them.
long residentBytes()
{
    long size = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

// What a player frees on closing is many blocks below the threshold of own mappings, in the middle of the heap that
// the application's own blocks hold on either side: the allocator keeps those pages resident for later use until it
// is asked to give them back.
TEST(FreedHeap, FreedPagesInTheMiddleOfTheHeapGoBackToTheSystem)
{
    configureHeapForLongRuns();
    constexpr std::size_t kBlock = 4096;
    constexpr std::size_t kFreed = 32 * 1024 * 1024;
    std::vector<void*> blocks;
    blocks.reserve(kFreed / kBlock);
    for (std::size_t done = 0; done < kFreed; done += kBlock) {
        blocks.push_back(std::malloc(kBlock));
        std::memset(blocks.back(), 1, kBlock);
    }
    // A block still in use after them keeps the freed ones from the heap's end, which free() gives back by itself.
    void* const kept = std::malloc(kBlock);
    std::memset(kept, 1, kBlock);
    for (void* block : blocks)
        std::free(block);
    const long beforeRelease = residentBytes();

    releaseFreedHeap();
    EXPECT_LT(residentBytes(), beforeRelease - static_cast<long>(kFreed / 2));
    std::free(kept);
}
