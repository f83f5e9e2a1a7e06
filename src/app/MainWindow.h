#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

class QStackedWidget;

namespace vesper {
class AppUsageTracker;
namespace account {
class AuthSessionManager;
}
namespace platform {
class AppUpdater;
}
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
    /// quitAfterConfirmation runs when the user picks "Quit Vesperan"; hostedModel says whether the Block Agent's
    /// requests reach the hosted OpenAI endpoint, which its failure lines then name.
    MainWindow(AppUsageTracker& tracker, account::AuthSessionManager& authSession, platform::AppUpdater& updater,
               std::function<void()> quitAfterConfirmation, bool hostedModel = true);
    ~MainWindow() override;

    /// Whether the sign-in screen fills the window now.
    bool showsSignIn() const;
    /// Whether the window shows nothing yet: a stored session is being restored.
    bool showsNothingYet() const;
    /// How long a restore may show nothing before the sign-in screen says that it is checking.
    static constexpr int kQuietRestoreMilliseconds = 1500;
    /// What waits for the window's first frame goes ahead at the latest this long after the start's work is done, for a
    /// window that is not exposed (off screen).
    static constexpr int kFirstFrameAwaitedAtMostMilliseconds = 500;
    /// The main content; none while the sign-in screen shows.
    ui::ContentView* contentView() const { return m_content; }

    /// Brings the window back: shown, restored when minimized, raised and focused.
    void showMainWindow();

    /// Whether a system tray is there now; asked at each close, as a tray may come and go.
    void setTrayAvailability(std::function<bool()> isTrayAvailable) { m_isTrayAvailable = std::move(isTrayAvailable); }

Q_SIGNALS:
    /// Once: the first page past the restore has been painted, or the window was hidden before that. What the start
    /// held back for the first picture goes ahead then.
    void firstPageDone();
    /// Once: the first frame of whatever page the window shows is out, or the window was hidden or not exposed soon
    /// after its first showing (when the tracking held back by the start begins).
    void firstFrameDone();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshRoot();
    void installRulesPanel();

    AppUsageTracker& m_tracker;
    account::AuthSessionManager& m_authSession;
    platform::AppUpdater& m_updater;
    bool m_hostedModel = true;
    bool m_wasShown = false;
    QStackedWidget* m_root = nullptr;
    ui::AuthOnboardingView* m_signIn = nullptr;
    /// Empty: what the window shows while a restore is young.
    QWidget* m_restoring = nullptr;
    bool m_quietRestoreOver = false;
    /// Whether the last run kept a session, as the settings said at the first showing.
    bool m_sessionWasKept = false;
    /// Whether the first page past the restore has been told to let the trends be built once painted.
    bool m_trendsBuildsArmed = false;
    bool m_firstPageDone = false;
    void finishFirstPage();
    /// Once the first frame is out (or the window hidden, or not painted soon after its first showing): tracking held
    /// back by the start begins.
    bool m_firstFrameDone = false;
    void finishFirstFrame();
    /// Made at each sign-in and dropped at sign-out, so its conversation and view state belong to one session.
    ui::ContentView* m_content = nullptr;
    std::unique_ptr<RuleSheets> m_sheets;
    std::function<bool()> m_isTrayAvailable;
    bool m_quitting = false;
};

} // namespace vesper::app
