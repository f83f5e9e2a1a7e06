#pragma once

#include "app/LaunchActivation.h"
#include "app/StartSequence.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QStackedWidget;

namespace vesper {
class AppUsageTracker;
namespace account {
class AuthSessionManager;
}
namespace platform {
class AppChooser;
class AppUpdater;
class InstalledApplications;
} // namespace platform
namespace ui {
class AuthOnboardingView;
class ContentView;
} // namespace ui
} // namespace vesper

namespace vesper::app {

class RuleSheets;

/// The application's one window: the sign-in screen until the account session is signed in, then the main content.
/// A start whose last run kept a session shows the main content at once, while the session is restored, and the
/// sign-in screen only if the restore ends signed out. Otherwise, while a session is restored it shows nothing at
/// first; a restore that takes longer shows the sign-in screen with its "Checking" status. Closing it only hides it
/// while a system tray offers the way back; without one it is minimized. The application keeps running.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    /// The desktop's applications as the window's screens reach them; the application hands in the real ones.
    struct Applications
    {
        /// What the Block Agent's tools read as the installed applications.
        std::shared_ptr<const platform::InstalledApplications> installed;
        /// What the group sheet's "Add App" opens.
        std::shared_ptr<platform::AppChooser> chooser;
    };

    /// quitAfterConfirmation runs when the user picks "Quit Vesperan"; hostedModel says whether the Block Agent's
    /// requests reach the hosted OpenAI endpoint, which its failure lines then name.
    MainWindow(AppUsageTracker& tracker, account::AuthSessionManager& authSession, platform::AppUpdater& updater,
               Applications applications, std::function<void()> quitAfterConfirmation, bool hostedModel = true);
    ~MainWindow() override;

    /// Whether the sign-in screen fills the window now.
    bool showsSignIn() const;
    /// Whether the window shows nothing yet: a stored session is being restored.
    bool showsNothingYet() const;
    /// How long a restore may show nothing before the sign-in screen says that it is checking.
    static constexpr int kQuietRestoreMilliseconds = 1500;
    /// The first frame is taken as out at the latest this long after the start's work is done, for a window that is
    /// not exposed (off screen).
    static constexpr int kFirstFrameAwaitedAtMostMilliseconds = 500;
    /// The main content; none while the sign-in screen shows.
    ui::ContentView* contentView() const { return m_content; }

    /// Brings the window back: shown, restored when minimized, raised and focused, or the sheet open over it focused.
    void showMainWindow();
    /// The same for another launch of the application, with what its launcher gave it to take the focus with;
    /// where the desktop keeps the focus elsewhere, the window asks for the user's attention.
    void showMainWindowForLaunch(const LaunchActivation& activation);

    /// Whether a system tray is there now; asked at each close, as a tray may come and go.
    void setTrayAvailability(std::function<bool()> isTrayAvailable) { m_isTrayAvailable = std::move(isTrayAvailable); }

    /// The start's moments, which the window reaches as it is first shown and painted (or hidden). It holds what the
    /// tracker held back for them from the start; the application adds its own pieces.
    StartSequence& startSequence() { return m_start; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshRoot();
    /// Shows, restores and raises the window; the widget to focus: the window, or the sheet open over it.
    QWidget& bringBack();
    void installRulesPanel();

    AppUsageTracker& m_tracker;
    account::AuthSessionManager& m_authSession;
    platform::AppUpdater& m_updater;
    std::shared_ptr<const platform::InstalledApplications> m_installedApplications;
    bool m_hostedModel = true;
    bool m_wasShown = false;
    QStackedWidget* m_root = nullptr;
    ui::AuthOnboardingView* m_signIn = nullptr;
    /// Empty: what the window shows while a restore is young.
    QWidget* m_restoring = nullptr;
    bool m_quietRestoreOver = false;
    /// Whether the last run kept a session, as the settings said at the first showing.
    bool m_sessionWasKept = false;
    StartSequence m_start;
    /// Registers what the tracker held back from the start (kStartHolds), each piece under the moment that lets it go.
    void holdTheTrackersStart();
    /// The page whose first paint reaches the start's moments; the content watches its own.
    QPointer<QWidget> m_watchedPage;
    /// A page's first paint: a frame is out, whichever page it showed; the first page past the restore is the start's
    /// last moment.
    void reachPaintedMoments(const QWidget* page);
    /// Made at each sign-in and dropped at sign-out, so its conversation and view state belong to one session.
    ui::ContentView* m_content = nullptr;
    std::unique_ptr<RuleSheets> m_sheets;
    std::function<bool()> m_isTrayAvailable;
    bool m_quitting = false;
};

} // namespace vesper::app
