#include "app/VesperApp.h"

#include "account/AuthSessionManager.h"
#include "account/ServiceTransport.h"
#include "account/service/LocalAccountService.h"
#include "app/DesktopPlatform.h"
#include "app/MainWindow.h"
#include "app/PerformanceProbe.h"
#include "app/StartPreload.h"
#include "app/UpdatePrompt.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteBlockingController.h"
#include "browser/BrowserBridgeSetup.h"
#include "browser/BrowserHub.h"
#include "browser/BrowserHubServer.h"
#include "browser/ExtensionBrowserTabs.h"
#include "browser/NativeMessagingHostManifests.h"
#include "browser/SupportedBrowsers.h"
#include "browser/bridge/BridgeSocket.h"
#include "platform/AppUpdater.h"
#include "platform/ApplicationInfo.h"
#include "platform/BuildInfo.h"
#include "platform/Clock.h"
#include "platform/FreedHeap.h"
#include "platform/Logging.h"
#include "platform/SettingsStore.h"
#include "platform/linux/ApplicationDesktopEntry.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/FolderWatch.h"
#include "platform/linux/InstalledApplicationCheck.h"
#include "platform/linux/ProcessIdentity.h"
#include "platform/linux/StatusNotifierItem.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "trends/TrendsSnapshot.h"
#include "ui/widgets/ScrollAreaAccessible.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkInformation>
#include <QPromise>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrlQuery>

#include <chrono>
#include <csignal>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace vesper::app {

namespace {

int terminationSignalPipe[2] = {-1, -1};

/// What a start without the single-instance socket means for the user.
const QString kWithoutSingleInstanceNotice =
    QStringLiteral("Starting Vesperan again opens a second one, and a sign-in in the browser does not come back to "
                   "this one.");

/// The heap's free pages given back on the given thread, unless it is still at the last one: the window waits for the
/// walk over the heap only if it allocates meanwhile.
void releaseFreedHeapOn(QThreadPool& thread)
{
    thread.tryStart(platform::releaseFreedHeap);
}

/// How often the heap's free pages are given back while the application runs. Window switches free what they used,
/// but the allocator hands those blocks out again in other places, so that pages given back are soon in use again
/// and the process grows, page by page, to the whole extent of its heap between two trims.
constexpr std::chrono::seconds kHeapReleaseInterval{60};

/// How long the folders programs are installed in must be still before the browsers are looked for again.
constexpr std::chrono::seconds kInstallationSettle{1};

/// The browsers installed on this computer now, as the folders on PATH and the applications folders say.
bridge::BrowserInstalled installedBrowsersNow()
{
    return [check = std::make_shared<const platform::InstalledApplicationCheck>()](const SupportedBrowser& browser) {
        return check->isInstalled(browser.programs, browser.desktopFileIds());
    };
}

/// A browser installed while the application runs gets its manifest then, without a restart: its program appears in
/// a folder on PATH, or its desktop entry in an applications folder. The watch is made before the start installs the
/// manifests, so that nothing installed in between is missed.
platform::FolderWatch* watchInstallations(QObject* parent)
{
    return new platform::FolderWatch(platform::absoluteFolderList(qEnvironmentVariable("PATH")) +
                                         platform::DesktopEntryIndex::standardDirectories(),
                                     kInstallationSettle, parent);
}

/// Installs the manifests again after programs were installed, and tells the browser tabs what changed.
void installManifestsAgain(bridge::BrowserBridgeSetup& setup, ExtensionBrowserTabs& tabs)
{
    const QList<bridge::ManifestInstallFailure> failedBefore = setup.failures.manifestFailures;
    setup = bridge::withManifestsInstalled(std::move(setup), bridge::installNativeMessagingHostManifests(
                                                                 bridge::bundledBridgeExecutablePath(),
                                                                 bridge::currentUserFolders(), installedBrowsersNow()));
    if (setup.failures.manifestFailures != failedBefore) {
        if (const std::optional<QString> message = setup.failures.message())
            qCWarning(logging::websites, "%s", qUtf8Printable(*message));
    }
    tabs.setBridgeSetup(setup);
}

void forwardTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationSignalPipe[0], &byte, 1);
}

