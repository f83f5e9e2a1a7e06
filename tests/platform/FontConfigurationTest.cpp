// fontconfig's configuration and Qt's lists of fonts loaded from threads of the start's own, as Qt would load them at
// its first font.

#include "platform/linux/FontConfiguration.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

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

// Qt's list of fonts filled from a thread of the start's own, while the window's thread measures its own fonts: both
// get on, and the window's thread sees the fonts that thread listed.
TEST(FontConfiguration, FillsQtsFontListBesideTheWindowsThreadForIt)
{
    std::future<int> filled = std::async(std::launch::async, loadQtFontLists);
    QFont bold;
    bold.setPixelSize(19);
    bold.setWeight(QFont::DemiBold);
    EXPECT_GT(QFontMetrics(bold).height(), 0);
    const int families = filled.get();
    EXPECT_GT(families, 0);
    EXPECT_EQ(QFontDatabase::families().size(), families);
}
