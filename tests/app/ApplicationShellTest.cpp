#include "account/AuthSessionManager.h"
#include "agent/BlockAgentChatViewModel.h"
#include "app/MainWindow.h"
#include "app/TableOfStartHolds.h"
#include "model/PersistedBlockingState.h"
#include "platform/AppUpdater.h"
#include "platform/testing/FixedInstalledApplications.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/RecordingUpdater.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "platform/testing/ScriptedAppChooser.h"
#include "support/AwaitTask.h"
#include "support/EventWait.h"
#include "support/LoopbackAccountService.h"
#include "support/SignInCallback.h"
#include "tracker/AppUsageTracker.h"
#include "tracker/RuleBook.h"
#include "tracker/TrackerFixture.h"
#include "tracker/TrackingLoop.h"
#include "tracking/UsageDatabase.h"
#include "trends/TrendsSnapshot.h"
#include "ui/account/AuthOnboardingView.h"
#include "ui/main/ContentView.h"
#include "ui/main/DashboardPanes.h"
#include "ui/main/ErrorBanner.h"
#include "ui/rules/GroupSheet.h"
#include "ui/rules/RulesPanel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace vesper;

namespace {

/// A tracker that neither tracks nor persists, and an account session without a service unless one is given.
class MainWindowTest : public ::testing::Test
{
protected:
    std::unique_ptr<AppUsageTracker> makeTracker()
    {
        AppUsageTracker::Configuration configuration;
        configuration.calendar = Calendar(QTimeZone::utc());
        configuration.startTracking = false;
        configuration.shouldLoadPersistedBlockingState = false;
        configuration.platform.clock = clock;
        configuration.platform.keyValueStore = std::make_shared<platform::doubles::InMemoryKeyValueStore>();
        return std::make_unique<AppUsageTracker>(std::move(configuration));
    }

    /// Starts the loopback account service; the configuration that names it.
    account::AuthConfig startService()
    {
        service = std::make_unique<test::LoopbackAccountService>();
        account::AuthConfig config;
        config.supabaseURL = service->baseURL();
        config.functionsURL = service->baseURL();
        config.anonKey = service->anonKey();
        return config;
    }

    /// A session the service issued to Ann, stored as a start finds it.
    void storeSignedInSession()
    {
        const auto issued = service->issueSession({"user-1", QString("ann@example.com"), {"email"}, {}});
        secrets.setItem(account::AuthSessionManager::kSecretService, account::AuthSessionManager::kSecretAccount,
                        account::SessionTokens{issued.accessToken, issued.refreshToken, clock->now() + 3600}.encoded());
    }

    account::AuthSessionManager& makeSession(account::AuthConfig config = {})
    {
        session = std::make_unique<account::AuthSessionManager>(config, secrets, *clock, browser);
        return *session;
    }

    /// An update wrapper over a recording updater; configured with a feed and a key, or with nothing.
    platform::AppUpdater& makeUpdater(bool configured, bool canCheck)
    {
        auto recording = std::make_unique<platform::RecordingUpdater>();
        recording->setCanCheck(canCheck);
        recordingUpdater = recording.get();
        updater = std::make_unique<platform::AppUpdater>(
            [configured](const QString& key) -> std::optional<QString> {
                if (configured && key == platform::kUpdateFeedURLKey)
                    return QStringLiteral("https://updates.vesperan.app/feed.json");
                if (configured && key == platform::kUpdatePublicKeyKey)
                    return QString::fromLatin1(QByteArray(32, 'k').toBase64());
                return std::nullopt;
            },
            std::move(recording));
        return *updater;
    }

    /// The desktop's applications as doubles: the window reads none of the machine's desktop entries.
    app::MainWindow::Applications applications() { return {installedApplications, chooser}; }

