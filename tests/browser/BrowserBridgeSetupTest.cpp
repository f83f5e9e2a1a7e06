/*
 * Checks the setting up of the browser bridge, at the start and again later, and how its failures
 * reach the user. setUpBrowserBridge has the server listen in the runtime folder and writes
 * manifests for the browsers it finds; its result holds the failures and the names of the browsers
 * written for. ExtensionBrowserTabs is given that result and uses it to explain why a browser
 * without a connection has no address to tell. Waiting times are played by advancing a manual
 * clock that the hub holds.
 */
#include "browser/BrowserBridgeSetup.h"

#include "blocking/websites/BrowserTabTexts.h"
#include "browser/BrowserHub.h"
#include "browser/BrowserHubServer.h"
#include "browser/ExtensionBrowserTabs.h"
#include "browser/SupportedBrowsers.h"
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

// The assertion leaves only this function when it fails; the calling test is marked as failed but
// goes on.
void makeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
}

// Google Test builds a new fixture for each test, so folders, clock, hub and server are not
// carried from one test to the next.
class BrowserBridgeSetupTest : public ::testing::Test
{
protected:
    BrowserBridgeSetupTest()
    {
        // Chromium and Firefox have run here.
        QDir(home.path()).mkpath(QStringLiteral(".config/chromium"));
        QDir(home.path()).mkpath(QStringLiteral(".mozilla"));
    }

    // Both paths lie in the temporary home, which keeps the tests away from the manifests of the
    // browsers really used on this computer.
    UserFolders folders() const { return {home.path(), home.filePath(QStringLiteral(".config"))}; }
    QString runtimeFolder() const { return runtime.filePath(QStringLiteral("vesperan")); }
    /// The browsers installed on the computer now: those named in `installed`.
    BrowserInstalled isInstalled() const
    {
        // Looks into `installed` when it is called, not when it is made, so a name added later
        // counts. It holds a pointer to the fixture and must not outlive it.
        return [this](const SupportedBrowser& browser) { return installed.contains(browser.appName); };
    }
    BrowserBridgeSetup setUpAll()
    {
        // May be called again in the same test: the server is the same one, so a later call can
        // succeed where an earlier one could not listen.
        return setUpBrowserBridge(server, runtimeFolder(), kBridge, folders(), isInstalled());
    }
    // Not Google Test's SetUp(), which is spelled with a capital: nothing runs this unless a test
    // calls it.
    BrowserBridgeSetupFailures setUp() { return setUpAll().failures; }

    const QString kBridge = QStringLiteral("/opt/Vesperan/vesperan-browser-bridge");
    // Empty at first. Chromium and Firefox get their manifests through their folders in the
    // temporary home, so only a browser without such a folder has to be named here.
    QStringList installed;
    QTemporaryDir runtime;
    QTemporaryDir home;
    // Declared before the hub, and the hub before the server, because each is built from the one
    // above it and members are made in the order of their declaration.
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
    // An empty list of failures would also come from a setup that wrote nothing, so the file
    // itself is looked for.
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral(".config/chromium/NativeMessagingHosts/"
                                                               "com.vesper.app.bridge.json"))));
}

TEST_F(BrowserBridgeSetupTest, SocketThatCannotListenAndManifestThatCannotBeWrittenAreTold)
{
    struct Case
    {
        const char* name;
        // Puts something in the way of the socket. It runs after the runtime folder was cleared
        // and before the setup.
        std::function<void(const QString& runtimeFolder)> block;
    };
    const Case cases[] = {
        {"runtime folder is a file", [](const QString& folder) { makeFile(folder); }},
        {"socket path is a folder in use",
         [](const QString& folder) {
             // With a file inside, this folder cannot be removed the way a leftover socket file
             // can, so the path stays taken.
             QDir().mkpath(folder + QStringLiteral("/browser.sock"));
             makeFile(folder + QStringLiteral("/browser.sock/kept"));
         }},
    };
    // Chromium's hosts folder is a file, which even root cannot write through.
    makeFile(home.filePath(QStringLiteral(".config/chromium/NativeMessagingHosts")));

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The first case leaves a plain file at this path and the second may leave a folder. Each
        // of the two calls clears one kind and does nothing to the other.
        QDir(runtimeFolder()).removeRecursively();
        QFile::remove(runtimeFolder());
        row.block(runtimeFolder());

        const BrowserBridgeSetupFailures failures = setUp();
        EXPECT_FALSE(server.isListening());
        // The lines below read the value, so the test must stop here if there is none.
        ASSERT_TRUE(failures.listenFailure);
        EXPECT_FALSE(failures.listenFailure->isEmpty());
        ASSERT_EQ(failures.manifestFailures.size(), 1);
        EXPECT_EQ(failures.manifestFailures.first().browserName, "Chromium");

        // The reason's own wording is not fixed by the test; it is taken from the failure, and
        // only the text around it and the order are checked.
        const QString socketText = QStringLiteral("Browser bridge unavailable: ") + *failures.listenFailure;
        const QString manifestText = QStringLiteral("Browser bridge could not be registered with Chromium: ") +
                                     failures.manifestFailures.first().reason;
        // The socket's failure comes first and each failure has a line of its own.
        EXPECT_EQ(failures.message(), socketText + u'\n' + manifestText);
        // No browser gets through without the socket; that is the first thing to mend for each.
        EXPECT_EQ(failures.reasonFor(QStringLiteral("Firefox")), socketText);
        EXPECT_EQ(failures.reasonFor(QStringLiteral("Chromium")), socketText);
    }

    // With the socket mended, what is left to tell is Chromium's manifest.
    QDir(runtimeFolder()).removeRecursively();
    QFile::remove(runtimeFolder());
    const BrowserBridgeSetupFailures failures = setUp();
    // The same server that failed to listen in both cases above has to listen now, so a failed try
    // must not spoil a later one.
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
        setUpBrowserBridge(server, std::nullopt, kBridge, folders(), isInstalled()).failures;
    // This is the whole message: the manifests are written without a failure, or a second line
    // would follow.
    EXPECT_EQ(failures.message(), QStringLiteral("Browser bridge unavailable: There is no runtime folder "
                                                 "(XDG_RUNTIME_DIR) for the browser bridge."));
}

