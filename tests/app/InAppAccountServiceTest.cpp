#include "account/AuthSessionManager.h"
#include "app/MainWindow.h"
#include "app/VesperApp.h"
#include "blocking/websites/WebsiteBlockingController.h"
#include "browser/BrowserEnd.h"
#include "model/PersistedBlockingState.h"
#include "platform/Clock.h"
#include "platform/CodeChallenge.h"
#include "platform/SettingsStore.h"
#include "support/AnotherUsersPages.h"
#include "support/AttackingProcess.h"
#include "support/AwaitTask.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/ForeignListener.h"
#include "support/HttpExchange.h"
#include "support/PrivateMessageBus.h"
#include "support/SavedVariable.h"
#include "support/SignInCallback.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"
#include "tracker/RuleBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace vesper;

namespace {

/// The real application in this process, in a home of its own, with no account service named anywhere.
class InAppAccountServiceTest : public ::testing::Test
{
protected:
    /// Starts the application as the one instance and waits until its session is signed out.
    static account::AuthSessionManager* startSignedOut(app::VesperApp& application)
    {
        [&] { ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance); }();
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        application.start();
        account::AuthSessionManager* session = application.authSession();
        [&] {
            ASSERT_TRUE(session);
            ASSERT_TRUE(
                test::runEventsUntil([&] { return session->state().kind == account::AuthState::Kind::signedOut; }));
        }();
        return session;
    }