    static QAction* menuAction(const app::MainWindow& window, const QString& text)
    {
        for (QAction* action : window.menuBar()->actions().first()->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Stops after the session has closed its connections; otherwise it waits for them to time out.
    std::unique_ptr<test::LoopbackAccountService> service;
    std::shared_ptr<platform::doubles::ManualClock> clock =
        std::make_shared<platform::doubles::ManualClock>(Date(1.7e9));
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    std::unique_ptr<account::AuthSessionManager> session;
    platform::RecordingUpdater* recordingUpdater = nullptr;
    std::unique_ptr<platform::AppUpdater> updater;
    std::shared_ptr<platform::doubles::FixedInstalledApplications> installedApplications =
        std::make_shared<platform::doubles::FixedInstalledApplications>();
    std::shared_ptr<platform::doubles::ScriptedAppChooser> chooser =
        std::make_shared<platform::doubles::ScriptedAppChooser>();
};

/// Runs an action once, at the dashboard's first paint, while it lives.
class AtDashboardsFirstPaint final : public QObject
{
public:
    explicit AtDashboardsFirstPaint(std::function<void()> seen) : m_seen(std::move(seen))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~AtDashboardsFirstPaint() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen && event->type() == QEvent::Paint && qobject_cast<ui::ContentView*>(watched))
            std::exchange(m_seen, nullptr)();
        return false;
    }

private:
    std::function<void()> m_seen;
};

/// Runs an action once, at the first paint of any page of a window's root, while it lives.
class AtFirstPageFirstPaint final : public QObject
{
public:
    AtFirstPageFirstPaint(const app::MainWindow& window, std::function<void()> seen)
        : m_window(window), m_seen(std::move(seen))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~AtFirstPageFirstPaint() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (m_seen && event->type() == QEvent::Paint && widget && widget->parentWidget() == m_window.centralWidget())
            std::exchange(m_seen, nullptr)();
        return false;
    }

private:
    const app::MainWindow& m_window;
    std::function<void()> m_seen;
};

/// The pages of a window's root in the order they were painted: "nothing", "dashboard" or "sign-in", each once
/// per stretch; and what the secret store had answered when the dashboard was first painted.
class PaintedPages final : public QObject
{
public:
    PaintedPages(const app::MainWindow& window, const platform::doubles::InMemorySecretStore& secrets)
        : m_window(window), m_secrets(secrets)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintedPages() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Paint || !widget || widget->parentWidget() != m_window.centralWidget())
            return false;
        const QString page = qobject_cast<ui::ContentView*>(widget)          ? QStringLiteral("dashboard")
                             : qobject_cast<ui::AuthOnboardingView*>(widget) ? QStringLiteral("sign-in")
                                                                             : QStringLiteral("nothing");
        if (page == QStringLiteral("dashboard") && readsAtDashboardsFirstPaint < 0)
            readsAtDashboardsFirstPaint = m_secrets.answeredReads;
        if (pages.isEmpty() || pages.last() != page)
            pages.append(page);
        return false;
    }

    QStringList pages;
    int readsAtDashboardsFirstPaint = -1;

private:
    const app::MainWindow& m_window;
    const platform::doubles::InMemorySecretStore& m_secrets;
};

} // namespace

using ApplicationShellTest = MainWindowTest;

TEST_F(ApplicationShellTest, ClosingHidesAndShowingBringsTheSameWindowBack)
{
    const std::unique_ptr<AppUsageTracker> trackerOwner = makeTracker();
    AppUsageTracker& tracker = *trackerOwner;

    int quitRequests = 0;
    app::MainWindow window(tracker, makeSession(), makeUpdater(false, false), applications(), [&] { ++quitRequests; });
    // A system tray's icon brings a hidden window back.
    window.setTrayAvailability([] { return true; });
    window.showMainWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vesperan"));
    EXPECT_EQ(window.minimumWidth(), 920);
    EXPECT_GE(window.minimumHeight(), 620);

    QAction* closeWindow = menuAction(window, QStringLiteral("Close Window"));
    ASSERT_TRUE(closeWindow);
    EXPECT_EQ(closeWindow->text(), QStringLiteral("Close Window"));
    EXPECT_EQ(closeWindow->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    closeWindow->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quitRequests, 0);

    window.showMainWindow();
    EXPECT_TRUE(window.isVisible());

    QAction* quit = menuAction(window, QStringLiteral("Quit Vesperan"));
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->text(), QStringLiteral("Quit Vesperan"));
    quit->trigger();
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(ApplicationShellTest, BringingTheWindowBackFocusesTheSheetOpenOverIt)
{
    const std::unique_ptr<AppUsageTracker> tracker = makeTracker();
    app::MainWindow window(*tracker, makeSession(), makeUpdater(false, false), applications(), [] {});
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("Another application"));
    const auto bringBackFrom = [&](QWidget& focused) {
        focused.show();
        focused.activateWindow();
        EXPECT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == &focused; }));
        window.showMainWindow();
    };
    window.showMainWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == &window; }));

    // The window takes no input while a sheet is open over it: the sheet takes the focus the window would get.
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    bringBackFrom(elsewhere);
    EXPECT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == &sheet; }));

    // Closed, it leaves the focus to the window again.
    sheet.close();
    bringBackFrom(elsewhere);
    EXPECT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == &window; }));
}

