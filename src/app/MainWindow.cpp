#include "app/MainWindow.h"

#include "account/AuthSessionManager.h"
#include "agent/BlockAgentChatViewModel.h"
#include "agent/tools/AgentTools.h"
#include "app/FirstPaintWatch.h"
#include "app/PerformanceProbe.h"
#include "app/RuleSheets.h"
#include "app/WindowActivation.h"
#include "platform/AppUpdater.h"
#include "tracker/AppUsageTracker.h"
#include "ui/account/AuthOnboardingView.h"
#include "ui/agent/BlockAgentChatView.h"
#include "ui/help/HelpPresenter.h"
#include "ui/main/ContentView.h"
#include "ui/main/DashboardPanes.h"
#include "ui/rules/RulesPanel.h"
#include "ui/settings/SettingsSection.h"
#include "ui/trends/TrendsView.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QPointer>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace vesper::app {

MainWindow::MainWindow(AppUsageTracker& tracker, account::AuthSessionManager& authSession,
                       platform::AppUpdater& updater, Applications applications,
                       std::function<void()> quitAfterConfirmation, bool hostedModel)
    : m_tracker(tracker), m_authSession(authSession), m_updater(updater),
      m_installedApplications(std::move(applications.installed)), m_hostedModel(hostedModel),
      m_sheets(std::make_unique<RuleSheets>(tracker, std::move(applications.chooser))),
      m_isTrayAvailable(&QSystemTrayIcon::isSystemTrayAvailable)
{
    setObjectName(QStringLiteral("main"));
    QCoreApplication::instance()->installEventFilter(this);
    holdTheTrackersStart();
    setWindowTitle(QStringLiteral("Vesperan"));
    resize(1100, 720);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("Vesperan"));
    // Enabled only while the updater can start a check; an unconfigured updater never can.
    QAction* checkForUpdates = menu->addAction(QStringLiteral("Check for Updates…"));
    checkForUpdates->setObjectName(QStringLiteral("checkForUpdatesAction"));
    checkForUpdates->setEnabled(m_updater.canCheckForUpdates());
    connect(&m_updater, &platform::AppUpdater::changed, checkForUpdates,
            [this, checkForUpdates] { checkForUpdates->setEnabled(m_updater.canCheckForUpdates()); });
    connect(checkForUpdates, &QAction::triggered, this, [this] { m_updater.checkForUpdates(); });
    menu->addSeparator();
    QAction* closeWindow = menu->addAction(QStringLiteral("Close Window"));
    // Ctrl+Q closes the window as its close button does: quitting is a deliberate act that asks first.
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    closeWindow->setShortcutContext(Qt::ApplicationShortcut);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit Vesperan"));
    connect(quit, &QAction::triggered, this, [quitAfterConfirmation] { quitAfterConfirmation(); });

    // The root switches on the account session's state: every state but signed in shows the sign-in screen.
    m_root = new QStackedWidget(this);
    m_restoring = new QWidget(m_root);
    m_root->addWidget(m_restoring);
    setCentralWidget(m_root);
    connect(&m_authSession, &account::AuthSessionManager::stateChanged, this, &MainWindow::refreshRoot);
    refreshRoot();
}

MainWindow::~MainWindow() = default;

