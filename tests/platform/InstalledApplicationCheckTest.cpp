/*
 * Builds a throwaway tree of program folders and desktop entries, points one
 * InstalledApplicationCheck at it and asks it about a table of applications. The folders go in
 * through the constructor, so the answers do not hang on what the machine running the test has
 * installed. A row hands over program names and desktop file ids as two separate lists, and a
 * match in one of them is enough. The tree has to be complete before the rows run, since they
 * share it.
 */
#include "platform/linux/InstalledApplicationCheck.h"

#include "support/VirtualDesktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesper::platform {
namespace {

using test::writeTextFile;

/// A program file in the folder, executable or not.
void writeProgram(const QString& path, bool executable)
{
    // An ASSERT in a helper returns from the helper alone: a failed write is recorded as fatal,
    // yet the calling test runs on.
    ASSERT_TRUE(writeTextFile(path, QStringLiteral("#!/bin/sh\nexit 0\n")));
    // setPermissions replaces the whole set, so the bits are put together first; without ExeOwner
    // the file exists but cannot be run.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    ASSERT_TRUE(QFile::setPermissions(path, permissions));
}

TEST(InstalledApplicationCheck, AProgramOnPathOrADesktopEntryTellsThatAnApplicationIsInstalled)
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString laterBin = root.filePath(QStringLiteral("later-bin"));
    const QString applications = root.filePath(QStringLiteral("applications"));
    const QString systemApplications = root.filePath(QStringLiteral("system-applications"));
    writeProgram(bin + QStringLiteral("/google-chrome"), true);
    writeProgram(bin + QStringLiteral("/vivaldi"), false);
    writeProgram(laterBin + QStringLiteral("/opera"), true);
    // A folder usually carries execute bits too, so a look at permissions alone would take this
    // one for a program.
    ASSERT_TRUE(QDir(bin).mkpath(QStringLiteral("brave-browser")));
    // Executable, but outside both searched folders. From bin it can be reached as
    // "../elsewhere/microsoft-edge", which the row with a path asks for.
    writeProgram(root.filePath(QStringLiteral("elsewhere/microsoft-edge")), true);
    const auto entry = [](const char* extra) {
        return QStringLiteral("[Desktop Entry]\nType=Application\nName=A Browser\nExec=a-browser %U\n") +
               QString::fromUtf8(extra);
    };
    ASSERT_TRUE(writeTextFile(applications + QStringLiteral("/org.mozilla.firefox.desktop"), entry("")));
    ASSERT_TRUE(writeTextFile(applications + QStringLiteral("/chromium.desktop"), entry("NoDisplay=true\n")));
    // The user's Hidden entry deletes the system's one.
    ASSERT_TRUE(writeTextFile(applications + QStringLiteral("/brave-browser.desktop"), entry("Hidden=true\n")));
    ASSERT_TRUE(writeTextFile(systemApplications + QStringLiteral("/brave-browser.desktop"), entry("")));
    ASSERT_TRUE(writeTextFile(systemApplications + QStringLiteral("/vivaldi-stable.desktop"), entry("")));
    ASSERT_TRUE(writeTextFile(applications + QStringLiteral("/microsoft-edge.desktop"),
                              QStringLiteral("[Desktop Entry]\nType=Link\nName=Edge\nURL=https://example.org/\n")));

    // The order counts: the user's applications folder stands before the system's, so its Hidden
    // entry wins over the system entry of the same id.
    const InstalledApplicationCheck check({bin, laterBin}, {applications, systemApplications});
    struct Case
    {
        const char* name;
        QStringList programs;
        QStringList desktopFileIds;
        bool installed;
    };
    // The first row begins with a name that exists nowhere, so a miss must not end the search
    // through the list. The later applications folder row pairs a program that cannot be run with
    // a good desktop entry and still expects true.
    const Case cases[] = {
        {"an executable program in a folder on PATH", {"google-chrome-stable", "google-chrome"}, {}, true},
        {"in a later folder on PATH", {"opera"}, {}, true},
        {"a program file that cannot be run", {"vivaldi"}, {}, false},
        {"a folder named like the program", {"brave-browser"}, {}, false},
        {"a program only outside the folders on PATH", {"microsoft-edge"}, {}, false},
        {"a path rather than a name", {"../elsewhere/microsoft-edge"}, {}, false},
        {"a desktop entry", {}, {"firefox", "org.mozilla.firefox"}, true},
        {"a desktop entry not shown in menus", {}, {"chromium"}, true},
        {"a desktop entry in a later applications folder", {"vivaldi"}, {"vivaldi-stable"}, true},
        {"a desktop entry the user hid", {}, {"brave-browser"}, false},
        {"a desktop entry that is no application", {}, {"microsoft-edge"}, false},
        {"nothing of it", {"safari"}, {"com.apple.Safari"}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(check.isInstalled(row.programs, row.desktopFileIds), row.installed);
    }
}

} // namespace
} // namespace vesper::platform
