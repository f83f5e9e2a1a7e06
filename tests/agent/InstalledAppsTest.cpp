/*
 * Checks how installed applications are scored, searched, parsed from tool arguments, ordered and
 * read from desktop entries. Most tests pass hand-made lists straight to the functions and need no
 * files. The last one writes desktop files into a temporary directory, scans them, and looks up a
 * window in the same directories to show that both ways lead to one identifier.
 */
#include "agent/tools/InstalledApps.h"

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/DesktopInstalledApplications.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace vesper;
using namespace vesper::agent;
using namespace vesper::agent::tools;

namespace {

// Without a path, nothing is added to an application's score for its path, which keeps the ranking
// examples simple.
InstalledDesktopApp app(const char* name, const char* identifier, const char* path = "", qint64 size = 0)
{
    return {QString::fromUtf8(name), QString::fromUtf8(identifier), QString::fromUtf8(path), size};
}

QStringList namesOf(const QList<InstalledDesktopApp>& apps)
{
    QStringList names;
    for (const InstalledDesktopApp& each : apps)
        names.append(each.appName);
    return names;
}

void writeFile(const QString& path, const QByteArray& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT needs a function returning void and leaves only this helper. The calling test goes
    // on and fails at its own checks.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

TEST(InstalledApps, ScoresNameIdentifierPathAndTokens)
{
    const InstalledDesktopApp slack = app("Slack", "com.slack.Slack", "/apps/slack.desktop");
    const struct
    {
        const char* query;
        // The name gives 200 if equal, 130 if it starts with the query and 100 if it contains it.
        // A match in the identifier adds 80 and one in the path 40. Each word adds 20 if found in
        // the name and 12 if in the identifier, but the single letter "s" earns no word points. So
        // "com" gets 80 + 12 from the identifier alone, and "zoom" gets no score at all, not zero.
        std::optional<int> score;
    } cases[] = {
        {"slack", 200 + 80 + 40 + 20 + 12},
        {"sla", 130 + 80 + 40 + 20 + 12},
        {"ack", 100 + 80 + 40 + 20 + 12},
        {"com", 80 + 12},
        {"apps", 40},
        {"s", 130 + 80 + 40},
        {"zoom", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const QString query = QString::fromUtf8(testCase.query);
        EXPECT_EQ(installedAppScore(slack, query, query.split(u' ', Qt::SkipEmptyParts)), testCase.score)
            << testCase.query;
    }
    // Tokens count on their own: "slack chat" is not in the name, but each word may be.
    EXPECT_EQ(installedAppScore(slack, QStringLiteral("slack chat"), {"slack", "chat"}), 20 + 12);

    const QList<InstalledDesktopApp> apps{app("Notes", "org.notes"), app("Slack", "com.slack.Slack"),
                                          app("Slacker", "org.slacker"), app("Backslack", "org.back")};
    // The query is trimmed and its case ignored. Slack equals it, Slacker starts with it and
    // Backslack contains it, which gives this order, and Notes is left out.
    EXPECT_EQ(namesOf(searchInstalledApps(QStringLiteral("  SLACK "), apps, 10)),
              (QStringList{"Slack", "Slacker", "Backslack"}));
    EXPECT_EQ(namesOf(searchInstalledApps(QStringLiteral("slack"), apps, 1)), (QStringList{"Slack"}));
    // An empty query excludes nothing: the first two of the list come back in the order given.
    EXPECT_EQ(namesOf(searchInstalledApps(QString(), apps, 2)), (QStringList{"Notes", "Slack"}));
}

TEST(InstalledApps, TheToolClampsItsLimitAndListsTheLargestFirstWithoutAQuery)
{
    QList<InstalledDesktopApp> apps;
    // 200 is more than the largest limit of 150, so the counts below come from the clamp and not
    // from the end of the list.
    for (int i = 0; i < 200; ++i)
        apps.append(app("App", "org.app", "", i));
    const auto count = [&](const char* arguments) {
        return QJsonDocument::fromJson(searchInstalledAppsResult(QString::fromUtf8(arguments), apps).toUtf8())
            .object()
            .value(QStringLiteral("matches"))
            .toArray()
            .size();
    };
    // A limit of 0 is raised to 1 and one of 500 lowered to 150. Without a limit it is 100, and
    // arguments that cannot be parsed are treated as if none were given.
    EXPECT_EQ(count(R"({"limit":0})"), 1);
    EXPECT_EQ(count(R"({"limit":500})"), 150);
    EXPECT_EQ(count("{}"), 100);
    EXPECT_EQ(count("not json"), 100);
    const QList<InstalledDesktopApp> sized{app("Small", "s", "", 1), app("Large", "l", "", 9), app("Mid", "m", "", 5)};
    // Sorting comes before cutting: with a limit of 2 the sizes 9 and 5 remain, although the
    // smallest application is first in the list.
    EXPECT_EQ(searchInstalledAppsResult(QStringLiteral(R"({"limit":2})"), sized),
              QStringLiteral(R"({"matches":[{"app_name":"Large","bundle_identifier":"l"},)"
                             R"({"app_name":"Mid","bundle_identifier":"m"}],"success":true})"));
    // Finding nothing is a success with an empty list, not an error.
    EXPECT_EQ(searchInstalledAppsResult(QStringLiteral(R"({"query":"zzz"})"), sized),
              QStringLiteral(R"({"matches":[],"success":true})"));
}

TEST(InstalledApps, AreObjectsOrNamesAndNothingElse)
{
    // Blank text and an empty array both give an empty list, which differs from the nullopt for
    // malformed input below.
    EXPECT_EQ(parseAppInputs(QStringLiteral("  ")), QList<AppInput>{});
    EXPECT_EQ(parseAppInputs(QStringLiteral("[]")), QList<AppInput>{});
    EXPECT_EQ(parseAppInputs(QStringLiteral(R"(["Slack"])")), (QList<AppInput>{{.app_name = QStringLiteral("Slack")}}));
    EXPECT_EQ(parseAppInputs(QStringLiteral(R"([{"bundle_identifier":"org.a"}])")),
              (QList<AppInput>{{.bundle_identifier = QStringLiteral("org.a")}}));
    // Refused are an object outside an array, an array mixing names and objects, a bare number,
    // and an array of numbers.
    for (const char* text : {R"({"app_name":"Slack"})", R"(["Slack",{"app_name":"Mail"}])", "3", "[1]"})
        EXPECT_EQ(parseAppInputs(QString::fromUtf8(text)), std::nullopt) << text;
    // The argument's name is passed in, so tools that call it differently can share the message.
    EXPECT_EQ(appInputsError(QStringLiteral("add_apps_json")),
              QStringLiteral("add_apps_json must be a JSON array of app objects or app-name strings."));
}

TEST(InstalledApps, IsCollatedThenExactThenByIdentifier)
{
    const QList<platform::InstalledApplication> scanned{{"zed", "b.zed", "", 0}, {"Zed", "a.zed", "", 0},
                                                        {"apple", "z", "", 0},   {"Zed", "0.zed", "", 0},
                                                        {"Émile", "e", "", 0},   {"Banana", "y", "", 0}};
    QStringList order;
    for (const InstalledDesktopApp& each : orderedInstalledApps(scanned))
        order.append(each.appName + u'/' + each.bundleIdentifier);
    EXPECT_EQ(order.first(), QStringLiteral("apple/z"));
    // The collation places É with E, between Banana and the Zeds. Compared by character code it
    // would come after them.
    EXPECT_EQ(order.mid(1, 2), (QStringList{"Banana/y", QString::fromUtf8("Émile/e")}));
    // Names equal under the collation are ordered by their exact text, then by identifier.
    const QStringList zeds = order.mid(3);
    // Where "zed" stands among the three is left open. Only the two entries with the same name
    // have a fixed order, by identifier.
    EXPECT_EQ(zeds.size(), 3);
    EXPECT_TRUE(zeds.contains(QStringLiteral("zed/b.zed")));
    EXPECT_LT(zeds.indexOf(QStringLiteral("Zed/0.zed")), zeds.indexOf(QStringLiteral("Zed/a.zed")));
}

TEST(InstalledApps, ReadTheSameEntriesAndIdsTheWorkspaceUses)
{
    QTemporaryDir root;
    const QString user = root.filePath(QStringLiteral("home/applications"));
    const QString system = root.filePath(QStringLiteral("usr/applications"));
    const QString program = root.filePath(QStringLiteral("bin/editor"));
    // 4096 bytes give the program a size that can be recognised in the result. It is made
    // executable so that the entry's Exec line leads to a program that can be run.
    writeFile(program, QByteArray(4096, 'x'), true);
    const QByteArray editor =
        "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\nExec=" + program.toUtf8() +
        " %f\nStartupWMClass=EditorWindow\n";
    // Has the same id as the user's entry written next. The user directory is listed first in the
    // scan, so its entry hides this one and "Old" must not appear.
    writeFile(system + QStringLiteral("/org.example.Editor.desktop"), "[Desktop Entry]\nType=Application\nName=Old\n");
    writeFile(user + QStringLiteral("/org.example.Editor.desktop"), editor);
    // Has neither a name nor a program that exists, so the scan falls back to the id as the name
    // and to a size of 0. The subdirectory becomes part of the id, giving vendor-tool.
    writeFile(system + QStringLiteral("/vendor/tool.desktop"), "[Desktop Entry]\nType=Application\nExec=nowhere-xyz\n");
    // This entry and the next three must be left out, each for its own reason: hidden, not
    // displayed, a link instead of an application, and a TryExec program that does not exist.
    writeFile(system + QStringLiteral("/hidden.desktop"), "[Desktop Entry]\nType=Application\nName=H\nHidden=true\n");
    writeFile(system + QStringLiteral("/nodisplay.desktop"),
              "[Desktop Entry]\nType=Application\nName=N\nNoDisplay=true\n");
    writeFile(system + QStringLiteral("/link.desktop"), "[Desktop Entry]\nType=Link\nName=L\n");
    writeFile(system + QStringLiteral("/gone.desktop"),
              "[Desktop Entry]\nType=Application\nName=Gone\nTryExec=/nonexistent/program\n");

    // The default locale holds for the whole process, so it is German just for the scan, which
    // then picks Name[de], and is set to English right after it.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const QList<platform::InstalledApplication> scanned = platform::DesktopInstalledApplications({user, system}).scan();
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // Seven files leave two applications. The ASSERT guards the indexing below.
    ASSERT_EQ(scanned.size(), 2);
    const platform::InstalledApplication& found = scanned[0];
    EXPECT_EQ(found.name, QStringLiteral("Bearbeiter"));
    EXPECT_EQ(found.identifier, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(found.path, user + QStringLiteral("/org.example.Editor.desktop"));
    // The size is that of the program named by Exec, not of the desktop file.
    EXPECT_EQ(found.sizeBytes, 4096);
    EXPECT_EQ(scanned[1], (platform::InstalledApplication{"vendor-tool", "vendor-tool",
                                                          system + QStringLiteral("/vendor/tool.desktop"), 0}));

    // The running editor's window is identified by the same entry, so a group of it blocks it.
    const std::optional<platform::DesktopEntry> running =
        platform::DesktopEntryIndex({user, system})
            .applicationForWindow(QStringLiteral("editorwindow"), QStringLiteral("EditorWindow"),
                                  QStringLiteral("editor"));
    ASSERT_TRUE(running.has_value());
    // The window is matched through StartupWMClass, which shares no text with the id beyond
    // "Editor". Equal ids are needed because a group stores the scanned identifier.
    EXPECT_EQ(running->id, found.identifier);
}