void answerWithStoredKey(platform::SecretStore& secrets, const std::shared_ptr<std::promise<QString>>& answer)
{
    // Set from a plain callback: in a detached coroutine that held it as a parameter and set it after its co_await,
    // built by g++ 12, the promise was found destroyed by the time the read ended.
    accountservice::readStoredModelKey(secrets).then([answer](const QString& key) {
        try {
            answer->set_value(key);
        } catch (const std::future_error&) {
            // Answered already: the application is going away.
        }
    });
}

} // namespace

VesperApp::VesperApp() = default;

namespace {

/// The session reaches the service inside this process without a socket, and the service's port opens only for the
/// browser's page of the sign-in or link that waits for it: no other user can reach a route, or that page for
/// another sign-in, and the browser is given a one-time address of the page rather than its state.
void reachInProcess(account::AuthSessionManager& session, accountservice::AccountService& service)
{
    session.transport().setInProcessService(service.baseURL(), [&service](const account::ServiceRequest& request) {
        accountservice::AccountService::RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.url.path().mid(1);
        QUrlQuery query;
        for (const auto& [name, value] : QUrlQuery(request.url).queryItems(QUrl::FullyDecoded))
            query.addQueryItem(name, value);
        recorded.query = query;
        for (const auto& [name, value] : request.headers)
            recorded.headers.insert(name.toLower(), value);
        recorded.body = request.body;
        // Dropped unanswered, the promise goes away unfinished and the request ends as cancelled.
        auto promise = std::make_shared<QPromise<account::ServiceReply>>();
        QFuture<account::ServiceReply> future = promise->future();
        promise->start();
        service.answerInProcess(std::move(recorded), [promise](const accountservice::AccountService::Reply& reply) {
            account::ServiceReply answer{reply.status, reply.body, reply.headers};
            answer.headers.prepend({"Content-Type", reply.contentType});
            promise->addResult(answer);
            promise->finish();
        });
        return future;
    });
    using Session = account::AuthSessionManager;
    session.setBrowserPageSwitch([&service](const std::optional<Session::BrowserPage>& page) {
        if (!page) {
            service.closeBrowserPage();
            return Session::BrowserPageEntry();
        }
        QString failure;
        const QUrl entry =
            service.openBrowserPage({page->url, page->provider, page->codeChallenge, page->lost}, &failure);
        return Session::BrowserPageEntry{entry, failure};
    });
}

} // namespace

VesperApp::~VesperApp()
{
    // A model request that waits for the key gets none: the main thread that would read it is going away, and the
    // service's threads must end.
    std::lock_guard lock(m_keyRequestsMutex);
    m_keyRequestsClosed = true;
    for (const std::shared_ptr<std::promise<QString>>& answer : std::as_const(m_keyRequests)) {
        try {
            answer->set_value(QString());
        } catch (const std::future_error&) {
        }
    }
}

void VesperApp::configureProcess()
{
    QApplication::setOrganizationName(QStringLiteral("Vesper"));
    QApplication::setApplicationName(QStringLiteral("Vesperan"));
    QApplication::setDesktopFileName(QString::fromLatin1(build::kAppId));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/clock-badge-checkmark.svg")));
    // Closing the window hides it; the application runs on with its status item.
    QApplication::setQuitOnLastWindowClosed(false);
    // A screen reader asking a scroll area for a child that has just gone must find none, not crash the application.
    ui::ScrollAreaAccessible::install();
}

