#include "app/MainWindow.h"

#include "account/AuthSessionManager.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/linux/DesktopAppChooser.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/DesktopInstalledApplications.h"
#include "tracker/AppUsageTracker.h"
#include "ui/account/AuthOnboardingView.h"
#include "ui/main/ContentView.h"
#include "ui/main/DashboardPanes.h"
#include "ui/rules/GroupSheet.h"
#include "ui/rules/RulesPanel.h"
#include "ui/trends/TrendsView.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QStackedWidget>

namespace vesper::app {

MainWindow::MainWindow(AppUsageTracker& tracker, account::AuthSessionManager& authSession,
                       std::function<void()> quitAfterConfirmation)
    : m_tracker(tracker), m_authSession(authSession)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Vesperan"));
    resize(1100, 720);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("Vesperan"));
    QAction* closeWindow = menu->addAction(QStringLiteral("Close Window"));
    // Ctrl+Q hides the window: quitting is a deliberate act that asks first.
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    closeWindow->setShortcutContext(Qt::ApplicationShortcut);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit Vesperan"));
    connect(quit, &QAction::triggered, this, [quitAfterConfirmation] { quitAfterConfirmation(); });

    // The root switches on the account session's state: every state but signed in shows the sign-in screen.
    m_root = new QStackedWidget(this);
    m_signIn = new ui::AuthOnboardingView(m_authSession, m_root);
    m_root->addWidget(m_signIn);
    setCentralWidget(m_root);
    connect(&m_authSession, &account::AuthSessionManager::stateChanged, this, &MainWindow::refreshRoot);
    refreshRoot();
}

void MainWindow::refreshRoot()
{
    const bool signedIn = m_authSession.state().isSignedIn();
    if (signedIn && !m_content) {
        m_content = new ui::ContentView(m_tracker, m_authSession, m_tracker.keyValueStore(), m_root);
        m_root->addWidget(m_content);
        ui::installTrendsView(m_content->trends()->trendsPane(), m_tracker, m_authSession);
        installRulesPanel();
    } else if (!signedIn && m_content) {
        m_root->removeWidget(m_content);
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_root->setCurrentWidget(signedIn ? static_cast<QWidget*>(m_content) : m_signIn);
    // The sign-in screen may be narrower than the main content.
    setMinimumSize(signedIn ? 972 : 920, 620);
}

void MainWindow::installRulesPanel()
{
    auto chooser = std::make_shared<platform::DesktopAppChooser>(
        std::make_shared<platform::DesktopInstalledApplications>(), platform::DesktopEntryIndex::standardDirectories());
    ui::AppBlockingView::Options options;
    options.groupSheetOpener = [this, chooser](const std::optional<AppGroup>& group, QWidget* parent) {
        return new ui::GroupSheet(m_tracker, AdultSiteBlocklist::shared(), *chooser, {.existingGroup = group}, parent);
    };
    ui::installRulesPanel(m_content->dashboard()->rightColumn()->blockRulesScrollArea(), m_tracker, options);
}

bool MainWindow::showsSignIn() const
{
    return m_root->currentWidget() == m_signIn;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The stored session is restored once the window is first on screen.
    if (!m_wasShown) {
        m_wasShown = true;
        m_authSession.bootstrap();
    }
}

void MainWindow::showMainWindow()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}

} // namespace vesper::app