TEST_F(ApplicationShellTest, WithoutATrayClosingMinimizesAndTheCheckFollowsTheTray)
{
    const std::unique_ptr<AppUsageTracker> tracker = makeTracker();
    app::MainWindow window(*tracker, makeSession(), makeUpdater(false, false), applications(), [] {});
    bool trayAvailable = false;
    window.setTrayAvailability([&] { return trayAvailable; });
    QAction* closeWindow = menuAction(window, QStringLiteral("Close Window"));
    ASSERT_TRUE(closeWindow);
    const struct
    {
        bool tray;
        bool byShortcut;
        bool visibleAfter;
        bool minimizedAfter;
    } cases[] = {
        {false, false, true, true}, {false, true, true, true},   {true, true, false, false},
        {false, false, true, true}, {true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tray " << c.tray << (c.byShortcut ? ", Ctrl+Q" : ", close button"));
        window.showMainWindow();
        ASSERT_TRUE(window.isVisible());
        ASSERT_FALSE(window.isMinimized());
        trayAvailable = c.tray;
        if (c.byShortcut)
            closeWindow->trigger();
        else
            window.close();
        EXPECT_EQ(window.isVisible(), c.visibleAfter);
        EXPECT_EQ(window.isMinimized(), c.minimizedAfter);
    }
    // Without one, the default check asks the platform, which offscreen has no tray.
    app::MainWindow plain(*tracker, makeSession(), makeUpdater(false, false), applications(), [] {});
    plain.showMainWindow();
    plain.close();
    EXPECT_TRUE(plain.isVisible());
    EXPECT_TRUE(plain.isMinimized());
    // Quitting closes every window first; a minimized one that stayed would hold the application back.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_FALSE(plain.isVisible());
    EXPECT_TRUE(quit.isAccepted());
}

TEST_F(ApplicationShellTest, TheSignInScreenFillsTheWindowUntilTheSessionIsSignedIn)
{
    const account::AuthConfig config = startService();
    const std::unique_ptr<AppUsageTracker> tracker = makeTracker();
    app::MainWindow window(*tracker, makeSession(config), makeUpdater(false, false), applications(), [] {});
    // Not shown yet, the window has made no screen: the sign-in screen is made when it is to be shown.
    EXPECT_FALSE(window.showsSignIn());
    EXPECT_FALSE(window.findChild<ui::AuthOnboardingView*>());
    EXPECT_EQ(session->state().kind, account::AuthState::Kind::launching);

    // Showing the window restores the session: there is none. Until the restore answers, the window shows nothing
    // (a signed-in start then paints its dashboard first, never the sign-in screen for a moment).
    window.showMainWindow();
    EXPECT_FALSE(window.showsSignIn());
    EXPECT_TRUE(window.showsNothingYet());
    ASSERT_TRUE(test::runEventsUntil([this] { return session->state().kind == account::AuthState::Kind::signedOut; }));
    EXPECT_TRUE(window.showsSignIn());

    session->signIn(account::LoginMethod::google);
    session->handleAuthCallback(test::callbackFromSignInPage(browser.openedURLs.last()));
    ASSERT_TRUE(test::runEventsUntil([this] { return session->state().isSignedIn(); }));
    EXPECT_FALSE(window.showsSignIn());
    // A signed-in window does not carry the sign-in screen; a sign-out makes it anew.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window.findChild<ui::AuthOnboardingView*>());
    ASSERT_TRUE(window.contentView());
    EXPECT_TRUE(window.contentView()->isVisible());
    EXPECT_GE(window.minimumWidth(), 972);
    // At the window's smallest the content still has the whole of its own smallest size below the menu bar.
    window.resize(window.minimumSize());
    QCoreApplication::processEvents();
    const QRect contentInWindow(window.contentView()->mapTo(&window, QPoint(0, 0)), window.contentView()->size());
    EXPECT_TRUE(window.rect().contains(contentInWindow)) << contentInWindow.bottom() << " below " << window.height();
    EXPECT_GE(contentInWindow.height(), window.contentView()->minimumHeight());
    // The dashboard's rules pane holds the rules panel, whose sheets are the real ones.
    auto* rules = qobject_cast<ui::AppBlockingView*>(
        window.contentView()->dashboard()->rightColumn()->blockRulesScrollArea()->widget());
    ASSERT_TRUE(rules);
    rules->createGroupButton()->click();
    auto* groupSheet = qobject_cast<ui::GroupSheet*>(rules->presentedDialog());
    ASSERT_TRUE(groupSheet);
    // Its "Add App" asks the chooser the window was given.
    groupSheet->model().addAppFromChooser(groupSheet);
    EXPECT_EQ(chooser->requestCount, 1);
    rules->presentedDialog()->reject();
    // The tracker's refusals show in the signed-in window's banner.
    tracker->setErrorMessage(QStringLiteral("Always On is enabled. Turn it off to quit Vesperan."));
    window.contentView()->refreshNow();
    EXPECT_EQ(window.contentView()->errorBanner()->message(),
              QStringLiteral("Always On is enabled. Turn it off to quit Vesperan."));

    test::runEventsUntil([] { return false; }, 50);
    session->clearLocalSession();
    EXPECT_TRUE(window.showsSignIn());
    EXPECT_FALSE(window.contentView());
    // Shown again, the window does not restore a second time.
    window.hide();
    window.showMainWindow();
    test::runEventsUntil([] { return false; }, 100);
    EXPECT_EQ(service->requests("GET auth/v1/user").size(), 1);
}

TEST_F(ApplicationShellTest, AStoredSessionGoesFromNothingToTheDashboardAndALongRestoreSaysItIsChecking)
{
    const struct
    {
        const char* name;
        bool serviceAnswers;
    } cases[] = {{"the service answers", true}, {"the service does not answer yet", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const account::AuthConfig config = startService();
        storeSignedInSession();
        if (!c.serviceAnswers) {
            test::LoopbackAccountService::Reply held = test::LoopbackAccountService::Reply::json(200, {});
            held.hold = true;
            service->enqueue(QStringLiteral("GET auth/v1/user"), held);
        }
        const std::unique_ptr<AppUsageTracker> tracker = makeTracker();
        app::MainWindow window(*tracker, makeSession(config), makeUpdater(false, false), applications(), [] {});
        window.showMainWindow();
        EXPECT_TRUE(window.showsNothingYet());
        bool sawSignIn = false;
        bool madeSignIn = window.findChild<ui::AuthOnboardingView*>() != nullptr;
        if (c.serviceAnswers) {
            // Straight from nothing to the dashboard: the sign-in screen never shows on the way, nor is it made.
            ASSERT_TRUE(test::runEventsUntil([&] {
                sawSignIn = sawSignIn || window.showsSignIn();
                madeSignIn = madeSignIn || window.findChild<ui::AuthOnboardingView*>();
                return session->state().isSignedIn();
            }));
            EXPECT_FALSE(sawSignIn);
            EXPECT_FALSE(madeSignIn);
            ASSERT_TRUE(window.contentView());
            EXPECT_TRUE(window.contentView()->isVisible());
        } else {
            // A restore that takes long comes to the sign-in screen, whose subtitle says that it is checking.
            ASSERT_TRUE(test::runEventsUntil([&] { return window.showsSignIn(); }));
            EXPECT_EQ(session->state().kind, account::AuthState::Kind::launching);
            const auto* status = window.findChild<QLabel*>(QStringLiteral("subtitle"));
            ASSERT_TRUE(status);
            EXPECT_EQ(status->text(), QStringLiteral("Checking for an existing account session..."));
            service->releaseHeldReplies();
        }
    }
}

TEST_F(ApplicationShellTest, AStartThatKeptASessionPaintsTheDashboardFirstAndTheSignInScreenOnlyIfTheRestoreFails)
{
    const struct
    {
        const char* name;
        bool hint;
        bool tokensStored;
        QStringList pages;
        bool signedIn;
    } cases[] = {
        {"a kept session", true, true, {"dashboard"}, true},
        {"a hint whose session is gone", true, false, {"dashboard", "sign-in"}, false},
        {"no session kept", false, false, {"nothing", "sign-in"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const account::AuthConfig config = startService();
        test::awaitTask(
            secrets.remove(account::AuthSessionManager::kSecretService, account::AuthSessionManager::kSecretAccount));
        secrets.answeredReads = 0;
        if (c.tokensStored)
            storeSignedInSession();
        const std::unique_ptr<AppUsageTracker> tracker = makeTracker();
        platform::KeyValueStore& settings = *tracker->keyValueStore();
        if (c.hint)
            settings.setString(account::AuthSessionManager::kSessionKeptKey, QStringLiteral("true"));
        // The day's agent run has not happened: the chat's first appearance starts it, once signed in.
        const QString dayKey = agent::BlockAgentChatViewModel::kLastRunDayKey;
        settings.setString(dayKey, QStringLiteral("2000-01-01"));
        const QString agentRoute = QStringLiteral("POST functions/v1/openai-agent");
        // The keyring answers only when told: the first page must not wait for it.
        secrets.holdReads();
        account::AuthSessionManager& authSession = makeSession(config);
        authSession.setSessionHintStore(&settings);
        app::MainWindow window(*tracker, authSession, makeUpdater(false, false), applications(), [] {});
        const PaintedPages painted(window, secrets);
        bool firstPageDone = false;
        window.startSequence().hold(app::StartMoment::firstPage, QStringLiteral("seen"), [&] { firstPageDone = true; });
        window.showMainWindow();
        ASSERT_TRUE(test::runEventsUntil([&] { return !painted.pages.isEmpty(); }));
        EXPECT_EQ(secrets.answeredReads, 0);
        if (c.hint) {
            // The dashboard's first paint is the first page past the restore: what the start held back goes ahead.
            EXPECT_EQ(painted.readsAtDashboardsFirstPaint, 0);
            ASSERT_TRUE(test::runEventsUntil([&] { return firstPageDone; }));
            EXPECT_EQ(authSession.state().kind, account::AuthState::Kind::launching);
            // Not while the session is restored: the run would fail for want of a session and say so.
            test::runEventsUntil([] { return false; }, 50);
            EXPECT_EQ(settings.string(dayKey), QStringLiteral("2000-01-01"));
            EXPECT_TRUE(service->requests(agentRoute).isEmpty());
        }
        ui::ContentView* const firstContent = window.contentView();

        secrets.releaseReads();
        ASSERT_TRUE(test::runEventsUntil([&] {
            return authSession.state().kind != account::AuthState::Kind::launching &&
                   (c.signedIn ? window.contentView() && window.contentView()->isVisible() : window.showsSignIn());
        }));
        EXPECT_EQ(authSession.state().isSignedIn(), c.signedIn);
        ASSERT_TRUE(test::runEventsUntil([&] { return painted.pages.size() >= c.pages.size(); }));
        test::runEventsUntil([] { return false; }, 50);
        EXPECT_EQ(painted.pages, c.pages);
        EXPECT_TRUE(firstPageDone);
        // The restore keeps the hint true to what it found.
        EXPECT_EQ(authSession.hasKeptSessionHint(), c.tokensStored);
        if (c.signedIn) {
            // The dashboard painted while restoring is the signed-in one: its views took the signed-in state over.
            EXPECT_EQ(window.contentView(), firstContent);
            EXPECT_GE(window.minimumWidth(), 972);
            EXPECT_TRUE(test::runEventsUntil([&] { return !service->requests(agentRoute).isEmpty(); }));
        } else if (c.hint) {
            EXPECT_EQ(settings.string(dayKey), QStringLiteral("2000-01-01"));
        } else {
            EXPECT_FALSE(window.contentView());
        }
    }
}

TEST_F(ApplicationShellTest, TheDaysAgentRunStartsOnceTheDashboardHasBeenPainted)
{
    const account::AuthConfig config = startService();
    storeSignedInSession();
    const QString agentRoute = QStringLiteral("POST functions/v1/openai-agent");
    const std::unique_ptr<AppUsageTracker> tracker = makeTracker();
    // The day's run has not happened: the chat's first appearance starts it.
    tracker->keyValueStore()->setString(agent::BlockAgentChatViewModel::kLastRunDayKey, QStringLiteral("2000-01-01"));

    // What had happened when the dashboard was first painted.
    std::optional<QString> dayAtFirstPaint;
    qsizetype requestsAtFirstPaint = -1;
    const AtDashboardsFirstPaint atFirstPaint([&] {
        dayAtFirstPaint = tracker->keyValueStore()->string(agent::BlockAgentChatViewModel::kLastRunDayKey);
        requestsAtFirstPaint = service->requests(agentRoute).size();
    });

    app::MainWindow window(*tracker, makeSession(config), makeUpdater(false, false), applications(), [] {});
    window.showMainWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return !service->requests(agentRoute).isEmpty(); }));
    EXPECT_EQ(dayAtFirstPaint, QStringLiteral("2000-01-01"));
    EXPECT_EQ(requestsAtFirstPaint, 0);
}

TEST_F(ApplicationShellTest, TheBlockingStateIsWrittenBackOnceTheDashboardHasBeenPainted)
{
    const account::AuthConfig config = startService();
    storeSignedInSession();
    // A rule in force a minute ago: a start renews its rows and writes the state back.
    const auto store = std::make_shared<platform::doubles::InMemoryKeyValueStore>();
    const auto configuration = [&] {
        AppUsageTracker::Configuration configuration;
        configuration.calendar = Calendar(QTimeZone::utc());
        configuration.startTracking = false;
        configuration.platform.clock = clock;
        configuration.platform.keyValueStore = store;
        return configuration;
    };
    {
        AppUsageTracker first(configuration());
        ASSERT_TRUE(
            first.rules().createAppGroup(QStringLiteral("News"), {}, {QStringLiteral("news.example")}, {}, false));
        ASSERT_TRUE(first.rules().createRecurringBlock(first.appGroups().first().id,
                                                       RecurringBlock::Condition::always(), false, 0, 0));
    }
    clock->advance(60);
    const QString key = tracker::RuleBook::kBlockingStateKey;
    const int writesBefore = store->writeCount(key);
    AppUsageTracker::Configuration held = configuration();
    held.holdsStartWork = true;
    AppUsageTracker tracker(std::move(held));
    ASSERT_FALSE(tracker.blockedWebsites().isEmpty());

    int writesAtFirstPaint = -1;
    const AtDashboardsFirstPaint atFirstPaint([&] { writesAtFirstPaint = store->writeCount(key); });

    app::MainWindow window(tracker, makeSession(config), makeUpdater(false, false), applications(), [] {});
    window.showMainWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return store->writeCount(key) > writesBefore; }));
    EXPECT_EQ(writesAtFirstPaint, writesBefore);
    EXPECT_EQ(store->writeCount(key), writesBefore + 1);
    const PersistedBlockingState saved = decodePersistedBlockingState(store->string(key)->toUtf8(), tracker.now());
    EXPECT_EQ(saved.blockedWebsites, tracker.blockedWebsites());
}

