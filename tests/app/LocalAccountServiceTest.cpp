#include "account/AuthSessionManager.h"
#include "account/service/ChatCompletions.h"
#include "agent/BlockAgentChatViewModel.h"
#include "app/MainWindow.h"
#include "app/VesperApp.h"
#include "platform/Clock.h"
#include "platform/CodeChallenge.h"
#include "support/AnotherUsersPages.h"
#include "support/AwaitTask.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/HttpExchange.h"
#include "support/PrivateMessageBus.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace vesper;

namespace {

/// The permission bits of a file or folder.
mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The local account service program and the real application in this process, in a home of their own. The
/// desktop's opener (xdg-open) only notes the URLs it is given, one per line; the test then does what the browser or
/// the desktop's URL handler would do with them.
class LocalAccountServiceRound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("DISPLAY");
        // No Secret Service: the user's own keyring stays out of the test.
        qputenv("DBUS_SESSION_BUS_ADDRESS", test::kNoSessionBus);
        qunsetenv("VESPER_FUNCTIONS_URL");
        qunsetenv("SUPABASE_FUNCTIONS_URL");
        // No model: the user of this machine names none.
        qunsetenv("OPENAI_API_KEY");
        qunsetenv("OPENAI_BASE_URL");
        ASSERT_EQ(::mkdir(QFile::encodeName(m_home.path() + QStringLiteral("/run")).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path() + QStringLiteral("/run")));
        const QString tools = m_home.path() + QStringLiteral("/bin");
        ASSERT_TRUE(
            test::writeTextFile(tools + QStringLiteral("/xdg-open"),
                                QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(openedPath())));
        ASSERT_TRUE(QFile::setPermissions(tools + QStringLiteral("/xdg-open"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(tools) + ':' + qgetenv("PATH"));
        ASSERT_TRUE(startService());
    }

    /// Starts the program and points this process's environment at it, as someone running the service apart does.
    bool startService()
    {
        const QString environmentFile = m_home.path() + QStringLiteral("/service-%1.env").arg(++m_starts);
        // Tokens last 15 s, inside the 20 s in which the application renews them: every call refreshes first.
        m_service = m_processes.start(QStringLiteral(VESPER_LOCAL_ACCOUNT_SERVICE),
                                      {QStringLiteral("--environment-file"), environmentFile,
                                       QStringLiteral("--token-lifetime"), QStringLiteral("15")});
        if (!m_service || !test::pollUntil([&] { return QFileInfo(environmentFile).size() > 0; }))
            return false;
        EXPECT_EQ(modeOf(environmentFile), 0600u);
        for (const QString& line : fileText(environmentFile).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype equals = line.indexOf(u'=');
            if (line.startsWith(u"VESPER_AUTH_URL="))
                m_baseURL = QUrl(line.mid(equals + 1));
            else if (line.startsWith(u"VESPER_AUTH_ANON_KEY="))
                m_key = line.mid(equals + 1).toUtf8();
        }
        qputenv("VESPER_AUTH_URL", m_baseURL.toString().toUtf8());
        qputenv("VESPER_AUTH_ANON_KEY", m_key);
        return m_baseURL.isValid() && !m_key.isEmpty();
    }

    void stopService()
    {
        m_service->terminate();
        ASSERT_TRUE(m_service->waitForFinished(test::scaledMilliseconds(10000)));
    }

    QString openedPath() const { return m_home.path() + QStringLiteral("/opened-urls"); }
    QStringList openedURLs() const { return fileText(openedPath()).split(u'\n', Qt::SkipEmptyParts); }
    /// The sign-in link on the page the service wrote, as the browser would follow it.
    static QString linkOnPage(const QString& pagePath)
    {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("<a href=\"([^\"]*)\"")).match(fileText(pagePath));
        return match.hasMatch() ? match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")) : QString();
    }
    QString dataFolder() const { return m_home.path() + QStringLiteral("/.local/share/Vesperan/account-service"); }
    QUrl endpoint(const QString& path) const { return QUrl(m_baseURL.toString() + u'/' + path); }

