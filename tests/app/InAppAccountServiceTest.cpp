#include "account/AuthSessionManager.h"
#include "app/MainWindow.h"
#include "app/VesperApp.h"
#include "support/AttackingProcess.h"
#include "support/AwaitTask.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/HttpExchange.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace vesper;

namespace {

/// The real application in this process, in a home of its own, with no account service named anywhere.
class InAppAccountServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("DISPLAY");
        // No Secret Service: the user's own keyring stays out of the test.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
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

    QString openedPath() const { return m_home.path() + QStringLiteral("/opened-urls"); }
    QStringList openedURLs() const
    {
        QFile file(openedPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

    static constexpr const char* kServiceNames[] = {
        "VESPER_AUTH_URL",      "SUPABASE_URL",           "VESPER_AUTH_ANON_KEY",        "SUPABASE_ANON_KEY",
        "VESPER_FUNCTIONS_URL", "SUPABASE_FUNCTIONS_URL", "VESPER_AUTH_CALLBACK_SCHEME", "VESPER_AUTH_CALLBACK_HOST"};

    test::TemporaryHome m_home;
    test::SavedVariable m_display{"DISPLAY"};
    test::SavedVariable m_bus{"DBUS_SESSION_BUS_ADDRESS"};
    test::SavedVariable m_runtime{"XDG_RUNTIME_DIR"};
    test::SavedVariable m_path{"PATH"};
    test::SavedVariable m_names[std::size(kServiceNames)] = {
        test::SavedVariable{kServiceNames[0]}, test::SavedVariable{kServiceNames[1]},
        test::SavedVariable{kServiceNames[2]}, test::SavedVariable{kServiceNames[3]},
        test::SavedVariable{kServiceNames[4]}, test::SavedVariable{kServiceNames[5]},
        test::SavedVariable{kServiceNames[6]}, test::SavedVariable{kServiceNames[7]}};
};

} // namespace

TEST_F(InAppAccountServiceTest, WithNothingNamedTheApplicationSignsInAgainstItsOwnServiceAndAMagicLinkStaysInside)
{
    app::VesperApp application;
    ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance);
    application.start();
    account::AuthSessionManager* session = application.authSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::runEventsUntil([&] { return session->state().kind == account::AuthState::Kind::signedOut; }));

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
    test::AttackingProcess attacker([port](const std::function<void()>& ready) -> long long {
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
                if (::poll(&descriptor, 1, 5000) == 1 && ::recv(socket, answer, sizeof(answer) - 1, 0) > 0 &&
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

TEST_F(InAppAccountServiceTest, AnotherUserReachesNoRouteExceptTheBrowsersPageWhileASignInWaitsForIt)
{
    app::VesperApp application;
    ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance);
    application.start();
    account::AuthSessionManager* session = application.authSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::runEventsUntil([&] { return session->state().kind == account::AuthState::Kind::signedOut; }));
    const int port = session->config().supabaseURL->port();
    ASSERT_GT(port, 0);

    // Signed out and waiting for nobody: the port answers nothing.
    EXPECT_EQ(routesReachedByAnotherUser(port), 0);

    // "Continue with Google": the browser's page, and it alone, is there until the browser has come back.
    auto* google = application.window()->findChild<QPushButton*>(QStringLiteral("googleButton"));
    ASSERT_TRUE(google);
    google->click();
    ASSERT_TRUE(test::pollUntil([&] { return !openedURLs().isEmpty(); }));
    EXPECT_EQ(routesReachedByAnotherUser(port), 1);
    const test::HttpExchange page = test::sendHttp("GET", QUrl(openedURLs().first()));
    ASSERT_EQ(page.status, 200) << page.body.constData();
    session->handleAuthCallback(page.pageRefreshTarget());
    ASSERT_TRUE(test::pollUntil([&] { return session->state().isSignedIn(); }, 15000))
        << session->statusMessage().value_or(QString()).toStdString();
    EXPECT_EQ(session->state().user->email, QStringLiteral("google@example.com"));

    // Signed in, the application's own requests need no port, and the port answers nothing again.
    EXPECT_EQ(routesReachedByAnotherUser(port), 0);
    test::awaitTask(session->submitFeedback(QStringLiteral("Bug"), QStringLiteral("A minute is missing."), false));
    EXPECT_TRUE(session->state().isSignedIn());
    EXPECT_TRUE(
        QFileInfo::exists(m_home.path() + QStringLiteral("/.local/share/Vesperan/account-service/feedback.jsonl")));
}

TEST_F(InAppAccountServiceTest, AnotherUsersConnectionsFindNothingToHoldAndASecondLaunchStillReachesTheApplication)
{
    app::VesperApp application;
    ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance);
    application.start();
    account::AuthSessionManager* session = application.authSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::runEventsUntil([&] { return session->state().kind == account::AuthState::Kind::signedOut; }));
    const int port = session->config().supabaseURL->port();
    const auto openFiles = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    };
    const qsizetype filesBefore = openFiles();

    // Another user opens as many connections as it can, each with a head that never ends, and holds them until the
    // test lets go.
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    test::AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
        ::close(release[1]);
        long long connected = 0;
        for (int i = 0; i < 2000; ++i) {
            const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (socket < 0)
                break;
            if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                ++connected;
                (void)::send(socket, "GET /auth/v1/user HTTP/1.1\r\nX-Pad: ", 35, MSG_NOSIGNAL);
            } else {
                ::close(socket);
            }
        }
        ready();
        pollfd letGo{release[0], POLLIN, 0};
        ::poll(&letGo, 1, 60000);
        return connected;
    });
    ::close(release[0]);
    ASSERT_TRUE(attacker.waitUntilUnderWay());

    // Meanwhile a second launch hands its arguments to this instance and ends.
    test::ChildProcesses processes;
    QProcess* launch = processes.start(QStringLiteral(VESPERAN_EXECUTABLE), {});
    ASSERT_TRUE(launch);
    ASSERT_TRUE(test::pollUntil([&] { return launch->state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(launch->exitCode(), 0);
    EXPECT_LT(openFiles() - filesBefore, 16);
    ::close(release[1]);
    EXPECT_EQ(attacker.result(), 0) << "connections the other user could make";
    EXPECT_EQ(session->state().kind, account::AuthState::Kind::signedOut);
}
