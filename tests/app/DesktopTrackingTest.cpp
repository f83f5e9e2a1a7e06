#include "app/DesktopScenarios.h"
#include "app/RealApplicationTest.h"
#include "platform/Clock.h"
#include "support/EventWait.h"
#include "support/HandedOverXClient.h"
#include "support/TimeScale.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>

#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

using namespace vesper;
using test::DesktopTestApplication;

namespace {

/// The real application on an X desktop with two clients it can tell apart by their desktop entries; each
/// client's instance name is the window class its entry names.
class DesktopTrackingTest : public test::RealApplicationTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::writeTestApplicationEntries(m_home.path()));
        RealApplicationTest::SetUp();
    }

    QProcess* startClient(const DesktopTestApplication& application)
    {
        return m_desktop.startClient(QString::fromLatin1(application.windowClass));
    }

    /// The environment of an application that holds a lock: systemctl agrees to install the relaunch agent.
    QProcessEnvironment lockingEnvironment()
    {
        QProcessEnvironment environment = applicationEnvironment();
        environment.insert(QStringLiteral("PATH"), test::writeAgreeingSystemctl(m_home.path()) + u':' +
                                                       environment.value(QStringLiteral("PATH")));
        return environment;
    }

    /// Starts the application and waits for its window; a failure says what became of the application.
    QProcess* startApplicationAndWait(const QProcessEnvironment& environment)
    {
        QProcess* application = m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
        if (!application) {
            ADD_FAILURE() << "vesperan did not start";
            return nullptr;
        }
        if (test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, 20000))
            return application;
        ADD_FAILURE() << "waited " << test::scaledSeconds(20) << " s for a visible window titled Vesperan; "
                      << test::processReport(*application);
        return nullptr;
    }
};

/// Minimizes each window, as the user puts a window out of the way: the window manager then gives it no focus.
bool minimizeWindows(const QByteArray& windows, const QProcessEnvironment& environment)
{
    for (const QByteArray& window : windows.split('\n')) {
        QProcess minimize;
        minimize.setProcessEnvironment(environment);
        minimize.start(QStringLiteral("xdotool"),
                       {QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::fromLatin1(window)});
        if (!minimize.waitForFinished(test::scaledMilliseconds(10000)) || minimize.exitCode() != 0)
            return false;
    }
    return !windows.isEmpty();
}

/// Milliseconds from now until the instant, in seconds since 1970; none when it has passed.
int millisecondsUntil(double instant)
{
    return std::max(0, static_cast<int>((instant - test::nowSeconds()) * 1000));
}

/// libfaketime, as Debian installs it.
QString fakeTimeLibrary()
{
    for (const QString& folder :
         QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu")}, QDir::Dirs)) {
        const QString path = QStringLiteral("/usr/lib/") + folder + QStringLiteral("/faketime/libfaketime.so.1");
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

/// Steps the wall clock by a microsecond and back: the time stays as it was, but the kernel tells every timer that
/// asked to hear of it that the clock was set. False where this process may not set the clock.
bool announceWallClockStep()
{
    for (const long nanoseconds : {1000L, -1000L}) {
        timex step{};
        step.modes = ADJ_SETOFFSET | ADJ_NANO;
        step.time.tv_sec = nanoseconds < 0 ? -1 : 0;
        step.time.tv_usec = nanoseconds < 0 ? 1'000'000'000 + nanoseconds : nanoseconds;
        if (::clock_adjtime(CLOCK_REALTIME, &step) < 0)
            return false;
    }
    return true;
}

} // namespace

TEST_F(DesktopTrackingTest, RecordsTheApplicationsThatTheUserSwitchesBetween)
{
    ASSERT_TRUE(startClient(test::kAlphaApplication));
    ASSERT_TRUE(startClient(test::kBetaApplication));
    QProcess* application = startApplicationAndWait(applicationEnvironment());
    ASSERT_TRUE(application);
    test::expectSwitchesRecorded(
        *application,
        [&](const DesktopTestApplication& target) {
            return m_desktop.activate(QString::fromLatin1(target.windowClass));
        },
        m_home.path());
}

TEST_F(DesktopTrackingTest, AFrontWindowThatClosesWithNothingAfterItCreditsNobodyUntilAnotherComesToTheFront)
{
    QProcess* alpha = startClient(test::kAlphaApplication);
    ASSERT_TRUE(alpha);
    QProcess* application = startApplicationAndWait(applicationEnvironment());
    ASSERT_TRUE(application);
    ASSERT_TRUE(minimizeWindows(visibleApplicationWindows(), m_desktop.environment()));
    const auto activate = [&](const DesktopTestApplication& target) {
        return m_desktop.activate(QString::fromLatin1(target.windowClass));
    };
    test::expectNothingInFrontRecorded(
        {.focus = activate,
         .close =
             [&](const DesktopTestApplication&) {
                 alpha->terminate();
                 return alpha->waitForFinished(test::scaledMilliseconds(5000));
             },
         .open = [&](const DesktopTestApplication& target) { return startClient(target) && activate(target); },
         .endRecording = [&] { return test::endApplication(*application); }},
        m_home.path());
}

TEST_F(DesktopTrackingTest, AStrictAlwaysRuleKillsTheBlockedApplicationAtLaunch)
{
    ASSERT_TRUE(test::storeStrictAlwaysBlock(m_home.path(), test::kBetaApplication));
    QProcessEnvironment environment = applicationEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       test::writeAgreeingSystemctl(m_home.path()) + u':' + environment.value(QStringLiteral("PATH")));
    QProcess* allowed = startClient(test::kAlphaApplication);
    ASSERT_TRUE(allowed);
    QProcess* application = startApplicationAndWait(environment);
    ASSERT_TRUE(application);

    const double startedAt = test::nowSeconds();
    QProcess* blocked = startClient(test::kBetaApplication);
    ASSERT_TRUE(blocked);
    test::expectKilledAtLaunch(*blocked, startedAt, *allowed);
    EXPECT_EQ(application->state(), QProcess::Running);
    // The hard lock refuses the terminate request that would end the application.
    application->kill();
}