SingleInstance::Claim VesperApp::claimSingleInstance(const QStringList& arguments, SingleInstance::HandOver handOver,
                                                     const LaunchActivation& activation)
{
    m_singleInstance = std::make_unique<SingleInstance>(SingleInstance::defaultSocketFolders());
    const SingleInstance::Claim claim = m_singleInstance->claim(arguments, handOver, activation);
    if (claim == SingleInstance::Claim::refused)
        qCritical("%s", qUtf8Printable(m_singleInstance->refusal()));
    if (claim == SingleInstance::Claim::becameInstance) {
        // Only a process of the same user reaches this (the socket checks its peer).
        connect(m_singleInstance.get(), &SingleInstance::activationRequested, this,
                [this](const QStringList& arguments, const LaunchActivation& activation) {
                    if (m_window)
                        m_window->showMainWindowForLaunch(activation);
                    // Behind the restore that a first showing of the window begins.
                    QMetaObject::invokeMethod(
                        this, [this, arguments] { openURLs(arguments); }, Qt::QueuedConnection);
                });
    }
    return claim;
}

void VesperApp::start(bool showWindow, StartPreload* preload)
{
    const QString executable = QCoreApplication::applicationFilePath();
    const QString applicationId = QString::fromLatin1(build::kAppId);
    // Without its entry the desktop cannot hand the sign-in back to the application: said at start, in the banner.
    const std::optional<QString> desktopEntryFailure =
        platform::installApplicationDesktopEntry(executable, applicationId);
    // The icon the entries name, in the user's own icon theme.
    QFile icon(QStringLiteral(":/icons/clock-badge-checkmark.svg"));
    if (icon.open(QIODevice::ReadOnly)) {
        if (const std::optional<QString> failure = platform::installApplicationIcon(icon.readAll(), applicationId))
            qCWarning(logging::platform, "Cannot install Vesperan's icon: %s", qUtf8Printable(*failure));
    }

    // Every seam's real implementation, picked here alone.
    DesktopPlatform platform =
        makeDesktopPlatform({.executable = executable,
                             .applicationId = applicationId,
                             .preparedDesktop = preload ? preload->preparedDesktop() : platform::PreparedDesktop(),
                             .settings = preload ? preload->settings() : nullptr});
    const std::shared_ptr<platform::Clock> clock = platform.clock;
    m_clock = clock;

    // Browsers report their pages through our extension and its native-messaging host.
    m_browserHub = std::make_shared<BrowserHub>(clock);
    m_browserHubServer = std::make_unique<bridge::BrowserHubServer>(m_browserHub);
    platform::FolderWatch* installations = watchInstallations(this);
    const bridge::BrowserBridgeSetup bridgeSetup = bridge::setUpBrowserBridge(
        *m_browserHubServer, bridge::bridgeRuntimeFolder(), bridge::bundledBridgeExecutablePath(),
        bridge::currentUserFolders(), installedBrowsersNow());
    if (const std::optional<QString> message = bridgeSetup.failures.message())
        qCWarning(logging::websites, "%s", qUtf8Printable(*message));
    // One view of the browsers' tabs: the tracker reads the page, the controller redirects it.
    const auto browserTabs = std::make_shared<ExtensionBrowserTabs>(m_browserHub);
    browserTabs->setBridgeSetup(bridgeSetup);
    connect(installations, &platform::FolderWatch::changed, this,
            [browserTabs, setup = bridgeSetup]() mutable { installManifestsAgain(setup, *browserTabs); });
    const auto websiteBlockingController =
        std::make_shared<WebsiteBlockingController>(browserTabs, AdultSiteBlocklist::shared());

    const std::shared_ptr<platform::SettingsStore> settings = platform.settings;
    // Only the instance that runs repairs the file, before anything reads or writes it: a start that hands its
    // arguments over never gets here.
    settings->repairUnreadableFile();
    AppUsageTracker::Configuration configuration = AppUsageTracker::defaultConfiguration(
        trackerServicesOf(platform, browserTabs, websiteBlockingController, applicationId));
    if (preload) {
        configuration.decodedBlockingState = preload->blockingState();
        configuration.startRulePass = preload->startRulePass();
    }
    configuration.trendsSnapshotBuilder = trends::trendsSnapshotBuilder();
    // The published snapshots read the whole history: built away from the window, with a cache of their own. A
    // build goes through lists of the whole history that are freed once it is done; the allocator is asked to give
    // that memory back then, or the process keeps it and grows a step at every build.
    configuration.backgroundTrendsSnapshotBuilder =
        [build = trends::trendsSnapshotBuilder()](const trends::TrendsSnapshotInputs& inputs) {
            ProductivityTrendsSnapshot snapshot = build(inputs);
            platform::releaseFreedHeap();
            return snapshot;
        };
    // A busy day takes milliseconds to condense again at every minute's refresh; the window does not wait for it.
    configuration.condenseTimelineInBackground = true;
    // The work the window's first picture does not show waits for it (the window's start sequence lets it go).
    configuration.holdsStartWork = showWindow;
    m_heapRelease = std::make_unique<QThreadPool>();
    m_heapRelease->setMaxThreadCount(1);
    m_heapRelease->setExpiryTimeout(-1);
    QThreadPool* heapRelease = m_heapRelease.get();
    // Once the window has taken a snapshot in, the start's (and later a refresh's) work is over; what it freed stays
    // with the process until the allocator is asked to give it back.
    configuration.afterBackgroundTrendsTakenIn = [heapRelease] { releaseFreedHeapOn(*heapRelease); };
    m_tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
    auto* heapReleaseTimer = new QTimer(this);
    heapReleaseTimer->callOnTimeout(this, [heapRelease] { releaseFreedHeapOn(*heapRelease); });
    heapReleaseTimer->start(kHeapReleaseInterval);
    // What went wrong before the banner existed is shown in it now, all of it, after what the tracker said at its
    // start.
    QStringList startupNotices;
    if (const std::optional<QString> notice = settings->takeUnreadableFileNotice())
        startupNotices.append(*notice);
    if (const std::optional<QString> message = bridgeSetup.failures.message())
        startupNotices.append(*message);
    if (desktopEntryFailure)
        startupNotices.append(*desktopEntryFailure);
    // Started without the socket that keeps one instance (another user may have taken its folder first): said where
    // the user looks, since a start from the menu has no terminal.
    if (m_singleInstance && !m_singleInstance->refusal().isEmpty())
        startupNotices.append(m_singleInstance->refusal() + u' ' + kWithoutSingleInstanceNotice);
    m_tracker->addErrorNotices(startupNotices);
    // A new page in the front browser is checked at once rather than at the next tick.
    connect(m_browserHub.get(), &BrowserHub::reportChanged, m_tracker.get(),
            [this] { m_tracker->loop().enforceFrontmostApplication(); });

    // The account session reads its configuration from the environment and the build, or uses the local service
    // when they name none; the network and the secret store are first touched when the window appears.
    m_secrets = std::move(platform.secrets);
    m_browser = std::move(platform.browserSignIn);
    m_authSession = std::make_unique<account::AuthSessionManager>(startLocalAccountService(*settings), *m_secrets,
                                                                  *m_clock, *m_browser);
    // Whether a session was kept is known at once, so that a signed-in start paints its dashboard first.
    m_authSession->setSessionHintStore(settings.get());
    if (m_localService)
        reachInProcess(*m_authSession, m_localService->service());
    m_settings = settings;
    m_updater = std::make_unique<platform::AppUpdater>(platform::applicationInfoValue, std::move(platform.updater));
    m_window = std::make_unique<MainWindow>(
        *m_tracker, *m_authSession, *m_updater, windowApplicationsOf(platform), [this] { quitAfterConfirmation(); },
        m_hostedModel);
    new UpdatePrompt(*m_updater, m_window.get());
    // The network is followed only once a renewal failed for want of it: loading the network information back ends
    // takes tens of milliseconds and brings GIO into the process for good (one of them is GLib's network monitor).
    connect(m_authSession.get(), &account::AuthSessionManager::stateChanged, this, [this] {
        if (m_authSession->awaitsRestoreRetry())
            followNetworkReachability();
    });
    if (m_authSession->awaitsRestoreRetry())
        followNetworkReachability();

    makeStatusItemMenu();
    // A start that does not show the window holds nothing back: every moment is passed at once.
    if (!showWindow)
        m_window->startSequence().reach(StartMoment::firstPage);
    // Qt's tray icon and the application's own item ask the session bus several questions and wait for each answer:
    // after the window's first frame, which they would hold back.
    m_window->startSequence().hold(StartMoment::firstFrame, QStringLiteral("status item"),
                                   [this] { installStatusItem(); });

    catchTerminationSignals();

    if (showWindow)
        m_window->showMainWindow();
    startStallProbe();
}

