/*
 * Checks how Vesperan ties itself into a Linux desktop: the quoting of a program path in an Exec
 * key, the application and autostart entries, the association list for its URL scheme, and its
 * icon. Tests that write files build a TemporaryHome first and look for the results under its
 * path. Failures are reported as an optional text, so an empty optional means success. The launch
 * test goes further and lets real desktop tools start a small script, which writes its own
 * arguments to a record file; runToEnd drives the tools and awaitLaunch polls for that record.
 */
#include "platform/linux/ApplicationDesktopEntry.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/TemporaryHome.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using namespace vesper::platform;

TEST(DesktopEntryFiles, QuotesOnlyWhatTheExecKeyReserves)
{
    struct Case
    {
        const char* name;
        QString argument;
        // No value means that the argument has to be refused rather than escaped, as for the
        // control characters at the end of the table.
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
        // Two escapes stack up here. For /opt/a"b the Exec quoting gives "/opt/a\"b", and the
        // string escape then doubles the backslash to "/opt/a\\"b". A backslash in the path goes
        // from one to two to four in the same way.
        const std::optional<QString> written = desktopExecArgument(testCase.argument);
        EXPECT_EQ(written, testCase.written);
        // Our own reader of desktop entries finds the program unchanged (it leaves field codes to the launcher).
        if (written && !testCase.argument.contains(u'%')) {
            // The added field code gives the reader a second argument to split off. Unescaping
            // takes away the doubled backslashes first, so execProgramName sees just the Exec
            // quoting; for "/opt/my apps/vesperan" %u it has to answer vesperan, where a split at
            // the first space would end inside the folder name.
            const QString value = unescapeDesktopValue(*written + QStringLiteral(" %u"));
            EXPECT_EQ(execProgramName(value), QFileInfo(testCase.argument).fileName());
        }
    }
}

// Both writers, the application entry and the autostart entry, have to refuse the same paths with
// the same text, and must do so before a file appears on disk.
TEST(DesktopEntryFiles, APathNoEntryCanStartWritesNoEntryAndSaysWhy)
{
    struct Case
    {
        const char* name;
        QString path;
        QString failure;
    };
    const Case cases[] = {
        {"control character", QStringLiteral("/opt/vesperan\nX-Injected=1"),
         QStringLiteral("Unable to write a desktop entry: the application's path holds a control character.")},
        // GLib refuses the %% a % is written as; env, which takes it past GLib, would take a = for a variable.
        {"percent and equals", QStringLiteral("/opt/a=100%/vesperan"),
         QStringLiteral("Unable to write a desktop entry: the desktop cannot start a program whose path holds both % "
                        "and =. Move Vesperan to a folder without them.")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new home for each row, so that a file written for one path cannot affect the checks of
        // the next.
        vesper::test::TemporaryHome home;
        EXPECT_EQ(installApplicationDesktopEntry(row.path, QStringLiteral("com.vesper.app")), row.failure);
        EXPECT_FALSE(
            QFileInfo::exists(home.path() + QStringLiteral("/.local/share/applications/com.vesper.app.desktop")));

        XdgAutostartLoginItem item(row.path, QStringLiteral("com.vesper.app"));
        EXPECT_EQ(item.registerItem(), row.failure);
        EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
        // The refused registration must also show in the status, which a user interface could
        // otherwise report as enabled.
        EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    }
}

namespace {

/// Runs a program to its end; its exit code, or -1 when it did not start or end in time.
int runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             QString* errors = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Standard output is dropped, while standard error stays in the process object's buffer for
    // the caller's message.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(vesper::test::scaledMilliseconds(10000)))
        return -1;
    if (!process.waitForFinished(vesper::test::scaledMilliseconds(60000))) {
        // The second wait lets the killed child be collected before the QProcess is destroyed; it
        // has its own limit so that a stuck child cannot hang the test.
        process.kill();
        process.waitForFinished(vesper::test::scaledMilliseconds(5000));
        return -1;
    }
    // Filled once the program has ended, whatever its exit code. After an early return of -1 the
    // caller's string is left as it was.
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    // A crashed program has no meaningful exit code, so it is folded into -1, which a normal exit
    // on Linux (0 to 255) cannot produce.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

/// The arguments the stand-in program was started with, its own path first, once it has written them.
QStringList awaitLaunch(const QString& record)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < vesper::test::scaledMilliseconds(20000)) {
        // Opened anew in each round, because the file may not exist yet, and the script's
        // redirection creates it empty before anything is printed.
        QFile file(record);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            // The program writes everything and then a last line of its own, so a half-written record is not read.
            if (text.endsWith("end\n")) {
                QStringList lines = QString::fromUtf8(text).split(u'\n');
                // Drops the closing "end" and the empty piece after the final line break. A record
                // of program, URL and end splits into four pieces, of which the first two are
                // kept.
                return lines.mid(0, lines.size() - 2);
            }
        }
        QThread::msleep(50);
    }
    // Time ran out. The empty list cannot match an expected launch, since that holds at least the
    // program's path.
    return {};
}

} // namespace