TEST_F(ApplicationShellTest, TrackingHeldByTheStartBeginsOnceTheFirstFrameIsOutAndEndsABlockedAppRunningAlready)
{
    const account::AuthConfig config = startService();
    storeSignedInSession();
    // A strict block in force, and the application it blocks running before the start.
    test::TrackerFixture fixture;
    PersistedBlockingState state;
    state.blockedApps = {BlockedApp{QStringLiteral("Blocked App"), QStringLiteral("org.example.blocked"),
                                    fixture.clock->now() + 3600, BlockStrength::hard, true}};
    state.blockedWebsites = {BlockedWebsite{.host = QStringLiteral("news.example"),
                                            .blockedUntil = fixture.clock->now() + 3600,
                                            .strength = BlockStrength::hard,
                                            .isLocked = true}};
    fixture.store->setString(tracker::RuleBook::kBlockingStateKey,
                             QString::fromUtf8(encodePersistedBlockingState(state)));
    constexpr qint32 kBlockedProcess = 4242;
    fixture.workspace->addRunning({.processIdentifier = kBlockedProcess,
                                   .bundleIdentifier = QStringLiteral("org.example.blocked"),
                                   .localizedName = QStringLiteral("Blocked App")});
    AppUsageTracker::Configuration held = fixture.configuration(true);
    held.holdsStartWork = true;
    AppUsageTracker tracker(std::move(held));
    // What the dashboard shows is read at construction; the desktop is not followed yet.
    EXPECT_EQ(tracker.blockedApps().size(), 1);
    EXPECT_FALSE(tracker.loop().didStartTracking());

    // The window's first frame, whichever page it shows while the session is restored.
    app::MainWindow window(tracker, makeSession(config), makeUpdater(false, false), applications(), [] {});
    std::optional<bool> trackingAtFirstPaint;
    qsizetype killsAtFirstPaint = -1;
    int rulePushesAtFirstPaint = -1;
    const AtFirstPageFirstPaint atFirstPaint(window, [&] {
        trackingAtFirstPaint = tracker.loop().didStartTracking();
        killsAtFirstPaint = fixture.workspace->killedProcesses.size();
        rulePushesAtFirstPaint = fixture.websiteBlocker->pushCount;
    });
    window.showMainWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return fixture.workspace->killedProcesses.contains(kBlockedProcess); }));
    EXPECT_EQ(trackingAtFirstPaint, false);
    EXPECT_EQ(killsAtFirstPaint, 0);
    // Nor were the browsers given the rules before; they are once the tracking began.
    EXPECT_EQ(rulePushesAtFirstPaint, 0);
    EXPECT_TRUE(fixture.websiteBlocker->hosts.contains(QStringLiteral("news.example")));
    EXPECT_TRUE(tracker.loop().didStartTracking());
}

