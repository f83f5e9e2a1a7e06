#include "AccountFixture.h"

#include "account/service/LocalAccountService.h"
#include "platform/linux/KeychainSecretStore.h"
#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace vesper::account {
namespace {

// The test runs in two halves: the outer half starts a private D-Bus session with an unlocked GNOME Keyring and
// runs this same executable inside it; the inner half (marked by the variable) talks to that keyring.
constexpr char kInnerMarker[] = "VESPER_SECRET_SERVICE_INNER";
constexpr int kSkipExitCode = 77;

/// The outer half: runs the named test of this executable again inside a private D-Bus session with an unlocked
/// GNOME Keyring.
void runInsidePrivateKeyring(const QString& testName)
{
    for (const char* program : {"dbus-run-session", "gnome-keyring-daemon"}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert(kInnerMarker, "1");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess inner;
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // The keyring is unlocked from standard input; without it the inner half reports a skip.
    const QString script =
        QStringLiteral("echo -n test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 "
                       "|| exit %1; exec \"$0\" --gtest_filter=SecretServiceSession.%2")
            .arg(kSkipExitCode)
            .arg(testName);
    inner.start("dbus-run-session", {"--", "sh", "-c", script, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(inner.waitForFinished(vesper::test::scaledMilliseconds(60000)));
    const QByteArray output = inner.readAll();
    if (inner.exitCode() == kSkipExitCode)
        GTEST_SKIP() << "the Secret Service could not start here:\n" << output.constData();
    EXPECT_EQ(inner.exitCode(), 0) << output.constData();
}

TEST(SecretServiceSession, ASessionStoredByOneManagerIsRestoredByTheNext)
{
    if (!qEnvironmentVariableIsSet(kInnerMarker)) {
        runInsidePrivateKeyring(QStringLiteral("ASessionStoredByOneManagerIsRestoredByTheNext"));
        return;
    }

    test::LoopbackAccountService service;
    platform::doubles::ManualClock clock{Date(1'800'000'000)};
    platform::doubles::RecordingWebAuthSession browser;
    AuthConfig config;
    config.supabaseURL = service.baseURL();
    config.functionsURL = service.baseURL();
    config.anonKey = service.anonKey();
    const test::LoopbackAccountService::IssuedTokens issued =
        service.issueSession({"user-1", QString("ann@example.com"), {"email"}, {}}, 10);

    platform::KeychainSecretStore firstStore;
    if (!test::awaitTask(
            firstStore.write(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount,
                             SessionTokens{issued.accessToken, issued.refreshToken, clock.now() + 10}.encoded()))) {
        std::fputs("no Secret Service answered\n", stderr);
        std::exit(kSkipExitCode);
    }

    // The first manager renews the expiring session and stores the new tokens in the keyring.
    QString renewedToken;
    {
        AuthSessionManager first(config, firstStore, clock, browser);
        first.bootstrap();
        ASSERT_TRUE(test::runEventsUntil([&] { return first.state().kind != AuthState::Kind::launching; }));
        ASSERT_TRUE(first.state().isSignedIn());
        renewedToken = first.sessionTokens()->accessToken;
        ASSERT_NE(renewedToken, issued.accessToken);
    }

    // A second manager with its own connection to the keyring restores that session.
    platform::KeychainSecretStore secondStore;
    AuthSessionManager second(config, secondStore, clock, browser);
    second.bootstrap();
    ASSERT_TRUE(test::runEventsUntil([&] { return second.state().kind != AuthState::Kind::launching; }));
    EXPECT_TRUE(second.state().isSignedIn());
    EXPECT_EQ(second.sessionTokens()->accessToken, renewedToken);
    EXPECT_EQ(service.requests("GET auth/v1/user").last().headers.value("authorization"),
              "Bearer " + renewedToken.toUtf8());

    // Signing out removes the item: a third manager finds nothing.
    test::awaitTask(second.signOut());
    platform::KeychainSecretStore thirdStore;
    EXPECT_FALSE(
        test::awaitTask(thirdStore.read(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount)));
}

TEST(SecretServiceSession, TheModelKeyStoredAsTheReadmeSaysIsReadByTheApplicationsStore)
{
    if (!qEnvironmentVariableIsSet(kInnerMarker)) {
        runInsidePrivateKeyring(QStringLiteral("TheModelKeyStoredAsTheReadmeSaysIsReadByTheApplicationsStore"));
        return;
    }
    platform::KeychainSecretStore store;
    if (!test::awaitTask(store.isReachable())) {
        std::fputs("no Secret Service answered\n", stderr);
        std::exit(kSkipExitCode);
    }
    EXPECT_FALSE(test::awaitTask(store.read(accountservice::kModelKeyService, accountservice::kModelKeyAccount)));
    // The README's command, with the key on standard input as the user types it.
    QProcess secretTool;
    secretTool.start("secret-tool", {"store", "--label=Vesperan: OpenAI API key", "server", "com.vesper.openai", "user",
                                     "api-key", "type", "plaintext"});
    ASSERT_TRUE(secretTool.waitForStarted());
    secretTool.write("sk-from-the-keyring");
    secretTool.closeWriteChannel();
    ASSERT_TRUE(secretTool.waitForFinished(vesper::test::scaledMilliseconds(10000)));
    ASSERT_EQ(secretTool.exitCode(), 0) << secretTool.readAllStandardError().constData();
    EXPECT_EQ(test::awaitTask(store.read(accountservice::kModelKeyService, accountservice::kModelKeyAccount)),
              QByteArray("sk-from-the-keyring"));
}

} // namespace
} // namespace vesper::account
