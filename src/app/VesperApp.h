#pragma once

#include "app/SingleInstance.h"

#include <QObject>

#include <memory>

class QSocketNotifier;
class QSystemTrayIcon;

namespace vesper {
class AppUsageTracker;
class BrowserHub;
namespace bridge {
class BrowserHubServer;
}
} // namespace vesper

namespace vesper::app {

class MainWindow;

/// The running application: its tracker, its one window and the status item, and the decision on every
/// request to terminate.
class VesperApp final : public QObject
{
    Q_OBJECT

public:
    VesperApp();
    ~VesperApp() override;

    /// Becomes the one instance, or hands the arguments to the instance that runs (or nothing, as asked), or
    /// refuses with the reason written to standard error.
    SingleInstance::Claim claimSingleInstance(const QStringList& arguments,
                                              SingleInstance::HandOver handOver = SingleInstance::HandOver::arguments);
    /// Builds the platform, the tracker, the window and the status item, and shows the window when asked to.
    void start(bool showWindow = true);

    /// Asks the user first; quits only on confirmation and when the tracker allows it.
    void quitAfterConfirmation();
    /// Whether a terminate request may go ahead: asks the tracker, which says why not in its error message.
    bool terminateReply();
    void showMainWindow();

private:
    void installStatusItem();
    void handleTerminationSignal();

    std::unique_ptr<SingleInstance> m_singleInstance;
    std::shared_ptr<BrowserHub> m_browserHub;
    std::unique_ptr<bridge::BrowserHubServer> m_browserHubServer;
    std::unique_ptr<AppUsageTracker> m_tracker;
    std::unique_ptr<MainWindow> m_window;
    QSystemTrayIcon* m_statusItem = nullptr;
    QSocketNotifier* m_signalNotifier = nullptr;
};

} // namespace vesper::app
