#include "platform/linux/HeapSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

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

} // namespace

// A large block freed makes the allocator, left to itself, serve every smaller one from the heap from then on:
// the day's lists, copied at each window switch, would then stay in the heap's holes for good.
TEST(HeapSettingsTest, BlocksOverTheThresholdGetTheirOwnMappingsEvenAfterALargerOneWasFreed)
{
    configureHeapForLongRuns();
    std::free(writtenBlock(8 * 1024 * 1024));

    for (const std::size_t size : {std::size_t(kOwnMappingThreshold) + 4096, std::size_t(256 * 1024),
                                   std::size_t(4 * 1024 * 1024)}) {
        const std::size_t before = ownMappings();
        void* block = writtenBlock(size);
        EXPECT_GE(ownMappings(), before + size) << size;
        std::free(block);
        EXPECT_EQ(ownMappings(), before) << size;
    }
}
