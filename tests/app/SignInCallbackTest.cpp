#include "account/AuthSessionManager.h"
#include "app/MainWindow.h"
#include "app/RealApplicationTest.h"
#include "app/VesperApp.h"
#include "support/AwaitTask.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/LoopbackAccountService.h"
#include "support/PrivateMessageBus.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesper;

namespace {

using Service = test::LoopbackAccountService;

QString callbackURL(const Service::IssuedTokens& tokens)
{
    return QStringLiteral("vesper://auth-callback#access_token=%1&refresh_token=%2&expires_in=3600")
        .arg(tokens.accessToken, tokens.refreshToken);
}

/// The user requests the service received with this access token.
qsizetype userRequestsWith(const Service& service, const QString& accessToken)
{
    qsizetype count = 0;
    for (const Service::RecordedRequest& request : service.requests(QStringLiteral("GET auth/v1/user"))) {
        if (request.headers.value("authorization") == "Bearer " + accessToken.toUtf8())
            ++count;
    }
    return count;
}

/// The real application against the loopback account service; it finds no Secret Service, so nothing it stores
/// outlives it.
class RealSignInTest : public test::RealApplicationTest
{
protected:
    QProcess* startWithService(const QStringList& arguments = {})
    {
        QProcessEnvironment environment = applicationEnvironment();
        environment.insert(QStringLiteral("VESPER_AUTH_URL"), m_service.baseURL().toString());
        environment.insert(QStringLiteral("VESPER_AUTH_ANON_KEY"), m_service.anonKey());
        return m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), arguments, environment);
    }

    /// Nothing the application wrote may carry a token.
    void expectNoTokenIn(QProcess* process, const Service::IssuedTokens& tokens)
    {
        const QByteArray output = process->readAllStandardOutput() + process->readAllStandardError();
        EXPECT_FALSE(output.contains(tokens.accessToken.toUtf8())) << output.constData();
        EXPECT_FALSE(output.contains(tokens.refreshToken.toUtf8())) << output.constData();
    }

    Service m_service;
};

} // namespace

using SignInCallbackTest = RealSignInTest;

TEST_F(SignInCallbackTest, ACallbackLaunchThatNoSignInAskedForIsIgnored)
{
    QProcess* running = startWithService();
    ASSERT_TRUE(running);
    ASSERT_TRUE(test::pollUntil(
        [&] { return QFileInfo::exists(instanceSocketPath()) && !visibleApplicationWindows().isEmpty(); }, 20000));

    // A web page opens a callback while no sign-in is under way: the desktop starts a second process with the URL,
    // as the scheme handler's Exec line does, and the running instance drops it.
    const Service::IssuedTokens tokens =
        m_service.issueSession({QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}});
    QProcess* handOver = startWithService({callbackURL(tokens)});
    ASSERT_TRUE(handOver);
    ASSERT_TRUE(handOver->waitForFinished(test::scaledMilliseconds(10000)));
    EXPECT_EQ(handOver->exitCode(), 0);
    test::pollUntil([] { return false; }, 1500);
    EXPECT_TRUE(m_service.requests(QStringLiteral("GET auth/v1/user")).isEmpty());
    EXPECT_EQ(running->state(), QProcess::Running);
    expectNoTokenIn(handOver, tokens);

    running->terminate();
    ASSERT_TRUE(running->waitForFinished(test::scaledMilliseconds(15000)));
    expectNoTokenIn(running, tokens);
}

TEST_F(SignInCallbackTest, AFirstLaunchWithACallbackIgnoresIt)
{
    // Nothing started in a run that has just begun asked for a callback.
    const Service::IssuedTokens tokens =
        m_service.issueSession({QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}});
    QProcess* first = startWithService({callbackURL(tokens)});
    ASSERT_TRUE(first);
    EXPECT_TRUE(test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, 20000));
    test::pollUntil([] { return false; }, 1500);
    EXPECT_EQ(userRequestsWith(m_service, tokens.accessToken), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(test::scaledMilliseconds(15000)));
    expectNoTokenIn(first, tokens);
}

