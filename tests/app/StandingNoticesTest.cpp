// The real application started with each cause of a notice, its window read through the accessibility bus as a
// screen reader reads it: after the day's first reload, and half a minute later, the banner still says each notice,
// once; and what was said while the sign-in screen showed is in it once the dashboard shows.

#include "app/DesktopScenarios.h"
#include "app/RealApplicationTest.h"
#include "platform/ServiceManager.h"
#include "support/EventWait.h"
#include "support/LoopbackAccountService.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>

using namespace vesper;

namespace {

/// What a start finds.
struct Cause
{
    const char* name;
    /// Written at the end of the settings file (after the rules stored there); nothing when empty.
    QByteArray settingsFileEnd = {};
    /// A strict rule that always blocks, on a desktop with no systemd user session: the relaunch agent cannot be
    /// installed.
    bool strictBlockWithoutUserSession = false;
    /// The application is run from a folder whose path holds both % and =, which no desktop entry can start.
    bool entryCannotStartThePath = false;
    /// The user signs in only after half a minute on the sign-in screen, which has no banner.
    bool signsInHalfAMinuteLater = false;
};

/// Named in the test's report by its name.
void PrintTo(const Cause& cause, std::ostream* out)
{
    *out << cause.name;
}

constexpr char kGarbage[] = "\x7f\x00\xff\xfe PK\x03\x04 no settings at all\n\x01\x02";
const QByteArray kGarbageFile(kGarbage, sizeof kGarbage - 1);
const QByteArray kGarbledLine("\x01\x02 garbage without a key\n");
const QByteArray kGarbledLineFile("[General]\nvesper.nsfw-usage-label.v1=private\n" + kGarbledLine + "last=one\n");

const Cause kCauses[] = {
    {.name = "GarbageSettingsFile", .settingsFileEnd = kGarbageFile},
    {.name = "PartlyGarbledSettingsFile", .settingsFileEnd = kGarbledLineFile},
    {.name = "StrictBlockWithoutSystemdUserSession", .strictBlockWithoutUserSession = true},
    {.name = "PathNoDesktopEntryCanStart", .entryCannotStartThePath = true},
    {.name = "SignedOutThenSignedIn",
     .settingsFileEnd = kGarbledLine,
     .strictBlockWithoutUserSession = true,
     .signsInHalfAMinuteLater = true},
};

/// What the banner says, as the reader printed it; nothing without a banner or a reading.
std::optional<QString> bannerOf(const QByteArray& report)
{
    const qsizetype at = report.lastIndexOf("BANNER:");
    if (at < 0)
        return std::nullopt;
    const QByteArray value = report.mid(at + 7).trimmed();
    const QJsonValue text = QJsonDocument::fromJson("[" + value + "]").array().at(0);
    return text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
}

class StandingNoticesTest : public test::RealApplicationTest, public ::testing::WithParamInterface<Cause>
{
protected:
    void SetUp() override
    {
        if (!canReadAccessibility())
            GTEST_SKIP() << "the accessibility bus (at-spi2-core, python3-pyatspi) is not installed";
        RealApplicationTest::SetUp();
    }

    QString settingsPath() const { return m_home.path() + QStringLiteral("/.config/Vesper/Vesperan.conf"); }
    QString systemctlCalls() const { return m_home.path() + QStringLiteral("/systemctl-calls"); }

    /// A systemctl as on a desktop without a user manager: it cannot reach one, and notes each call.
    QString writeSystemctlWithoutUserManager()
    {
        const QString folder = m_home.path() + QStringLiteral("/bin");
        const QString path = folder + QStringLiteral("/systemctl");
        if (!test::writeTextFile(path, QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n"
                                                      "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n")
                                           .arg(systemctlCalls())) ||
            !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return QString();
        return folder;
    }

    /// The application's executable copied into a folder whose path holds both % and =.
    QString copyIntoFolderNoEntryCanStart()
    {
        const QString folder = m_home.path() + QStringLiteral("/apps/100%=focus");
        const QString copy = folder + QStringLiteral("/vesperan");
        if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral(VESPERAN_EXECUTABLE), copy) ||
            !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return QString();
        return copy;
    }

    /// Everything the application printed so far (its debug lines of the tracking are on).
    QByteArray printed()
    {
        if (m_application)
            m_printed += m_application->readAllStandardError() + m_application->readAllStandardOutput();
        return m_printed;
    }

