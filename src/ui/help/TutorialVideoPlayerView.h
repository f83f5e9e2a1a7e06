#pragma once

#include <QImage>
#include <QWidget>

namespace vesper::ui {

class CapsuleButton;
class TutorialVideoPlayerModel;

/// The tutorial's video, drawn at 16:9 into a rounded frame with its outline, and the player's floating controls
/// over it: play or pause, and the position as a bar that can be clicked to seek.
class TutorialVideoPlayerView : public QWidget
{
    Q_OBJECT

public:
    explicit TutorialVideoPlayerView(QWidget* parent = nullptr);

    /// Shows this player; a different player is taken on, the same one changes nothing.
    void setPlayer(TutorialVideoPlayerModel* player);
    TutorialVideoPlayerModel* player() const { return m_player; }
    CapsuleButton* playButton() const { return m_play; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {852, 479}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    /// The 16:9 area of the video within the widget.
    QRectF videoRect() const;
    QRectF progressRect() const;
    /// The video's size on screen in device pixels: the size its frames are made at.
    QSize frameSize() const;
    void showFrame();
    void refreshControls();

    TutorialVideoPlayerModel* m_player = nullptr;
    QImage m_frame;
    CapsuleButton* m_play;
};

} // namespace vesper::ui
