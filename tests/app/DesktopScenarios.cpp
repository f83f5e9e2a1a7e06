#include "app/DesktopScenarios.h"

#include "model/PersistedBlockingState.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "support/EventWait.h"
#include "support/HandedOverXClient.h"
#include "support/PrivateMessageBus.h"
#include "support/TimeScale.h"
#include "support/VirtualDesktop.h"
#include "tracker/RuleBook.h"
#include "tracking/UsageDatabase.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

#include <unistd.h>

namespace vesper::test {

namespace {

/// Starting a small client and the application noticing it take well under this on a calm machine.
constexpr double kLaunchKillSeconds = 5.0;
/// How long an innocent program is watched once the blocked window is gone, on a calm machine: a hard block is
/// enforced on what runs twice a second, so this is several of those rounds.
constexpr double kInnocentWatchSeconds = 2.0;
/// How far a recorded time may be from when the test saw the desktop make the switch, on a calm machine.
constexpr double kTimeTolerance = 1.0;
/// How long the user stays in each application, on a calm machine: well over twice the tolerance, so that each
/// session is told apart from its neighbours.
constexpr double kDwellSeconds = 2.5;
/// How long nothing is in front, on a calm machine: several times the tolerance, so that time credited for it shows.
constexpr double kNothingInFrontSeconds = 5.0;

QString entryText(const DesktopTestApplication& application)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nStartupWMClass=%3\n")
        .arg(QString::fromLatin1(application.name), QString::fromLatin1(application.name).toLower().replace(u' ', u'-'),
             QString::fromLatin1(application.windowClass));
}

/// What the case's innocent program holds when it runs under the number of the blocked window's ended process.
std::optional<ProgramHolding::Holds> holdsUnderTheNumber(UntrustedNumberCase::Innocent innocent)
{
    using Innocent = UntrustedNumberCase::Innocent;
    switch (innocent) {
    case Innocent::withoutX:
        return ProgramHolding::Holds::nothing;
    case Innocent::windowBefore:
        return ProgramHolding::Holds::window;
    case Innocent::windowAfter:
        return ProgramHolding::Holds::windowOnSignal;
    case Innocent::duplicated:
        return ProgramHolding::Holds::duplicated;
    case Innocent::inherited:
        return ProgramHolding::Holds::inherited;
    case Innocent::received:
        return ProgramHolding::Holds::received;
    case Innocent::none:
    case Innocent::namedByTheWindow:
        break;
    }
    return std::nullopt;
}

/// The sessions of the home's usage database that end after `after`.
QList<AppUsageSession> sessionsEndingAfter(const QString& home, double after, double until)
{
    platform::SystemClock clock;
    UsageDatabase database(usageDatabasePath(home), clock);
    QList<AppUsageSession> sessions = database.fetchSessions({Date(after - 60), Date(until + 60)});
    sessions.removeIf([&](const AppUsageSession& session) { return session.end.secondsSince1970() <= after; });
    return sessions;
}

/// The sessions as "identifier start..end; ", in seconds after the origin, for a failure message.
std::string describeSessions(const QList<AppUsageSession>& sessions, double origin)
{
    std::string text;
    for (const AppUsageSession& session : sessions) {
        text += session.bundleIdentifier.toStdString() + " " +
                std::to_string(session.start.secondsSince1970() - origin) + ".." +
                std::to_string(session.end.secondsSince1970() - origin) + "; ";
    }
    return text;
}

/// Lets the time pass, stretched by the time scale, while the events are handled (for an application that runs in
/// the test's own process).
void stay(double seconds)
{
    runEventsUntilUnstretched([] { return false; }, static_cast<int>(scaledSeconds(seconds) * 1000));
}

/// When a step of the desktop happened: after the test asked for it and before the desktop said it was done. The two
/// lie apart on a busy machine, where the desktop's round trips that confirm a change take their time; the
/// application may see the change at any point between.
struct Moment
{
    double asked;
    double done;
};

/// Runs the step and notes when it happened; nothing when the desktop did not do it.
std::optional<Moment> timed(const std::function<bool()>& step)
{
    const double asked = nowSeconds();
    if (!step())
        return std::nullopt;
    return Moment{asked, nowSeconds()};
}

/// Whether a recorded time lies within the step's moment, widened by the tolerance on either side.
::testing::AssertionResult isAt(double recorded, const Moment& moment, double tolerance, double origin)
{
    if (recorded >= moment.asked - tolerance && recorded <= moment.done + tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "recorded at " << recorded - origin << " s, but the step was asked at "
                                         << moment.asked - origin << " s and done at " << moment.done - origin
                                         << " s (tolerance " << tolerance << " s)";
}

/// The tolerance for the times of a scenario that began with this one: the machine may have got busier meanwhile.
double toleranceAfter(double toleranceAtStart)
{
    return std::max(toleranceAtStart, scaledSeconds(kTimeTolerance));
}

} // namespace

std::string processReport(QProcess& process)
{
    std::string report = process.state() != QProcess::NotRunning ? std::string("it runs")
                         : process.exitStatus() == QProcess::CrashExit
                             ? "it crashed"
                             : "it ended with exit code " + std::to_string(process.exitCode());
    const QByteArray printed = (process.readAllStandardError() + process.readAllStandardOutput()).right(2000);
    if (!printed.isEmpty())
        report += "; it printed: " + printed.toStdString();
    return report;
}

double nowSeconds()
{
    return platform::SystemClock().now().secondsSince1970();
}

bool writeTestApplicationEntries(const QString& home)
{
    const QString applications = home + QStringLiteral("/.local/share/applications/");
    return writeTextFile(applications + QString::fromLatin1(kAlphaApplication.entryId) + QStringLiteral(".desktop"),
                         entryText(kAlphaApplication)) &&
           writeTextFile(applications + QString::fromLatin1(kBetaApplication.entryId) + QStringLiteral(".desktop"),
                         entryText(kBetaApplication));
}

void insertHomeFolders(QProcessEnvironment& environment, const QString& home)
{
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QLatin1StringView(test::kNoSessionBus));
}

