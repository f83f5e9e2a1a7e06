#include "AccountFixture.h"

#include "account/service/LocalAccountService.h"
#include "platform/Modules.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/ProgramSecretStore.h"
#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QFile>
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

    // A second manager, through the application's store (the secret store program), restores that session.
    platform::ProgramSecretStore secondStore;
    AuthSessionManager second(config, secondStore, clock, browser);
    second.bootstrap();
    ASSERT_TRUE(test::runEventsUntil([&] { return second.state().kind != AuthState::Kind::launching; }));
    EXPECT_TRUE(second.state().isSignedIn());
    EXPECT_EQ(second.sessionTokens()->accessToken, renewedToken);
    EXPECT_EQ(service.requests("GET auth/v1/user").last().headers.value("authorization"),
              "Bearer " + renewedToken.toUtf8());

    // Signing out removes the item: a read through the same store, which runs after the removal, finds nothing,
    // and so does the keyring itself then.
    test::awaitTask(second.signOut());
    EXPECT_FALSE(
        test::awaitTask(secondStore.read(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount)));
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
    platform::ProgramSecretStore store;
    if (!test::awaitTask(store.isReachable())) {
        std::fputs("no Secret Service answered\n", stderr);
        std::exit(kSkipExitCode);
    }
    EXPECT_FALSE(test::awaitTask(store.read(accountservice::kModelKeyService, accountservice::kModelKeyAccount)));
    // The README's command, with the key on standard input as the user types it.
    QProcess secretTool;
    secretTool.start("secret-tool", {"store", "--label=Vesperan: OpenAI API key", "server", "com.vesper.openai", "user",
                                     "api-key", "type", "plaintext"});
    ASSERT_TRUE(secretTool.waitForStarted(vesper::test::scaledMilliseconds(30000)));
    secretTool.write("sk-from-the-keyring");
    secretTool.closeWriteChannel();
    ASSERT_TRUE(secretTool.waitForFinished(vesper::test::scaledMilliseconds(10000)));
    ASSERT_EQ(secretTool.exitCode(), 0) << secretTool.readAllStandardError().constData();
    EXPECT_EQ(test::awaitTask(store.read(accountservice::kModelKeyService, accountservice::kModelKeyAccount)),
              QByteArray("sk-from-the-keyring"));
}

bool secretServiceLibraryMapped()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libsecret-1.so");
}

TEST(SecretServiceSession, TheApplicationsStoreKeepsItsOrderAndLeavesNoSecretServiceLibraryLoaded)
{
    if (!qEnvironmentVariableIsSet(kInnerMarker)) {
        runInsidePrivateKeyring(
            QStringLiteral("TheApplicationsStoreKeepsItsOrderAndLeavesNoSecretServiceLibraryLoaded"));
        return;
    }
    ASSERT_FALSE(secretServiceLibraryMapped());
    platform::ProgramSecretStore store;
    if (!test::awaitTask(store.isReachable())) {
        std::fputs("no Secret Service answered\n", stderr);
        std::exit(kSkipExitCode);
    }
    const QString service = QStringLiteral("com.vesper.test");
    const QString account = QStringLiteral("order");
    // Asked one after another without waiting: they run in that order, so the removal comes last.
    QCoro::Task<bool> written = store.write(service, account, QByteArray("first\nsecret\0bytes", 19));
    QCoro::Task<bool> removed = store.remove(service, account);
    QCoro::Task<std::optional<QByteArray>> readBack = store.read(service, account);
    EXPECT_TRUE(test::awaitTask(std::move(written)));
    EXPECT_TRUE(test::awaitTask(std::move(removed)));
    EXPECT_FALSE(test::awaitTask(std::move(readBack)));
    // Data of any bytes comes back as written, and the keyring holds it for others too.
    ASSERT_TRUE(test::awaitTask(store.write(service, account, QByteArray("second\nsecret\0bytes", 20))));
    EXPECT_EQ(test::awaitTask(store.read(service, account)), QByteArray("second\nsecret\0bytes", 20));
    // All of it went through the program: this process never loaded the Secret Service's libraries.
    EXPECT_FALSE(secretServiceLibraryMapped());
    platform::KeychainSecretStore direct;
    EXPECT_EQ(test::awaitTask(direct.read(service, account)), QByteArray("second\nsecret\0bytes", 20));
    EXPECT_TRUE(test::awaitTask(store.remove(service, account)));
    EXPECT_FALSE(test::awaitTask(direct.read(service, account)));
    // Removing what is not there is no failure.
    EXPECT_TRUE(test::awaitTask(store.remove(service, account)));

    // A program that is not there reads nothing and writes nothing.
    platform::ProgramSecretStore missing;
    missing.setProgram(QStringLiteral("/nonexistent/vesper-secret-store"));
    EXPECT_FALSE(test::awaitTask(missing.read(service, account)));
    EXPECT_FALSE(test::awaitTask(missing.write(service, account, "x")));
    EXPECT_FALSE(test::awaitTask(missing.isReachable()));
}

TEST(SecretServiceSession, AStoreWhoseProgramIsNowhereSaysWhichAndWhereItWasLookedFor)
{
    platform::ProgramSecretStore missing(QStringLiteral("vesper-no-such-helper"));
    EXPECT_FALSE(test::awaitTask(missing.isReachable()));
    const std::optional<QString> reason = missing.unavailability();
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->startsWith(QStringLiteral("Vesperan's helper program vesper-no-such-helper is missing (looked "
                                                  "for in ") +
                                   QCoreApplication::applicationDirPath()))
        << qPrintable(*reason);
    for (const QString& folder : platform::helperProgramFolders())
        EXPECT_TRUE(reason->contains(folder)) << qPrintable(folder);

    // Found, it has nothing to explain: reaching the store is then up to the desktop.
    platform::ProgramSecretStore found;
    EXPECT_EQ(found.unavailability(), std::nullopt);
}

TEST(SecretServiceSession, TheSecretStoreProgramReadsOnlyWholeRequests)
{
    const QByteArray request = platform::encodeSecretStoreRequest("write", "service", "account", QByteArray("a\0b", 3));
    const std::optional<platform::SecretStoreRequest> decoded = platform::decodeSecretStoreRequest(request);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->operation, "write");
    EXPECT_EQ(decoded->service, "service");
    EXPECT_EQ(decoded->account, "account");
    EXPECT_EQ(decoded->data, QByteArray("a\0b", 3));
    for (const QByteArray& broken :
         {QByteArray(), request.left(request.size() - 1), request + "x", QByteArray("read service account")})
        EXPECT_FALSE(platform::decodeSecretStoreRequest(broken)) << broken.toHex().constData();
}

} // namespace
} // namespace vesper::account