TEST_F(SignInCallbackTest, ContinueWithGoogleOpensTheAuthorizePageInTheUsersBrowser)
{
    // The keys go in once the sign-in screen shows, as the user sees it: the window may show nothing at first.
    if (!canReadAccessibility())
        GTEST_SKIP() << "the accessibility bus (at-spi2-core, python3-pyatspi) is not installed";
    const std::optional<QProcessEnvironment> accessible = accessibleApplicationEnvironment();
    ASSERT_TRUE(accessible);
    // The user's browser, as the desktop finds it: a program that notes the URL it is given.
    const QString opened = m_home.path() + QStringLiteral("/opened-url");
    const QString tools = m_home.path() + QStringLiteral("/bin");
    ASSERT_TRUE(test::writeTextFile(tools + QStringLiteral("/xdg-open"),
                                    QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened)));
    ASSERT_TRUE(QFile::setPermissions(tools + QStringLiteral("/xdg-open"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = *accessible;
    environment.insert(QStringLiteral("PATH"), tools + u':' + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("VESPER_AUTH_URL"), m_service.baseURL().toString());
    environment.insert(QStringLiteral("VESPER_AUTH_ANON_KEY"), m_service.anonKey());
    QProcess* running = m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
    ASSERT_TRUE(running);
    QByteArray window;
    ASSERT_TRUE(test::pollUntil(
        [&] {
            window = visibleApplicationWindows();
            return !window.isEmpty();
        },
        20000));
    const auto [waited, report] =
        runReader(QStringLiteral(VESPER_SCREEN_READER_DIR "/wait-for-sign-in.py"), environment, 90);
    ASSERT_EQ(waited, 0) << report.constData();

    // The e-mail field has the focus; two steps back is "Continue with Google".
    QProcess keys;
    keys.setProcessEnvironment(m_desktop.environment());
    keys.start(QStringLiteral("xdotool"),
               {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                QString::fromLatin1(window.split('\n').first()), QStringLiteral("key"), QStringLiteral("--delay"),
                QStringLiteral("100"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                QStringLiteral("space")});
    ASSERT_TRUE(keys.waitForFinished(test::scaledMilliseconds(10000)));
    ASSERT_TRUE(test::pollUntil([&] { return QFileInfo(opened).size() > 0; }, 10000));
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QUrl page(QString::fromUtf8(file.readAll()));
    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery).toString(),
              m_service.baseURL().toString() + QStringLiteral("/auth/v1/authorize"));
    const QUrlQuery query(page);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("vesper://auth-callback?state=")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
}

// The running instance in this process, so that its session and window can be looked at; the launch that brings the
// callback is the real executable.
TEST(SignInCallback, OnlyACallbackThatASignInAwaitsSwitchesTheRunningInstanceToTheMainContent)
{
    test::TemporaryHome home;
    test::SavedVariable display("DISPLAY");
    test::SavedVariable runtime("XDG_RUNTIME_DIR");
    test::SavedVariable bus("DBUS_SESSION_BUS_ADDRESS");
    test::SavedVariable authURL("VESPER_AUTH_URL");
    test::SavedVariable anonKey("VESPER_AUTH_ANON_KEY");
    qunsetenv("DISPLAY");
    // No Secret Service: the user's own keyring stays out of the test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", test::kNoSessionBus);
    const QString runtimeFolder = home.path() + QStringLiteral("/run");
    ::mkdir(runtimeFolder.toUtf8().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtimeFolder.toUtf8());
    Service service;
    qputenv("VESPER_AUTH_URL", service.baseURL().toString().toUtf8());
    qputenv("VESPER_AUTH_ANON_KEY", service.anonKey().toUtf8());

    app::VesperApp application;
    ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance);
    application.start();
    account::AuthSessionManager* session = application.authSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::runEventsUntil([&] { return session->state().kind == account::AuthState::Kind::signedOut; }));
    app::MainWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<app::MainWindow*>(widget))
            window = candidate;
    }
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->showsSignIn());

    const Service::IssuedTokens tokens =
        service.issueSession({QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}});
    const Service::IssuedTokens mallory =
        service.issueSession({QStringLiteral("user-2"), QStringLiteral("mallory@example.com"), {"email"}, {}});
    test::ChildProcesses processes;
    // What a launch with a callback URL does: hands it over and ends.
    const auto handOver = [&](const QString& url) {
        QProcess* launch =
            processes.start(QStringLiteral(VESPERAN_EXECUTABLE), {url}, QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(launch);
        ASSERT_TRUE(test::pollUntil([&] { return launch->state() == QProcess::NotRunning; }, 15000));
        EXPECT_EQ(launch->exitCode(), 0);
    };
    const auto userRequests = [&] { return service.requests(QStringLiteral("GET auth/v1/user")).size(); };

    // Before the user asked for a sign-in, a web page's callback changes nothing and shows nothing.
    handOver(callbackURL(mallory));
    test::runEventsUntil([] { return false; }, 300);
    EXPECT_EQ(userRequests(), 0);
    EXPECT_EQ(session->state().kind, account::AuthState::Kind::signedOut);
    EXPECT_FALSE(session->statusMessage());

    // The user asks for a magic link and opens it.
    session->setEmailInput(QStringLiteral("ann@example.com"));
    test::awaitTask(session->sendMagicLink());
    handOver(callbackURL(tokens));
    ASSERT_TRUE(test::pollUntil([&] { return session->state().isSignedIn(); }, 15000));
    EXPECT_EQ(session->state().user->email, QStringLiteral("ann@example.com"));
    EXPECT_EQ(session->sessionTokens()->accessToken, tokens.accessToken);
    EXPECT_FALSE(window->showsSignIn());

    // Signed in, neither another account's tokens nor an error from a web page reach the session.
    const qsizetype requestsSignedIn = userRequests();
    const std::optional<QString> statusSignedIn = session->statusMessage();
    handOver(callbackURL(mallory));
    handOver(QStringLiteral("vesper://auth-callback#error=locked&error_description=Your+account+is+locked."));
    test::runEventsUntil([] { return false; }, 300);
    EXPECT_EQ(userRequests(), requestsSignedIn);
    EXPECT_TRUE(session->state().isSignedIn());
    EXPECT_EQ(session->sessionTokens()->accessToken, tokens.accessToken);
    EXPECT_EQ(session->statusMessage(), statusSignedIn);

    // Closed, the window comes back with a plain second launch, showing the content that appeared last.
    // Without a system tray here, closing minimizes the window instead of hiding it.
    window->close();
    EXPECT_TRUE(window->isMinimized());
    QProcess* again =
        processes.start(QStringLiteral(VESPERAN_EXECUTABLE), {}, QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(again);
    ASSERT_TRUE(test::pollUntil([&] { return window->isVisible() && !window->isMinimized(); }, 15000));
    EXPECT_TRUE(window->contentView());

    // Signing out returns the same window to the sign-in screen.
    test::awaitTask(session->signOut());
    EXPECT_TRUE(window->showsSignIn());
    EXPECT_FALSE(window->contentView());
}

// A process started by another user (here: root starting it as nobody) takes no callback from its arguments: whoever
// started it would choose whose session the application runs.
TEST(SignInCallback, AFirstLaunchStartedByAnotherUserIgnoresTheCallback)
{
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root and setpriv to start a process as another user";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtimeFolder = home.path() + QStringLiteral("/run");
    ASSERT_EQ(::mkdir(QFile::encodeName(runtimeFolder).constData(), 0700), 0);
    for (const QString& folder : {home.path(), runtimeFolder})
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);

    Service service;
    const Service::IssuedTokens tokens =
        service.issueSession({QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VESPER_AUTH_URL"), service.baseURL().toString());
    environment.insert(QStringLiteral("VESPER_AUTH_ANON_KEY"), service.anonKey());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QLatin1StringView(test::kNoSessionBus));

    test::ChildProcesses processes;
    QProcess* launch =
        processes.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"), QStringLiteral(VESPERAN_EXECUTABLE), callbackURL(tokens)},
                        environment);
    ASSERT_TRUE(launch);
    // Started up: its socket is there, and the restore found nothing to restore.
    ASSERT_TRUE(test::pollUntil(
        [&] { return QFileInfo::exists(runtimeFolder + QStringLiteral("/vesperan/instance.sock")); }, 20000))
        << launch->readAllStandardError().constData();
    test::pollUntil([] { return false; }, 2000);
    EXPECT_EQ(launch->state(), QProcess::Running);
    EXPECT_TRUE(service.requests(QStringLiteral("GET auth/v1/user")).isEmpty());
}