    /// Starts the application signed out, on its sign-in screen.
    void startApplication()
    {
        app::VesperApp& application = m_application.emplace();
        ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance);
        application.start();
        m_session = application.authSession();
        ASSERT_TRUE(m_session);
        ASSERT_TRUE(
            test::runEventsUntil([&] { return m_session->state().kind == account::AuthState::Kind::signedOut; }));
        ASSERT_TRUE(application.window());
        EXPECT_TRUE(application.window()->showsSignIn());
    }

    /// The desktop's URL handler: a launch of the executable with the URL, which hands it to the running instance.
    void openInApplication(const QString& url)
    {
        QProcess* launch = m_processes.start(QStringLiteral(VESPERAN_EXECUTABLE), {url});
        ASSERT_TRUE(launch);
        ASSERT_TRUE(test::pollUntil([&] { return m_session->state().isSignedIn(); }, 15000))
            << m_session->statusMessage().value_or(QString()).toStdString();
        ASSERT_TRUE(test::pollUntil([&] { return launch->state() == QProcess::NotRunning; }));
        EXPECT_EQ(launch->exitCode(), 0);
    }

    /// Asks for a magic link for the address on the sign-in screen; returns the path of the page the service
    /// opened.
    QString requestMagicLink(const QString& email)
    {
        const qsizetype openedBefore = openedURLs().size();
        auto* send = m_application->window()->findChild<QPushButton*>(QStringLiteral("sendMagicLinkButton"));
        if (!send)
            return QString();
        m_session->setEmailInput(email);
        send->click();
        if (!test::pollUntil([&] { return openedURLs().size() > openedBefore; })) {
            ADD_FAILURE() << "no link opened: " << m_session->statusMessage().value_or(QString()).toStdString()
                          << m_service->readAllStandardError().constData();
            return QString();
        }
        return openedURLs().last();
    }

    test::TemporaryHome m_home;
    test::SavedVariable m_display{"DISPLAY"};
    test::SavedVariable m_bus{"DBUS_SESSION_BUS_ADDRESS"};
    test::SavedVariable m_runtime{"XDG_RUNTIME_DIR"};
    test::SavedVariable m_path{"PATH"};
    test::SavedVariable m_authURL{"VESPER_AUTH_URL"};
    test::SavedVariable m_anonKey{"VESPER_AUTH_ANON_KEY"};
    test::SavedVariable m_functionsURL{"VESPER_FUNCTIONS_URL"};
    test::SavedVariable m_supabaseFunctionsURL{"SUPABASE_FUNCTIONS_URL"};
    test::SavedVariable m_modelKey{"OPENAI_API_KEY"};
    test::SavedVariable m_modelURL{"OPENAI_BASE_URL"};
    test::ChildProcesses m_processes;
    QProcess* m_service = nullptr;
    int m_starts = 0;
    QUrl m_baseURL;
    QByteArray m_key;
    std::optional<app::VesperApp> m_application;
    account::AuthSessionManager* m_session = nullptr;
};

} // namespace

