#pragma once

#include "app/SingleInstance.h"

#include <QObject>
#include <QThreadPool>

#include <future>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;
class QMenu;
class QSystemTrayIcon;

namespace vesper {
class AppUsageTracker;
class BrowserHub;
namespace account {
class AuthSessionManager;
struct AuthConfig;
} // namespace account
namespace accountservice {
class LocalAccountService;
}
namespace bridge {
class BrowserHubServer;
}
namespace platform {
class AppUpdater;
class KeyValueStore;
class Clock;
class SecretStore;
class SettingsStore;
class StatusNotifierItem;
class WebAuthSession;
} // namespace platform
} // namespace vesper

namespace vesper::app {

class MainWindow;
class StartPreload;

/// The running application: its tracker, its one window and the status item, and the decision on every
/// request to terminate.
class VesperApp final : public QObject
{
    Q_OBJECT

public:
    VesperApp();
    ~VesperApp() override;

    /// The process's names (which place the settings), its icon, and running on with no window open.
    static void configureProcess();

    /// Becomes the one instance, or hands the arguments and the launch's activation to the instance that runs (or
    /// nothing, as asked), or refuses with the reason written to standard error; a start after a refusal says it in
    /// the window's banner.
    SingleInstance::Claim claimSingleInstance(const QStringList& arguments,
                                              SingleInstance::HandOver handOver = SingleInstance::HandOver::arguments,
                                              const LaunchActivation& activation = {});
    /// Builds the platform, the tracker, the account session, the window and the status item (once the window's first
    /// frame is out, when it is shown), and shows the window when asked to. The settings and the blocking state come
    /// from the preload when one was started.
    void start(bool showWindow = true, StartPreload* preload = nullptr);
    /// Hands every sign-in callback URL among a launch's arguments (the first is the program) to the account session.
    void openURLs(const QStringList& arguments);
    /// The same for this process's own arguments, when the desktop started it with a callback URL: only when the
    /// process that started it belongs to the same user, since the URL decides whose session this becomes.
    void openLaunchURLs(const QStringList& arguments);

    account::AuthSessionManager* authSession() const { return m_authSession.get(); }
    AppUsageTracker* tracker() const { return m_tracker.get(); }
    MainWindow* window() const { return m_window.get(); }
    platform::AppUpdater* updater() const { return m_updater.get(); }
    /// The status item's menu.
    QMenu* statusItemMenu() const { return m_statusMenu.get(); }
    /// The item served for a tray that starts later, when the application serves one.
    platform::StatusNotifierItem* busStatusItem() const { return m_busStatusItem; }

    /// Quits when the tracker allows it and the user confirms. When the tracker refuses, nothing is asked: the
    /// window comes forward with the reason in its banner at once.
    void quitAfterConfirmation();
    /// Whether a terminate request may go ahead: asks the tracker, which says why not in its error message.
    bool terminateReply();
    void showMainWindow();

private:
    /// The status item's menu, made at the start.
    void makeStatusItemMenu();
    /// The tray icon with that menu, and the application's own item when no tray host is on the session bus now.
    void installStatusItem();
    /// Renews a session that could not be renewed for want of a network once the network is back.
    void followNetworkReachability();
    /// Lets the system's terminate requests (SIGTERM, SIGINT, SIGHUP) through the same decision as the menu's quit.
    void catchTerminationSignals();
    void handleTerminationSignal();
    /// Runs the local account service in this process when neither the environment nor the build names one, and
    /// returns the configuration that points the session at it; nothing otherwise (or when it cannot start).
    std::optional<account::AuthConfig> startLocalAccountService(platform::KeyValueStore& settings);
    /// The model key kept in the secret store, read on the main thread for the service's thread.
    QString storedModelKey();

    std::unique_ptr<SingleInstance> m_singleInstance;
    std::shared_ptr<BrowserHub> m_browserHub;
    std::unique_ptr<bridge::BrowserHubServer> m_browserHubServer;
    /// Gives the heap's free pages back off the window's thread (one thread, kept). Made before the tracker and gone
    /// after it: the tracker's work asks it.
    std::unique_ptr<QThreadPool> m_heapRelease;
    std::unique_ptr<AppUsageTracker> m_tracker;
    std::shared_ptr<platform::Clock> m_clock;
    std::unique_ptr<platform::SecretStore> m_secrets;
    std::unique_ptr<platform::WebAuthSession> m_browser;
    /// Outlives the session that talks to it.
    std::unique_ptr<accountservice::LocalAccountService> m_localService;
    /// The key requests of the service's threads still waiting for the main thread; answered empty at the end.
    std::mutex m_keyRequestsMutex;
    QList<std::shared_ptr<std::promise<QString>>> m_keyRequests;
    bool m_keyRequestsClosed = false;
    /// Whether the Block Agent's requests reach the hosted OpenAI endpoint (always so through a hosted service).
    bool m_hostedModel = true;
    std::unique_ptr<account::AuthSessionManager> m_authSession;
    bool m_followsNetworkReachability = false;
    std::shared_ptr<platform::SettingsStore> m_settings;
    std::unique_ptr<platform::AppUpdater> m_updater;
    std::unique_ptr<MainWindow> m_window;
    QSystemTrayIcon* m_statusItem = nullptr;
    /// The application's own item for a tray that starts after it; none when Qt serves its icon over D-Bus.
    platform::StatusNotifierItem* m_busStatusItem = nullptr;
    std::unique_ptr<QMenu> m_statusMenu;
    QSocketNotifier* m_signalNotifier = nullptr;
};

} // namespace vesper::app