QString writeAgreeingSystemctl(const QString& home)
{
    const QString folder = home + QStringLiteral("/bin");
    const QString path = folder + QStringLiteral("/systemctl");
    if (!writeTextFile(path, QStringLiteral("#!/bin/sh\nexit 0\n")))
        return QString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

bool storeStrictAlwaysBlock(const QString& home, const DesktopTestApplication& application)
{
    const QUuid groupID = QUuid::createUuid();
    return storeRules(home, application, groupID,
                      {RecurringBlock::make({.id = QUuid::createUuid(),
                                             .groupID = groupID,
                                             .strictMode = true,
                                             .condition = RecurringBlock::Condition::always(),
                                             .isEnabled = true,
                                             .createdAt = platform::SystemClock().now()})});
}

bool storeRules(const QString& home, const DesktopTestApplication& application, const QUuid& groupID,
                const QList<RecurringBlock>& recurringBlocks, const QList<SessionBlock>& sessionBlocks)
{
    const Date now = platform::SystemClock().now();
    const AppGroup group{
        {.name = QStringLiteral("Distractions"),
         .appTargets = {{QString::fromLatin1(application.name), QString::fromLatin1(application.entryId)}}},
        groupID,
        now,
        now};
    PersistedBlockingState state;
    state.appGroups = {group};
    state.recurringBlocks = recurringBlocks;
    state.sessionBlocks = sessionBlocks;
    platform::SettingsStore store(home + QStringLiteral("/.config/Vesper/Vesperan.conf"));
    return !store
                .setString(tracker::RuleBook::kBlockingStateKey, QString::fromUtf8(encodePersistedBlockingState(state)))
                .has_value();
}

bool storeBlock(const QString& home, const DesktopTestApplication& application, BlockKind kind)
{
    if (kind == BlockKind::strictAlways)
        return storeStrictAlwaysBlock(home, application);
    const QUuid groupID = QUuid::createUuid();
    const Date now = platform::SystemClock().now();
    return storeRules(home, application, groupID, {},
                      {SessionBlock::make({.id = QUuid::createUuid(),
                                           .groupID = groupID,
                                           .startedAt = now - 60,
                                           .blockedUntil = now + 7200,
                                           .strictMode = false})});
}

const char* blockKindName(BlockKind kind)
{
    return kind == BlockKind::strictAlways ? "StrictAlways" : "OneTime";
}

QString usageDatabasePath(const QString& home)
{
    return home + QStringLiteral("/.local/share/Vesper/usage.sqlite");
}

void expectSwitchesRecorded(QProcess& application, const std::function<bool(const DesktopTestApplication&)>& focus,
                            const QString& home)
{
    expectSwitchesRecorded(
        focus, [&] { return endApplication(application); }, home);
}

bool endApplication(QProcess& application)
{
    // The system's terminate request goes through the tracker's quit decision, which lets it go and saves.
    application.terminate();
    if (application.waitForFinished(scaledMilliseconds(15000)))
        return true;
    ADD_FAILURE() << "the application still runs " << scaledSeconds(15) << " s after it was asked to end";
    return false;
}

void expectNothingInFrontRecorded(const NothingInFrontSteps& steps, const QString& home)
{
    const double toleranceAtStart = scaledSeconds(kTimeTolerance);
    const std::optional<Moment> alphaFocused = timed([&] { return steps.focus(kAlphaApplication); });
    ASSERT_TRUE(alphaFocused) << "the desktop did not give " << kAlphaApplication.name << " the focus";
    const double alphaAt = alphaFocused->done;
    stay(kDwellSeconds);
    const std::optional<Moment> closed = timed([&] { return steps.close(kAlphaApplication); });
    ASSERT_TRUE(closed) << "the desktop did not close " << kAlphaApplication.name;
    stay(kNothingInFrontSeconds);
    const std::optional<Moment> betaOpened = timed([&] { return steps.open(kBetaApplication); });
    ASSERT_TRUE(betaOpened) << "the desktop did not open " << kBetaApplication.name << " in front";
    stay(kDwellSeconds * 0.6);
    const std::optional<Moment> ended = timed(steps.endRecording);
    ASSERT_TRUE(ended);
    const double tolerance = toleranceAfter(toleranceAtStart);

    // What was in front before Alpha is not part of this test (see expectSwitchesRecorded).
    const QList<AppUsageSession> sessions = sessionsEndingAfter(home, alphaAt + tolerance, ended->done);
    const std::string described = describeSessions(sessions, alphaAt);
    ASSERT_FALSE(sessions.isEmpty()) << "no session since " << kAlphaApplication.name << " came in front";
    const AppUsageSession& alpha = sessions.first();
    EXPECT_EQ(alpha.bundleIdentifier, QString::fromLatin1(kAlphaApplication.entryId)) << described;
    std::cout << kAlphaApplication.name << "'s session ran on " << alpha.end.secondsSince1970() - closed->asked
              << " s after its window was asked to close, which the desktop confirmed " << closed->done - closed->asked
              << " s after the asking; nothing was in front for " << betaOpened->asked - closed->done << " s\n";
    ASSERT_EQ(sessions.size(), 2) << "sessions, in seconds after " << kAlphaApplication.name << " came in front (its "
                                  << "window closed between " << closed->asked - alphaAt << " and "
                                  << closed->done - alphaAt << ", " << kBetaApplication.name << " came between "
                                  << betaOpened->asked - alphaAt << " and " << betaOpened->done - alphaAt
                                  << ", tolerance " << tolerance << " s): " << described;
    // Alpha may have been in front before the test gave it the focus.
    EXPECT_LE(alpha.start.secondsSince1970(), alphaAt + tolerance) << described;
    EXPECT_TRUE(isAt(alpha.end.secondsSince1970(), *closed, tolerance, alphaAt)) << "Alpha's end; " << described;
    const AppUsageSession& beta = sessions[1];
    EXPECT_EQ(beta.bundleIdentifier, QString::fromLatin1(kBetaApplication.entryId)) << described;
    EXPECT_TRUE(isAt(beta.start.secondsSince1970(), *betaOpened, tolerance, alphaAt)) << "Beta's start; " << described;
    EXPECT_TRUE(isAt(beta.end.secondsSince1970(), *ended, tolerance, alphaAt)) << "Beta's end; " << described;
}

void expectSwitchesRecorded(const std::function<bool(const DesktopTestApplication&)>& focus,
                            const std::function<bool()>& endRecording, const QString& home)
{
    // A slow machine notices each switch later: the stay in each application and the tolerance grow together.
    const double toleranceAtStart = scaledSeconds(kTimeTolerance);
    const std::optional<Moment> alphaFocused = timed([&] { return focus(kAlphaApplication); });
    ASSERT_TRUE(alphaFocused) << "the desktop did not give " << kAlphaApplication.name << " the focus";
    const double alphaAt = alphaFocused->done;
    stay(kDwellSeconds);
    const std::optional<Moment> betaFocused = timed([&] { return focus(kBetaApplication); });
    ASSERT_TRUE(betaFocused) << "the desktop did not give " << kBetaApplication.name << " the focus";
    stay(kDwellSeconds);
    const std::optional<Moment> alphaBack = timed([&] { return focus(kAlphaApplication); });
    ASSERT_TRUE(alphaBack) << "the desktop did not give " << kAlphaApplication.name << " the focus back";
    stay(kDwellSeconds * 0.6);

    const std::optional<Moment> ended = timed(endRecording);
    ASSERT_TRUE(ended);
    const double tolerance = toleranceAfter(toleranceAtStart);

    // What was in front before the first switch (the last client started, the application's own window, and
    // what the desktop passes the focus through on the way) is not part of this test. The application records the
    // switch a moment after the desktop made it, so that session may end just after the switch was seen.
    const QList<AppUsageSession> sessions = sessionsEndingAfter(home, alphaAt + tolerance, ended->done);
    const auto described = [&] { return describeSessions(sessions, alphaAt); };
    ASSERT_EQ(sessions.size(), 3) << "sessions, in seconds after the first switch (the others between "
                                  << betaFocused->asked - alphaAt << " and " << betaFocused->done - alphaAt << ", and "
                                  << alphaBack->asked - alphaAt << " and " << alphaBack->done - alphaAt
                                  << ", tolerance " << tolerance << " s): " << described();
    const struct
    {
        DesktopTestApplication application;
        Moment start;
        Moment end;
    } expected[] = {{kAlphaApplication, *alphaFocused, *betaFocused},
                    {kBetaApplication, *betaFocused, *alphaBack},
                    {kAlphaApplication, *alphaBack, *ended}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sessions[i].bundleIdentifier, QString::fromLatin1(expected[i].application.entryId)) << i;
        EXPECT_EQ(sessions[i].appName, QString::fromLatin1(expected[i].application.name)) << i;
        EXPECT_TRUE(isAt(sessions[i].start.secondsSince1970(), expected[i].start, tolerance, alphaAt))
            << i << "'s start: " << described();
        EXPECT_TRUE(isAt(sessions[i].end.secondsSince1970(), expected[i].end, tolerance, alphaAt))
            << i << "'s end: " << described();
    }
}

