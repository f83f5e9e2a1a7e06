#include "platform/linux/FolderWatch.h"

#include "support/EventWait.h"
#include "support/VirtualDesktop.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesper::platform {
namespace {

using namespace std::chrono_literals;

TEST(FolderWatch, WatchesTheFoldersThereEachOnce)
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::link(bin, root.filePath(QStringLiteral("also-bin"))));
    const FolderWatch watch(
        {bin, root.filePath(QStringLiteral("missing")), root.filePath(QStringLiteral("also-bin")), bin + u'/'}, 0ms);
    EXPECT_EQ(watch.folders(), QStringList{bin});
}

/// A package puts its files in place one by one: whoever looks again looks once, after the last one.
TEST(FolderWatch, ABurstOfChangesIsToldOnceAfterItsLastChange)
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString applications = root.filePath(QStringLiteral("applications"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(applications));
    FolderWatch watch({bin, applications}, 300ms);
    QSignalSpy changed(&watch, &FolderWatch::changed);

    ASSERT_TRUE(test::writeTextFile(bin + QStringLiteral("/google-chrome"), QStringLiteral("#!/bin/sh\n")));
    ASSERT_TRUE(test::writeTextFile(applications + QStringLiteral("/google-chrome.desktop"),
                                    QStringLiteral("[Desktop Entry]\n")));
    ASSERT_TRUE(QFile::rename(bin + QStringLiteral("/google-chrome"), bin + QStringLiteral("/google-chrome-stable")));
    ASSERT_TRUE(test::runEventsUntil([&] { return !changed.isEmpty(); }));
    // Still for longer than the settle time since: told once.
    test::runEventsUntil([] { return false; }, 600);
    EXPECT_EQ(changed.size(), 1);

    // A later change is told again.
    ASSERT_TRUE(QFile::remove(bin + QStringLiteral("/google-chrome-stable")));
    EXPECT_TRUE(test::runEventsUntil([&] { return changed.size() == 2; }));
}

} // namespace
} // namespace vesper::platform
