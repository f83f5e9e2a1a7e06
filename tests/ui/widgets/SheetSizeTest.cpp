// The size a sheet opens at: its own where the screen has room, lower (and narrower) on a smaller screen, with the
// window manager's title bar still on the screen.

#include "ui/widgets/SheetSize.h"

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

TEST(SheetSize, KeepsItsOwnSizeWhereTheScreenHasRoomAndFitsASmallerOne)
{
    const struct
    {
        const char* name;
        QSize ideal;
        QSize screen;
        QSize expected;
    } cases[] = {
        {"the app group sheet on a large screen", {950, 775}, {1920, 1050}, {950, 775}},
        {"the app group sheet on a 1366x768 screen", {950, 775}, {1366, 768}, {950, 720}},
        {"the block sheet on a 1366x768 screen", {950, 720}, {1366, 768}, {950, 720}},
        {"a 1366x768 screen under a panel", {950, 720}, {1366, 740}, {950, 692}},
        {"a small sheet anywhere", {760, 420}, {1024, 600}, {760, 420}},
        {"a narrow screen", {950, 775}, {800, 600}, {776, 552}},
    };
    for (const auto& testCase : cases) {
        const QSize size = sheetSizeOnScreen(testCase.ideal, testCase.screen);
        EXPECT_EQ(size, testCase.expected) << testCase.name;
        // With its title bar it stays on the screen.
        EXPECT_LE(size.height() + 30, testCase.screen.height()) << testCase.name;
        EXPECT_LE(size.width(), testCase.screen.width()) << testCase.name;
    }
}

} // namespace
} // namespace vesper::ui