    void SetUp() override
    {
        qunsetenv("DISPLAY");
        // No Secret Service: the user's own keyring stays out of the test.
        qputenv("DBUS_SESSION_BUS_ADDRESS", test::kNoSessionBus);
        for (const char* name : kServiceNames)
            qunsetenv(name);
        ASSERT_EQ(::mkdir(QFile::encodeName(m_home.path() + QStringLiteral("/run")).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path() + QStringLiteral("/run")));
        // The desktop's opener notes what it is given: a magic link must never reach it.
        const QString tools = m_home.path() + QStringLiteral("/bin");
        ASSERT_TRUE(
            test::writeTextFile(tools + QStringLiteral("/xdg-open"),
                                QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(openedPath())));
        ASSERT_TRUE(QFile::setPermissions(tools + QStringLiteral("/xdg-open"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(tools) + ':' + qgetenv("PATH"));
    }

    /// A desktop whose front window the application takes for Chromium's (its class is the one that the desktop entry
    /// "chromium" names), and a strict rule that blocks blocked.example; before the application starts. False when
    /// the desktop's tools are missing.
    bool putBrowserInFrontWithABlockedSite()
    {
        if (test::VirtualDesktop::missingTool())
            return false;
        EXPECT_TRUE(m_desktop.start());
        qputenv("DISPLAY", m_desktop.display().toUtf8());
        qunsetenv("WAYLAND_DISPLAY");
        EXPECT_TRUE(test::writeTextFile(
            m_home.path() + QStringLiteral("/.local/share/applications/chromium.desktop"),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium\nStartupWMClass=%1\n")
                .arg(kBrowserWindowClass)));
        EXPECT_TRUE(m_desktop.startClient(kBrowserWindowClass));
        EXPECT_TRUE(m_desktop.activate(kBrowserWindowClass));
        PersistedBlockingState state;
        state.blockedWebsites = {BlockedWebsite{QStringLiteral("blocked.example"), platform::SystemClock().now() + 3600,
                                                BlockStrength::hard, true}};
        EXPECT_FALSE(
            platform::SettingsStore()
                .setString(tracker::RuleBook::kBlockingStateKey, QString::fromUtf8(encodePersistedBlockingState(state)))
                .has_value());
        return true;
    }

    /// The browser's end of the real bridge, in the application's runtime folder, reports a page of blocked.example
    /// in its focused tab: the application asks for the page and then sends that tab away.
    void expectABlockedPageRedirected()
    {
        test::BrowserEnd browser(m_home.path() + QStringLiteral("/run"));
        browser.takeThrough(QStringLiteral("getFocusedURL"), std::nullopt, 15000);
        browser.send(test::focusedURLReport(7, QStringLiteral("https://blocked.example/watch")));
        const QList<QJsonObject> messages = browser.takeThrough(QStringLiteral("setURL"), 7, 15000);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last().value(QStringLiteral("type")).toString(), QStringLiteral("setURL"));
        EXPECT_EQ(messages.last().value(QStringLiteral("url")).toString(),
                  WebsiteBlockingController::kDefaultRedirectURLString);
    }

    QString openedPath() const { return m_home.path() + QStringLiteral("/opened-urls"); }
    QStringList openedURLs() const
    {
        QFile file(openedPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

    /// "Continue with Google": clicks the button and waits until the desktop's opener is given the sign-in page;
    /// the address it was given.
    QUrl openGoogleSignInPage(app::VesperApp& application) const
    {
        QUrl page;
        [&] {
            auto* google = application.window()->findChild<QPushButton*>(QStringLiteral("googleButton"));
            ASSERT_TRUE(google);
            google->click();
            ASSERT_TRUE(test::pollUntil([&] { return !openedURLs().isEmpty(); }));
            page = QUrl(openedURLs().first());
        }();
        return page;
    }

    /// The browser comes back with the sign-in's callback: the session signs in Google's user.
    static void expectGoogleSignInThrough(account::AuthSessionManager& session, const QUrl& callback)
    {
        session.handleAuthCallback(callback);
        ASSERT_TRUE(test::pollUntil([&] { return session.state().isSignedIn(); }, 15000))
            << session.statusMessage().value_or(QString()).toStdString();
        EXPECT_EQ(session.state().user->email, QStringLiteral("google@example.com"));
    }

    static constexpr const char* kServiceNames[] = {
        "VESPER_AUTH_URL",      "SUPABASE_URL",           "VESPER_AUTH_ANON_KEY",        "SUPABASE_ANON_KEY",
        "VESPER_FUNCTIONS_URL", "SUPABASE_FUNCTIONS_URL", "VESPER_AUTH_CALLBACK_SCHEME", "VESPER_AUTH_CALLBACK_HOST"};

    static constexpr QLatin1StringView kBrowserWindowClass{"vesperbrowser"};

    test::TemporaryHome m_home;
    test::SavedVariable m_display{"DISPLAY"};
    test::SavedVariable m_wayland{"WAYLAND_DISPLAY"};
    test::SavedVariable m_bus{"DBUS_SESSION_BUS_ADDRESS"};
    test::SavedVariable m_runtime{"XDG_RUNTIME_DIR"};
    test::SavedVariable m_path{"PATH"};
    test::SavedVariable m_names[std::size(kServiceNames)] = {
        test::SavedVariable{kServiceNames[0]}, test::SavedVariable{kServiceNames[1]},
        test::SavedVariable{kServiceNames[2]}, test::SavedVariable{kServiceNames[3]},
        test::SavedVariable{kServiceNames[4]}, test::SavedVariable{kServiceNames[5]},
        test::SavedVariable{kServiceNames[6]}, test::SavedVariable{kServiceNames[7]}};
    test::VirtualDesktop m_desktop;
};

} // namespace

TEST_F(InAppAccountServiceTest, WithNothingNamedTheApplicationSignsInAgainstItsOwnServiceAndAMagicLinkStaysInside)
{
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));

    // Its session points at the service on this computer, whose records lie in the user's data, owner-only.
    ASSERT_TRUE(session->isConfigured());
    const QUrl base = *session->config().supabaseURL;
    EXPECT_EQ(base.scheme(), QStringLiteral("http"));
    EXPECT_EQ(base.host(), QStringLiteral("127.0.0.1"));
    EXPECT_GT(base.port(), 0);
    const QString folder = m_home.path() + QStringLiteral("/.local/share/Vesperan/account-service");
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/accounts.json")));
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);

    // A magic link is handed to this session inside the process: no opener and no command line sees it.
    session->setEmailInput(QStringLiteral("ann@example.com"));
    auto* send = application.window()->findChild<QPushButton*>(QStringLiteral("sendMagicLinkButton"));
    ASSERT_TRUE(send);
    send->click();
    ASSERT_TRUE(test::pollUntil([&] { return session->state().isSignedIn(); }, 15000))
        << session->statusMessage().value_or(QString()).toStdString();
    EXPECT_EQ(session->state().user->email, QStringLiteral("ann@example.com"));
    EXPECT_FALSE(application.window()->showsSignIn());
    EXPECT_FALSE(QFileInfo::exists(openedPath()));
}