void expectKilledAtLaunch(QProcess& blocked, double startedAt, QProcess& other)
{
    // What is left of the deadline, stretched as the wait begins.
    const double deadline = scaledSeconds(kLaunchKillSeconds);
    const auto remaining = static_cast<int>((deadline - (nowSeconds() - startedAt)) * 1000);
    ASSERT_TRUE(
        runEventsUntilUnstretched([&] { return blocked.state() == QProcess::NotRunning; }, std::max(remaining, 0)))
        << "waited for the blocked client to be killed; it still runs " << nowSeconds() - startedAt
        << " s after it started (deadline " << deadline << " s)";
    EXPECT_EQ(blocked.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(blocked.exitCode(), SIGKILL);
    // A hard block is also enforced on what runs, twice a second: the other client outlives a few of those rounds.
    EXPECT_FALSE(runEventsUntil([&] { return other.state() == QProcess::NotRunning; }, 1500));
}

void expectBlockedWindowEndsAndNoOtherProgram(const UntrustedNumberCase& row, const BlockedWindowDesktop& desktop)
{
    using Innocent = UntrustedNumberCase::Innocent;
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a process a chosen number takes root";
    const QString program = QStringLiteral(VESPER_HANDED_OVER_X_CLIENT);
    const QString innocentInstance = QString::fromLatin1(kAlphaApplication.windowClass);
    const auto holding = [&](ProgramHolding::Holds holds, pid_t number) {
        return std::make_unique<ProgramHolding>(desktop.processes, program, desktop.clientEnvironment, holds, number,
                                                desktop.folder, innocentInstance);
    };
    std::unique_ptr<ProgramHolding> innocent;
    if (row.innocent == Innocent::namedByTheWindow) {
        innocent = holding(ProgramHolding::Holds::window, 0);
        ASSERT_TRUE(innocent->waitUntilHolding()) << "the program that the window names did not show its window";
    }
    HandedOverXClient blocked(desktop.processes, program, desktop.clientEnvironment,
                              QString::fromLatin1(kBetaApplication.windowClass),
                              {.declares = row.declares,
                               .declared = innocent ? innocent->processIdentifier() : 0,
                               .bothStay = row.bothStay,
                               .mapOnSignal = true});
    ASSERT_TRUE(blocked.isReady()) << "the blocked program did not hand its connection over: " << blocked.problem();
    const std::optional<ProgramHolding::Holds> underNumber = holdsUnderTheNumber(row.innocent);
    if (underNumber) {
        innocent = holding(*underNumber, blocked.connected());
        if (!innocent->isStarted())
            GTEST_SKIP() << "the kernel does not give out chosen process numbers here (clone3 set_tid)";
        ASSERT_TRUE(innocent->waitUntilHolding()) << "the program under the freed number did not get ready";
    }
    ASSERT_TRUE(desktop.startApplication());

    const double shownAt = nowSeconds();
    ASSERT_TRUE(blocked.mapWindow());
    const bool gone = pollUntil([&] { return blocked.holdersEnded(); }, static_cast<int>(kLaunchKillSeconds * 1000));
    const double lasted = nowSeconds() - shownAt;
    bool innocentAlive = true;
    if (innocent) {
        if (row.innocent == Innocent::windowAfter)
            innocentAlive = innocent->isAlive() && innocent->showWindow();
        innocentAlive = innocentAlive && !pollUntil([&] { return !innocent->isAlive(); },
                                                    static_cast<int>(kInnocentWatchSeconds * 1000));
    }
    std::cout << "[blocked window] " << row.name << ": " << (gone ? "ended " : "still there ")
              << QString::number(lasted, 'f', 2).toStdString() << " s after it was shown; innocent program: "
              << (!innocent       ? "none"
                  : innocentAlive ? "alive"
                                  : "ended")
              << std::endl;
    EXPECT_TRUE(gone) << "the blocked window is still there " << lasted << " s after it was shown (deadline "
                      << scaledSeconds(kLaunchKillSeconds) << " s)";
    EXPECT_TRUE(innocentAlive) << "the innocent program (" << (innocent ? innocent->processIdentifier() : 0)
                               << ") ended: " << (innocent ? innocent->howItEnded() : std::string());
}

} // namespace vesper::test
