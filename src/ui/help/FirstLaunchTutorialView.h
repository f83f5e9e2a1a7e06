#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace vesper::ui {

class CapsuleButton;
class TutorialPresentation;
class TutorialVideoPlayerModel;
class TutorialVideoPlayerView;

/// The tutorial: "Welcome to Vesperan" with the close button, the video and, while the close button waits, a hint.
/// One view serves the first-launch sheet (its close button shows after 5 s or once playback starts) and the replay
/// overlay (closable at once); each showing has its own player, so it starts from the beginning. It closes itself
/// when the video has played to its end and pauses the player when it leaves the screen.
class FirstLaunchTutorialView : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { firstLaunch, replay };
    static constexpr int kCloseButtonDelayMilliseconds = 5000;

    FirstLaunchTutorialView(TutorialPresentation& presentation, Kind kind, const QString& videoPath,
                            QWidget* parent = nullptr);

    /// Tests shorten the 5 s.
    void setCloseButtonDelay(int milliseconds) { m_closeButtonDelay.setInterval(milliseconds); }

    bool delaysCloseButton() const { return m_kind == Kind::firstLaunch; }
    /// The presenter's flag that this view shows: the close button and whether the showing may be closed.
    bool canDismiss() const;
    TutorialVideoPlayerModel& playerModel() const { return *m_playerModel; }
    TutorialVideoPlayerView* playerView() const { return m_playerView; }
    CapsuleButton* closeButton() const { return m_close; }
    QLabel* hint() const { return m_hint; }

    /// The height the view needs at a width: its header, the video at 16:9 and, where it may show, the hint.
    int heightAtWidth(int width) const;

    /// Closes the showing (the close button, the end of the video).
    void dismiss();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setCanDismiss(bool canDismiss);
    void refresh();

    TutorialPresentation& m_presentation;
    Kind m_kind;
    TutorialVideoPlayerModel* m_playerModel;
    TutorialVideoPlayerView* m_playerView;
    CapsuleButton* m_close;
    QLabel* m_hint;
    QTimer m_closeButtonDelay;
    /// What was left of the wait when the view last left the screen.
    int m_closeButtonWaitLeft = 0;
    bool m_hasAppeared = false;
};

} // namespace vesper::ui
