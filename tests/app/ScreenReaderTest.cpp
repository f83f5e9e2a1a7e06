// The real application read through the desktop's accessibility bus, as a screen reader reads it: the rules panel
// at the default window size with the sidebar open, over two groups, a running one-time block and a scheduled rule;
// the error banner and the chat's first card at that size and at the window's minimum size; and two readers at
// once, one reading the whole window every half second while the other goes through the sidebar and every sheet,
// with a notice in the banner; and the sign-in field filled without a keystroke, as dictation fills it.

#include "account/service/ChatCompletions.h"
#include "app/DesktopScenarios.h"
#include "app/RealApplicationTest.h"
#include "model/PersistedBlockingState.h"
#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/SettingsStore.h"
#include "platform/testing/FakeLoginItem.h"
#include "platform/testing/RecordingServiceManager.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "support/EventWait.h"
#include "support/LoopbackAccountService.h"
#include "support/LoopbackModelServer.h"
#include "support/TimeScale.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "ui/help/TutorialPresentation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

class ScreenReaderTest : public test::RealApplicationTest
{
protected:
    void SetUp() override
    {
        if (!canReadAccessibility())
            GTEST_SKIP() << "the accessibility bus (at-spi2-core, python3-pyatspi) is not installed";
        RealApplicationTest::SetUp();
    }

    /// What the user made before this launch, written where the application keeps it: two groups, and with blocks a
    /// running one-time block and a scheduled rule.
    void writeRulesOfADay(bool withBlocks = true)
    {
        const auto clock = std::make_shared<platform::SystemClock>();
        const auto settings = std::make_shared<platform::SettingsStore>(settingsPath());
        AppUsageTracker::Configuration configuration = AppUsageTracker::defaultConfiguration({
            .clock = clock,
            .keyValueStore = settings,
            .serviceManager = std::make_shared<platform::doubles::RecordingServiceManager>(),
            .workspace = std::make_shared<platform::doubles::ScriptedWorkspace>(),
            .loginItem = std::make_shared<platform::doubles::FakeLoginItem>(),
        });
        configuration.startTracking = false;
        AppUsageTracker tracker(std::move(configuration));
        const auto group = [&tracker](const QString& name) {
            for (const AppGroup& candidate : tracker.appGroups()) {
                if (candidate.name == name)
                    return candidate.id;
            }
            return QUuid();
        };
        ASSERT_TRUE(tracker.rules().createAppGroup(QStringLiteral("Social media and the news of the morning"),
                                                   {{QStringLiteral("Chat"), QStringLiteral("org.example.Chat")}},
                                                   {QStringLiteral("news.example")}, {QStringLiteral("shorts")},
                                                   false));
        ASSERT_TRUE(tracker.rules().createAppGroup(QStringLiteral("Games"),
                                                   {{QStringLiteral("Arcade"), QStringLiteral("org.example.Arcade")}},
                                                   {}, {}, false));
        if (withBlocks) {
            ASSERT_TRUE(tracker.rules().startSessionBlock(
                group(QStringLiteral("Social media and the news of the morning")), 7200, false, 10, 2));
            ASSERT_TRUE(tracker.rules().createRecurringBlock(
                group(QStringLiteral("Games")), RecurringBlock::Condition::scheduled({9 * 60, 17 * 60}), false, 0, 0));
        }
        // The first launch's tutorial would lie over the dashboard.
        settings->setString(ui::TutorialPresentation::kPresentedKey, QStringLiteral("true"));
    }

    /// Runs the application signed in on the accessibility bus, then the reader script against it; its report and
    /// exit code. The application stays running.
    struct Reading
    {
        QByteArray report;
        int exitCode = -1;
        QProcess* application = nullptr;
    };
    Reading readWithScript(const QString& script)
    {
        Reading reading;
        [&] {
            reading.application = startApplicationToSignIn();
            ASSERT_TRUE(reading.application);
            // The service answers the application's requests while the reader waits for the dashboard.
            std::tie(reading.exitCode, reading.report) = runReader(script, m_environment, 120);
        }();
        return reading;
    }