void MainWindow::refreshRoot()
{
    const bool signedIn = m_authSession.state().isSignedIn();
    const bool launching = m_authSession.state().kind == account::AuthState::Kind::launching;
    // A start whose last run kept a session shows the dashboard while the session is restored; it gives way to the
    // sign-in screen only if the restore ends signed out.
    const bool showsContent = signedIn || (launching && m_wasShown && m_sessionWasKept);
    if (showsContent && !m_content) {
        m_content = new ui::ContentView(m_tracker, m_authSession, m_tracker.keyValueStore(), m_root);
        m_root->addWidget(m_content);
        reportFirstPaint(*m_content);
        // The trends page is not on the dashboard's first frame: made once that frame is out, or at its own first
        // showing if that comes sooner.
        const std::function<void()> makeTrendsPage =
            ui::installTrendsViewWhenShown(m_content->trends()->trendsPane(), m_tracker, m_authSession);
        // The Block Agent lives with the content, so each sign-in starts a new conversation.
        auto* agent = new agent::BlockAgentChatViewModel(m_tracker.clock(), m_content);
        agent->setToolTable(agent::tools::agentToolTable(), m_installedApplications);
        agent->setHostedModel(m_hostedModel);
        // The chat's first appearance may start the day's automatic run: once the dashboard is on screen and the
        // session restored, as the run asks the account service.
        agent->setDailyRecommendationHeld(true);
        const auto releaseDailyRun = [this, agent, painted = std::make_shared<bool>(false)](bool nowPainted) {
            *painted = *painted || nowPainted;
            if (*painted && m_authSession.state().isSignedIn())
                agent->setDailyRecommendationHeld(false);
        };
        connect(&m_authSession, &account::AuthSessionManager::stateChanged, agent,
                [releaseDailyRun] { releaseDailyRun(false); });
        // What the start holds for the content's first paint goes first, then what the content itself waits for.
        whenFirstPainted(*m_content,
                         [this, content = m_content, agent = QPointer(agent), releaseDailyRun, makeTrendsPage] {
                             reachPaintedMoments(content);
                             if (agent)
                                 releaseDailyRun(true);
                             makeTrendsPage();
                         });
        QWidget* agentPane = m_content->dashboard()->rightColumn()->blockAgentPane();
        auto* agentLayout = new QVBoxLayout(agentPane);
        agentLayout->setContentsMargins(0, 0, 0, 0);
        auto* agentView = new ui::chat::BlockAgentChatView(*agent, m_tracker, m_authSession, agentPane);
        agentLayout->addWidget(agentView);
        agentView->setEditors(
            [this, agent = QPointer(agent)](const AppGroupDraft& draft) {
                m_sheets->openGroupSheet({.initialDraft = draft,
                                          .onSaveSuccess =
                                              [agent](const QString& name) {
                                                  if (agent)
                                                      agent->saveEditedGroupSuggestion(name);
                                              }},
                                         this);
            },
            [this] { m_sheets->openBlockSheet(m_tracker.pendingAgentBlockSuggestion(), std::nullopt, this); });
        ui::settings::SettingsSection::install(*m_content, m_updater);
        // Feedback and the tutorial video, from the sidebar, the header and the first showing.
        ui::HelpPresenter::install(*m_content, m_authSession, m_tracker.keyValueStore());
        installRulesPanel();
    } else if (!showsContent && m_content) {
        m_root->removeWidget(m_content);
        m_content->deleteLater();
        m_content = nullptr;
    }
    // Until it is first shown the window shows nothing, and then nothing while a young restore runs.
    const bool restoring = !m_wasShown || (launching && !m_quietRestoreOver);
    // The sign-in screen exists only while it is shown or may be again: a start that restores a session never makes
    // it, a signed-in window does not carry it, and a sign-out makes it anew.
    if (!showsContent && !restoring && !m_signIn) {
        m_signIn = new ui::AuthOnboardingView(m_authSession, m_root);
        if (m_tracker.workspace())
            m_signIn->followSight(*m_tracker.workspace());
        m_root->addWidget(m_signIn);
    } else if (showsContent && m_signIn) {
        m_root->removeWidget(m_signIn);
        m_signIn->deleteLater();
        m_signIn = nullptr;
    }
    m_root->setCurrentWidget(showsContent ? static_cast<QWidget*>(m_content)
                             : restoring  ? m_restoring
                                          : static_cast<QWidget*>(m_signIn));
    // The sign-in screen may be narrower than the main content; the menu bar comes on top of the content's height.
    const int menuBarHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    setMinimumSize(showsContent ? 972 : 920, 620 + menuBarHeight);
    // The start's moments come with the first paint of the pages shown, one watch a page (the content has its own).
    QWidget* const page = m_root->currentWidget();
    if (m_wasShown && !m_start.hasReached(StartMoment::firstPage) && page != m_content && page != m_watchedPage) {
        m_watchedPage = page;
        whenFirstPainted(*page, [this, page] { reachPaintedMoments(page); });
    }
}

