#pragma once

#include <QMainWindow>

#include <functional>

class QLabel;
class QStackedWidget;

namespace vesper {
class AppUsageTracker;
namespace account {
class AuthSessionManager;
}
namespace ui {
class AuthOnboardingView;
}
} // namespace vesper

namespace vesper::app {

/// The application's one window: the sign-in screen until the account session is signed in, then the main content.
/// Closing it only hides it; the application keeps running.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    /// quitAfterConfirmation runs when the user picks "Quit Vesperan".
    MainWindow(AppUsageTracker& tracker, account::AuthSessionManager& authSession,
               std::function<void()> quitAfterConfirmation);

    /// Whether the sign-in screen fills the window now.
    bool showsSignIn() const;

    /// Brings the window back: shown, restored when minimized, raised and focused.
    void showMainWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeMainContent();
    void refreshStatus();
    void refreshRoot();

    AppUsageTracker& m_tracker;
    account::AuthSessionManager& m_authSession;
    bool m_wasShown = false;
    QStackedWidget* m_root = nullptr;
    ui::AuthOnboardingView* m_signIn = nullptr;
    QWidget* m_mainContent = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace vesper::app