    /// Starts the application on the accessibility bus, with the browser that signs it in when a reader presses
    /// "Continue with Google"; once its window shows, the application, else nothing (a failure is recorded).
    QProcess* startApplicationToSignIn()
    {
        QProcess* application = nullptr;
        [&] {
            const std::optional<QProcessEnvironment> accessible = accessibleApplicationEnvironment();
            ASSERT_TRUE(accessible);
            QProcessEnvironment environment = *accessible;
            environment.insert(QStringLiteral("VESPER_AUTH_URL"), m_service.baseURL().toString());
            environment.insert(QStringLiteral("VESPER_AUTH_ANON_KEY"), m_service.anonKey());
            // Signed in through the browser, as a user does: "Continue with Google" opens the user's browser, here a
            // stand-in that opens the service's page and hands the callback it leads to (with the sign-in's code)
            // back through a second launch.
            const QString browser = writeSigningInBrowser(QStringLiteral(VESPERAN_EXECUTABLE));
            ASSERT_FALSE(browser.isEmpty());
            // The demo block asks for nothing of systemd, but nothing here may reach the user's own.
            environment.insert(QStringLiteral("PATH"), browser + u':' + test::writeAgreeingSystemctl(m_home.path()) +
                                                           u':' + environment.value(QStringLiteral("PATH")));

            m_environment = environment;
            QProcess* started = m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
            ASSERT_TRUE(started);
            ASSERT_TRUE(test::pollUntil(
                [&] { return QFileInfo::exists(instanceSocketPath()) && !visibleApplicationWindows().isEmpty(); },
                30000))
                << "waited " << test::scaledSeconds(30)
                << " s for the instance socket and a visible window titled Vesperan; socket "
                << (QFileInfo::exists(instanceSocketPath()) ? "there" : "missing") << ", windows: '"
                << visibleApplicationWindows().constData() << "'; " << test::processReport(*started);
            application = started;
        }();
        return application;
    }

    QString settingsPath() const { return m_home.path() + QStringLiteral("/.config/Vesper/Vesperan.conf"); }

    test::LoopbackAccountService m_service;
    /// The environment the application and its readers run in.
    QProcessEnvironment m_environment;
};

/// Two readers of the window at once, on a small laptop's screen.
class ScreenReaderPairTest : public ScreenReaderTest
{
protected:
    ScreenReaderPairTest() { m_desktop.setScreenSize({1366, 768}); }

    /// Starts a reader script of tests/app/screen-reader with these arguments beside the test; nothing when it
    /// could not start.
    QProcess* startReader(const QString& script, QStringList arguments)
    {
        arguments.prepend(QStringLiteral(VESPER_SCREEN_READER_DIR "/") + script);
        return m_desktop.processes().start(QStringLiteral("/usr/bin/python3"), arguments, m_environment);
    }
};

/// How often the second reader goes through the sidebar and every sheet.
constexpr int kRounds = 2;

} // namespace

TEST_F(ScreenReaderTest, EveryRulesControlIsNamedInsideItsColumnAndApart)
{
    writeRulesOfADay();
    const Reading reading = readWithScript(QStringLiteral(VESPER_SCREEN_READER_SCRIPT));
    EXPECT_EQ(reading.exitCode, 0) << reading.report.constData();
    ASSERT_TRUE(reading.application);
    EXPECT_EQ(reading.application->state(), QProcess::Running);
}

TEST_F(ScreenReaderTest, SwitchesTurnedByAScreenReaderStoreWhatTheyShow)
{
    writeRulesOfADay(false);
    const Reading reading = readWithScript(QStringLiteral(VESPER_SCREEN_READER_DIR "/turn-switches.py"));
    EXPECT_EQ(reading.exitCode, 0) << reading.report.constData();
    ASSERT_TRUE(reading.application);
    EXPECT_EQ(reading.application->state(), QProcess::Running);
    // What the application stored: Always On, and a strict one-time block of the group.
    std::optional<PersistedBlockingState> state;
    EXPECT_TRUE(test::pollUntil(
        [&] {
            const platform::SettingsStore reread(m_home.path() + QStringLiteral("/.config/Vesper/Vesperan.conf"));
            const std::optional<QString> text = reread.string(QStringLiteral("vesper.blocking-state.v2"));
            try {
                if (text)
                    state = decodePersistedBlockingState(text->toUtf8(), platform::SystemClock().now());
            } catch (const json::DecodingError&) {
                state.reset();
            }
            return state && !state->sessionBlocks.isEmpty();
        },
        15000))
        << reading.report.constData();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->hardBlockSettings.alwaysOnEnabled) << reading.report.constData();
    ASSERT_EQ(state->sessionBlocks.size(), 1);
    EXPECT_TRUE(state->sessionBlocks.first().strictMode) << reading.report.constData();
}

TEST_F(ScreenReaderTest, TheBannerFollowsItsTextAtOnceAboveTheCardsAndTheChatShowsItsFirstCardWhole)
{
    writeRulesOfADay();
    // A line the settings file cannot be read at: its notice stands in the banner from the start, and the refusals
    // of the reader's presses join it.
    QFile settings(m_home.path() + QStringLiteral("/.config/Vesper/Vesperan.conf"));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("\x01\x02 garbage without a key\n");
    settings.close();
    // The agent answers through the scripted model behind the account service: asked, it suggests a group.
    test::LoopbackModelServer model;
    m_service.setFunctionHandler(
        QStringLiteral("openai-agent"),
        accountservice::forwardToChatCompletions(
            {.baseURL = model.baseURL(), .model = QStringLiteral("demo"), .apiKey = [] { return QString(); }}));
    const Reading reading = readWithScript(QStringLiteral(VESPER_SCREEN_READER_DIR "/check-banner-and-card.py"));
    EXPECT_EQ(reading.exitCode, 0) << reading.report.constData();
    ASSERT_TRUE(reading.application);
    EXPECT_EQ(reading.application->state(), QProcess::Running);
}