namespace {

/// How many of the service's routes another user of the computer reaches on the port, without the key and with a
/// key it made up: each request that a route answered counts.
long long routesReachedByAnotherUser(int port)
{
    // Settled here: the attacking process may only make system calls.
    const int replyMilliseconds = test::scaledMilliseconds(5000);
    test::AttackingProcess attacker([port, replyMilliseconds](const std::function<void()>& ready) -> long long {
        const char* requests[] = {
            "GET /auth/v1/user HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            "GET /auth/v1/user HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: 0123456789abcdef\r\n\r\n",
            "POST /auth/v1/token?grant_type=refresh_token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}",
            "POST /auth/v1/logout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
            "POST /functions/v1/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}",
            "GET /auth/v1/authorize?provider=google HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        };
        long long reached = 0;
        for (const char* request : requests) {
            const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                ::send(socket, request, strlen(request), MSG_NOSIGNAL) > 0) {
                char answer[64] = {};
                pollfd descriptor{socket, POLLIN, 0};
                // A refusal for want of the key, or of a route that is not the page, reached no route.
                if (::poll(&descriptor, 1, replyMilliseconds) == 1 &&
                    ::recv(socket, answer, sizeof(answer) - 1, 0) > 0 &&
                    std::string_view(answer).starts_with("HTTP/1.1 ") &&
                    !std::string_view(answer).starts_with("HTTP/1.1 401") &&
                    !std::string_view(answer).starts_with("HTTP/1.1 404"))
                    ++reached;
            }
            ::close(socket);
        }
        ready();
        return reached;
    });
    if (!attacker.waitUntilUnderWay())
        return -1;
    return attacker.result().value_or(-1);
}

} // namespace

TEST_F(InAppAccountServiceTest, AnotherUserReachesNoRouteNorTheBrowsersPageWhileASignInWaitsForIt)
{
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));
    const int port = session->config().supabaseURL->port();
    ASSERT_GT(port, 0);

    // Signed out and waiting for nobody: the port answers nothing.
    EXPECT_EQ(routesReachedByAnotherUser(port), 0);

    // "Continue with Google": the browser's page is there until the browser has come back, on a port of its own,
    // and only for the user's own connections.
    QUrl page;
    ASSERT_NO_FATAL_FAILURE(page = openGoogleSignInPage(application));
    EXPECT_EQ(routesReachedByAnotherUser(port), 0);
    EXPECT_EQ(routesReachedByAnotherUser(page.port()), 0);
    const QUrl callback = test::callbackFromSignInPage(page);
    ASSERT_FALSE(callback.isEmpty());
    ASSERT_NO_FATAL_FAILURE(expectGoogleSignInThrough(*session, callback));

    // Signed in, the application's own requests need no port, and the ports answer nothing again.
    EXPECT_EQ(routesReachedByAnotherUser(port), 0);
    EXPECT_EQ(routesReachedByAnotherUser(page.port()), 0);
    test::awaitTask(session->submitFeedback(QStringLiteral("Bug"), QStringLiteral("A minute is missing."), false));
    EXPECT_TRUE(session->state().isSignedIn());
    EXPECT_TRUE(
        QFileInfo::exists(m_home.path() + QStringLiteral("/.local/share/Vesperan/account-service/feedback.jsonl")));
}

namespace {

/// The process's open files.
qsizetype openFiles()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

/// A computer whose open-file limit is 1024, as where the application once ran out of files, while the object lives.
class OpenFileLimit
{
public:
    static constexpr rlim_t kFiles = 1024;

