/*
 * Checks how desktop entries are read, from a single text up to folders on disk. The first tests
 * parse texts and derive program names, ids and folder lists without an index. The later ones
 * write files into a user and a system folder, build an index over both and look up applications
 * by id or by the names of a running window. The folder order matters throughout, because an id
 * found in an earlier folder hides the same id in a later one.
 */
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/ApplicationDesktopEntry.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesper::platform;

namespace {

// For texts that have the entry group: without it the parser returns no value, and value() throws,
// which fails the test. The id and path are fixed because they are handed in and not read from the
// text.
DesktopEntry parsed(const QString& text)
{
    return parseDesktopEntry(text.toUtf8(), QStringLiteral("id"), QStringLiteral("/p/id.desktop")).value();
}

// The assertions end this helper but not the test that called it, so a failed write also shows up
// in the later checks.
void writeFile(const QString& path, const QString& text)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

using vesper::test::SavedVariable;

} // namespace

// The sample sets a trap for several rules: a name before any group, blanks around '=', a repeated
// key whose first value counts, a carriage return at the end of a line, and a second group whose
// Name, Exec and Hidden must not replace those of the first.
TEST(DesktopEntries, ParsesTheDesktopEntryGroupOnly)
{
    const DesktopEntry entry = parsed(QStringLiteral("# A comment\n"
                                                     "Name=Before any group\n"
                                                     "[Desktop Entry]\n"
                                                     "Type = Application\n"
                                                     "Name[de]=Texteditor\n"
                                                     "Name=Text Editor\n"
                                                     "Name=Second Name\n"
                                                     "Icon=accessories-text-editor\r\n"
                                                     "Exec=/usr/bin/gedit --new-window %U\n"
                                                     "TryExec=gedit\n"
                                                     "StartupWMClass=Gedit\n"
                                                     "NoDisplay=true\n"
                                                     "Hidden=false\n"
                                                     "\n"
                                                     "[Desktop Action new-window]\n"
                                                     "Name=New Window\n"
                                                     "Exec=gedit --new-window\n"
                                                     "Hidden=true\n"));
    // The comparison covers the whole entry, so a field that is not set here has to keep its
    // default.
    DesktopEntry expected;
    expected.id = QStringLiteral("id");
    expected.path = QStringLiteral("/p/id.desktop");
    expected.type = QStringLiteral("Application");
    expected.name = QStringLiteral("Text Editor");
    expected.localizedNames = {{QStringLiteral("de"), QStringLiteral("Texteditor")}};
    expected.icon = QStringLiteral("accessories-text-editor");
    expected.exec = QStringLiteral("/usr/bin/gedit --new-window %U");
    // Derived from Exec and not from a key of its own: the first word is /usr/bin/gedit, and its
    // last path part is kept.
    expected.program = QStringLiteral("gedit");
    expected.tryExec = QStringLiteral("gedit");
    expected.startupWMClass = QStringLiteral("Gedit");
    expected.noDisplay = true;
    expected.hidden = false;
    EXPECT_EQ(entry, expected);
    EXPECT_TRUE(entry.isApplication());
    // There is no name for de_AT, so the one for the language "de" is used. French has neither and
    // gets the untranslated name.
    EXPECT_EQ(entry.nameForLocale(QStringLiteral("de_AT")), QStringLiteral("Texteditor"));
    EXPECT_EQ(entry.nameForLocale(QStringLiteral("fr_FR")), QStringLiteral("Text Editor"));
}

