#include "app/MainWindow.h"

#include "account/AuthSessionManager.h"
#include "tracker/AppUsageTracker.h"
#include "ui/account/AuthOnboardingView.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesper::app {

MainWindow::MainWindow(AppUsageTracker& tracker, account::AuthSessionManager& authSession,
                       std::function<void()> quitAfterConfirmation)
    : m_tracker(tracker), m_authSession(authSession)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Vesperan"));
    setMinimumSize(972, 620);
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
    m_mainContent = makeMainContent();
    m_root->addWidget(m_signIn);
    m_root->addWidget(m_mainContent);
    setCentralWidget(m_root);
    connect(&m_authSession, &account::AuthSessionManager::stateChanged, this, &MainWindow::refreshRoot);
    refreshRoot();

    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        if (field == AppUsageTracker::Field::ActiveApplicationName || field == AppUsageTracker::Field::ErrorMessage)
            refreshStatus();
    });
    refreshStatus();
}

QWidget* MainWindow::makeMainContent()
{
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    m_status = new QLabel(content);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("errorBanner"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setStyleSheet(QStringLiteral("color: #b3261e;"));
    layout->addStretch();
    layout->addWidget(m_status);
    layout->addWidget(m_error);
    layout->addStretch();
    return content;
}

void MainWindow::refreshRoot()
{
    m_root->setCurrentWidget(m_authSession.state().isSignedIn() ? m_mainContent : m_signIn);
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

void MainWindow::refreshStatus()
{
    m_status->setText(m_tracker.activeApplicationName());
    m_error->setText(m_tracker.errorMessage().value_or(QString()));
    m_error->setVisible(m_tracker.errorMessage().has_value());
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
