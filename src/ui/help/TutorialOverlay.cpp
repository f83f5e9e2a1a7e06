/*
 * Dims the whole parent widget and centres the replay card on it. A resize of the parent reaches
 * the event filter, which resizes the overlay, whose own resize event then places the card.
 * Placing, shadow and click test all use cardGeometry(), so they agree on where the card is.
 */
#include "ui/help/TutorialOverlay.h"

#include "ui/help/FirstLaunchTutorialView.h"
#include "ui/help/TutorialPresentation.h"
#include "ui/help/TutorialVideoPlayerModel.h"
#include "ui/main/MainPalette.h"
#include "ui/widgets/CardShadow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vesper::ui {

namespace {

constexpr int kEdgeMargin = 32;
constexpr double kCardRadius = 20;

} // namespace

TutorialOverlay::TutorialOverlay(TutorialPresentation& presentation, const QString& videoPath, QWidget* parent)
    : QWidget(parent), m_presentation(presentation),
      m_view(new FirstLaunchTutorialView(presentation, FirstLaunchTutorialView::Kind::replay, videoPath, this))
{
    setObjectName(QStringLiteral("tutorialOverlay"));
    // The parent is used without a check here, so it must not be null.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    raise();
}

void TutorialOverlay::pauseVideo()
{
    m_view->playerModel().pause();
}

QRect TutorialOverlay::cardGeometry() const
{
    const QRect room = rect().adjusted(kEdgeMargin, kEdgeMargin, -kEdgeMargin, -kEdgeMargin);
    // In a parent 1000 wide the room is 936, capped to a card of 900 that starts at 32 + 18 = 50.
    // With less than 760 of room the view's minimum wins and the card reaches into the margins.
    const int width = std::clamp(room.width(), m_view->minimumWidth(), std::min(900, m_view->maximumWidth()));
    // The height follows the video at the card's width, as far as the room allows.
    const int height = std::min(room.height(), m_view->heightAtWidth(width));
    return QRect(room.left() + (room.width() - width) / 2, room.top() + (room.height() - height) / 2, width, height);
}

void TutorialOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(cardGeometry());
}

bool TutorialOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // A child added to the parent later would stack above the overlay, hence the raise.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == parent() && event->type() == QEvent::ChildAdded)
        raise();
    return QWidget::eventFilter(watched, event);
}

void TutorialOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.28 * 255)));
    // The card's shadow: ink at a low opacity, spread about 30 points and shifted 8 down.
    std::vector<ShadowRing> rings;
    // Opacity falls from about 0.018 at 3 points to 0.0018 at 30; dividing by 11 keeps the last
    // ring above zero.
    for (int step = 1; step <= 10; ++step)
        rings.push_back({step * 3.0, 0.2 / 10.0 * (1.0 - step / 11.0)});
    paintSoftShadow(painter, QRectF(cardGeometry()), kCardRadius, palette::kInk, QPointF(0, 8), rings);
}

void TutorialOverlay::mousePressEvent(QMouseEvent* event)
{
    // Anywhere on the dimmed area closes the replay, whether or not its close button shows.
    if (!cardGeometry().contains(event->position().toPoint()))
        m_presentation.dismissTutorialReplay();
    // Accepted even on the card, so that no press goes on to the content underneath.
    event->accept();
}

} // namespace vesper::ui