TEST_F(ApplicationShellTest, EachPieceTheStartHeldBackGoesAtItsMomentAndNoneIsHeldAfterTheFirstPage)
{
    using Hold = AppUsageTracker::StartHold;
    test::TrackerFixture fixture;
    AppUsageTracker::Configuration configuration = fixture.configuration(true);
    configuration.holdsStartWork = true;
    AppUsageTracker tracker(std::move(configuration));
    // Every row of the table, before any moment.
    EXPECT_EQ(tracker.heldStartWork(), test::holdsBeforeTheirMoment(app::StartSequence()));

    // Held after the window's own pieces, these see what each moment has let go: the rows of the moments to come, and
    // none once a row's work is done (a hold that nothing lets go stays held). No session: the sign-in screen is the
    // first page.
    app::MainWindow window(tracker, makeSession(), makeUpdater(false, false), applications(), [] {});
    struct Seen
    {
        const char* name;
        app::StartMoment moment;
        std::optional<QList<Hold>> held;
        QList<Hold> expected;
    };
    std::vector<Seen> seen{{"the window shown", app::StartMoment::windowShown, {}, {}},
                           {"the first frame", app::StartMoment::firstFrame, {}, {}},
                           {"the first page", app::StartMoment::firstPage, {}, {}}};
    for (Seen& moment : seen) {
        window.startSequence().hold(moment.moment, QStringLiteral("seen"), [&] {
            moment.held = tracker.heldStartWork();
            moment.expected = test::holdsBeforeTheirMoment(window.startSequence());
        });
    }
    window.showMainWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return seen.back().held.has_value(); }));
    for (const Seen& moment : seen)
        EXPECT_EQ(moment.held, moment.expected) << "after " << moment.name;
    EXPECT_EQ(seen.back().held, QList<Hold>{});
    EXPECT_TRUE(window.showsSignIn());
}

