#include "platform/linux/ApplicationDesktopEntry.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/TemporaryHome.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vesper::platform;

TEST(DesktopExecArgument, QuotesOnlyWhatTheExecKeyReserves)
{
    struct Case
    {
        const char* name;
        QString argument;
        std::optional<QString> written;
    };
    // Written as the file holds them: bare without a reserved character, else the Exec key's quoting first (a
    // backslash before " ` $ \ inside double quotes), then the string escape that doubles every backslash once more;
    // %% for a literal % either way.
    const Case cases[] = {
        {"plain path", QStringLiteral("/usr/bin/vesperan"), QStringLiteral("/usr/bin/vesperan")},
        {"dots, dashes, plus and equals", QStringLiteral("/opt/v-1.2+b=c/vesperan"),
         QStringLiteral("/opt/v-1.2+b=c/vesperan")},
        {"not ASCII", QStringLiteral("/home/zoë/bin/vesperan"), QStringLiteral("/home/zoë/bin/vesperan")},
        {"space", QStringLiteral("/opt/my apps/vesperan"), QStringLiteral(R"("/opt/my apps/vesperan")")},
        {"double quote", QStringLiteral(R"(/opt/a"b)"), QStringLiteral(R"("/opt/a\\"b")")},
        {"single quote", QStringLiteral("/opt/it's"), QStringLiteral(R"("/opt/it's")")},
        {"backslash", QStringLiteral(R"(/opt/a\b)"), QStringLiteral(R"("/opt/a\\\\b")")},
        {"dollar", QStringLiteral("/opt/$HOME"), QStringLiteral(R"("/opt/\\$HOME")")},
        {"backticks", QStringLiteral("/opt/`id`"), QStringLiteral(R"("/opt/\\`id\\`")")},
        {"percent", QStringLiteral("/opt/100%u"), QStringLiteral("/opt/100%%u")},
        {"tilde", QStringLiteral("/opt/~v"), QStringLiteral(R"("/opt/~v")")},
        {"redirections and pipe", QStringLiteral("/opt/a>b<c|d"), QStringLiteral(R"("/opt/a>b<c|d")")},
        {"ampersand, star and question mark", QStringLiteral("/opt/a&b*c?"), QStringLiteral(R"("/opt/a&b*c?")")},
        {"parentheses", QStringLiteral("/opt/v (2)"), QStringLiteral(R"x("/opt/v (2)")x")},
        {"semicolon and hash", QStringLiteral("/opt/a;b#c"), QStringLiteral(R"("/opt/a;b#c")")},
        {"line break", QStringLiteral("/opt/v\nX-Injected=1"), std::nullopt},
        {"carriage return", QStringLiteral("/opt/v\rX-Injected=1"), std::nullopt},
        {"tab", QStringLiteral("/opt/a\tb"), std::nullopt},
        {"nul", QStringLiteral("/opt/a") + QChar(0) + QStringLiteral("b"), std::nullopt},
        {"delete", QStringLiteral("/opt/a\x7f"), std::nullopt},
        {"next line", QStringLiteral("/opt/a") + QChar(0x85) + QStringLiteral("b"), std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::optional<QString> written = desktopExecArgument(testCase.argument);
        EXPECT_EQ(written, testCase.written);
        // Our own reader of desktop entries finds the program unchanged (it leaves field codes to the launcher).
        if (written && !testCase.argument.contains(u'%')) {
            const QString value = unescapeDesktopValue(*written + QStringLiteral(" %u"));
            EXPECT_EQ(execProgramName(value), QFileInfo(testCase.argument).fileName());
        }
    }
}

TEST(DesktopEntryFiles, APathWithAControlCharacterWritesNoEntry)
{
    vesper::test::TemporaryHome home;
    const QString path = QStringLiteral("/opt/vesperan\nX-Injected=1");

    const std::optional<QString> applicationFailure =
        installApplicationDesktopEntry(path, QStringLiteral("com.vesper.app"));
    ASSERT_TRUE(applicationFailure.has_value());
    EXPECT_EQ(*applicationFailure, QStringLiteral("Unable to write a desktop entry: the application's path holds a "
                                                  "control character."));
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/applications/com.vesper.app.desktop")));

    XdgAutostartLoginItem item(path, QStringLiteral("com.vesper.app"));
    EXPECT_EQ(item.registerItem(), applicationFailure);
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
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
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=/opt/vesperan/vesperan\n")));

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
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=/usr/bin/vesperan %u\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("MimeType=x-scheme-handler/vesper;\n")));
}

TEST(ApplicationDesktopEntry, NamesItselfTheHandlerOfVesperURLsAndKeepsWhatTheUserSet)
{
    const QString id = QStringLiteral("com.vesper.app.desktop");
    const QString scheme = QStringLiteral("x-scheme-handler/vesper");
    const struct
    {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"no file", "", "[Added Associations]\nx-scheme-handler/vesper=com.vesper.app.desktop;\n"},
        {"other sections stay", "[Default Applications]\ntext/html=firefox.desktop\n",
         "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n"
         "x-scheme-handler/vesper=com.vesper.app.desktop;\n"},
        {"added into the existing section", "[Added Associations]\ntext/plain=gedit.desktop;\n[Removed Associations]\n",
         "[Added Associations]\nx-scheme-handler/vesper=com.vesper.app.desktop;\ntext/plain=gedit.desktop;\n"
         "[Removed Associations]\n"},
        {"put first among other handlers",
         "[Added Associations]\nx-scheme-handler/vesper=old.desktop;com.vesper.app.desktop;\n",
         "[Added Associations]\nx-scheme-handler/vesper=com.vesper.app.desktop;old.desktop;\n"},
        {"already first: unchanged", "[Added Associations]\nx-scheme-handler/vesper=com.vesper.app.desktop;\n",
         "[Added Associations]\nx-scheme-handler/vesper=com.vesper.app.desktop;\n"},
        {"a key of the same name in another section is not ours",
         "[Default Applications]\nx-scheme-handler/vesper=other.desktop\n",
         "[Default Applications]\nx-scheme-handler/vesper=other.desktop\n\n[Added Associations]\n"
         "x-scheme-handler/vesper=com.vesper.app.desktop;\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QString::fromUtf8(withAddedAssociation(QByteArray(c.before), scheme, id)), QString::fromUtf8(c.after))
            << c.name;
    }

    vesper::test::TemporaryHome home;
    ASSERT_FALSE(installApplicationDesktopEntry(QStringLiteral("/usr/bin/vesperan"), QStringLiteral("com.vesper.app")));
    QFile list(home.path() + QStringLiteral("/.config/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(list.readAll()).contains(QStringLiteral("x-scheme-handler/vesper=com.vesper.app.desktop;")));
}
