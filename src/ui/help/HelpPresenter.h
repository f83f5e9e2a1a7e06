#pragma once

#include <QObject>
#include <QPointer>

class QWindow;

namespace vesper::account {
class AuthSessionManager;
}
namespace vesper::platform {
class KeyValueStore;
}

namespace vesper::ui {

class ContentView;
class FeedbackFlow;
class FeedbackSheet;
class TutorialOverlay;
class TutorialPresentation;
class TutorialSheet;

/// Puts the feedback sheet and the tutorial into the signed-in window's content: "Send Feedback" and the header's
/// "Feedback" open the sheet, "Video Tutorial" the replay overlay, and the content's first showing the first-launch
/// tutorial, once the window is on screen. Lives as long as the content it serves; the sheets it opened go with it.
class HelpPresenter : public QObject
{
    Q_OBJECT

public:
    HelpPresenter(ContentView& content, account::AuthSessionManager& authSession, platform::KeyValueStore* settings,
                  TutorialPresentation* tutorial = nullptr);
    ~HelpPresenter() override;

    /// The presenter that install() gave the content, or none.
    static HelpPresenter* of(const ContentView& content);
    static HelpPresenter* install(ContentView& content, account::AuthSessionManager& authSession,
                                  platform::KeyValueStore* settings);

    FeedbackFlow& feedback() const { return *m_feedback; }
    TutorialPresentation& tutorial() const { return *m_tutorial; }
    /// What is on show now; none while closed.
    FeedbackSheet* feedbackSheet() const;
    TutorialSheet* tutorialSheet() const;
    TutorialOverlay* tutorialOverlay() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFeedbackState();
    void showTutorialState();
    /// Once the content's window is on screen, opens the first-launch tutorial above it, or shows an open one again
    /// and gives it the focus: a sheet mapped before its window ends up behind it, and the window manager forgets
    /// which window a sheet belongs to while that window is hidden.
    void showTutorialOverWindow();

    ContentView& m_content;
    FeedbackFlow* m_feedback;
    TutorialPresentation* m_tutorial;
    QPointer<FeedbackSheet> m_feedbackSheet;
    QPointer<TutorialSheet> m_tutorialSheet;
    QPointer<TutorialOverlay> m_tutorialOverlay;
    /// The content's window, watched for coming on screen.
    QPointer<QWindow> m_window;
    bool m_windowOnScreen = false;
    bool m_tutorialAwaitsWindow = false;
};

} // namespace vesper::ui