    OpenFileLimit()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(kFiles, m_saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    rlimit m_saved{};
};

/// Another user opens up to 2,000 connections to the port, each with a head that never ends, and holds them until
/// it is let go.
class HeldConnections
{
public:
    explicit HeldConnections(int port)
    {
        if (::pipe(m_release) != 0)
            return;
        m_attacker = std::make_unique<test::AttackingProcess>(
            [port, release = m_release[0], keep = m_release[1],
             holdMilliseconds = test::scaledMilliseconds(120000)](const std::function<void()>& ready) -> long long {
                ::close(keep);
                long long connected = 0;
                for (int i = 0; i < 2000; ++i) {
                    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
                    if (socket < 0)
                        break;
                    sockaddr_in address{};
                    address.sin_family = AF_INET;
                    address.sin_port = htons(quint16(port));
                    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                        ++connected;
                        (void)::send(socket, "GET /auth/v1/user HTTP/1.1\r\nX-Pad: ", 35, MSG_NOSIGNAL);
                    } else {
                        ::close(socket);
                    }
                }
                ready();
                pollfd letGo{release, POLLIN, 0};
                ::poll(&letGo, 1, holdMilliseconds);
                return connected;
            });
        ::close(m_release[0]);
    }
    ~HeldConnections()
    {
        if (m_release[1] >= 0)
            ::close(m_release[1]);
    }
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    bool underWay() { return m_attacker && m_attacker->waitUntilUnderWay(); }
    /// Lets go of the connections; how many it could make.
    std::optional<long long> letGo()
    {
        ::close(m_release[1]);
        m_release[1] = -1;
        return m_attacker->result();
    }

private:
    int m_release[2] = {-1, -1};
    std::unique_ptr<test::AttackingProcess> m_attacker;
};

/// A second launch of the real vesperan hands its arguments to the running instance and ends with 0.
void expectASecondLaunchReachesTheInstance()
{
    test::ChildProcesses processes;
    QProcess* launch = processes.start(QStringLiteral(VESPERAN_EXECUTABLE), {});
    ASSERT_TRUE(launch);
    ASSERT_TRUE(test::pollUntil([&] { return launch->state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(launch->exitCode(), 0) << launch->readAllStandardError().constData();
}

} // namespace

TEST_F(InAppAccountServiceTest, AnotherUsersConnectionsFindNothingToHoldAndASecondLaunchStillReachesTheApplication)
{
    if (!putBrowserInFrontWithABlockedSite())
        GTEST_SKIP() << "the virtual desktop's tools are not installed";
    const OpenFileLimit limit;
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));
    const int port = session->config().supabaseURL->port();
    const qsizetype filesBefore = openFiles();

    HeldConnections attack(port);
    ASSERT_TRUE(attack.underWay());

    // Meanwhile a second launch hands its arguments to this instance and ends, and the browser bridge still has its
    // pages blocked.
    expectASecondLaunchReachesTheInstance();
    expectABlockedPageRedirected();
    EXPECT_LT(openFiles() - filesBefore, 16) << "files the application holds more";
    EXPECT_EQ(attack.letGo(), 0) << "connections the other user could make";
    EXPECT_EQ(session->state().kind, account::AuthState::Kind::signedOut);
}

TEST_F(InAppAccountServiceTest,
       AnotherUsersConnectionsWhileABrowserSignInWaitsHoldAFewFilesAndTheSignInTheLaunchAndTheBridgeStillWork)
{
    if (!putBrowserInFrontWithABlockedSite())
        GTEST_SKIP() << "the virtual desktop's tools are not installed";
    const OpenFileLimit limit;
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));

    // "Continue with Google": a port is open for the browser's page, and another user fills it.
    QUrl pageURL;
    ASSERT_NO_FATAL_FAILURE(pageURL = openGoogleSignInPage(application));
    const qsizetype filesBefore = openFiles();
    HeldConnections attack(pageURL.port());
    ASSERT_TRUE(attack.underWay());
    // The connections whose head is still arriving are held up to an eighth of the open-file limit, the oldest
    // dropped beyond; a few more are the application's own (the page's, the launch's, the bridge's).
    const qsizetype mostHeld = qsizetype(OpenFileLimit::kFiles / 8) + 8;
    EXPECT_LE(openFiles() - filesBefore, mostHeld) << "files the application holds more";

    // The user's own browser still reaches the page, and the sign-in ends through it.
    const QUrl callback = test::callbackFromSignInPage(pageURL);
    ASSERT_FALSE(callback.isEmpty());
    ASSERT_NO_FATAL_FAILURE(expectGoogleSignInThrough(*session, callback));

    expectASecondLaunchReachesTheInstance();
    expectABlockedPageRedirected();
    // The session's tokens go to the secret store through a program of its own, whose pipes are open while it runs.
    test::runEventsUntil([&] { return openFiles() - filesBefore <= mostHeld; }, 5000);
    EXPECT_LE(openFiles() - filesBefore, mostHeld) << "files the application holds more";
    // The port was open: the other user made its connections, and none of them took the application's files.
    EXPECT_GT(attack.letGo().value_or(0), 0);
    EXPECT_TRUE(session->state().isSignedIn());
}

