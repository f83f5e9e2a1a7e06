#pragma once

#include <QMainWindow>

#include <functional>

class QLabel;

namespace vesper {
class AppUsageTracker;
}

namespace vesper::app {

/// The application's one window. Closing it only hides it; the application keeps running.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    /// quitAfterConfirmation runs when the user picks "Quit Vesperan".
    MainWindow(AppUsageTracker& tracker, std::function<void()> quitAfterConfirmation);

    /// Brings the window back: shown, restored when minimized, raised and focused.
    void showMainWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshStatus();

    AppUsageTracker& m_tracker;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace vesper::app