/// GLib's launcher (the one of gio, of GNOME's session and of browsers that ask the desktop for a scheme's handler)
/// reads every entry that Vesperan writes and starts the program at its path, whatever that path holds.
TEST(DesktopEntryFiles, GLibStartsTheProgramOfEveryEntryWhateverItsPath)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString python = QStringLiteral("/usr/bin/python3");
    if (gio.isEmpty() || xdgOpen.isEmpty() || !QFileInfo(python).isExecutable())
        GTEST_SKIP() << "gio, xdg-open or python3 is missing (Debian packages libglib2.0-bin, xdg-utils, python3-gi)";

    // Folder names that are awkward for Exec quoting, field codes or a shell. None may hold a line
    // break: the record has one argument per line, and such a path would be refused anyway.
    const char* const folders[] = {"My Apps", "100%", "50% off", "%u", "it's", "say \"hi\"", "$HOME", "`id`", "a\\b"};
    const QString url = QStringLiteral("vesper://auth-callback?code=a%20b&state=1");
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        vesper::test::TemporaryHome home;
        const QString record = home.path() + QStringLiteral("/launched");
        const QString program =
            home.path() + QStringLiteral("/opt/") + QString::fromUtf8(folder) + QStringLiteral("/vesperan");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
        {
            QFile script(program);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // The script prints its own path, its arguments and the closing line, one per line.
            // The record lies directly in the temporary home, outside the oddly named folder, so
            // the quotes and dollars in that name do not get into the script's text.
            script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" end > '" + QFile::encodeName(record) + "'\n");
            // Closed before any launch: this flushes the text, and Linux refuses to execute a file
            // that is still open for writing.
            script.close();
            // The program has to be executable before GLib reads the entry, because GLib rejects
            // an entry whose Exec program it cannot find.
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        ASSERT_EQ(installApplicationDesktopEntry(program, QStringLiteral("com.vesper.app")), std::nullopt);
        XdgAutostartLoginItem loginItem(program, QStringLiteral("com.vesper.app"));
        ASSERT_EQ(loginItem.registerItem(), std::nullopt);
        const QString urlHandler = home.path() + QStringLiteral("/.local/share/applications/com.vesper.app.desktop");

        // Read after the temporary home was set up, so that the tools started below inherit the
        // environment as it is by then.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        struct Entry
        {
            const char* name;
            QString path;
            // Passed to gio after the entry's path and expected back after the program's path; the
            // autostart entry is started without any.
            QStringList arguments;
        };
        for (const Entry& entry :
             {Entry{"URL handler", urlHandler, {url}}, Entry{"autostart", loginItem.entryPath(), {}}}) {
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(
                runToEnd(python,
                         {QStringLiteral("-c"),
                          QStringLiteral("import sys\nfrom gi.repository import Gio\n"
                                         "sys.exit(0 if Gio.DesktopAppInfo.new_from_filename(sys.argv[1]) else 3)"),
                          entry.path},
                         environment),
                0)
                << "GLib refuses the entry";
            // A record left by the previous launch would satisfy awaitLaunch at once and hide a
            // launch that did nothing.
            QFile::remove(record);
            QString errors;
            EXPECT_EQ(runToEnd(gio, QStringList{QStringLiteral("launch"), entry.path} + entry.arguments, environment,
                               &errors),
                      0)
                << qPrintable(errors);
            // gio may return before the script has written its record, hence the wait. Comparing
            // the whole list also shows that the URL arrived as one argument, with its %20 and &
            // untouched.
            EXPECT_EQ(awaitLaunch(record), QStringList{program} + entry.arguments);
        }

        // A browser hands the sign-in back through xdg-open, which on GNOME asks GLib for the scheme's handler.
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        QFile::remove(record);
        QString errors;
        EXPECT_EQ(runToEnd(xdgOpen, {url}, environment, &errors), 0) << qPrintable(errors);
        // No entry was named this time, just the URL, so reaching the script proves that the
        // installed scheme association leads to the right entry.
        EXPECT_EQ(awaitLaunch(record), (QStringList{program, url}));
    }
}

TEST(DesktopEntryFiles, RegistersOnceAndReadsItsOwnEntryBack)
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
    // The line break directly after the path matters: the autostart entry carries no %u, unlike
    // the application's entry.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=/opt/vesperan/vesperan\n")));

    // An entry left by a build at another path is registered anew.
    XdgAutostartLoginItem moved(QStringLiteral("/usr/bin/vesperan"), QStringLiteral("com.vesper.app"));
    // Both items share an id and therefore the same entry file, which still names
    // /opt/vesperan/vesperan. The file's existence is thus not enough for enabled; its program has
    // to match too.
    EXPECT_EQ(moved.status(), LoginItem::Status::notRegistered);
}