/// A blocked window whose process cannot be told from a number (see UntrustedNumberCase), under each kind of block and
/// window manager (openbox, and the KWin of a Plasma X11 session): the window ends, and no other program does.
class DesktopTrackingUntrustedNumberTest
    : public DesktopTrackingTest,
      public ::testing::WithParamInterface<
          std::tuple<test::UntrustedNumberCase, test::BlockKind, test::VirtualDesktop::WindowManager>>
{
protected:
    void SetUp() override
    {
        const test::VirtualDesktop::WindowManager windowManager = std::get<2>(GetParam());
        if (const std::optional<QString> missing = test::VirtualDesktop::missingTool(windowManager))
            GTEST_SKIP() << missing->toStdString() << " is not installed";
        m_desktop.setWindowManager(windowManager);
        DesktopTrackingTest::SetUp();
    }
};

TEST_P(DesktopTrackingUntrustedNumberTest, TheBlockEndsTheWindowAndNoOtherProgram)
{
    const auto& [row, kind, windowManager] = GetParam();
    ASSERT_TRUE(test::storeBlock(m_home.path(), test::kBetaApplication, kind));
    QProcess* application = nullptr;
    test::expectBlockedWindowEndsAndNoOtherProgram(row, {.processes = m_desktop.processes(),
                                                         .clientEnvironment = m_desktop.environment(),
                                                         .folder = m_home.path(),
                                                         .startApplication = [&] {
                                                             application =
                                                                 startApplicationAndWait(lockingEnvironment());
                                                             return application != nullptr;
                                                         }});
    if (application) {
        EXPECT_EQ(application->state(), QProcess::Running);
        // A strict block's hard lock refuses the terminate request that would end the application.
        application->kill();
    }
}

INSTANTIATE_TEST_SUITE_P(DesktopTracking, DesktopTrackingUntrustedNumberTest,
                         ::testing::Combine(::testing::ValuesIn(test::kUntrustedNumberCases),
                                            ::testing::Values(test::BlockKind::strictAlways, test::BlockKind::oneTime),
                                            ::testing::Values(test::VirtualDesktop::WindowManager::openbox,
                                                              test::VirtualDesktop::WindowManager::kwinX11)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    test::blockKindName(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) == test::VirtualDesktop::WindowManager::openbox
                                         ? "_Openbox"
                                         : "_KWinX11");
                         });

/// A window whose process cannot be shown (the process that connected forked and ended, and the window names none) is
/// followed all the same, named from the window itself: its class is the one Alpha's desktop entry names.
TEST_F(DesktopTrackingTest, RecordsAWindowWhoseProcessCannotBeShownUnderTheApplicationItsClassNames)
{
    test::HandedOverXClient alpha(m_desktop.processes(), QStringLiteral(VESPER_HANDED_OVER_X_CLIENT),
                                  m_desktop.environment(), QString::fromLatin1(test::kAlphaApplication.windowClass),
                                  false);
    ASSERT_TRUE(alpha.isReady()) << alpha.problem();
    ASSERT_TRUE(startClient(test::kBetaApplication));
    QProcess* application = startApplicationAndWait(applicationEnvironment());
    ASSERT_TRUE(application);
    test::expectSwitchesRecorded(
        *application,
        [&](const DesktopTestApplication& target) {
            return m_desktop.activate(QString::fromLatin1(target.windowClass));
        },
        m_home.path());
}

