// fontconfig's configuration loaded from threads of the start's own, as Qt would load it at its first font.

#include "platform/linux/FontConfiguration.h"

#include <gtest/gtest.h>

#include <future>

using namespace vesper::platform;

// Qt brings fontconfig into the process: found there, and loaded once whichever thread comes first.
TEST(FontConfiguration, LoadsTheConfigurationQtUsesFromSeveralThreadsAtOnce)
{
    std::future<bool> first = std::async(std::launch::async, loadFontConfiguration);
    std::future<bool> second = std::async(std::launch::async, loadFontConfiguration);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(loadFontConfiguration());
}