TEST_F(LocalAccountServiceRound, GoogleSignInThenUserRefreshFeedbackAndWhatTheAgentNeeds)
{
    startApplication();
    auto* google = m_application->window()->findChild<QPushButton*>(QStringLiteral("googleButton"));
    ASSERT_TRUE(google);
    ASSERT_TRUE(google->isEnabled());
    google->click();
    test::pollUntil([&] { return !openedURLs().isEmpty(); });

    // The browser opens the service's page, which sends it straight on to the application's callback.
    ASSERT_EQ(openedURLs().size(), 1);
    const QUrl authorize(openedURLs().first());
    EXPECT_EQ(authorize.adjusted(QUrl::RemoveQuery), endpoint(QStringLiteral("auth/v1/authorize")));
    const test::HttpExchange page = test::sendHttp("GET", authorize);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Vesperan finishes signing in once your browser opens this link in it."));
    const QUrl callback = page.pageRefreshTarget();
    ASSERT_TRUE(callback.toString().startsWith(QStringLiteral("vesper://auth-callback?state=")))
        << page.body.constData();
    EXPECT_FALSE(page.body.contains("token"));
    openInApplication(callback.toString(QUrl::FullyEncoded));
    EXPECT_FALSE(m_application->window()->showsSignIn());

    // The user, as the service knows them.
    const account::UserRecord user = *m_session->state().user;
    EXPECT_EQ(user.id, QStringLiteral("user-google"));
    EXPECT_EQ(user.email, QStringLiteral("google@example.com"));
    // Signed in through Google only: the address it carries links no e-mail sign-in.
    EXPECT_EQ(user.linkedMethods, (QList<account::LoginMethod>{account::LoginMethod::google}));

    // Feedback renews the short-lived tokens first, then lands in the service's file.
    const account::SessionTokens before = *m_session->sessionTokens();
    test::awaitTask(
        m_session->submitFeedback(QStringLiteral("Bug"), QStringLiteral("The timeline skips a minute."), true));
    const account::SessionTokens after = *m_session->sessionTokens();
    EXPECT_NE(after.accessToken, before.accessToken);
    EXPECT_NE(after.refreshToken, before.refreshToken);
    const QString feedbackPath = dataFolder() + QStringLiteral("/feedback.jsonl");
    const QStringList lines = fileText(feedbackPath).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject feedback = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(feedback.value("category").toString(), QStringLiteral("Bug"));
    EXPECT_EQ(feedback.value("message").toString(), QStringLiteral("The timeline skips a minute."));
    EXPECT_TRUE(feedback.value("include_email").toBool());
    // The service, reached in this process, names the sender from the token, and their address as asked.
    EXPECT_EQ(feedback.value("user_id").toString(), user.id);
    EXPECT_EQ(feedback.value("email").toString(), QStringLiteral("google@example.com"));
    EXPECT_FALSE(feedback.value("app_version").toString().isEmpty());
    EXPECT_TRUE(feedback.value("received_at").isString());
    EXPECT_EQ(modeOf(feedbackPath), 0600u);

    // With no model named, the Block Agent's reply says what to set, as the chat's failure line.
    platform::SystemClock clock;
    agent::BlockAgentChatViewModel chat(clock);
    test::awaitTask(
        chat.runAgentTurn(QStringLiteral("Block my games after 9 pm"), *m_application->tracker(), *m_session));
    ASSERT_FALSE(chat.messages().isEmpty());
    const agent::BlockAgentChatViewModel::ChatMessage& failure = chat.messages().last();
    EXPECT_EQ(failure.role, agent::BlockAgentChatViewModel::ChatMessage::Role::assistant);
    EXPECT_EQ(failure.text,
              agent::BlockAgentChatViewModel::kRequestFailedPrefix + accountservice::modelerror::kNotSetUp);
    EXPECT_FALSE(failure.text.contains(QStringLiteral("VESPER_")));
    EXPECT_TRUE(m_session->state().isSignedIn());
}

TEST_F(LocalAccountServiceRound, AnotherUsersFloodOfSignInPagesMakesNoCodeAndTheUsersOwnSignInStillEnds)
{
    startApplication();
    auto* google = m_application->window()->findChild<QPushButton*>(QStringLiteral("googleButton"));
    ASSERT_TRUE(google);
    google->click();
    ASSERT_TRUE(test::pollUntil([&] { return !openedURLs().isEmpty(); }));
    // The user's browser opens the page, which makes the sign-in's code.
    const QUrl callback = test::sendHttp("GET", QUrl(openedURLs().first())).pageRefreshTarget();
    ASSERT_TRUE(callback.query().contains(QStringLiteral("code="))) << callback.toString().toStdString();

    // Meanwhile another user asks the page for more sign-ins of its own than the service keeps codes for.
    QList<QByteArray> asks;
    for (int i = 0; i < 70; ++i)
        asks.append("/auth/v1/authorize?provider=google&redirect_to=vesper%3A%2F%2Fauth-callback&code_challenge=" +
                    platform::codeChallengeS256(QStringLiteral("mallory-%1").arg(i)).toLatin1() +
                    "&code_challenge_method=s256");
    const QList<QByteArray> answers = test::pagesAskedForByAnotherUser(m_baseURL.port(), asks);
    ASSERT_EQ(answers.size(), asks.size());
    for (const QByteArray& answer : answers)
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.constData();

    // The user's code was kept: the sign-in ends.
    openInApplication(callback.toString(QUrl::FullyEncoded));
    EXPECT_EQ(m_session->state().user->email, QStringLiteral("google@example.com"));
}