void VesperApp::catchTerminationSignals()
{
    // The system's own terminate requests (logout, kill -TERM) go through the same decision as the menu's.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationSignalPipe) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(terminationSignalPipe[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &VesperApp::handleTerminationSignal);
    struct sigaction action = {};
    action.sa_handler = forwardTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void VesperApp::followNetworkReachability()
{
    // A session that could not be renewed for want of a network is renewed as soon as the network is back.
    if (m_followsNetworkReachability)
        return;
    m_followsNetworkReachability = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online)
                    m_authSession->retryUnreachableRestore();
            });
}

std::optional<account::AuthConfig> VesperApp::startLocalAccountService(platform::KeyValueStore& settings)
{
    const account::AuthConfig::Environment environment = account::AuthConfig::processEnvironment();
    if (account::namesAccountService(environment, platform::applicationInfoValue))
        return std::nullopt;
    accountservice::LocalServiceSettings service;
    // A magic link goes straight to the session of this process; it carries tokens, so no command line sees it.
    service.deliverMagicLink = [this](const QString&, const QUrl& link) {
        QMetaObject::invokeMethod(
            this,
            [this, link] {
                if (m_authSession)
                    m_authSession->handleAuthCallback(link);
            },
            Qt::QueuedConnection);
    };
    // What the environment names is kept, so that a start from the menu or at login talks to the same server.
    if (const std::optional<QString> problem = accountservice::rememberModelEndpoint(environment, settings))
        qCWarning(logging::agent, "The model endpoint could not be kept: %s", qUtf8Printable(*problem));
    service.model = accountservice::modelEndpointFromEnvironment(
        environment, [this] { return storedModelKey(); }, &settings);
    m_hostedModel = accountservice::isHostedEndpoint(service.model.baseURL);
    // This process reaches it without a socket; its port is for the browser's page, while a sign-in waits for it.
    service.browserPageOnly = true;
    try {
        m_localService = std::make_unique<accountservice::LocalAccountService>(std::move(service));
    } catch (const std::runtime_error& error) {
        // The sign-in screen then explains that no account service is configured.
        qCWarning(logging::account, "The local account service cannot start: %s", error.what());
        return std::nullopt;
    }
    return account::localServiceConfig(m_localService->service().baseURL(), m_localService->service().anonKey());
}