    /// Reads the banner over the accessibility bus, signing in first when the sign-in screen shows; with an
    /// expected line, once the banner holds it or the reader's patience is over.
    std::optional<QString> readBanner(const std::optional<QString>& expected = std::nullopt)
    {
        QStringList arguments{QStringLiteral(VESPER_SCREEN_READER_DIR "/read-banner.py"),
                              QString::number(m_application->processId())};
        if (expected)
            arguments.append(*expected);
        QProcess reader;
        reader.setProcessEnvironment(m_environment);
        reader.setProcessChannelMode(QProcess::MergedChannels);
        reader.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!reader.waitForStarted(test::scaledMilliseconds(5000))) {
            ADD_FAILURE() << "the reader did not start";
            return std::nullopt;
        }
        // The account service in this process answers the application's requests while the reader waits.
        if (!test::pollUntil([&] { return reader.state() == QProcess::NotRunning; }, 150000)) {
            reader.kill();
            reader.waitForFinished();
        }
        const QByteArray report = reader.readAll();
        EXPECT_EQ(reader.exitCode(), 0) << report.constData() << "\napplication: " << printed().right(3000).constData();
        return bannerOf(report);
    }

    static void expectEachOnce(const std::optional<QString>& banner, const QStringList& notices, const char* when)
    {
        const QStringList lines = banner.value_or(QString()).split(u'\n');
        for (const QString& notice : notices)
            EXPECT_EQ(lines.count(notice), 1) << when << ": '" << qPrintable(notice) << "' in the banner '"
                                              << qPrintable(banner.value_or(QStringLiteral("(none)"))) << "'";
    }

    test::LoopbackAccountService m_service;
    QProcessEnvironment m_environment;
    QProcess* m_application = nullptr;
    QByteArray m_printed;
};

} // namespace

TEST_P(StandingNoticesTest, TheBannerSaysItAfterTheFirstReloadAndHalfAMinuteLater)
{
    const Cause& cause = GetParam();
    const std::optional<QProcessEnvironment> accessible = accessibleApplicationEnvironment();
    ASSERT_TRUE(accessible);
    m_environment = *accessible;
    m_environment.insert(QStringLiteral("VESPER_AUTH_URL"), m_service.baseURL().toString());
    m_environment.insert(QStringLiteral("VESPER_AUTH_ANON_KEY"), m_service.anonKey());
    m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vesper.tracking.debug=true"));

    QStringList notices;
    QString systemctl = test::writeAgreeingSystemctl(m_home.path());
    if (cause.strictBlockWithoutUserSession) {
        ASSERT_TRUE(test::storeStrictAlwaysBlock(m_home.path(), test::kAlphaApplication));
        systemctl = writeSystemctlWithoutUserManager();
        notices.append(platform::noUserServiceManagerText());
    }
    if (!cause.settingsFileEnd.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath()).absolutePath()));
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(cause.settingsFileEnd);
    }
    QString executable = QStringLiteral(VESPERAN_EXECUTABLE);
    if (cause.entryCannotStartThePath) {
        executable = copyIntoFolderNoEntryCanStart();
        ASSERT_FALSE(executable.isEmpty());
        notices.append(QStringLiteral("Unable to write a desktop entry: the desktop cannot start a program whose path "
                                      "holds both % and =. Move Vesperan to a folder without them."));
    }
    ASSERT_FALSE(systemctl.isEmpty());
    const QString browser = writeSigningInBrowser(executable);
    ASSERT_FALSE(browser.isEmpty());
    m_environment.insert(QStringLiteral("PATH"),
                         browser + u':' + systemctl + u':' + m_environment.value(QStringLiteral("PATH")));

    m_application = m_desktop.processes().start(executable, {}, m_environment);
    ASSERT_TRUE(m_application);
    // The day's first reload follows the window's first frame, the sign-in screen's.
    ASSERT_TRUE(test::pollUntil([&] { return printed().contains("vesper.tracking: day read:"); }, 30000))
        << "waited " << test::scaledSeconds(30) << " s for the day's first reload; "
        << test::processReport(*m_application) << printed().right(3000).constData();
    if (!cause.settingsFileEnd.isEmpty()) {
        const QStringList copies = QDir(QFileInfo(settingsPath()).absolutePath())
                                       .entryList({QStringLiteral("Vesperan.conf.unreadable-*")}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        notices.prepend(QStringLiteral("The settings file could not be read completely; a copy was kept at ") +
                        QFileInfo(settingsPath()).absolutePath() + u'/' + copies.first() + u'.');
    }

    if (cause.signsInHalfAMinuteLater) {
        // On the sign-in screen the relaunch agent's install fails; the reloads of the tracking go on meanwhile.
        const auto [exitCode, report] =
            runReader(QStringLiteral(VESPER_SCREEN_READER_DIR "/wait-for-sign-in.py"), m_environment, 90);
        ASSERT_EQ(exitCode, 0) << report.constData();
        ASSERT_TRUE(test::pollUntil([&] { return QFileInfo::exists(systemctlCalls()); }, 30000))
            << "systemctl was never asked to install the relaunch agent";
        test::runEventsUntilUnstretched([] { return false; }, 30000);
    }

    // Read as soon as the dashboard shows (the relaunch agent's failure may still be on its way).
    const std::optional<QString> first = readBanner(notices.last());
    expectEachOnce(first, notices, "after the first reload");

    // Half a minute of the tracking's reloads and of the window's clearing of its messages.
    test::runEventsUntilUnstretched([] { return false; }, 30000);
    const std::optional<QString> later = readBanner();
    expectEachOnce(later, notices, "half a minute later");
}

INSTANTIATE_TEST_SUITE_P(StandingNotices, StandingNoticesTest, ::testing::ValuesIn(kCauses),
                         [](const ::testing::TestParamInfo<Cause>& info) { return std::string(info.param.name); });
