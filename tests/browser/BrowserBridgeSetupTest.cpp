#include "browser/BrowserBridgeSetup.h"

#include "blocking/websites/BrowserTabTexts.h"
#include "browser/BrowserHub.h"
#include "browser/BrowserHubServer.h"
#include "browser/ExtensionBrowserTabs.h"
#include "platform/testing/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace vesper::bridge {
namespace {

using platform::BrowserTabFailure;
using platform::RunningApplication;

void makeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
}

class BrowserBridgeSetupTest : public ::testing::Test
{
protected:
    BrowserBridgeSetupTest()
    {
        // Chromium and Firefox are installed.
        QDir(home.path()).mkpath(QStringLiteral(".config/chromium"));
        QDir(home.path()).mkpath(QStringLiteral(".mozilla"));
    }

    UserFolders folders() const { return {home.path(), home.filePath(QStringLiteral(".config"))}; }
    QString runtimeFolder() const { return runtime.filePath(QStringLiteral("vesperan")); }
    BrowserBridgeSetup setUpAll()
    {
        return setUpBrowserBridge(server, runtimeFolder(), QStringLiteral("/opt/Vesperan/vesperan-browser-bridge"),
                                  folders());
    }
    BrowserBridgeSetupFailures setUp() { return setUpAll().failures; }

    QTemporaryDir runtime;
    QTemporaryDir home;
    std::shared_ptr<platform::doubles::ManualClock> clock = std::make_shared<platform::doubles::ManualClock>(Date(100));
    std::shared_ptr<BrowserHub> hub = std::make_shared<BrowserHub>(clock);
    BrowserHubServer server{hub};
};

TEST_F(BrowserBridgeSetupTest, NothingToSayWhenTheSocketListensAndTheManifestsAreWritten)
{
    const BrowserBridgeSetupFailures failures = setUp();
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(failures.message(), std::nullopt);
    EXPECT_EQ(failures.reasonFor(QStringLiteral("Chromium")), std::nullopt);
    EXPECT_TRUE(server.isListening());
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral(".config/chromium/NativeMessagingHosts/"
                                                               "com.vesper.app.bridge.json"))));
}

TEST_F(BrowserBridgeSetupTest, SocketThatCannotListenAndManifestThatCannotBeWrittenAreTold)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& runtimeFolder)> block;
    };
    const Case cases[] = {
        {"runtime folder is a file", [](const QString& folder) { makeFile(folder); }},
        {"socket path is a folder in use",
         [](const QString& folder) {
             QDir().mkpath(folder + QStringLiteral("/browser.sock"));
             makeFile(folder + QStringLiteral("/browser.sock/kept"));
         }},
    };
    // Chromium's hosts folder is a file, which even root cannot write through.
    makeFile(home.filePath(QStringLiteral(".config/chromium/NativeMessagingHosts")));

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QDir(runtimeFolder()).removeRecursively();
        QFile::remove(runtimeFolder());
        row.block(runtimeFolder());

        const BrowserBridgeSetupFailures failures = setUp();
        EXPECT_FALSE(server.isListening());
        ASSERT_TRUE(failures.listenFailure);
        EXPECT_FALSE(failures.listenFailure->isEmpty());
        ASSERT_EQ(failures.manifestFailures.size(), 1);
        EXPECT_EQ(failures.manifestFailures.first().browserName, "Chromium");

        const QString socketText = QStringLiteral("Browser bridge unavailable: ") + *failures.listenFailure;
        const QString manifestText = QStringLiteral("Browser bridge could not be registered with Chromium: ") +
                                     failures.manifestFailures.first().reason;
        EXPECT_EQ(failures.message(), socketText + u'\n' + manifestText);
        // No browser gets through without the socket; that is the first thing to mend for each.
        EXPECT_EQ(failures.reasonFor(QStringLiteral("Firefox")), socketText);
        EXPECT_EQ(failures.reasonFor(QStringLiteral("Chromium")), socketText);
    }

    // With the socket mended, what is left to tell is Chromium's manifest.
    QDir(runtimeFolder()).removeRecursively();
    QFile::remove(runtimeFolder());
    const BrowserBridgeSetupFailures failures = setUp();
    EXPECT_TRUE(server.isListening());
    EXPECT_EQ(failures.listenFailure, std::nullopt);
    ASSERT_EQ(failures.manifestFailures.size(), 1);
    const QString manifestText = QStringLiteral("Browser bridge could not be registered with Chromium: ") +
                                 failures.manifestFailures.first().reason;
    EXPECT_EQ(failures.message(), manifestText);
    EXPECT_EQ(failures.reasonFor(QStringLiteral("Chromium")), manifestText);
    EXPECT_EQ(failures.reasonFor(QStringLiteral("Firefox")), std::nullopt);
}

TEST_F(BrowserBridgeSetupTest, NoRuntimeFolderIsTold)
{
    const BrowserBridgeSetupFailures failures =
        setUpBrowserBridge(server, std::nullopt, QStringLiteral("/opt/Vesperan/vesperan-browser-bridge"), folders())
            .failures;
    EXPECT_EQ(failures.message(), QStringLiteral("Browser bridge unavailable: There is no runtime folder "
                                                 "(XDG_RUNTIME_DIR) for the browser bridge."));
}

/// The reason, not the advice to install the extension, is what a browser that cannot get through reads as.
TEST_F(BrowserBridgeSetupTest, BrowsersThatCannotGetThroughReadAsTheReason)
{
    makeFile(home.filePath(QStringLiteral(".mozilla/native-messaging-hosts")));
    const BrowserBridgeSetup setup = setUpAll();
    const BrowserBridgeSetupFailures& failures = setup.failures;
    ASSERT_EQ(failures.manifestFailures.size(), 1);
    ExtensionBrowserTabs tabs(hub);
    tabs.setBridgeSetup(setup);

    const RunningApplication firefox{.processIdentifier = 400,
                                     .bundleIdentifier = QStringLiteral("org.mozilla.firefox"),
                                     .localizedName = QStringLiteral("Firefox")};
    EXPECT_EQ(tabs.focusedURL(firefox), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(),
              (BrowserTabFailure{BrowserTabFailure::Reason::failed, failures.reasonFor(QStringLiteral("Firefox"))}));
    // What the banner then says whenever Firefox is in front.
    ASSERT_TRUE(tabs.lastFailure());
    EXPECT_EQ(browserReadFailureText(*tabs.lastFailure(), QStringLiteral("Firefox")),
              QStringLiteral("Reading the active tab in Firefox failed: Browser bridge could not be registered with "
                             "Firefox: ") +
                  failures.manifestFailures.first().reason);

    // Chromium's manifest is there, written just now: its extension, if it runs, finds it at its next try; until
    // then nothing is said, and then that the extension is missing.
    ASSERT_TRUE(setup.manifestsWrittenFor.contains(QStringLiteral("Chromium")));
    const RunningApplication chromium{.processIdentifier = 401,
                                      .bundleIdentifier = QStringLiteral("chromium"),
                                      .localizedName = QStringLiteral("Chromium")};
    EXPECT_EQ(tabs.focusedURL(chromium), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);
    clock->advance(kExtensionLongestRetrySeconds + kExtensionConnectSeconds);
    EXPECT_EQ(tabs.focusedURL(chromium), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), (BrowserTabFailure{BrowserTabFailure::Reason::extensionMissing, std::nullopt}));
}

} // namespace
} // namespace vesper::bridge
