#include "ui/help/HelpPresenter.h"

#include "ui/help/Fades.h"
#include "ui/help/FeedbackFlow.h"
#include "ui/help/FeedbackSheet.h"
#include "ui/help/FirstLaunchTutorialView.h"
#include "ui/help/TutorialOverlay.h"
#include "ui/help/TutorialPresentation.h"
#include "ui/help/TutorialSheet.h"
#include "ui/help/TutorialVideoPlayerModel.h"
#include "ui/main/ContentView.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace vesper::ui {

namespace {

constexpr int kOverlayFadeMilliseconds = 200;
/// Long enough for the event loop to wait once, when it sends what it has for the window system.
constexpr int kReleaseAfterHidingMilliseconds = 20;

} // namespace

HelpPresenter::HelpPresenter(ContentView& content, account::AuthSessionManager& authSession,
                             platform::KeyValueStore* settings, TutorialPresentation* tutorial)
    : QObject(&content), m_content(content), m_feedback(new FeedbackFlow(authSession, this)),
      m_tutorial(tutorial ? tutorial : new TutorialPresentation(settings))
{
    setObjectName(QStringLiteral("helpPresenter"));
    m_tutorial->setParent(this);
    connect(&content, &ContentView::feedbackRequested, m_feedback, &FeedbackFlow::openFeedback);
    connect(&content, &ContentView::tutorialRequested, m_tutorial, &TutorialPresentation::replayTutorial);
    connect(m_feedback, &FeedbackFlow::changed, this, &HelpPresenter::showFeedbackState);
    connect(m_tutorial, &TutorialPresentation::changed, this, &HelpPresenter::showTutorialState);
    content.installEventFilter(this);
    // Already shown: this is its first showing for us.
    if (content.isVisible())
        showTutorialOverWindow();
}

HelpPresenter::~HelpPresenter()
{
    // The sheets are the window's, which outlives the content at a sign-out; what they show and act on goes with this.
    delete m_tutorialSheet;
    delete m_feedbackSheet;
}

HelpPresenter* HelpPresenter::of(const ContentView& content)
{
    return content.findChild<HelpPresenter*>(QStringLiteral("helpPresenter"), Qt::FindDirectChildrenOnly);
}

HelpPresenter* HelpPresenter::install(ContentView& content, account::AuthSessionManager& authSession,
                                      platform::KeyValueStore* settings)
{
    return new HelpPresenter(content, authSession, settings);
}

FeedbackSheet* HelpPresenter::feedbackSheet() const
{
    return m_feedbackSheet;
}

TutorialSheet* HelpPresenter::tutorialSheet() const
{
    return m_tutorialSheet;
}

TutorialOverlay* HelpPresenter::tutorialOverlay() const
{
    return m_tutorialOverlay;
}

bool HelpPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_content && !event->spontaneous()) {
        // Each showing of the main window's content may bring the first-launch tutorial; hidden with its window, the
        // content takes an open tutorial along, to bring it back above the window.
        if (event->type() == QEvent::Show)
            showTutorialOverWindow();
        else if (event->type() == QEvent::Hide && m_tutorialSheet)
            m_tutorialSheet->hide();
    } else if (watched == m_window && event->type() == QEvent::Expose) {
        // The window came on screen (shown, or back from the task bar): a tutorial that waits opens, an open one
        // comes to the front with the focus, which the window gets back but cannot use while the sheet is open. After
        // the frame this exposure paints: the window comes on screen by itself first.
        const bool cameOnScreen = m_window->isExposed() && !m_windowOnScreen;
        m_windowOnScreen = m_window->isExposed();
        if (cameOnScreen && (m_tutorialAwaitsWindow || m_tutorialSheet))
            QTimer::singleShot(0, this, &HelpPresenter::showTutorialOverWindow);
    }
    return QObject::eventFilter(watched, event);
}

void HelpPresenter::showTutorialOverWindow()
{
    QWindow* const window = m_content.window()->windowHandle();
    if (window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        m_windowOnScreen = window && window->isExposed();
        if (window)
            window->installEventFilter(this);
    }
    m_tutorialAwaitsWindow = !m_content.isVisible() || !window || !window->isExposed();
    if (m_tutorialAwaitsWindow)
        return;
    if (m_tutorialSheet) {
        m_tutorialSheet->show();
        m_tutorialSheet->raise();
        m_tutorialSheet->activateWindow();
    } else {
        m_tutorial->presentFirstLaunchTutorialIfNeeded();
    }
}

void HelpPresenter::showFeedbackState()
{
    if (m_feedback->isFeedbackSheetPresented() && !m_feedbackSheet) {
        m_feedbackSheet = new FeedbackSheet(*m_feedback, m_content.window());
        m_feedbackSheet->open();
    } else if (!m_feedbackSheet.isNull() && !m_feedback->isFeedbackSheetPresented()) {
        // The sheet goes, and with it whatever the form held.
        FeedbackSheet* sheet = m_feedbackSheet;
        m_feedbackSheet.clear();
        sheet->hide();
        sheet->deleteLater();
        m_feedback->resetFeedbackState();
    }
}

void HelpPresenter::showTutorialState()
{
    const std::optional<QString> video = m_tutorial->tutorialVideoPath();
    if (m_tutorial->isTutorialPresented() && !m_tutorialSheet && video) {
        m_tutorialSheet = new TutorialSheet(*m_tutorial, *video, m_content.window());
        m_tutorialSheet->open();
    } else if (!m_tutorial->isTutorialPresented() && m_tutorialSheet) {
        // It stops at once and leaves the screen; its player (whose teardown joins the decoder's threads) goes with
        // the memory of its frames once the event loop has handed the hiding to the window system, so the window
        // does not wait for it. Processing events here instead would run them inside a quit that is closing windows.
        TutorialSheet* sheet = m_tutorialSheet;
        m_tutorialSheet.clear();
        sheet->view()->playerModel().pause();
        sheet->hide();
        QTimer::singleShot(kReleaseAfterHidingMilliseconds, sheet, [sheet] {
            sheet->view()->playerModel().release();
            sheet->deleteLater();
        });
    }

    if (m_tutorial->isTutorialReplayPresented() && !m_tutorialOverlay && video) {
        m_tutorialOverlay = new TutorialOverlay(*m_tutorial, *video, &m_content);
        m_tutorialOverlay->show();
        fadeIn(*m_tutorialOverlay, kOverlayFadeMilliseconds);
    } else if (!m_tutorial->isTutorialReplayPresented() && m_tutorialOverlay) {
        // It takes no more clicks while it fades, and its player stops at once; it goes with the overlay.
        TutorialOverlay* overlay = m_tutorialOverlay;
        m_tutorialOverlay.clear();
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay->pauseVideo();
        fadeOut(*overlay, kOverlayFadeMilliseconds, [overlay] { overlay->deleteLater(); });
    }
}

} // namespace vesper::ui