namespace {

/// The sign-in page of the in-app service for this provider, challenge and redirect, as a request's target.
QByteArray signInPageTarget(const QByteArray& provider, const QByteArray& redirect, const QByteArray& challenge)
{
    return "/auth/v1/authorize?provider=" + provider + "&redirect_to=" + redirect + "&code_challenge=" + challenge +
           "&code_challenge_method=s256";
}

/// How many of the answers carry a sign-in code on to a callback.
qsizetype codesIn(const QList<QByteArray>& answers)
{
    return std::count_if(answers.cbegin(), answers.cend(), [](const QByteArray& answer) {
        return test::callbackOfAnswer(answer).query().contains("code=");
    });
}

} // namespace

TEST_F(InAppAccountServiceTest, AnotherUsersFloodOfAsksForTheSignInPageGetsNoCodeAndDropsNotTheUsersOwn)
{
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));

    // "Continue with Google": the user's browser opens the page, which makes the sign-in's code.
    QUrl page;
    ASSERT_NO_FATAL_FAILURE(page = openGoogleSignInPage(application));
    const int port = page.port();
    const QUrl callback = test::callbackFromSignInPage(page);
    ASSERT_TRUE(callback.query().contains(QStringLiteral("code=")));

    // Another user, who sees the port open, asks the page a few hundred times for challenges of its own, for the
    // provider the user chose and for the other, before the application redeems the code.
    const QByteArray redirect = "vesper%3A%2F%2Fauth-callback%3Fstate%3Dmallory";
    QList<QByteArray> asks;
    for (const char* provider : {"google", "apple"}) {
        for (int i = 0; i < 2; ++i) {
            const QByteArray challenge = platform::codeChallengeS256(QStringLiteral("mallory-%1").arg(i)).toLatin1();
            asks.append(signInPageTarget(provider, redirect, challenge));
        }
    }
    const QList<QByteArray> answers = test::pagesAskedForByAnotherUser(port, asks, 100);
    ASSERT_EQ(answers.size(), asks.size());
    EXPECT_EQ(codesIn(answers), 0) << answers.first().constData();

    // The user's own code was kept: the sign-in completes.
    ASSERT_NO_FATAL_FAILURE(expectGoogleSignInThrough(*session, callback));
}

