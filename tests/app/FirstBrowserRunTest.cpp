#include "app/DesktopScenarios.h"
#include "app/RealApplicationTest.h"
#include "browser/FirefoxProfile.h"
#include "browser/LoopbackWebServer.h"
#include "model/PersistedBlockingState.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "support/EventWait.h"
#include "support/TimeScale.h"
#include "support/VirtualDesktop.h"
#include "tracker/RuleBook.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace vesper::test {
namespace {

/// The real application started in an empty home, and the browser run for the first time only after it, as on a new
/// account whose first browser run is the sign-in.
class FirstBrowserRunTest : public RealApplicationTest
{
protected:
    static constexpr QLatin1StringView kBrowserWindowClass{"vesperbrowser"};

    /// The browser's processes see the same home, configuration folder and runtime folder as the application, and
    /// reach nothing but the proxy, which Firefox takes from the environment as the system's.
    QProcessEnvironment browserEnvironment() const
    {
        QProcessEnvironment environment = applicationEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("TMPDIR"), m_home.path());
        const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(m_proxy.port());
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            environment.insert(QString::fromLatin1(name), proxy);
        environment.remove(QStringLiteral("no_proxy"));
        environment.remove(QStringLiteral("NO_PROXY"));
        return environment;
    }

    /// A soft block of blocked.test for the next hour, in the settings the application reads at start.
    bool storeWebsiteBlock() const
    {
        PersistedBlockingState state;
        state.blockedWebsites = {BlockedWebsite{QStringLiteral("blocked.test"), platform::SystemClock().now() + 3600,
                                                BlockStrength::soft, false}};
        platform::SettingsStore store(m_home.path() + QStringLiteral("/.config/Vesper/Vesperan.conf"));
        return !store
                    .setString(tracker::RuleBook::kBlockingStateKey,
                               QString::fromUtf8(encodePersistedBlockingState(state)))
                    .has_value();
    }

    /// What the home holds, by name.
    QStringList homeEntries() const
    {
        return QDir(m_home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    LoopbackWebServer m_proxy;
};

TEST_F(FirstBrowserRunTest, FirefoxRunForTheFirstTimeAfterTheStartReachesTheApplicationWithoutARestart)
{
    const QString firefox = firefoxProgram();
    if (firefox.isEmpty())
        GTEST_SKIP() << "Firefox is not installed (Debian package: firefox-esr)";
    ASSERT_NE(m_proxy.port(), 0);
    // The desktop takes the front window for Firefox's: its class is the one its desktop entry names. Firefox itself
    // runs headless, as real as it is but with no window of its own.
    ASSERT_TRUE(writeTextFile(
        m_home.path() + QStringLiteral("/.local/share/applications/firefox-esr.desktop"),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=firefox-esr\nStartupWMClass=%1\n")
            .arg(kBrowserWindowClass)));
    ASSERT_TRUE(storeWebsiteBlock());
    ASSERT_FALSE(QFileInfo::exists(m_home.path() + QStringLiteral("/.mozilla")));
    ASSERT_FALSE(QFileInfo::exists(m_home.path() + QStringLiteral("/.config/mozilla")));

    QProcessEnvironment environment = applicationEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       writeAgreeingSystemctl(m_home.path()) + u':' + environment.value(QStringLiteral("PATH")));
    QProcess* application = m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
    ASSERT_TRUE(application);
    const qint64 applicationPid = application->processId();
    ASSERT_TRUE(pollUntil([&] {
        return QFileInfo::exists(m_home.path() + QStringLiteral("/run/vesperan/browser.sock"));
    })) << "the application does not listen for the bridge; "
        << processReport(*application);
    ASSERT_TRUE(pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }))
        << "no window of the application showed; " << processReport(*application);
    ASSERT_TRUE(m_desktop.startClient(kBrowserWindowClass));
    ASSERT_TRUE(m_desktop.activate(kBrowserWindowClass));

    // Firefox's first run, during the sign-in: it makes its profile where a new Firefox does, the folders made for
    // its manifests ahead of it notwithstanding.
    const std::optional<QString> firstRun =
        runFirefoxOnce(firefox, browserEnvironment(), m_home.path() + QStringLiteral("/first-run.png"));
    ASSERT_EQ(firstRun, std::nullopt) << qPrintable(*firstRun);
    const QString profile = firefoxDefaultProfile(m_home.path() + QStringLiteral("/.config/mozilla/firefox"));
    ASSERT_FALSE(profile.isEmpty()) << "Firefox made no profile in ~/.config/mozilla/firefox; the home holds "
                                    << qPrintable(homeEntries().join(QStringLiteral(", ")));
    EXPECT_EQ(QDir(m_home.path() + QStringLiteral("/.mozilla")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("native-messaging-hosts")});

    // The user installs the add-on.
    ASSERT_TRUE(installFirefoxAddOn(profile, QStringLiteral(VESPER_FIREFOX_XPI), {}));

    // Firefox opens a blocked page; its add-on starts the bridge from the manifest, the bridge reaches the running
    // application, and the application sends the tab away.
    QProcess* browser = m_desktop.processes().start(firefox,
                                                    {QStringLiteral("--headless"), QStringLiteral("--no-remote"),
                                                     QStringLiteral("http://news.blocked.test/article")},
                                                    browserEnvironment());
    ASSERT_TRUE(browser);
    const QString redirect = QStringLiteral("CONNECT duckduckgo.com:443");
    const bool redirected = pollUntil([&] { return m_proxy.requests().contains(redirect); }, 90000);
    EXPECT_TRUE(redirected) << "waited " << scaledSeconds(90)
                            << " s for the blocked page to be sent away; the proxy saw: "
                            << qPrintable(m_proxy.requests().join(QStringLiteral(" | ")));
    EXPECT_TRUE(m_proxy.requests().contains(QStringLiteral("GET http://news.blocked.test/article")));
    // The same application did it, started once.
    EXPECT_EQ(application->state(), QProcess::Running) << processReport(*application);
    EXPECT_EQ(application->processId(), applicationPid);
}

} // namespace
} // namespace vesper::test