TEST_F(LocalAccountServiceRound, AMagicLinkIsOpenedOnThisComputerAndSignsTheSameUserInEachTime)
{
    startApplication();
    const QString page = requestMagicLink(QStringLiteral("ann@example.com"));
    EXPECT_EQ(page, dataFolder() + QStringLiteral("/sign-in-link.html"));
    EXPECT_EQ(modeOf(page), 0600u);
    const QString link = linkOnPage(page);
    ASSERT_TRUE(link.startsWith(QStringLiteral("vesper://auth-callback#access_token="))) << link.toStdString();
    // The terminal says where the link went and where to find it; the tokens are on no command line and in no output.
    const QString expected = QStringLiteral("Sign-in link for ann@example.com written to ") + page;
    EXPECT_TRUE(test::pollUntil([&] { return m_service->peek(1 << 16).contains(expected.toUtf8()); }));
    const QUrlQuery tokens(QUrl(link).fragment());
    for (const QString& name : {QStringLiteral("access_token"), QStringLiteral("refresh_token")}) {
        const QByteArray token = tokens.queryItemValue(name).toUtf8();
        ASSERT_FALSE(token.isEmpty()) << name.toStdString();
        EXPECT_FALSE(m_service->peek(1 << 20).contains(token)) << name.toStdString();
        EXPECT_FALSE(m_service->readAllStandardError().contains(token)) << name.toStdString();
        EXPECT_FALSE(fileText(openedPath()).contains(QString::fromUtf8(token))) << name.toStdString();
    }
    openInApplication(link);
    const account::UserRecord first = *m_session->state().user;
    EXPECT_EQ(first.email, QStringLiteral("ann@example.com"));
    EXPECT_EQ(first.linkedMethods, QList<account::LoginMethod>{account::LoginMethod::email});

    test::awaitTask(m_session->signOut());
    ASSERT_TRUE(m_application->window()->showsSignIn());
    const QString second = linkOnPage(requestMagicLink(QStringLiteral("Ann@Example.com")));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, link);
    openInApplication(second);
    EXPECT_EQ(m_session->state().user->id, first.id);
}