TEST_F(ApplicationShellTest, TheWindowSaysOnceThatItsFirstPageIsDoneAfterTheDashboardsFirstPaint)
{
    const account::AuthConfig config = startService();
    storeSignedInSession();
    const std::unique_ptr<AppUsageTracker> tracker = makeTracker();
    bool painted = false;
    const AtDashboardsFirstPaint firstPaint([&] { painted = true; });

    app::MainWindow window(*tracker, makeSession(config), makeUpdater(false, false), applications(), [] {});
    window.setTrayAvailability([] { return true; });
    int done = 0;
    bool paintedWhenDone = false;
    window.startSequence().hold(app::StartMoment::firstPage, QStringLiteral("seen"), [&] {
        ++done;
        paintedWhenDone = painted;
    });
    window.showMainWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return done > 0; }));
    EXPECT_TRUE(paintedWhenDone);
    EXPECT_TRUE(window.contentView());

    // Hidden and shown again, the window has nothing more to say.
    window.close();
    window.showMainWindow();
    test::runEventsUntil([] { return false; }, 200);
    EXPECT_EQ(done, 1);
}

TEST_F(ApplicationShellTest, TheTrendsAreFirstBuiltOnceThePageAfterTheRestoreHasBeenPainted)
{
    // Over a usage store, its trends built in the background and held from the start as the application holds them.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    AppUsageTracker::Configuration configuration;
    configuration.calendar = Calendar(QTimeZone::utc());
    configuration.startTracking = false;
    configuration.shouldLoadPersistedBlockingState = false;
    configuration.platform.clock = clock;
    configuration.platform.keyValueStore = std::make_shared<platform::doubles::InMemoryKeyValueStore>();
    configuration.database = std::make_unique<UsageDatabase>(folder.filePath(QStringLiteral("usage.sqlite")), *clock);
    configuration.backgroundTrendsSnapshotBuilder = trends::trendsSnapshotBuilder();
    configuration.holdsStartWork = true;
    AppUsageTracker tracker(std::move(configuration));
    app::MainWindow window(tracker, makeSession(), makeUpdater(false, false), applications(), [] {});
    test::runEventsUntil([] { return false; }, 200);
    EXPECT_FALSE(tracker.productivityTrendsSnapshot()) << "built before the window was shown";

    // No session to restore: the sign-in screen comes, is painted, and then the trends are built.
    window.showMainWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return tracker.productivityTrendsSnapshot().has_value(); }));
    EXPECT_TRUE(window.showsSignIn());
}