// The C++ literals double each backslash, so "\\s" here is \s in the file. In the second case the
// file holds C:\\share, which has to be read from left to right: the pair becomes one backslash
// and the "s" stays a letter. Replacing \s first would wrongly put a space there.
TEST(DesktopEntries, ResolvesEscapesAndKeepsListSeparators)
{
    struct Case
    {
        const char* name;
        QString line;
        QString value;
    };
    const Case cases[] = {
        {"space, tab, newline, return", QStringLiteral("Name=\\sA\\tB\\nC\\rD"), QStringLiteral(" A\tB\nC\rD")},
        {"escaped backslash before s", QStringLiteral("Name=C:\\\\share"), QStringLiteral("C:\\share")},
        {"commas and semicolons stay", QStringLiteral("Name=Docs, Sheets; Slides;"),
         QStringLiteral("Docs, Sheets; Slides;")},
        {"escaped list separator stays escaped", QStringLiteral("Name=a\\;b;c"), QStringLiteral("a\\;b;c")},
        {"trailing backslash", QStringLiteral("Name=end\\"), QStringLiteral("end\\")},
        {"equals sign inside the value", QStringLiteral("Name=a=b"), QStringLiteral("a=b")},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(parsed(QStringLiteral("[Desktop Entry]\n") + testCase.line).name, testCase.value) << testCase.name;
}

// Keys before any group or in another group do not make an entry, and empty input gives no value
// either.
TEST(DesktopEntries, RejectsTextWithoutTheGroup)
{
    EXPECT_FALSE(parseDesktopEntry("Name=x\n[Other]\nName=y\n", QStringLiteral("id"), QString()).has_value());
    EXPECT_FALSE(parseDesktopEntry(QByteArray(), QStringLiteral("id"), QString()).has_value());
}

// The first word is taken with its quotes and escapes resolved, then cut to its last path part.
// For the quoted path with spaces that gives "my app", where a plain split at blanks would stop at
// "/opt/My". Wrappers such as env are not looked through.
TEST(DesktopEntries, TakesTheProgramFromTheFirstWordOfExec)
{
    struct Case
    {
        const char* name;
        QString exec;
        QString program;
    };
    const Case cases[] = {
        {"bare name with field code", QStringLiteral("firefox %u"), QStringLiteral("firefox")},
        {"absolute path", QStringLiteral("/usr/lib/firefox-esr/firefox-esr %u"), QStringLiteral("firefox-esr")},
        {"quoted path with spaces", QStringLiteral("\"/opt/My App/bin/my app\" --x"), QStringLiteral("my app")},
        {"escaped quote inside quotes", QStringLiteral("\"/opt/a\\\"b/run\" %f"), QStringLiteral("run")},
        {"leading blanks and a tab", QStringLiteral("  \tcode\t--unity"), QStringLiteral("code")},
        {"a wrapper is the program", QStringLiteral("env GDK_BACKEND=x11 gimp"), QStringLiteral("env")},
        {"empty", QString(), QString()},
        {"empty quotes", QStringLiteral("\"\" x"), QString()},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(execProgramName(testCase.exec), testCase.program) << testCase.name;
}

// The path holds a quote, a blank, a dollar sign, a backslash and a backtick, so it depends on the
// writer's quoting. Reading it back undoes the escapes of the file's value first and the quoting
// of the Exec argument second; a backslash left over before the backtick would show in the program
// name.
TEST(DesktopEntries, ReadsBackTheProgramOfAnArgumentWeQuoteOurselves)
{
    const QString path = QStringLiteral("/opt/we\"ird $dir/a\\b/run`me");
    const QString text =
        QStringLiteral("[Desktop Entry]\nExec=") + *desktopExecArgument(path) + QStringLiteral(" %u\n");
    EXPECT_EQ(parsed(text).program, QStringLiteral("run`me"));
}

// The suffix is dropped and each slash becomes a dash, so different files can share an id:
// a/b.desktop and a-b.desktop both give "a-b". A name without the suffix, or with nothing before
// it, has an empty id.
TEST(DesktopEntries, NamesFilesInSubfoldersWithDashes)
{
    EXPECT_EQ(desktopFileId(QStringLiteral("org.mozilla.firefox.desktop")), QStringLiteral("org.mozilla.firefox"));
    EXPECT_EQ(desktopFileId(QStringLiteral("kde/konsole.desktop")), QStringLiteral("kde-konsole"));
    EXPECT_EQ(desktopFileId(QStringLiteral("a/b/c.desktop")), QStringLiteral("a-b-c"));
    EXPECT_EQ(desktopFileId(QStringLiteral("notes.txt")), QString());
    EXPECT_EQ(desktopFileId(QStringLiteral(".desktop")), QString());
}

TEST(DesktopEntries, FindsTheStandardFoldersUserFolderFirst)
{
    vesper::test::TemporaryHome home;
    SavedVariable dataDirs("XDG_DATA_DIRS");

    qputenv("XDG_DATA_HOME", "/data/home/");
    // Holds a relative folder, an empty part and a trailing slash. The first two are dropped and
    // the slash is removed, which leaves /one and /three behind the user's folder.
    qputenv("XDG_DATA_DIRS", "/one:relative/two::/three/");
    EXPECT_EQ(DesktopEntryIndex::standardDirectories(),
              (QStringList{QStringLiteral("/data/home/applications"), QStringLiteral("/one/applications"),
                           QStringLiteral("/three/applications")}));

    qunsetenv("XDG_DATA_HOME");
    // An empty variable counts as an unset one, so the two default system folders are used and not
    // an empty list.
    qputenv("XDG_DATA_DIRS", "");
    EXPECT_EQ(
        DesktopEntryIndex::standardDirectories(),
        (QStringList{home.path() + QStringLiteral("/.local/share/applications"),
                     QStringLiteral("/usr/local/share/applications"), QStringLiteral("/usr/share/applications")}));
}

// The empty part, "bin" and "./tools" are not absolute and drop out. The rest are cleaned before
// they are compared, so /usr/bin/ loses its slash and /opt/x/../y becomes /opt/y. The repeated
// /usr/local/bin keeps its first place.
TEST(DesktopEntries, AFolderListKeepsItsAbsoluteFoldersInOrderEachOnce)
{
    EXPECT_EQ(absoluteFolderList(QStringLiteral("/usr/local/bin::bin:/usr/bin/:/usr/local/bin:./tools:/opt/x/../y")),
              (QStringList{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/opt/y")}));
    EXPECT_EQ(absoluteFolderList(QString()), QStringList{});
}

// Provides a user and a system folder inside one temporary folder. Neither exists until a test
// writes a file into it, so an index may also be given a folder that is missing.
class DesktopEntryIndexTest : public ::testing::Test
{
protected:
    QString user() const { return m_dir.path() + QStringLiteral("/user/applications"); }
    QString system() const { return m_dir.path() + QStringLiteral("/system/applications"); }
    // The user folder comes first, and that order is what lets its entries hide those of the
    // system. Each call makes a new index, so the tests write their files beforehand.
    DesktopEntryIndex index() const { return DesktopEntryIndex({user(), system()}); }

    // Both texts are filled in by one arg() call, so a marker such as %2 inside the name would
    // stay as it is. The extra keys come last and land in the same group.
    static QString application(const QString& name, const QString& extra = {})
    {
        return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\n%2").arg(name, extra);
    }

    QTemporaryDir m_dir;
};

using DesktopEntriesTest = DesktopEntryIndexTest;

// Covers what an id in the user folder does to later ones, and which files do not count as
// installed applications at all.
TEST_F(DesktopEntriesTest, AnIdInTheUserFolderHidesTheSameIdInLaterFolders)
{
    writeFile(user() + QStringLiteral("/org.example.Editor.desktop"), application(QStringLiteral("My Editor")));
    // This entry has no type or name, just the hidden mark. It still claims its id, so the working
    // system entry of the same id must not come through.
    writeFile(user() + QStringLiteral("/org.example.Removed.desktop"),
              QStringLiteral("[Desktop Entry]\nHidden=true\n"));
    writeFile(system() + QStringLiteral("/org.example.Editor.desktop"), application(QStringLiteral("Editor")));
    writeFile(system() + QStringLiteral("/org.example.Removed.desktop"), application(QStringLiteral("Removed")));
    // This file and the next share the id vendor-tool. A dash (0x2D) sorts before a slash (0x2F),
    // so the file written second is the one read first and kept.
    writeFile(system() + QStringLiteral("/vendor/tool.desktop"), application(QStringLiteral("Vendor Tool")));
    writeFile(system() + QStringLiteral("/vendor-tool.desktop"), application(QStringLiteral("Same id, later")));
    writeFile(system() + QStringLiteral("/helper.desktop"), application(QStringLiteral("Helper"), "NoDisplay=true"));
    writeFile(system() + QStringLiteral("/website.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Link\nName=Website\nURL=https://example.org\n"));
    writeFile(system() + QStringLiteral("/broken.desktop"), QStringLiteral("no group at all"));
    writeFile(system() + QStringLiteral("/notes.txt"), application(QStringLiteral("Not an entry")));

    const DesktopEntryIndex entries = index();
    ASSERT_EQ(entries.application(QStringLiteral("org.example.Editor"))->name, QStringLiteral("My Editor"));
    EXPECT_EQ(entries.application(QStringLiteral("org.example.Editor"))->path,
              user() + QStringLiteral("/org.example.Editor.desktop"));
    EXPECT_FALSE(entries.application(QStringLiteral("org.example.Removed")).has_value());
    EXPECT_FALSE(entries.application(QStringLiteral("website")).has_value());
    EXPECT_FALSE(entries.application(QStringLiteral("broken")).has_value());
    // Files sort by relative path, so "vendor-tool.desktop" comes before "vendor/tool.desktop" in one folder.
    EXPECT_EQ(entries.application(QStringLiteral("vendor-tool"))->name, QStringLiteral("Same id, later"));

    // Ten files leave two rows. The helper is missing because of NoDisplay, and the rest are
    // hidden, links, without a group, without the suffix, or behind an earlier file with the same
    // id.
    QStringList installed;
    for (const DesktopEntry& entry : entries.installedApplications())
        installed.append(entry.id + u'=' + entry.name);
    EXPECT_EQ(installed, (QStringList{QStringLiteral("org.example.Editor=My Editor"),
                                      QStringLiteral("vendor-tool=Same id, later")}));
}

/// Looking for a few applications reads only their files, and finds what the index of every entry finds.
TEST_F(DesktopEntriesTest, OneApplicationIsFoundFromItsOwnFilesAsTheIndexFindsIt)
{
    writeFile(user() + QStringLiteral("/org.example.Editor.desktop"), application(QStringLiteral("My Editor")));
    writeFile(system() + QStringLiteral("/org.example.Editor.desktop"), application(QStringLiteral("Editor")));
    writeFile(user() + QStringLiteral("/org.example.Removed.desktop"),
              QStringLiteral("[Desktop Entry]\nHidden=true\n"));
    writeFile(system() + QStringLiteral("/org.example.Removed.desktop"), application(QStringLiteral("Removed")));
    // The user file cannot be parsed while the system file of the same id can. The test fixes no
    // outcome for this, but the direct search and the index have to agree on it.
    writeFile(user() + QStringLiteral("/unreadable.desktop"), QStringLiteral("no group at all"));
    writeFile(system() + QStringLiteral("/unreadable.desktop"), application(QStringLiteral("Readable")));
    writeFile(system() + QStringLiteral("/vendor/tool.desktop"), application(QStringLiteral("Vendor Tool")));
    writeFile(system() + QStringLiteral("/vendor-tool.desktop"), application(QStringLiteral("Same id, later")));
    writeFile(user() + QStringLiteral("/kde/org.kde.konsole.desktop"), application(QStringLiteral("Konsole")));
    // An id does not tell which of its dashes were folders: "a-b-c" could be a-b-c, a/b-c, a-b/c
    // or a/b/c. The search has to try such splits, and here the second one exists.
    writeFile(system() + QStringLiteral("/a/b-c.desktop"), application(QStringLiteral("Two deep")));
    writeFile(system() + QStringLiteral("/website.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Link\nName=Website\nURL=https://example.org\n"));
    writeFile(system() + QStringLiteral("/helper.desktop"), application(QStringLiteral("Helper"), "NoDisplay=true"));
    // A folder whose name ends like a desktop file, to see that both ways treat it alike although
    // it cannot be read as an entry.
    QDir().mkpath(system() + QStringLiteral("/folder.desktop"));

    const DesktopEntryIndex entries = index();
    // Besides ids that exist, the list has some that no file can have: "vendor/tool" contains a
    // slash, which ids replace with a dash, and the last one is empty.
    for (const char* id : {"org.example.Editor", "org.example.Removed", "unreadable", "vendor-tool", "vendor/tool",
                           "kde-org.kde.konsole", "a-b-c", "website", "helper", "folder", "missing", ""}) {
        SCOPED_TRACE(id);
        const QString name = QString::fromUtf8(id);
        EXPECT_EQ(installedApplication({user(), system()}, name), entries.application(name));
    }
    // Two missing results also compare equal, so the loop alone would pass if both ways found
    // nothing. These two lookups tie the answers to known names.
    EXPECT_EQ(installedApplication({user(), system()}, QStringLiteral("org.example.Editor"))->name,
              QStringLiteral("My Editor"));
    EXPECT_EQ(installedApplication({user(), system()}, QStringLiteral("a-b-c"))->name, QStringLiteral("Two deep"));
}

// No file is written to the user folder, so this index is built with its first folder missing and
// still has to reach the second.
TEST_F(DesktopEntriesTest, SubfolderIdsUseDashes)
{
    writeFile(system() + QStringLiteral("/kde/org.kde.konsole.desktop"), application(QStringLiteral("Konsole")));
    const std::optional<DesktopEntry> entry = index().application(QStringLiteral("kde-org.kde.konsole"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->path, system() + QStringLiteral("/kde/org.kde.konsole.desktop"));
}

// Sets up entries that compete for the same window, then checks which one wins. The window class
// is compared before the id, and both ignore case.
TEST_F(DesktopEntriesTest, FindsTheEntryOfARunningProgram)
{
    writeFile(system() + QStringLiteral("/code.desktop"),
              application(QStringLiteral("Visual Studio Code"),
                          "Exec=/usr/share/code/code --unity-launch %F\nStartupWMClass=Code\n"));
    writeFile(system() + QStringLiteral("/firefox-esr.desktop"),
              application(QStringLiteral("Firefox ESR"), "Exec=/usr/lib/firefox-esr/firefox-esr %u\n"));
    writeFile(system() + QStringLiteral("/org.gnome.Nautilus.desktop"),
              application(QStringLiteral("Files"), "Exec=nautilus --new-window %U\n"));
    // Both this entry and b-tool run "tool", and this one sorts first. The other has to win
    // because it is shown, not because of the file order.
    writeFile(system() + QStringLiteral("/a-helper.desktop"),
              application(QStringLiteral("Tool Helper"), "Exec=tool --helper\nNoDisplay=true\n"));
    writeFile(system() + QStringLiteral("/b-tool.desktop"), application(QStringLiteral("Tool"), "Exec=tool\n"));
    writeFile(system() + QStringLiteral("/only-hidden-helper.desktop"),
              application(QStringLiteral("Daemon"), "Exec=daemon\nNoDisplay=true\n"));
    // The two keys name different programs, trybin and launch-try, so a match on trybin can come
    // only from TryExec.
    writeFile(system() + QStringLiteral("/org.example.Try.desktop"),
              application(QStringLiteral("Try"), "TryExec=/opt/try/trybin\nExec=launch-try\n"));
    // Its window class equals the id of the next entry. The window tested below fits that entry by
    // id and by program as well, yet the class match here has to win.
    writeFile(system() + QStringLiteral("/alpha.desktop"),
              application(QStringLiteral("Alpha"), "Exec=alpha\nStartupWMClass=beta-window\n"));
    writeFile(system() + QStringLiteral("/beta-window.desktop"), application(QStringLiteral("Beta"), "Exec=beta\n"));
    // The window named ghost fits this entry by id, window class and program at once, so the
    // hidden mark is the one thing that keeps it from matching.
    writeFile(system() + QStringLiteral("/ghost.desktop"),
              application(QStringLiteral("Ghost"), "Exec=ghost\nStartupWMClass=ghost\nHidden=true\n"));

    // The three names are what is known of a running window, and an empty id means that no entry
    // should be found.
    struct Case
    {
        const char* name;
        QString instance;
        QString windowClass;
        QString executable;
        QString id;
    };
    const Case cases[] = {
        {"StartupWMClass equals the class, ignoring case", "vscode", "CODE", "electron", "code"},
        {"StartupWMClass equals the instance", "code", "Other", "", "code"},
        {"id equals the class, ignoring case", "Navigator", "Firefox-ESR", "", "firefox-esr"},
        {"Exec program equals the executable", "x", "y", "nautilus", "org.gnome.Nautilus"},
        {"TryExec program equals the executable", "x", "y", "trybin", "org.example.Try"},
        {"a shown entry wins over a NoDisplay one", "x", "y", "tool", "b-tool"},
        {"a NoDisplay entry still names its program", "x", "y", "daemon", "only-hidden-helper"},
        {"StartupWMClass wins over an id", "beta-window", "Beta-window", "beta", "alpha"},
        {"a hidden entry never matches", "ghost", "Ghost", "ghost", ""},
        {"nothing matches", "xmessage", "Xmessage", "xmessage", ""},
        {"empty names match nothing", "", "", "", ""},
    };
    const DesktopEntryIndex entries = index();
    // The last case passes three empty names. Most entries here set no window class, so comparing
    // empty with empty would match one of them by accident.
    for (const Case& testCase : cases) {
        const std::optional<DesktopEntry> entry =
            entries.applicationForWindow(testCase.instance, testCase.windowClass, testCase.executable);
        EXPECT_EQ(entry ? entry->id : QString(), testCase.id) << testCase.name;
    }
}