/// The reason, not the advice to install the extension, is what a browser that cannot get through reads as.
TEST_F(BrowserBridgeSetupTest, BrowsersThatCannotGetThroughReadAsTheReason)
{
    // A file where Firefox's manifest folder belongs makes only Firefox's manifest fail;
    // Chromium's can still be written.
    makeFile(home.filePath(QStringLiteral(".mozilla/native-messaging-hosts")));
    const BrowserBridgeSetup setup = setUpAll();
    const BrowserBridgeSetupFailures& failures = setup.failures;
    ASSERT_EQ(failures.manifestFailures.size(), 1);
    ExtensionBrowserTabs tabs(hub);
    tabs.setBridgeSetup(setup);

    // No bridge has connected to the hub, so there is no report to answer from, and what is told
    // must come from the setup.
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
    // The extension may wait out its longest pause between tries and then needs its time to
    // connect, so it counts as missing only after both together.
    clock->advance(kExtensionLongestRetrySeconds + kExtensionConnectSeconds);
    EXPECT_EQ(tabs.focusedURL(chromium), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), (BrowserTabFailure{BrowserTabFailure::Reason::extensionMissing, std::nullopt}));
}

/// A browser installed after the start gets its manifest when the manifests are installed again; its extension then
/// has its time to find it, and so keep the browsers whose manifest the start wrote.
TEST_F(BrowserBridgeSetupTest, ABrowserInstalledSinceTheStartGetsItsManifestAndItsTimeToFindIt)
{
    const BrowserBridgeSetup atStart = setUpAll();
    ASSERT_TRUE(atStart.failures.isEmpty());
    ASSERT_TRUE(atStart.manifestsWrittenFor.contains(QStringLiteral("Firefox")));
    // Not there at the start, so the first setup has no reason to write a manifest for this
    // browser.
    const QString chrome = home.filePath(QStringLiteral(".config/google-chrome"));
    EXPECT_FALSE(QFileInfo::exists(chrome));
    ExtensionBrowserTabs tabs(hub);
    tabs.setBridgeSetup(atStart);

    // These 40 seconds lie between the manifests of the start and the one for Google Chrome, and
    // the clock steps below build on them.
    clock->advance(40);
    installed.append(QStringLiteral("Google Chrome"));
    // Only the manifests are installed again. The result of the start is passed in to be joined
    // with them, and the socket is left as it is.
    const BrowserBridgeSetup again =
        withManifestsInstalled(atStart, installNativeMessagingHostManifests(kBridge, folders(), isInstalled()));
    EXPECT_TRUE(again.failures.isEmpty());
    EXPECT_TRUE(server.isListening());
    // Firefox and Chromium are not named again, since their manifests were already in place.
    EXPECT_EQ(again.manifestsWrittenFor, QStringList{QStringLiteral("Google Chrome")});
    EXPECT_TRUE(QFileInfo::exists(chrome + QStringLiteral("/NativeMessagingHosts/com.vesper.app.bridge.json")));
    // This setup no longer names Firefox, yet the tabs must go on counting Firefox's time from the
    // first one.
    tabs.setBridgeSetup(again);

    // Another identifier than in the test above, and no display name: the identifier alone must
    // lead to Firefox's manifest.
    const RunningApplication firefox{.processIdentifier = 400, .bundleIdentifier = QStringLiteral("firefox-esr")};
    const RunningApplication googleChrome{.processIdentifier = 401,
                                          .bundleIdentifier = QStringLiteral("google-chrome")};
    // The address is asked for first because lastFailure() tells about the latest such question,
    // so the two calls belong together for each browser.
    const auto failureOf = [&tabs](const RunningApplication& browser) {
        EXPECT_EQ(tabs.focusedURL(browser), std::nullopt);
        return tabs.lastFailure();
    };
    const BrowserTabFailure missing{BrowserTabFailure::Reason::extensionMissing, std::nullopt};
    EXPECT_EQ(failureOf(firefox), std::nullopt);
    EXPECT_EQ(failureOf(googleChrome), std::nullopt);
    // Past the chance of an extension that runs, Firefox's manifest, written at the start, still gives its extension
    // the time of its longest retry.
    clock->advance(kExtensionConnectSeconds + 1);
    EXPECT_EQ(failureOf(firefox), std::nullopt);
    // Since the start, 40 seconds, the connect time plus 1, and now the longest retry less 40 have
    // passed: one second more than Firefox's extension is given. Google Chrome's manifest is 40
    // seconds younger, so its extension still has 39 seconds left.
    clock->advance(kExtensionLongestRetrySeconds - 40);
    EXPECT_EQ(failureOf(firefox), missing);
    EXPECT_EQ(failureOf(googleChrome), std::nullopt);
    // Takes Google Chrome one second past the same limit, counted from its own manifest.
    clock->advance(40);
    EXPECT_EQ(failureOf(googleChrome), missing);
}

} // namespace
} // namespace vesper::bridge