TEST_F(ApplicationShellTest, CheckForUpdatesFollowsTheUpdaterAndComesFirstInTheMenu)
{
    const std::unique_ptr<AppUsageTracker> tracker = makeTracker();
    {
        // Unconfigured: the item follows the unstarted updater's flag (off) and never starts a check.
        app::MainWindow window(*tracker, makeSession(), makeUpdater(false, false), applications(), [] {});
        QAction* check = window.menuBar()->actions().first()->menu()->actions().value(0);
        ASSERT_TRUE(check);
        EXPECT_EQ(check->text(), QStringLiteral("Check for Updates…"));
        EXPECT_TRUE(check->shortcut().isEmpty());
        test::runEventsUntil([] { return false; }, 50);
        EXPECT_FALSE(check->isEnabled());
        check->trigger();
        EXPECT_EQ(recordingUpdater->checkCount, 0);
        EXPECT_EQ(recordingUpdater->startCount, 0);
    }
    app::MainWindow window(*tracker, makeSession(), makeUpdater(true, true), applications(), [] {});
    QAction* check = menuAction(window, QStringLiteral("Check for Updates…"));
    ASSERT_TRUE(check);
    ASSERT_TRUE(test::runEventsUntil([&] { return check->isEnabled(); }));
    check->trigger();
    EXPECT_EQ(recordingUpdater->checkCount, 1);
    recordingUpdater->setCanCheck(false);
    EXPECT_TRUE(test::runEventsUntil([&] { return !check->isEnabled(); }));
}