TEST_F(InAppAccountServiceTest, WhatTheBrowsersCommandLineShowsLetsNoOtherUserSwitchTheAccount)
{
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));

    QUrl opened;
    ASSERT_NO_FATAL_FAILURE(opened = openGoogleSignInPage(application));
    // What the opener and the browser were given, which every user reads in /proc/<pid>/cmdline: an address of this
    // computer that shows neither the sign-in's state nor its challenge.
    EXPECT_EQ(opened.host(), QStringLiteral("127.0.0.1"));
    const int port = opened.port();
    EXPECT_GT(port, 0);
    EXPECT_FALSE(opened.toString().contains(QStringLiteral("state"))) << opened.toString().toStdString();
    EXPECT_FALSE(opened.toString().contains(QStringLiteral("challenge"))) << opened.toString().toStdString();
    // The user's browser follows it at once.
    const QUrl callback = test::callbackFromSignInPage(opened);
    ASSERT_TRUE(callback.query().contains(QStringLiteral("code=")));

    // Another user follows it too, and asks the page for Apple's user with what it read: with the challenge and the
    // state it carries, when it carries them, else with its own.
    const QUrlQuery shown(opened);
    const QByteArray challenge = shown.hasQueryItem(QStringLiteral("code_challenge"))
                                     ? shown.queryItemValue(QStringLiteral("code_challenge")).toLatin1()
                                     : platform::codeChallengeS256(QStringLiteral("mallory")).toLatin1();
    const QByteArray redirect = shown.hasQueryItem(QStringLiteral("redirect_to"))
                                    ? shown.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyEncoded).toLatin1()
                                    : QByteArray("vesper%3A%2F%2Fauth-callback%3Fstate%3Dmallory");
    const QList<QByteArray> answers = test::pagesAskedForByAnotherUser(
        port, {test::targetOf(opened), signInPageTarget("apple", redirect, challenge)});
    ASSERT_EQ(answers.size(), 2);
    EXPECT_FALSE(answers[0].startsWith("HTTP/1.1 303")) << answers[0].constData();
    // Whatever it got on to a callback, the user's desktop opens while the sign-in waits.
    for (const QByteArray& answer : answers) {
        const QUrl forged = test::callbackOfAnswer(answer);
        if (session->isAuthCallbackURL(forged))
            session->handleAuthCallback(forged);
    }
    test::runEventsUntil([] { return false; }, 500);
    EXPECT_FALSE(session->state().isSignedIn()) << session->state().user->email.toStdString();

    // The user's own page signs in the account the user chose.
    ASSERT_NO_FATAL_FAILURE(expectGoogleSignInThrough(*session, callback));
}

TEST_F(InAppAccountServiceTest, AnotherUserWhoFollowsTheOneTimeAddressFirstFindsNothingAndTheBrowserStillSignsIn)
{
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));

    QUrl opened;
    ASSERT_NO_FATAL_FAILURE(opened = openGoogleSignInPage(application));
    // Another user, who read the address on the opener's command line, follows it before the browser does.
    const QList<QByteArray> answers = test::pagesAskedForByAnotherUser(opened.port(), {test::targetOf(opened)});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers.first().startsWith("HTTP/1.1 404")) << answers.first().constData();

    // It used nothing up: the window still waits, and the browser follows the address to the sign-in.
    EXPECT_TRUE(session->isAwaitingBrowser());
    const QUrl callback = test::callbackFromSignInPage(opened);
    ASSERT_TRUE(callback.query().contains(QStringLiteral("code=")));
    ASSERT_NO_FATAL_FAILURE(expectGoogleSignInThrough(*session, callback));
}

TEST_F(InAppAccountServiceTest, AnAddressAlreadyFollowedSaysSoInWordsAndTheWindowStopsWaitingAndOffersToTryAgain)
{
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));

    QUrl opened;
    ASSERT_NO_FATAL_FAILURE(opened = openGoogleSignInPage(application));
    // Something of the user's follows the address before the browser, which then finds it used: its page says so in
    // words, and the window no longer waits for a browser that cannot finish.
    EXPECT_EQ(test::sendHttp("GET", opened).status, 303);
    const test::HttpExchange used = test::sendHttp("GET", opened);
    EXPECT_EQ(used.status, 404);
    EXPECT_TRUE(used.body.startsWith("<!DOCTYPE html>")) << used.body.constData();
    EXPECT_TRUE(used.body.contains("<p>This sign-in link was already used, so it cannot finish a sign-in. Go back to "
                                   "Vesperan and choose Try Again.</p>"))
        << used.body.constData();
    ASSERT_TRUE(test::runEventsUntil([&] { return !session->isAwaitingBrowser(); }))
        << "the window still waits for the browser";
    EXPECT_EQ(session->state().kind, account::AuthState::Kind::signedOut);
    EXPECT_EQ(session->statusMessage(),
              std::optional<QString>(
                  QStringLiteral("The browser's sign-in link was already used, so this sign-in cannot finish.")));

    // "Try Again" sends the browser to a new address, which signs in.
    auto* retry = application.window()->findChild<QPushButton*>(QStringLiteral("retrySignInButton"));
    ASSERT_TRUE(retry);
    ASSERT_TRUE(test::runEventsUntil([&] { return retry->isVisibleTo(application.window()); }));
    retry->click();
    ASSERT_TRUE(test::pollUntil([&] { return openedURLs().size() == 2; }));
    const QUrl again(openedURLs().last());
    EXPECT_NE(again, opened);
    ASSERT_NO_FATAL_FAILURE(expectGoogleSignInThrough(*session, test::callbackFromSignInPage(again)));
}

