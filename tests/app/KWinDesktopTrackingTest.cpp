#include "app/DesktopScenarios.h"
#include "app/InProcessHome.h"
#include "app/VesperApp.h"
#include "platform/Clock.h"
#include "platform/linux/KWinScriptWorkspace.h"
#include "support/EventWait.h"
#include "support/HandedOverXClient.h"
#include "support/KWinSession.h"
#include "support/SavedVariable.h"
#include "support/TimeScale.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

using namespace vesper;
using test::DesktopTestApplication;

namespace {

/// What the banner says while KWin is gone.
const QString kWithoutKWin =
    QStringLiteral("Applications are neither followed nor blocked: KWin, which shows the windows, is not running.");

/// How long the application is left without KWin, on a calm machine: long enough that time credited meanwhile shows.
constexpr double kBlindSeconds = 3.0;

/// The real application, in the test's process and on the offscreen platform so that it outlives KWin, under a
/// real headless KWin of its own (Plasma 5.27 on Debian 12, Plasma 6.3 on Debian 13), whose Xwayland shows the X11
/// clients. The application finds KWin on the session bus and follows it through its window script. Qt connects
/// the process to its session bus once, so every test of the program uses one bus, and each its own KWin on it.
class KWinDesktopTrackingTest : public ::testing::Test
{
protected:
    /// The bus starts with the first suite that needs it and goes when the program's tests end (EndOfTheBus).
    static void SetUpTestSuite()
    {
        if (s_bus || test::KWinSession::missingTool())
            return;
        s_bus = std::make_unique<test::KWinBus>();
        if (!s_bus->start())
            s_bus.reset();
    }

public:
    static void endBus() { s_bus.reset(); }

protected:
    void SetUp() override
    {
        if (const std::optional<QString> missing = test::KWinSession::missingTool())
            GTEST_SKIP() << missing->toStdString() << " is not installed";
        ASSERT_TRUE(m_home.hasAgreeingSystemctl());
        ASSERT_TRUE(test::writeTestApplicationEntries(m_home.path()));
        ASSERT_TRUE(s_bus) << "the session bus did not start";
        ASSERT_TRUE(m_kwin.useBus(s_bus->address()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_kwin.busAddress().toUtf8());
        // A Plasma Wayland session, as the application tells one; it shows no window of its own there.
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
    }

    void TearDown() override
    {
        // The application goes before KWin and the bus do.
        m_application.reset();
    }

    bool startKWin()
    {
        if (m_kwin.start())
            return true;
        ADD_FAILURE() << "waited " << test::scaledSeconds(30) << " s for KWin to answer on /Scripting; it printed "
                      << m_kwin.output().right(3000).toStdString();
        return false;
    }

    void startApplication()
    {
        m_application = std::make_unique<app::VesperApp>();
        m_application->start(false);
    }

    AppUsageTracker& tracker() { return *m_application->tracker(); }

    /// Waits until KWin runs the application's script.
    bool scriptRuns()
    {
        if (test::runEventsUntil(
                [&] { return m_kwin.isScriptLoaded(platform::KWinScriptWorkspace::kScriptName).value_or(false); },
                15000))
            return true;
        ADD_FAILURE() << "waited " << test::scaledSeconds(15) << " s for KWin (" << m_kwin.owner().toStdString()
                      << ") to run the script " << platform::KWinScriptWorkspace::kScriptName.toStdString();
        return false;
    }

    /// Starts a window standing for the application and waits until KWin lists it.
    QProcess* startWindow(const DesktopTestApplication& application,
                          QProcess* (test::KWinSession::*start)(const QString&))
    {
        const QString name = QString::fromLatin1(application.windowClass);
        QProcess* client = (m_kwin.*start)(name);
        if (client && m_kwin.waitForWindow(name))
            return client;
        ADD_FAILURE() << "waited " << test::scaledSeconds(15) << " s for KWin to list a window of "
                      << name.toStdString() << "; "
                      << (client ? test::processReport(*client) : std::string("it did not start"));
        return nullptr;
    }

    bool focus(const DesktopTestApplication& application)
    {
        return m_kwin.activate(QString::fromLatin1(application.windowClass));
    }

    /// Gives the application's window the focus and waits until the tracker has it in front.
    bool followsFocusTo(const DesktopTestApplication& application)
    {
        const QString name = QString::fromLatin1(application.name);
        if (focus(application) && test::runEventsUntil([&] { return tracker().activeApplicationName() == name; }))
            return true;
        ADD_FAILURE() << "waited for the tracker to have " << application.name << " in front; it has "
                      << tracker().activeApplicationName().toStdString();
        return false;
    }

    bool bannerSays(const QString& notice) { return tracker().errorNotices().contains(notice); }
    std::string banner() { return tracker().errorBannerText().value_or(QStringLiteral("(none)")).toStdString(); }

    QList<AppUsageSession> sessionsSince(double instant)
    {
        platform::SystemClock clock;
        UsageDatabase database(test::usageDatabasePath(m_home.path()), clock);
        return database.fetchSessions({Date(instant - 1), Date(test::nowSeconds() + 60)});
    }

    test::InProcessHome m_home;
    test::SavedVariable m_bus{"DBUS_SESSION_BUS_ADDRESS"};
    test::SavedVariable m_wayland{"WAYLAND_DISPLAY"};
    test::SavedVariable m_sessionType{"XDG_SESSION_TYPE"};
    test::SavedVariable m_desktop{"XDG_CURRENT_DESKTOP"};
    static inline std::unique_ptr<test::KWinBus> s_bus;
    test::KWinSession m_kwin;
    std::unique_ptr<app::VesperApp> m_application;
};

/// Ends the bus once every suite of the program has run, while the Qt application still exists.
class EndOfTheBus final : public ::testing::Environment
{
    void TearDown() override { KWinDesktopTrackingTest::endBus(); }
};
[[maybe_unused]] ::testing::Environment* const kEndOfTheBus = ::testing::AddGlobalTestEnvironment(new EndOfTheBus);

/// A restart of KWin as the test makes it.
struct Restart
{
    const char* name;
    bool (test::KWinSession::*perform)();
};
constexpr Restart kRestarts[] = {{"kwin_wayland --replace", &test::KWinSession::replace},
                                 {"a crash (SIGKILL)", &test::KWinSession::crash}};

} // namespace

TEST_F(KWinDesktopTrackingTest, RecordsSwitchesBetweenANativeWindowAndAnXmessageThatNamesNoProcess)
{
    ASSERT_TRUE(startKWin());
    ASSERT_TRUE(startWindow(test::kAlphaApplication, &test::KWinSession::startNativeWindow));
    ASSERT_TRUE(startWindow(test::kBetaApplication, &test::KWinSession::startXmessage));
    startApplication();
    ASSERT_TRUE(scriptRuns());
    // The last session ends when KWin does: from then on the application sees no window.
    test::expectSwitchesRecorded(
        [&](const DesktopTestApplication& target) { return focus(target); },
        [&] { return m_kwin.stop() && test::runEventsUntil([&] { return bannerSays(kWithoutKWin); }); }, m_home.path());
}

TEST_F(KWinDesktopTrackingTest, LoadsTheScriptIntoAKWinThatComesLaterAndAfterEachRestart)
{
    startApplication();
    EXPECT_TRUE(test::runEventsUntil([&] { return bannerSays(kWithoutKWin); }, 5000))
        << "the banner says: " << banner();
    ASSERT_TRUE(startKWin());
    ASSERT_TRUE(scriptRuns());
    ASSERT_TRUE(startWindow(test::kAlphaApplication, &test::KWinSession::startNativeWindow));
    ASSERT_TRUE(followsFocusTo(test::kAlphaApplication));
    EXPECT_FALSE(bannerSays(kWithoutKWin)) << banner();

    for (const Restart& restart : kRestarts) {
        SCOPED_TRACE(restart.name);
        ASSERT_TRUE((m_kwin.*restart.perform)()) << m_kwin.output().right(3000).toStdString();
        ASSERT_TRUE(scriptRuns());
        // The windows ended with the KWin they were shown by.
        ASSERT_TRUE(startWindow(test::kBetaApplication, &test::KWinSession::startXmessage));
        ASSERT_TRUE(followsFocusTo(test::kBetaApplication));
        ASSERT_TRUE(startWindow(test::kAlphaApplication, &test::KWinSession::startX11Window));
        ASSERT_TRUE(followsFocusTo(test::kAlphaApplication));
    }
}

TEST_F(KWinDesktopTrackingTest, WhileKWinIsGoneTheBannerSaysSoAndNoApplicationCollectsTime)
{
    ASSERT_TRUE(startKWin());
    ASSERT_TRUE(startWindow(test::kAlphaApplication, &test::KWinSession::startNativeWindow));
    startApplication();
    ASSERT_TRUE(scriptRuns());
    ASSERT_TRUE(followsFocusTo(test::kAlphaApplication));
    const double frontAt = test::nowSeconds();

    ASSERT_TRUE(m_kwin.stop());
    const double goneAt = test::nowSeconds();
    EXPECT_TRUE(test::runEventsUntil([&] { return bannerSays(kWithoutKWin); }, 5000))
        << "the banner says: " << banner();
    test::runEventsUntilUnstretched([] { return false; }, static_cast<int>(test::scaledSeconds(kBlindSeconds) * 1000));

    ASSERT_TRUE(startKWin());
    ASSERT_TRUE(scriptRuns());
    EXPECT_TRUE(test::runEventsUntil([&] { return !bannerSays(kWithoutKWin); }, 5000))
        << "the banner still says: " << banner();
    ASSERT_TRUE(startWindow(test::kBetaApplication, &test::KWinSession::startNativeWindow));
    ASSERT_TRUE(followsFocusTo(test::kBetaApplication));
    const double backAt = test::nowSeconds();

    // Alpha's time ends when KWin went; nothing is counted until Beta comes in front.
    const QList<AppUsageSession> sessions = sessionsSince(frontAt);
    const double tolerance = test::scaledSeconds(1.0);
    std::string described;
    for (const AppUsageSession& session : sessions) {
        described += session.bundleIdentifier.toStdString() + " " +
                     std::to_string(session.start.secondsSince1970() - frontAt) + ".." +
                     std::to_string(session.end.secondsSince1970() - frontAt) + "; ";
    }
    ASSERT_FALSE(sessions.isEmpty()) << "no session since Alpha came in front";
    EXPECT_EQ(sessions.first().bundleIdentifier, QString::fromLatin1(test::kAlphaApplication.entryId)) << described;
    EXPECT_NEAR(sessions.first().end.secondsSince1970(), goneAt, tolerance)
        << "KWin went at " << goneAt - frontAt << " s and came back by " << backAt - frontAt << " s: " << described;
    for (const AppUsageSession& session : sessions.mid(1)) {
        EXPECT_GE(session.start.secondsSince1970(), backAt - tolerance)
            << "a session began while KWin was gone: " << described;
    }
}

/// A blocked Xwayland window whose process cannot be told from a number (see UntrustedNumberCase), under each kind of
/// block: the window ends, and no other program does.
class KWinDesktopTrackingUntrustedNumberTest
    : public KWinDesktopTrackingTest,
      public ::testing::WithParamInterface<std::tuple<test::UntrustedNumberCase, test::BlockKind>>
{
};

TEST_P(KWinDesktopTrackingUntrustedNumberTest, TheBlockEndsTheWindowAndNoOtherProgram)
{
    const auto& [row, kind] = GetParam();
    ASSERT_TRUE(test::storeBlock(m_home.path(), test::kBetaApplication, kind));
    ASSERT_TRUE(startKWin());
    test::expectBlockedWindowEndsAndNoOtherProgram(row, {.processes = m_kwin.processes(),
                                                         .clientEnvironment = m_kwin.clientEnvironment(),
                                                         .folder = m_kwin.runtimeFolder(),
                                                         .startApplication = [&] {
                                                             startApplication();
                                                             return scriptRuns();
                                                         }});
}

INSTANTIATE_TEST_SUITE_P(KWinDesktopTracking, KWinDesktopTrackingUntrustedNumberTest,
                         ::testing::Combine(::testing::ValuesIn(test::kUntrustedNumberCases),
                                            ::testing::Values(test::BlockKind::strictAlways, test::BlockKind::oneTime)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    test::blockKindName(std::get<1>(info.param));
                         });

/// An Xwayland window whose process cannot be shown (the process that connected forked and ended, and the window names
/// none) is followed all the same, named from the window itself: its class is the one Alpha's desktop entry names.
TEST_F(KWinDesktopTrackingTest, RecordsAnXwaylandWindowWhoseProcessCannotBeShownUnderTheApplicationItsClassNames)
{
    ASSERT_TRUE(startKWin());
    const QString alphaName = QString::fromLatin1(test::kAlphaApplication.windowClass);
    test::HandedOverXClient alpha(m_kwin.processes(), QStringLiteral(VESPER_HANDED_OVER_X_CLIENT),
                                  m_kwin.clientEnvironment(), alphaName, false);
    ASSERT_TRUE(alpha.isReady()) << alpha.problem();
    ASSERT_TRUE(m_kwin.waitForWindow(alphaName));
    ASSERT_TRUE(startWindow(test::kBetaApplication, &test::KWinSession::startNativeWindow));
    startApplication();
    ASSERT_TRUE(scriptRuns());
    // The last session ends when KWin does: from then on the application sees no window.
    test::expectSwitchesRecorded(
        [&](const DesktopTestApplication& target) { return focus(target); },
        [&] { return m_kwin.stop() && test::runEventsUntil([&] { return bannerSays(kWithoutKWin); }); }, m_home.path());
}

TEST_F(KWinDesktopTrackingTest, AStrictAlwaysRuleKillsTheBlockedProgramAfterKWinRestarts)
{
    ASSERT_TRUE(test::storeStrictAlwaysBlock(m_home.path(), test::kBetaApplication));
    ASSERT_TRUE(startKWin());
    startApplication();
    ASSERT_TRUE(scriptRuns());
    using Start = QProcess* (test::KWinSession::*)(const QString&);
    const struct
    {
        const char* name;
        Start start;
    } kinds[] = {{"an xmessage, which names no process", &test::KWinSession::startXmessage},
                 {"an X11 window that names its process", &test::KWinSession::startX11Window},
                 {"a native Wayland window", &test::KWinSession::startNativeWindow}};
    for (const Restart& restart : kRestarts) {
        SCOPED_TRACE(restart.name);
        ASSERT_TRUE((m_kwin.*restart.perform)()) << m_kwin.output().right(3000).toStdString();
        ASSERT_TRUE(scriptRuns());
        QProcess* allowed = startWindow(test::kAlphaApplication, &test::KWinSession::startNativeWindow);
        ASSERT_TRUE(allowed);
        for (const auto& kind : kinds) {
            SCOPED_TRACE(kind.name);
            const double startedAt = test::nowSeconds();
            QProcess* blocked = (m_kwin.*kind.start)(QString::fromLatin1(test::kBetaApplication.windowClass));
            ASSERT_TRUE(blocked);
            double endedAt = 0;
            QObject::connect(blocked, &QProcess::finished, [&endedAt] { endedAt = test::nowSeconds(); });
            test::expectKilledAtLaunch(*blocked, startedAt, *allowed);
            std::cout << "after " << restart.name << ", " << kind.name << " ended " << endedAt - startedAt
                      << " s after its launch\n";
        }
    }
}

TEST_F(KWinDesktopTrackingTest, AFrontWindowThatClosesWithNothingAfterItCreditsNobodyUntilAnotherComesToTheFront)
{
    ASSERT_TRUE(startKWin());
    QProcess* alpha = startWindow(test::kAlphaApplication, &test::KWinSession::startNativeWindow);
    ASSERT_TRUE(alpha);
    startApplication();
    ASSERT_TRUE(scriptRuns());
    QProcess* beta = nullptr;
    // Each window is the only one KWin shows, and the application shows none: nothing is in front once it closes.
    const auto close = [&](QProcess* window, const DesktopTestApplication& application) {
        window->terminate();
        return window->waitForFinished(test::scaledMilliseconds(5000)) && test::runEventsUntil([&] {
                   const std::optional<QList<test::KWinWindow>> windows = m_kwin.windows();
                   return windows && std::ranges::none_of(*windows, [&](const test::KWinWindow& listed) {
                              return listed.name == QString::fromLatin1(application.windowClass) || listed.active;
                          });
               });
    };
    test::expectNothingInFrontRecorded(
        {.focus = [&](const DesktopTestApplication& target) { return followsFocusTo(target); },
         .close = [&](const DesktopTestApplication& target) { return close(alpha, target); },
         .open =
             [&](const DesktopTestApplication& target) {
                 beta = startWindow(target, &test::KWinSession::startNativeWindow);
                 return beta && focus(target);
             },
         // Beta's session ends as Alpha's did; the events up to then are handled.
         .endRecording =
             [&] {
                 return close(beta, test::kBetaApplication) &&
                        test::runEventsUntil([&] { return !tracker().activeSession(); });
             }},
        m_home.path());
}
