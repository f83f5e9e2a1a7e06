// Renders every screen of the real application and writes a PNG of each into the folder given.
//
// Runs inside the environment scripts/screenshots prepares: a virtual display with a window manager, a temporary
// HOME, a private D-Bus session with an unlocked keyring, and VESPER_AUTH_URL/VESPER_AUTH_ANON_KEY pointing at the
// local account service. It writes a demo week into that HOME, starts the application as a user would, signs in
// through the service's callback, and walks the screens.

#include "AgentScreens.h"
#include "DefaultSizeScreens.h"
#include "DemoWeek.h"
#include "GroupSheetScreens.h"
#include "HelpScreens.h"
#include "LayoutScreens.h"
#include "RulesPanelScreens.h"
#include "RulesScreens.h"
#include "ScreenshotSupport.h"
#include "SettingsScreens.h"
#include "TrendsScreens.h"

#include "account/AuthSessionManager.h"
#include "app/MainWindow.h"
#include "app/VesperApp.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/testing/FakeLoginItem.h"
#include "platform/testing/RecordingServiceManager.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "ui/main/ContentView.h"
#include "ui/main/HeaderBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

#include <functional>

using namespace vesper;
using vesper::screenshots::settle;
using vesper::screenshots::Shooter;
using vesper::screenshots::waitFor;

namespace {

/// The callback URL to which the sign-in page that the application opened (noted by the stand-in browser in the
/// file VESPER_SCREENSHOT_OPENED_URL names) sends the browser on.
std::optional<QUrl> demoCallbackURL()
{
    QFile opened(qEnvironmentVariable("VESPER_SCREENSHOT_OPENED_URL"));
    if (!waitFor([&] { return opened.exists() && opened.size() > 0; }) || !opened.open(QIODevice::ReadOnly))
        return std::nullopt;
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromUtf8(opened.readAll())));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    waitFor([reply] { return reply->isFinished(); });
    const QString page = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    const QRegularExpressionMatch refresh =
        QRegularExpression(QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=([^\"]*)\">")).match(page);
    if (!refresh.hasMatch())
        return std::nullopt;
    return QUrl(refresh.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
}

void writeDemoData()
{
    const auto clock = std::make_shared<platform::SystemClock>();
    {
        UsageDatabase database(*clock);
        demo::writeDemoSessions(database, clock->now());
    }
    AppUsageTracker::Configuration configuration = AppUsageTracker::defaultConfiguration({
        .clock = clock,
        .keyValueStore = std::make_shared<platform::SettingsStore>(),
        .serviceManager = std::make_shared<platform::doubles::RecordingServiceManager>(),
        .workspace = std::make_shared<platform::doubles::ScriptedWorkspace>(),
        .loginItem = std::make_shared<platform::doubles::FakeLoginItem>(),
    });
    configuration.startTracking = false;
    AppUsageTracker tracker(std::move(configuration));
    demo::writeDemoRules(tracker);
    screenshots::markTutorialSeen();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::VesperApp::configureProcess();
    if (argc < 2) {
        QTextStream(stderr) << "usage: vesper-screenshot-driver OUTDIR\n";
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(folder);
    screenshots::useBuildResources();

    writeDemoData();

    app::VesperApp vesper;
    if (vesper.claimSingleInstance({}) != app::SingleInstance::Claim::becameInstance)
        return 1;
    vesper.start(true);
    app::MainWindow& window = *vesper.window();
    window.move(0, 0);
    window.resize(1440, 900);
    Shooter shoot(folder, window);

    account::AuthSessionManager& session = *vesper.authSession();
    waitFor([&] { return session.state().kind != account::AuthState::Kind::launching; });
    shoot.window(QStringLiteral("sign-in"));

    // "Continue with Google" as the user presses it; the browser it opens is a stand-in that notes the page, and
    // the page's callback comes back as the real browser would bring it.
    session.signIn(account::LoginMethod::google);
    const std::optional<QUrl> callback = demoCallbackURL();
    if (!callback) {
        QTextStream(stderr) << "the local account service gave no sign-in callback\n";
        return 1;
    }
    session.handleAuthCallback(*callback);
    if (!waitFor([&] { return window.contentView() != nullptr; })) {
        QTextStream(stderr) << "signing in failed: " << session.statusMessage().value_or(QString()) << '\n';
        return 1;
    }
    ui::ContentView& content = *window.contentView();
    ui::ContentViewModel& model = content.model();
    // Time for the favicons and the day's timeline to arrive.
    settle(2500);

    shoot.window(QStringLiteral("dashboard"));
    model.setTimelineMode(ui::ContentViewModel::TimelineMode::granular);
    shoot.window(QStringLiteral("dashboard-granular"));
    model.setTimelineMode(ui::ContentViewModel::TimelineMode::normal);
    model.toggleSidebar();
    shoot.window(QStringLiteral("dashboard-sidebar"));
    model.selectSection(ui::ContentViewModel::Section::trends);
    shoot.window(QStringLiteral("trends"));
    vesper::screenshots::shootTrendsScreens(shoot, vesper, content);
    model.selectSection(ui::ContentViewModel::Section::settings);
    shoot.window(QStringLiteral("settings"));
    model.selectSection(ui::ContentViewModel::Section::dashboard);
    model.toggleSidebar();
    shootAgentScreens(shoot, vesper, content);
    shootSettingsScreens(shoot, vesper, content);

    model.setAlwaysOnInfoPresented(true);
    shoot.screen(QStringLiteral("always-on-info"));
    model.setAlwaysOnInfoPresented(false);
    model.setDatePickerPresented(true);
    shoot.screen(QStringLiteral("date-picker"));
    model.setDatePickerPresented(false);

    vesper.tracker()->setErrorMessage(
        QStringLiteral("Hard lock active until 6:00 PM. Removing targets and settings changes are disabled."));
    shoot.window(QStringLiteral("error-banner"));
    vesper.tracker()->setErrorMessage(std::nullopt);

    screenshots::shootRulesScreens(shoot, vesper, content);
    screenshots::shootRulesPanelScreens(shoot, vesper, content);
    screenshots::shootLayoutScreens(shoot, vesper, content);
    screenshots::shootGroupSheetScreens(shoot, vesper, content);
    screenshots::shootHelpScreens(shoot, vesper, content);

    screenshots::shootDefaultSizeScreens(shoot, vesper, content);

    window.resize(window.minimumSize());
    shoot.window(QStringLiteral("dashboard-minimum"));
    // A day of short use only, the sidebar closed: the timeline's plate stays inside its frame at the smallest size.
    model.shiftSelectedDay(-demo::kShortUseDaysAgo);
    shoot.window(QStringLiteral("dashboard-minimum-short-use"));
    model.goToToday();
    window.resize(1920, 1080 - 40);
    shoot.window(QStringLiteral("dashboard-1920"));

    QApplication::setPalette(screenshots::darkDesktopPalette());
    window.resize(1440, 900);
    shoot.window(QStringLiteral("dashboard-dark"));
    model.setDatePickerPresented(true);
    shoot.screen(QStringLiteral("date-picker-dark"));
    model.setDatePickerPresented(false);
    screenshots::shootGroupSheetDarkScreen(shoot, vesper, content);

    return shoot.failures() == 0 ? 0 : 1;
}