QString VesperApp::storedModelKey()
{
    // Asked on the service's thread; the secret store answers on the main thread.
    auto answer = std::make_shared<std::promise<QString>>();
    std::future<QString> key = answer->get_future();
    {
        std::lock_guard lock(m_keyRequestsMutex);
        if (m_keyRequestsClosed)
            return QString();
        m_keyRequests.append(answer);
    }
    QMetaObject::invokeMethod(
        this, [this, answer] { answerWithStoredKey(*m_secrets, answer); }, Qt::QueuedConnection);
    const bool answered = key.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    std::lock_guard lock(m_keyRequestsMutex);
    m_keyRequests.removeOne(answer);
    return answered ? key.get() : QString();
}

void VesperApp::openURLs(const QStringList& arguments)
{
    if (!m_authSession)
        return;
    // These URLs carry tokens: they are handed on, never written anywhere.
    for (const QString& argument : arguments.mid(1)) {
        const QUrl url(argument);
        if (m_authSession->isAuthCallbackURL(url))
            m_authSession->handleAuthCallback(url);
    }
}

void VesperApp::openLaunchURLs(const QStringList& arguments)
{
    const uid_t user = ::getuid();
    if (::geteuid() != user)
        return;
    const std::optional<uint> starter = platform::readRealUserId(static_cast<qint32>(::getppid()));
    if (!starter || *starter != user)
        return;
    openURLs(arguments);
}