void MainWindow::holdTheTrackersStart()
{
    // Exposed, the window has its first frame painted as the exposure is handled; one not exposed a while after the
    // start's work is done (off screen, minimized) has none to wait for.
    m_start.hold(StartMoment::windowShown, QStringLiteral("first frame at the latest"), [this] {
        connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] {
                QTimer::singleShot(kFirstFrameAwaitedAtMostMilliseconds, this, [this] {
                    if (!windowHandle() || !windowHandle()->isExposed())
                        m_start.reach(StartMoment::firstFrame);
                });
            },
            Qt::SingleShotConnection);
    });
    // Each piece the tracker held back goes at the moment its row names.
    for (const tracker::StartHoldRow& row : tracker::kStartHolds)
        m_start.hold(row.moment, QString::fromLatin1(row.name), [this, hold = row.hold] { m_tracker.release(hold); });
}

void MainWindow::reachPaintedMoments(const QWidget* page)
{
    m_start.reach(page == m_restoring ? StartMoment::firstFrame : StartMoment::firstPage);
}

void MainWindow::installRulesPanel()
{
    ui::AppBlockingView::Options options;
    options.groupSheetOpener = [this](const std::optional<AppGroup>& group, QWidget* parent) {
        return m_sheets->makeGroupSheet({.existingGroup = group}, parent);
    };
    ui::installRulesPanel(m_content->dashboard()->rightColumn()->blockRulesScrollArea(), m_tracker, options);
}

bool MainWindow::showsSignIn() const
{
    return m_root->currentWidget() == m_signIn;
}

bool MainWindow::showsNothingYet() const
{
    return m_root->currentWidget() == m_restoring;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The stored session is restored once the window is first on screen.
    if (!m_wasShown) {
        m_wasShown = true;
        // Read before the restore, which keeps the hint true to what it finds.
        m_sessionWasKept = m_authSession.hasKeptSessionHint();
        QTimer::singleShot(kQuietRestoreMilliseconds, this, [this] {
            m_quietRestoreOver = true;
            refreshRoot();
        });
        m_start.reach(StartMoment::windowShown);
        // Asked first, so that a session that cannot be restored at all shows the sign-in screen at once.
        m_authSession.bootstrap();
        refreshRoot();
    }
    m_authSession.setRetriesEveryFewMinutes(true);
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // Hidden before its first page was painted, the window holds nothing back any longer.
    m_start.reach(StartMoment::firstPage);
    // Out of sight, a session that could not reach the service waits for the network or the window.
    m_authSession.setRetriesEveryFewMinutes(false);
}

void MainWindow::showMainWindow()
{
    bringBack().activateWindow();
}

void MainWindow::showMainWindowForLaunch(const LaunchActivation& activation)
{
    activateForLaunch(bringBack(), activation);
}

QWidget& MainWindow::bringBack()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    // A sheet open over the window takes the focus, which the window could not use while the sheet is open.
    QWidget* const sheet = QApplication::activeModalWidget();
    QWidget* const front = sheet && sheet->parentWidget() == this && sheet->isVisible() ? sheet : this;
    front->raise();
    return *front;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        // The application closes every window before it quits; this one then goes instead of staying minimized.
        m_quitting = true;
        QTimer::singleShot(0, this, [this] { m_quitting = false; });
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_quitting) {
        event->accept();
        return;
    }
    event->ignore();
    // Hidden with no tray icon to bring it back, the window would be lost while the application runs on.
    if (m_isTrayAvailable())
        hide();
    else
        showMinimized();
}

} // namespace vesper::app
