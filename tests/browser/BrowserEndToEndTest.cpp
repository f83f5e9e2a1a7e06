#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteBlockingController.h"
#include "browser/BridgeTestSupport.h"
#include "browser/BrowserHub.h"
#include "browser/BrowserHubServer.h"
#include "browser/EnforcementTick.h"
#include "browser/ExtensionBrowserTabs.h"
#include "browser/FirefoxProfile.h"
#include "browser/LoopbackWebServer.h"
#include "browser/NativeMessagingHostManifests.h"
#include "browser/SupportedBrowsers.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "support/AdultSiteListFile.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace vesper {
namespace {

using platform::doubles::ScriptedWorkspace;

/// A real browser with the extension, its bridge, and the application's side in this process. The browser opens
/// a page of a blocked host; ticking as the tracker does (read the page, judge it, have the controller redirect
/// it), the application must send it to the redirect page.
class BrowserEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(runtime()) && QDir().mkpath(home()));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_NE(web.port(), 0);
        ASSERT_EQ(server.listen(runtime() + QStringLiteral("/vesperan")), std::nullopt);
    }

    QString runtime() const { return root.filePath(QStringLiteral("runtime")); }
    QString home() const { return root.filePath(QStringLiteral("home")); }
    /// The configuration folder the Chromium family is told of ($XDG_CONFIG_HOME); Firefox gets none and takes
    /// its default, ~/.config.
    QString configuration() const { return root.filePath(QStringLiteral("configuration")); }
    QProcessEnvironment browserEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        environment.insert(QStringLiteral("HOME"), home());
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.remove(QStringLiteral("XDG_CACHE_HOME"));
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        environment.insert(QStringLiteral("TMPDIR"), root.path());
        // Whatever else a browser asks for (Firefox's services at its start) goes to the web server, not out.
        const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(web.port());
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            environment.insert(QString::fromLatin1(name), proxy);
        environment.remove(QStringLiteral("no_proxy"));
        environment.remove(QStringLiteral("NO_PROXY"));
        return environment;
    }
    QString webAddress(const QString& host, const QString& path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(web.port()).arg(path);
    }

    struct Browser
    {
        QString program;
        QStringList arguments;
        /// The desktop's name for the browser, and what the hub must recognise it as.
        QString bundleIdentifier;
        QString appName;
        QString recognisedAs;
        QString engine;
    };

    /// The page each browser opens: one that a host rule blocks, or one that only the adult-site list blocks.
    enum class Page { blockedHost, adultSite };

    QString pageAddress(Page page) const
    {
        return page == Page::blockedHost ? webAddress(QStringLiteral("news.blocked.test"), QStringLiteral("/article"))
                                         : webAddress(QStringLiteral("videos.adult.test"), QStringLiteral("/watch"));
    }

    void expectRedirect(const Browser& launch, Page page = Page::blockedHost)
    {
        const QString destination = webAddress(QStringLiteral("start.test"), QStringLiteral("/landing"));
        const QString listPath = root.filePath(QStringLiteral("adult-domains.bin"));
        ASSERT_TRUE(test::writeAdultSiteList(listPath, {QStringLiteral("adult.test")}));
        AdultSiteBlocklist listedSites(listPath);
        const WebsiteRuleSet rules = page == Page::blockedHost
                                         ? WebsiteRuleSet{.hosts = {QStringLiteral("blocked.test")}}
                                         : WebsiteRuleSet{.includesAdultSites = true};
        WebsiteBlockingController controller(tabs, listedSites, destination);
        controller.applyBlockingRules(rules.hosts);
        controller.setAdultBlocklistActive(rules.includesAdultSites);
        const HostPredicate isAdultHost = [&](const QString& host) { return listedSites.contains(host); };

        QProcess browser;
        browser.setProcessEnvironment(browserEnvironment());
        browser.setStandardOutputFile(QProcess::nullDevice());
        browser.setStandardErrorFile(QProcess::nullDevice());
        browser.start(launch.program, launch.arguments);
        ASSERT_TRUE(browser.waitForStarted(test::scaledMilliseconds(10000)));
        workspace->activate({.processIdentifier = static_cast<qint32>(browser.processId()),
                             .bundleIdentifier = launch.bundleIdentifier,
                             .localizedName = launch.appName});

        // The enforcement tick, as the tracker runs it every second (faster here).
        QStringList failures;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QString reported;
        const bool redirected = test::waitUntil(
            [&] {
                if (sinceTick.elapsed() >= 250) {
                    sinceTick.restart();
                    if (const std::optional<QString> failure = test::enforcementTick(
                            *tabs, controller, rules, *workspace->frontmostApplication(), isAdultHost))
                        failures.append(*failure);
                }
                const std::optional<quint64> id = hub->connectionFor(*workspace->frontmostApplication());
                const std::optional<BrowserConnection> connection = id ? hub->connection(*id) : std::nullopt;
                reported = !connection           ? QStringLiteral("no connection from the browser")
                           : !connection->report ? QStringLiteral("a connection without a report")
                                                 : QStringLiteral("a tab at ") +
                                                       connection->report->url.value_or(QStringLiteral("no address"));
                return web.served(QStringLiteral("start.test/landing")) && connection && connection->report &&
                       connection->report->url == destination;
            },
            60000);

        const QList<BrowserConnection> connections = hub->connections();
        const qint64 browserPid = browser.processId();
        browser.terminate();
        if (!browser.waitForFinished(test::scaledMilliseconds(10000))) {
            browser.kill();
            browser.waitForFinished(test::scaledMilliseconds(5000));
        }

        ASSERT_TRUE(redirected) << "waited " << test::scaledSeconds(60) << " s for the web server to serve "
                                << qPrintable(destination) << " and the browser to report it; saw "
                                << qPrintable(reported)
                                << ", pages served: " << qPrintable(web.servedPages().join(QStringLiteral(", ")))
                                << "; failures: " << qPrintable(failures.join(QStringLiteral(" | ")));
        // The bridge's parent is the browser itself, so the frontmost window's process finds its bridge.
        ASSERT_EQ(connections.size(), 1);
        EXPECT_EQ(connections.first().browserPid, browserPid);
        EXPECT_EQ(connections.first().browserBundleIdentifier, launch.recognisedAs);
        EXPECT_EQ(connections.first().report->engine, launch.engine);
        // Until the extension has started and answered, the browser reads as not connected or as slow (a loaded
        // machine may take over a second to answer a redirect); nothing else may fail.
        const QStringList whileStarting{
            QStringLiteral("Install and turn on the Vesperan browser extension in %1 to enable website tracking and "
                           "blocking.")
                .arg(launch.appName),
            QStringLiteral("Reading the active tab in %1 timed out.").arg(launch.appName),
            QStringLiteral("Website redirect timed out while controlling %1.").arg(launch.appName)};
        for (const QString& failure : failures)
            EXPECT_TRUE(whileStarting.contains(failure)) << qPrintable(failure);
    }

    QTemporaryDir root;
    test::LoopbackWebServer web;
    std::shared_ptr<BrowserHub> hub = std::make_shared<BrowserHub>(std::make_shared<platform::SystemClock>());
    bridge::BrowserHubServer server{hub};
    std::shared_ptr<ScriptedWorkspace> workspace = std::make_shared<ScriptedWorkspace>();
    std::shared_ptr<ExtensionBrowserTabs> tabs = std::make_shared<ExtensionBrowserTabs>(hub);

    void runChromium(Page page);
    void runFirefox(Page page);
};

