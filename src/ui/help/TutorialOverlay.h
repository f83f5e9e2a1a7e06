#pragma once

#include <QWidget>

namespace vesper::ui {

class FirstLaunchTutorialView;
class TutorialPresentation;

/// The tutorial replayed over the whole window: a dimmed backdrop that closes it when clicked, and the tutorial
/// on a rounded card kept 32 points from every edge. It follows its parent's size and stays above its content.
class TutorialOverlay final : public QWidget
{
    Q_OBJECT

public:
    TutorialOverlay(TutorialPresentation& presentation, const QString& videoPath, QWidget* parent);

    FirstLaunchTutorialView* view() const { return m_view; }
    /// Stops the video at once, before the overlay has faded away.
    void pauseVideo();
    /// The card's place within the overlay.
    QRect cardGeometry() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TutorialPresentation& m_presentation;
    FirstLaunchTutorialView* m_view;
};

} // namespace vesper::ui
