/*
 * Checks on disk which browsers a running application writes its native messaging manifest for.
 * The fixture fills a folder with links to two browsers, then starts the application as a separate
 * process whose PATH is that folder alone. One test looks at the home as soon as a window is
 * visible; the other adds browsers under the running process and polls for their manifests. The
 * links have to be made before the start, and later installs have to go into the same program
 * folder or home to be noticed.
 */
#include "app/DesktopScenarios.h"
#include "app/RealApplicationTest.h"
#include "support/EventWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vesper::test {
namespace {

/// The real application started in an empty home on a computer where only Firefox and Chromium are installed: the
/// programs on its PATH are theirs, and no applications folder but the user's holds an entry.
class BrowserFoldersTest : public RealApplicationTest
{
protected:
    void SetUp() override
    {
        RealApplicationTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it has to
        // be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Searched on the test's own PATH; the narrowed one is given to the application alone.
        const QString firefox = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (firefox.isEmpty() || chromium.isEmpty())
            GTEST_SKIP() << "Firefox or Chromium is not installed (Debian packages: firefox-esr, chromium)";
        ASSERT_TRUE(QDir().mkpath(m_programs));
        ASSERT_TRUE(QFile::link(firefox, m_programs + QStringLiteral("/firefox-esr")));
        ASSERT_TRUE(QFile::link(chromium, m_programs + QStringLiteral("/chromium")));
    }

    QProcess* startOnThisComputer()
    {
        QProcessEnvironment environment = applicationEnvironment();
        environment.insert(QStringLiteral("PATH"), m_programs);
        // Unset or empty, this variable falls back to /usr/local/share and /usr/share under the
        // XDG specification, and desktop entries of the machine's own browsers could then be
        // found.
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_home.path() + QStringLiteral("/no-system-data"));
        QProcess* application = m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
        // The manifests are in place before the window shows.
        if (application && !pollUntil([&] { return !visibleApplicationWindows().isEmpty(); })) {
            // The ASSERT macros cannot be used in a function that returns a value, so the failure
            // is recorded here and the null return makes the caller's ASSERT_TRUE end the test.
            ADD_FAILURE() << "no window of the application showed; " << processReport(*application);
            return nullptr;
        }
        return application;
    }

    QString manifestIn(const QString& hostsFolder) const
    {
        return m_home.path() + u'/' + hostsFolder + QStringLiteral("/com.vesper.app.bridge.json");
    }

    /// What the home and its configuration folder hold, by name.
    QString listing() const
    {
        // Hidden is needed because names such as .config and .mozilla start with a dot and would
        // be left out of the failure message.
        const auto entries = [](const QString& folder) {
            return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' ');
        };
        return QStringLiteral("~: ") + entries(m_home.path()) + QStringLiteral("; ~/.config: ") +
               entries(m_home.path() + QStringLiteral("/.config"));
    }

    /// The configuration folders of the browsers that are not installed.
    static inline const QStringList kForeignFolders{
        QStringLiteral(".config/google-chrome"), QStringLiteral(".config/BraveSoftware"),
        QStringLiteral(".config/microsoft-edge"), QStringLiteral(".config/vivaldi"), QStringLiteral(".config/opera")};

    const QString m_programs = m_home.path() + QStringLiteral("/programs");
};

TEST_F(BrowserFoldersTest, OnlyTheInstalledBrowsersGetAFolder)
{
    QProcess* application = startOnThisComputer();
    ASSERT_TRUE(application);

    for (const char* hosts : {".config/chromium/NativeMessagingHosts", ".mozilla/native-messaging-hosts",
                              ".config/mozilla/native-messaging-hosts"})
        EXPECT_TRUE(QFileInfo::exists(manifestIn(QString::fromUtf8(hosts)))) << hosts << "; " << qPrintable(listing());
    // The browser's whole folder is looked for, not just a manifest, so even an empty one left
    // behind fails.
    for (const QString& folder : kForeignFolders)
        EXPECT_FALSE(QFileInfo::exists(m_home.path() + u'/' + folder)) << qPrintable(listing());
    EXPECT_EQ(application->state(), QProcess::Running) << processReport(*application);
}

TEST_F(BrowserFoldersTest, ABrowserInstalledWhileTheApplicationRunsGetsItsManifest)
{
    QProcess* application = startOnThisComputer();
    ASSERT_TRUE(application);

    struct Case
    {
        const char* name;
        /// The browser's own folder.
        const char* folder;
        // Returns whether the set-up itself worked, so that a failed write is not mistaken for a
        // missing manifest.
        std::function<bool()> install;
    };
    const Case cases[] = {
        {"its program put on PATH", ".config/google-chrome",
         [this] {
             // Written as plain text, the script needs the execute bit set before a PATH search
             // accepts it as a program.
             const QString program = m_programs + QStringLiteral("/google-chrome");
             return writeTextFile(program, QStringLiteral("#!/bin/sh\nexit 0\n")) &&
                    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }},
        {"its desktop entry written", ".config/microsoft-edge",
         [this] {
             // No microsoft-edge program is put on PATH, so the entry is the only sign of this
             // browser.
             return writeTextFile(
                 m_home.path() + QStringLiteral("/.local/share/applications/microsoft-edge.desktop"),
                 QStringLiteral("[Desktop Entry]\nType=Application\nName=Microsoft Edge\nExec=microsoft-edge %U\n"));
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString folder = QString::fromUtf8(row.folder);
        // The rows share one home and one process, so this also shows that installing the first
        // browser did not create the second one's folder.
        ASSERT_FALSE(QFileInfo::exists(m_home.path() + u'/' + folder)) << qPrintable(listing());
        const QString manifest = manifestIn(folder + QStringLiteral("/NativeMessagingHosts"));
        ASSERT_TRUE(row.install());
        ASSERT_TRUE(pollUntil([&] { return QFileInfo::exists(manifest); })) << qPrintable(listing());
        QFile file(manifest);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Malformed JSON gives an empty object, whose empty name and path fail both expectations
        // below.
        const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(written.value(QStringLiteral("name")).toString(), QStringLiteral("com.vesper.app.bridge"));
        EXPECT_TRUE(QFileInfo(written.value(QStringLiteral("path")).toString()).isExecutable());
    }
    // The others are still not there.
    for (const QString& folder :
         {QStringLiteral(".config/BraveSoftware"), QStringLiteral(".config/vivaldi"), QStringLiteral(".config/opera")})
        EXPECT_FALSE(QFileInfo::exists(m_home.path() + u'/' + folder)) << qPrintable(listing());
    EXPECT_EQ(application->state(), QProcess::Running) << processReport(*application);
}

} // namespace
} // namespace vesper::test