TEST(DesktopEntryFiles, ReportsAFolderThatCannotBeMade)
{
    vesper::test::TemporaryHome home;
    QFile blocker(home.path() + QStringLiteral("/.config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/vesperan"), QStringLiteral("com.vesper.app"));
    // The autostart folder would lie below .config, which is now a plain file. The wording of the
    // failure is left open here.
    EXPECT_TRUE(item.registerItem().has_value());
}

TEST(DesktopEntryFiles, HandsVesperURLsToTheApplication)
{
    vesper::test::TemporaryHome home;
    EXPECT_FALSE(installApplicationDesktopEntry(QStringLiteral("/usr/bin/vesperan"), QStringLiteral("com.vesper.app")));
    QFile file(home.path() + QStringLiteral("/.local/share/applications/com.vesper.app.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=/usr/bin/vesperan %u\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("MimeType=x-scheme-handler/vesper;\n")));
}

TEST(DesktopEntryFiles, NamesItselfTheHandlerOfVesperURLsAndKeepsWhatTheUserSet)
{
    // The association list names an entry by its file name, so the suffix belongs to the id here,
    // while the install functions take the id without it.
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
        // Works on bytes in memory, without touching the user's list. In the row with old.desktop
        // first, our id moves to the front and is not repeated, and the other handler stays behind
        // it.
        EXPECT_EQ(QString::fromUtf8(withAddedAssociation(QByteArray(c.before), scheme, id)), QString::fromUtf8(c.after))
            << c.name;
    }

    // The same rule once more through the installer, which has to create the list in a home that
    // had none.
    vesper::test::TemporaryHome home;
    ASSERT_FALSE(installApplicationDesktopEntry(QStringLiteral("/usr/bin/vesperan"), QStringLiteral("com.vesper.app")));
    QFile list(home.path() + QStringLiteral("/.config/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(list.readAll()).contains(QStringLiteral("x-scheme-handler/vesper=com.vesper.app.desktop;")));
}

TEST(DesktopEntryFiles, TheIconTheEntriesNameIsInTheUsersIconTheme)
{
    vesper::test::TemporaryHome home;
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                           "<rect width=\"16\" height=\"16\" fill=\"#000\"/></svg>";
    ASSERT_EQ(installApplicationDesktopEntry(QStringLiteral("/usr/bin/vesperan"), QStringLiteral("com.vesper.app")),
              std::nullopt);
    ASSERT_EQ(installApplicationIcon(svg, QStringLiteral("com.vesper.app")), std::nullopt);

    // The name the entry gives, looked up as the desktop looks it up: in the hicolor theme of the same data folder.
    QFile entry(home.path() + QStringLiteral("/.local/share/applications/com.vesper.app.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QString iconName;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Icon=")))
            iconName = line.mid(5);
    }
    ASSERT_EQ(iconName, QStringLiteral("com.vesper.app"));
    const QString expected =
        home.path() + QStringLiteral("/.local/share/icons/hicolor/scalable/apps/") + iconName + QStringLiteral(".svg");
    EXPECT_EQ(applicationIconPath(iconName), expected);
    QFile icon(expected);
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_EQ(icon.readAll(), svg);

    // GTK's own lookup of the name in the hicolor theme finds it.
    const QString python = QStringLiteral("/usr/bin/python3");
    // Placed after the file checks, so those still count on a machine without Python.
    if (!QFileInfo(python).isExecutable())
        GTEST_SKIP() << "python3 is missing (Debian packages python3-gi, gir1.2-gtk-3.0)";
    QProcess lookup;
    // The theme is set to hicolor explicitly, so the result does not depend on the theme of the
    // desktop running the test. The icon is asked for at 48 pixels although the SVG is 16 wide,
    // which the scalable folder allows.
    lookup.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import sys, gi\ngi.require_version('Gtk', '3.0')\n"
                                         "from gi.repository import Gtk\ntheme = Gtk.IconTheme.new()\n"
                                         "theme.set_custom_theme('hicolor')\n"
                                         "info = theme.lookup_icon(sys.argv[1], 48, 0)\n"
                                         "print(info.get_filename() if info else '')"),
                          iconName});
    ASSERT_TRUE(lookup.waitForFinished(vesper::test::scaledMilliseconds(60000)));
    // A failed lookup prints an empty line, which is trimmed to nothing and so differs from the
    // expected path.
    EXPECT_EQ(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), expected);
}