// Dictation and switch-access tools fill the sign-in screen's e-mail field over the accessibility bus, without a
// keystroke: what the field then shows is the address the link goes to.
TEST_F(ScreenReaderTest, AnAddressDictatedIntoTheSignInFieldIsTheOneTheLinkGoesTo)
{
    QProcess* application = startApplicationToSignIn();
    ASSERT_TRUE(application);
    const struct
    {
        const char* how;
        QString address;
        QString sent;
    } cases[] = {
        {"set", QStringLiteral("Ann@Example.com"), QStringLiteral("ann@example.com")},
        {"insert", QStringLiteral("Bob@Example.org"), QStringLiteral("bob@example.org")},
    };
    for (const auto& dictation : cases) {
        SCOPED_TRACE(dictation.how);
        const qsizetype sentBefore = m_service.requests(QStringLiteral("POST auth/v1/magiclink")).size();
        const auto [exitCode, report] = runReader(
            QStringLiteral(VESPER_SCREEN_READER_DIR "/dictate-email.py"), m_environment, 120,
            {QString::number(application->processId()), QString::fromLatin1(dictation.how), dictation.address});
        EXPECT_EQ(exitCode, 0) << report.constData();
        EXPECT_TRUE(report.contains("FIELD:\"" + dictation.address.toUtf8() + '"')) << report.constData();
        const auto sent = m_service.requests(QStringLiteral("POST auth/v1/magiclink"));
        ASSERT_EQ(sent.size(), sentBefore + 1) << report.constData();
        EXPECT_EQ(sent.last().jsonBody().value(QStringLiteral("email")).toString(), dictation.sent);
    }
}

TEST_F(ScreenReaderPairTest, OneReadsTheWholeWindowWhileTheOtherOpensEverySheetUnderANotice)
{
    writeRulesOfADay();
    {
        // A line no settings reader understands: the start keeps a copy of the file and says so in the banner.
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\x01\x02 garbage without a key\n");
    }
    QProcess* application = startApplicationToSignIn();
    ASSERT_TRUE(application);
    const QStringList copies =
        QDir(QFileInfo(settingsPath()).absolutePath()).entryList({QStringLiteral("Vesperan.conf.unreadable-*")});
    ASSERT_EQ(copies.size(), 1);
    const QString notice = QStringLiteral("The settings file could not be read completely; a copy was kept at ") +
                           QFileInfo(settingsPath()).absolutePath() + u'/' + copies.first() + u'.';

    const QString pid = QString::number(application->processId());
    QProcess* walker = startReader(QStringLiteral("walk-every-half-second.py"), {pid});
    ASSERT_TRUE(walker);
    QProcess* driver = startReader(QStringLiteral("open-every-sheet.py"), {pid, QString::number(kRounds), notice});
    ASSERT_TRUE(driver);
    // The account service in this process signs the application in meanwhile.
    test::pollUntil(
        [&] { return driver->state() == QProcess::NotRunning || application->state() == QProcess::NotRunning; },
        90000 + kRounds * 90000);
    ASSERT_EQ(application->state(), QProcess::Running)
        << test::processReport(*application) << "\nthe rounds so far: " << driver->readAllStandardOutput().constData()
        << "\nthe walks: " << walker->readAllStandardOutput().constData();
    const QByteArray driverReport = driver->readAllStandardOutput() + driver->readAllStandardError();
    ASSERT_EQ(driver->state(), QProcess::NotRunning)
        << "the rounds did not end in time; so far: " << driverReport.constData();
    EXPECT_EQ(driver->exitCode(), 0) << driverReport.constData();
    EXPECT_TRUE(driverReport.contains("round " + QByteArray::number(kRounds) + " done")) << driverReport.constData();

    walker->closeWriteChannel();
    const bool walkerDone = test::pollUntil([&] { return walker->state() == QProcess::NotRunning; }, 30000);
    const QByteArray walkerReport = walker->readAllStandardOutput() + walker->readAllStandardError();
    ASSERT_TRUE(walkerDone) << "the walks did not end once asked to; so far: " << walkerReport.constData();
    EXPECT_EQ(walker->exitCode(), 0) << walkerReport.constData();
    EXPECT_EQ(application->state(), QProcess::Running) << test::processReport(*application);
}