void VesperApp::makeStatusItemMenu()
{
    // Quitting from here asks and refuses exactly as the window's quit does: it is the same flow.
    m_statusMenu = std::make_unique<QMenu>();
    m_statusMenu->addAction(QStringLiteral("Open Vesperan"), this, [this] { showMainWindow(); });
    m_statusMenu->addAction(QStringLiteral("Quit Vesperan"), this, [this] { quitAfterConfirmation(); });
}

void VesperApp::installStatusItem()
{
    // Qt asks once per process, at its first tray icon, whether a tray host is on the session bus, and serves its
    // icon over D-Bus only then; otherwise only trays that take window-embedded icons ever show it. So when no host
    // is there now, the application serves an item of its own that registers with a tray started later.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const bool qtServesOverBus = bus.isConnected() && platform::StatusNotifierItem::isHostRegistered(bus);

    // Made even while no tray is there: the icon shows once one appears, and goes with it.
    m_statusItem = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/clock-badge-checkmark.svg")), this);
    m_statusItem->setToolTip(QStringLiteral("Open Vesperan"));
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The context click opens the menu instead.
        if (reason != QSystemTrayIcon::Context)
            showMainWindow();
    });
    m_statusItem->setContextMenu(m_statusMenu.get());
    m_statusItem->show();

    if (qtServesOverBus || !bus.isConnected())
        return;
    m_busStatusItem = new platform::StatusNotifierItem(bus,
                                                       {QStringLiteral("com.vesper.app"), QStringLiteral("Vesperan"),
                                                        QStringLiteral("com.vesper.app"), m_statusItem->icon(),
                                                        QStringLiteral("Open Vesperan")},
                                                       m_statusMenu->actions(), this);
    connect(m_busStatusItem, &platform::StatusNotifierItem::activated, this, [this] { showMainWindow(); });
    // A tray that takes both kinds of item would otherwise show Qt's embedded icon beside this one.
    connect(m_busStatusItem, &platform::StatusNotifierItem::registeredChanged, this,
            [this](bool registered) { m_statusItem->setVisible(!registered); });
    // Closing the window hides it only while an item can bring it back.
    if (m_window) {
        m_window->setTrayAvailability(
            [this] { return m_busStatusItem->isRegistered() || QSystemTrayIcon::isSystemTrayAvailable(); });
    }
}

void VesperApp::showMainWindow()
{
    if (m_window)
        m_window->showMainWindow();
}

void VesperApp::quitAfterConfirmation()
{
    // Asking "Are you sure" only to refuse afterwards would mislead: a refusal is said first, with its reason.
    if (!terminateReply()) {
        showMainWindow();
        return;
    }
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Vesperan"),
                      QStringLiteral("Are you sure you want to quit?"), QMessageBox::NoButton, m_window.get());
    alert.setInformativeText(QStringLiteral("Vesperan will stop tracking app usage. You could instead just close the "
                                            "window, and the app will stay running in the background."));
    QPushButton* quit = alert.addButton(QStringLiteral("Quit Vesperan"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Keep Running"), QMessageBox::RejectRole);
    alert.setDefaultButton(quit);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
    if (alert.clickedButton() == quit && terminateReply())
        QCoreApplication::quit();
}

bool VesperApp::terminateReply()
{
    return !m_tracker || m_tracker->rules().shouldAllowQuit();
}

void VesperApp::handleTerminationSignal()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(terminationSignalPipe[1], &byte, 1);
    if (terminateReply())
        QCoreApplication::quit();
    else
        showMainWindow(); // the refusal is in the window's banner
}

} // namespace vesper::app