void BrowserEndToEndTest::runChromium(Page page)
{
    // The browser program itself; the Debian wrapper script execs it, so either has the browser's process id.
    QString chromium = QStringLiteral("/usr/lib/chromium/chromium");
    if (!QFileInfo(chromium).isExecutable())
        chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "Chromium is not installed (Debian package: chromium)";

    // The user's configuration folder ($XDG_CONFIG_HOME) is not ~/.config; Chromium's profile is in it, as that
    // variable puts it, and the hosts folder with it. Vesperan installs the manifest as it does at start, before
    // Chromium first ran: Chromium makes its profile in the folder made ahead for it.
    const QString profile = configuration() + QStringLiteral("/chromium");
    const bridge::BrowserInstalled chromiumInstalled = [](const SupportedBrowser& browser) {
        return browser.appName == QStringLiteral("Chromium");
    };
    ASSERT_TRUE(bridge::installNativeMessagingHostManifests(QStringLiteral(VESPER_BRIDGE_EXECUTABLE),
                                                            {home(), configuration()}, chromiumInstalled)
                    .failures.isEmpty());

    const QString extension = QStringLiteral(VESPER_BROWSER_EXTENSION_DIR);
    expectRedirect(
        {.program = chromium,
         .arguments = {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                       QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                       QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                       QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile,
                       QStringLiteral("--load-extension=") + extension,
                       QStringLiteral("--disable-extensions-except=") + extension,
                       QStringLiteral("--host-resolver-rules=MAP *.test 127.0.0.1"), pageAddress(page)},
         .bundleIdentifier = QStringLiteral("chromium"),
         .appName = QStringLiteral("Chromium"),
         .recognisedAs = QStringLiteral("org.chromium.Chromium"),
         .engine = QStringLiteral("chromium")},
        page);
}