TEST_F(LocalAccountServiceRound, TheServiceRefusesStrangersAndKeepsItsUsersPrivatelyAcrossRestarts)
{
    // A session of the service's own making, through a magic link.
    const QByteArray key = m_key;
    const test::HttpExchange asked = test::sendHttp(
        "POST", endpoint(QStringLiteral("auth/v1/magiclink?redirect_to=vesper://auth-callback")),
        {{"apikey", key}, {"Content-Type", "application/json"}}, R"({"email":"ann@example.com","create_user":true})");
    ASSERT_EQ(asked.status, 200) << asked.body.constData();
    ASSERT_TRUE(test::pollUntil([&] { return !openedURLs().isEmpty(); }));
    const QUrlQuery fragment(QUrl(linkOnPage(openedURLs().first())).fragment());
    const QByteArray access = fragment.queryItemValue(QStringLiteral("access_token")).toUtf8();
    const QByteArray refresh = fragment.queryItemValue(QStringLiteral("refresh_token")).toUtf8();
    ASSERT_FALSE(access.isEmpty());
    const QByteArray bearer = "Bearer " + access;
    ASSERT_EQ(
        test::sendHttp("GET", endpoint(QStringLiteral("auth/v1/user")), {{"apikey", key}, {"Authorization", bearer}})
            .status,
        200);

    // Without the key, or with another one, nothing is answered, whatever else the request carries.
    const struct
    {
        const char* name;
        QByteArray method;
        QString path;
        QByteArray body;
    } routes[] = {
        {"current user", "GET", QStringLiteral("auth/v1/user"), {}},
        {"refresh", "POST", QStringLiteral("auth/v1/token?grant_type=refresh_token"),
         R"({"refresh_token":")" + refresh + R"("})"},
        {"magic link", "POST", QStringLiteral("auth/v1/magiclink?redirect_to=vesper://auth-callback"),
         R"({"email":"mallory@example.com"})"},
        {"feedback", "POST", QStringLiteral("functions/v1/feedback"), R"({"category":"Bug","message":"x"})"},
        {"sign-out", "POST", QStringLiteral("auth/v1/logout"), {}},
    };
    for (const auto& route : routes) {
        for (const QByteArray& wrongKey : {QByteArray(), QByteArray("0123456789abcdef"), key + 'x'}) {
            QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", bearer},
                                                         {"Content-Type", "application/json"}};
            if (!wrongKey.isEmpty())
                headers.append({"apikey", wrongKey});
            const test::HttpExchange reply = test::sendHttp(route.method, endpoint(route.path), headers, route.body);
            EXPECT_EQ(reply.status, 401) << route.name << " with key '" << wrongKey.constData() << "'";
        }
    }
    EXPECT_EQ(openedURLs().size(), 1);
    EXPECT_FALSE(QFile::exists(dataFolder() + QStringLiteral("/feedback.jsonl")));

    // The browser's page needs no key, so it sends tokens nowhere but to the application's callback.
    for (const QString& query : {QStringLiteral("provider=google&redirect_to=https://pages.example/steal"),
                                 QStringLiteral("provider=google&redirect_to=vesper://elsewhere"),
                                 QStringLiteral("provider=github&redirect_to=vesper://auth-callback")}) {
        const test::HttpExchange page = test::sendHttp("GET", endpoint(QStringLiteral("auth/v1/authorize?") + query));
        EXPECT_EQ(page.status, 400) << query.toStdString();
        EXPECT_TRUE(page.location.isEmpty()) << query.toStdString();
    }

    // It listens on 127.0.0.1 and nowhere else.
    const QString port = QStringLiteral("%1").arg(m_baseURL.port(), 4, 16, QChar(u'0')).toUpper();
    QStringList listening;
    for (const QString& table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        for (const QString& line : fileText(table).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.simplified().split(u' ');
            if (fields.size() > 3 && fields[1].endsWith(u':' + port) && fields[3] == u"0A")
                listening.append(fields[1]);
        }
    }
    EXPECT_EQ(listening, QStringList{QStringLiteral("0100007F:") + port});

    // Only its user can reach what it keeps, and it keeps no token anyone could use.
    const QString records = dataFolder() + QStringLiteral("/accounts.json");
    EXPECT_EQ(modeOf(dataFolder()), 0700u);
    EXPECT_EQ(modeOf(records), 0600u);
    EXPECT_FALSE(fileText(records).contains(QString::fromUtf8(access)));
    EXPECT_FALSE(fileText(records).contains(QString::fromUtf8(refresh)));

    // Started again, most likely on another port, it has the same key and still knows the session.
    stopService();
    ASSERT_TRUE(startService());
    EXPECT_EQ(m_key, key);
    const test::HttpExchange user =
        test::sendHttp("GET", endpoint(QStringLiteral("auth/v1/user")), {{"apikey", m_key}, {"Authorization", bearer}});
    EXPECT_EQ(user.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(user.body).object().value("email").toString(), QStringLiteral("ann@example.com"));
    const test::HttpExchange renewed = test::sendHttp(
        "POST", endpoint(QStringLiteral("auth/v1/token?grant_type=refresh_token")),
        {{"apikey", m_key}, {"Content-Type", "application/json"}}, R"({"refresh_token":")" + refresh + R"("})");
    EXPECT_EQ(renewed.status, 200) << renewed.body.constData();
}
