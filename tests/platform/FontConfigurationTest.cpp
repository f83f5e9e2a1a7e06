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

// Qt's lists of fonts filled from a thread of the start's own, while the window's thread measures its own fonts: both
// get on, and the window's thread sees the fonts and the default family as that thread did.
TEST(FontConfiguration, FillsQtsFontListsBesideTheWindowsThreadForIt)
{
    std::future<int> filled = std::async(std::launch::async, loadQtFontLists);
    QFont bold;
    bold.setPixelSize(19);
    bold.setWeight(QFont::DemiBold);
    const int boldHeight = QFontMetrics(bold).height();
    const int height = filled.get();
    EXPECT_GT(height, 0);
    EXPECT_GT(boldHeight, 0);
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
    EXPECT_EQ(QFontMetrics(QFont()).height(), height);
}