void BrowserEndToEndTest::runFirefox(Page page)
{
    const QString firefox = test::firefoxProgram();
    if (firefox.isEmpty())
        GTEST_SKIP() << "Firefox is not installed (Debian package: firefox-esr)";

    // Firefox runs first in an empty home and makes its own profile, wherever its version puts it.
    const std::optional<QString> firstRun =
        test::runFirefoxOnce(firefox, browserEnvironment(), root.filePath(QStringLiteral("screenshot.png")));
    ASSERT_EQ(firstRun, std::nullopt) << qPrintable(*firstRun);
    QString profile = test::firefoxDefaultProfile(home() + QStringLiteral("/.mozilla/firefox"));
    if (profile.isEmpty())
        profile = test::firefoxDefaultProfile(home() + QStringLiteral("/.config/mozilla/firefox"));
    ASSERT_FALSE(profile.isEmpty()) << "Firefox made no profile";
    ASSERT_TRUE(QFileInfo(profile).isDir()) << qPrintable(profile);

    // The user adds the add-on.
    ASSERT_TRUE(test::installFirefoxAddOn(
        profile, QStringLiteral(VESPER_FIREFOX_XPI),
        "user_pref(\"network.dns.localDomains\", \"news.blocked.test,videos.adult.test,start.test\");\n"));

    // Only then does Vesperan start, and install the host manifest as it does at each start: Firefox's folder is there,
    // whatever is installed.
    ASSERT_TRUE(bridge::installNativeMessagingHostManifests(QStringLiteral(VESPER_BRIDGE_EXECUTABLE),
                                                            {home(), home() + QStringLiteral("/.config")},
                                                            [](const SupportedBrowser&) { return false; })
                    .failures.isEmpty());

    // Started as the user starts it, with the profile it chose.
    expectRedirect({.program = firefox,
                    .arguments = {QStringLiteral("--headless"), QStringLiteral("--no-remote"), pageAddress(page)},
                    .bundleIdentifier = QStringLiteral("firefox-esr"),
                    .appName = QStringLiteral("Firefox"),
                    .recognisedAs = QStringLiteral("org.mozilla.firefox"),
                    .engine = QStringLiteral("firefox")},
                   page);
}

TEST_F(BrowserEndToEndTest, BlockedPageInChromiumIsRedirected)
{
    runChromium(Page::blockedHost);
}

TEST_F(BrowserEndToEndTest, AdultSitePageInChromiumIsRedirected)
{
    runChromium(Page::adultSite);
}

TEST_F(BrowserEndToEndTest, BlockedPageInFirefoxIsRedirected)
{
    runFirefox(Page::blockedHost);
}

TEST_F(BrowserEndToEndTest, AdultSitePageInFirefoxIsRedirected)
{
    runFirefox(Page::adultSite);
}

} // namespace
} // namespace vesper