TEST_F(InAppAccountServiceTest, ASignInStartedAgainAtOnceReachesItsPageEachTimeOnAPortThatNoOtherUserHolds)
{
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));
    auto* google = application.window()->findChild<QPushButton*>(QStringLiteral("googleButton"));
    auto* cancel = application.window()->findChild<QPushButton*>(QStringLiteral("cancelSignInButton"));
    ASSERT_TRUE(google && cancel);

    // Each round the browser reaches the page, whose closed connections then wait out their end on its port, and
    // the sign-in is cancelled and started again at once; meanwhile another user listens on the port just given up.
    constexpr int kRounds = 4;
    QList<int> portsUsed;
    std::vector<std::unique_ptr<test::ForeignListener>> listenersOfAnotherUser;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        google->click();
        ASSERT_TRUE(test::pollUntil([&] { return openedURLs().size() == round; }));
        const QUrl opened(openedURLs().last());
        EXPECT_FALSE(portsUsed.contains(opened.port())) << opened.port();
        const QUrl callback = test::callbackFromSignInPage(opened);
        ASSERT_TRUE(callback.query().contains(QStringLiteral("code="))) << "the browser did not reach the page";
        if (round == kRounds) {
            ASSERT_NO_FATAL_FAILURE(expectGoogleSignInThrough(*session, callback));
            break;
        }
        cancel->click();
        ASSERT_FALSE(session->isAwaitingBrowser());
        portsUsed.append(opened.port());
        listenersOfAnotherUser.push_back(std::make_unique<test::ForeignListener>(
            QHostAddress::LocalHost, test::ListenerOptions{.port = quint16(opened.port())}));
    }
    for (const auto& listener : listenersOfAnotherUser) {
        if (listener->port() != 0) {
            EXPECT_EQ(listener->firstBytesSoFar(), QByteArray()) << "the browser reached another user's listener";
        }
    }
}

TEST_F(InAppAccountServiceTest, WhenThePagesPortCannotBeOpenedTheBrowserIsSentNowhereAndTheWindowSaysWhy)
{
    app::VesperApp application;
    account::AuthSessionManager* session = nullptr;
    ASSERT_NO_FATAL_FAILURE(session = startSignedOut(application));
    auto* google = application.window()->findChild<QPushButton*>(QStringLiteral("googleButton"));
    auto* retry = application.window()->findChild<QPushButton*>(QStringLiteral("retrySignInButton"));
    ASSERT_TRUE(google && retry);
    {
        // Out of files: the process may open none beyond those it holds.
        const int lowestFree = ::dup(0);
        ASSERT_GE(lowestFree, 0);
        ::close(lowestFree);
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit none = saved;
        none.rlim_cur = rlim_t(lowestFree);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
        google->click();
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    EXPECT_EQ(session->statusMessage(),
              std::optional<QString>(QStringLiteral("The sign-in page could not be opened on this computer (Cannot "
                                                    "listen on 127.0.0.1: Too many open files).")));
    EXPECT_FALSE(session->isAwaitingBrowser());
    EXPECT_EQ(session->state().kind, account::AuthState::Kind::signedOut);
    test::runEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(openedURLs().isEmpty()) << "the browser was sent to a port that nobody answers on";

    // With files to spare again, "Try Again" signs in.
    ASSERT_TRUE(test::runEventsUntil([&] { return retry->isVisibleTo(application.window()); }));
    retry->click();
    ASSERT_TRUE(test::pollUntil([&] { return openedURLs().size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(
        expectGoogleSignInThrough(*session, test::callbackFromSignInPage(QUrl(openedURLs().first()))));
}
