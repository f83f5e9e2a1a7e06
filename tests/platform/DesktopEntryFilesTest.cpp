#include "platform/linux/ApplicationDesktopEntry.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/TemporaryHome.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesper::platform;

TEST(DesktopExecArgument, QuotesAndEscapesWhatTheExecKeyReserves)
{
    struct Case
    {
        const char* name;
        QString argument;
        QString written;
    };
    const Case cases[] = {
        {"plain path", QStringLiteral("/usr/bin/vesperan"), QStringLiteral("\"/usr/bin/vesperan\"")},
        {"space", QStringLiteral("/opt/my apps/vesperan"), QStringLiteral("\"/opt/my apps/vesperan\"")},
        {"percent", QStringLiteral("/opt/100%/v"), QStringLiteral("\"/opt/100%%/v\"")},
        {"dollar and quote", QStringLiteral("/a$b\"c"), QStringLiteral("\"/a\\\\$b\\\\\"c\"")},
        {"backslash", QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(desktopExecArgument(testCase.argument), testCase.written) << testCase.name;
}

TEST(XdgAutostartLoginItem, RegistersOnceAndReadsItsOwnEntryBack)
{
    vesper::test::TemporaryHome home;
    XdgAutostartLoginItem item(QStringLiteral("/opt/vesperan/vesperan"), QStringLiteral("com.vesper.app"));
    EXPECT_EQ(item.entryPath(), home.path() + QStringLiteral("/.config/autostart/com.vesper.app.desktop"));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_FALSE(item.registerItem().has_value());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    QFile file(item.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/vesperan/vesperan\"\n")));

    // An entry left by a build at another path is registered anew.
    XdgAutostartLoginItem moved(QStringLiteral("/usr/bin/vesperan"), QStringLiteral("com.vesper.app"));
    EXPECT_EQ(moved.status(), LoginItem::Status::notRegistered);
}

TEST(XdgAutostartLoginItem, ReportsAFolderThatCannotBeMade)
{
    vesper::test::TemporaryHome home;
    QFile blocker(home.path() + QStringLiteral("/.config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/vesperan"), QStringLiteral("com.vesper.app"));
    EXPECT_TRUE(item.registerItem().has_value());
}

TEST(ApplicationDesktopEntry, HandsVesperURLsToTheApplication)
{
    vesper::test::TemporaryHome home;
    EXPECT_FALSE(installApplicationDesktopEntry(QStringLiteral("/usr/bin/vesperan"), QStringLiteral("com.vesper.app")));
    QFile file(home.path() + QStringLiteral("/.local/share/applications/com.vesper.app.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/usr/bin/vesperan\" %u\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("MimeType=x-scheme-handler/vesper;\n")));
}