TEST_F(DesktopTrackingTest, AScheduledStrictRuleThatBeginsEndsItsApplicationInFrontWithinHalfASecond)
{
    // Windows begin on whole local minutes: this one at the first that leaves the application time to settle.
    QDateTime begins = QDateTime::currentDateTime().addSecs(75);
    begins.setTime(QTime(begins.time().hour(), begins.time().minute()));
    const int minute = begins.time().hour() * 60 + begins.time().minute();
    const QUuid groupID = QUuid::createUuid();
    ASSERT_TRUE(test::storeRules(
        m_home.path(), test::kBetaApplication, groupID,
        {RecurringBlock::make({.id = QUuid::createUuid(),
                               .groupID = groupID,
                               .strictMode = true,
                               .condition = RecurringBlock::Condition::scheduled({minute, (minute + 10) % 1440}),
                               .isEnabled = true,
                               .createdAt = platform::SystemClock().now()})}));
    QProcess* blocked = startClient(test::kBetaApplication);
    ASSERT_TRUE(blocked);
    QProcess* application = startApplicationAndWait(lockingEnvironment());
    ASSERT_TRUE(application);
    ASSERT_TRUE(m_desktop.activate(QString::fromLatin1(test::kBetaApplication.windowClass)));

    // No other lock holds: nothing ticks until the rule begins.
    const double beginsAt = static_cast<double>(begins.toSecsSinceEpoch());
    ASSERT_GT(beginsAt - test::nowSeconds(), 5) << "the application took too long to start";
    EXPECT_FALSE(test::runEventsUntilUnstretched([&] { return blocked->state() == QProcess::NotRunning; },
                                                 millisecondsUntil(beginsAt - 0.3)))
        << "ended before its rule began";
    ASSERT_TRUE(test::runEventsUntil([&] { return blocked->state() == QProcess::NotRunning; },
                                     millisecondsUntil(beginsAt + 0.5)))
        << "still runs half a second after its rule began";
    std::cout << "ended " << test::nowSeconds() - beginsAt << " s after its rule began\n";
    EXPECT_EQ(blocked->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(blocked->exitCode(), SIGKILL);
    application->kill();
}

TEST_F(DesktopTrackingTest, AWallClockStepPastAStrictBreaksEndEndsItsApplicationWithinASecond)
{
    const QString fakeTime = fakeTimeLibrary();
    if (fakeTime.isEmpty())
        GTEST_SKIP() << "libfaketime is not installed";
    if (!announceWallClockStep())
        GTEST_SKIP() << "this process may not set the wall clock";
    // The application's clock is the system's moved by what the file says, read at every look; the system's own
    // clock is never moved.
    const QString offsetFile = m_home.path() + QStringLiteral("/clock-offset");
    ASSERT_TRUE(test::writeTextFile(offsetFile, QStringLiteral("+0\n")));
    const Date now = platform::SystemClock().now();
    const QUuid groupID = QUuid::createUuid();
    ASSERT_TRUE(test::storeRules(m_home.path(), test::kBetaApplication, groupID, {},
                                 {SessionBlock::make({.id = QUuid::createUuid(),
                                                      .groupID = groupID,
                                                      .startedAt = now - 60,
                                                      .blockedUntil = now + 7200,
                                                      .strictMode = true,
                                                      .breakDurationMinutes = 10,
                                                      .breakLimitCount = 2,
                                                      .breaksUsedCount = 1,
                                                      .activeBreakUntil = now + 600})}));
    QProcessEnvironment environment = lockingEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), fakeTime);
    environment.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile);
    environment.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    QProcess* blocked = startClient(test::kBetaApplication);
    ASSERT_TRUE(blocked);
    QProcess* application = startApplicationAndWait(environment);
    ASSERT_TRUE(application);
    ASSERT_TRUE(m_desktop.activate(QString::fromLatin1(test::kBetaApplication.windowClass)));
    EXPECT_FALSE(test::runEventsUntil([&] { return blocked->state() == QProcess::NotRunning; }, 2000))
        << "ended during its break";

    // The clock steps past the break's end, as a manual or NTP step or a sleep nobody announced would move it.
    ASSERT_TRUE(test::writeTextFile(offsetFile, QStringLiteral("+15m\n")));
    const double steppedAt = test::nowSeconds();
    ASSERT_TRUE(announceWallClockStep());
    ASSERT_TRUE(test::runEventsUntil([&] { return blocked->state() == QProcess::NotRunning; },
                                     millisecondsUntil(steppedAt + 1)))
        << "still runs a second after the clock stepped past its break";
    std::cout << "ended " << test::nowSeconds() - steppedAt << " s after the step\n";
    EXPECT_EQ(blocked->exitCode(), SIGKILL);
    application->kill();
}
