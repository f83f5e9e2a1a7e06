/*
 * Draws the video as the largest centred 16:9 rectangle that fits, with a play button and a
 * position bar on top. The view tells the model how many pixels it needs, keeps its own copy of
 * each frame that arrives, and repaints on the model's signals. Painting, clicks and control
 * placement share videoRect() and progressRect(), so what is drawn and what can be clicked stay
 * aligned.
 */
#include "ui/help/TutorialVideoPlayerView.h"

#include "ui/help/TutorialVideoPlayerModel.h"
#include "ui/main/MainPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/IconButtonName.h"
#include "ui/widgets/TintedIcon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vesper::ui {

namespace {

constexpr double kCornerRadius = 14;
constexpr int kControlsInset = 14;

} // namespace

TutorialVideoPlayerView::TutorialVideoPlayerView(QWidget* parent) : QWidget(parent), m_play(new CapsuleButton(this))
{
    setObjectName(QStringLiteral("tutorialVideo"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Its height follows its width, so the sheet and the card around it fit the video.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(320, 180);

    m_play->setObjectName(QStringLiteral("playButton"));
    m_play->setFill(palette::withOpacity(Qt::black, 0.55));
    m_play->setForeground(Qt::white);
    m_play->setFixedSize(36, 36);
    nameIconButton(m_play, QStringLiteral("Play"));
    // The player's state is read at the click, not taken from the icon. The icon changes later,
    // when stateChanged() reaches refreshControls().
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->state() == TutorialVideoPlayerModel::State::playing)
            m_player->pause();
        else
            m_player->play();
    });
    refreshControls();
}

void TutorialVideoPlayerView::setPlayer(TutorialVideoPlayerModel* player)
{
    if (player == m_player)
        return;
    // Drops the old player's connections to this view, so its late frames cannot replace the new
    // player's.
    if (m_player)
        m_player->disconnect(this);
    m_player = player;
    // A null frame brings back the large play mark and makes a click on the video start playback.
    m_frame = QImage();
    if (m_player) {
        // Given before playback is started from here, so frames can be made at the drawn size from
        // the beginning.
        m_player->setFrameSize(frameSize());
        connect(m_player, &TutorialVideoPlayerModel::frameChanged, this, &TutorialVideoPlayerView::showFrame);
        connect(m_player, &TutorialVideoPlayerModel::stateChanged, this, &TutorialVideoPlayerView::refreshControls);
        connect(m_player, &TutorialVideoPlayerModel::timingChanged, this, qOverload<>(&QWidget::update));
    }
    refreshControls();
    update();
}

void TutorialVideoPlayerView::showFrame()
{
    // A player released keeps its last frame on show while the showing goes.
    if (!m_player || m_player->frame().isNull())
        return;
    m_frame = m_player->frame();
    // With a ratio of 2, a frame of 1920 by 1080 pixels covers 960 by 540 points. Its size() still
    // counts pixels, which the comparison in paintEvent() relies on.
    m_frame.setDevicePixelRatio(devicePixelRatioF());
    update(videoRect().toAlignedRect());
}

QSize TutorialVideoPlayerView::frameSize() const
{
    // In device pixels. A 960 by 600 widget has a 960 by 540 video, which at ratio 2 asks for 1920
    // by 1080.
    return (videoRect().toRect().size() * devicePixelRatioF());
}

void TutorialVideoPlayerView::refreshControls()
{
    const bool playing = m_player && m_player->state() == TutorialVideoPlayerModel::State::playing;
    m_play->setIconName(playing ? QStringLiteral("pause-fill") : QStringLiteral("play-fill"), 14);
    nameIconButton(m_play, playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_play->setToolTip(m_play->accessibleName());
    m_play->setEnabled(m_player != nullptr);
}

QRectF TutorialVideoPlayerView::videoRect() const
{
    // Full width is tried first, then full height. At 800 by 400 the width would need a height of
    // 450, so the video becomes about 711 by 400 with some 44 points free on either side.
    QSizeF size(width(), width() * 9.0 / 16.0);
    if (size.height() > height())
        size = QSizeF(height() * 16.0 / 9.0, height());
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QRectF TutorialVideoPlayerView::progressRect() const
{
    const QRectF video = videoRect();
    // The bar starts 12 points after the button and is centred on its height. For a 960 by 540
    // video at the origin it runs from x 62 to 938 and y 506 to 510, while the button spans y 490
    // to 526.
    const double left = video.left() + kControlsInset + m_play->width() + 12;
    const double right = video.right() - kControlsInset - 8;
    return QRectF(left, video.bottom() - kControlsInset - m_play->height() / 2.0 - 2, std::max(0.0, right - left), 4);
}

void TutorialVideoPlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The new size reaches the converter for later frames; until one arrives, paintEvent() scales
    // the old one.
    if (m_player)
        m_player->setFrameSize(frameSize());
    const QRectF video = videoRect();
    m_play->move(static_cast<int>(video.left()) + kControlsInset,
                 static_cast<int>(video.bottom()) - kControlsInset - m_play->height());
}

void TutorialVideoPlayerView::mousePressEvent(QMouseEvent* event)
{
    // Before the first frame, a click anywhere on the video starts it, as the large play mark invites.
    if (m_player && m_frame.isNull() && videoRect().contains(event->position())) {
        m_player->play();
        return;
    }
    // The bar is 4 points high, so 8 more above and below give a 20-point target.
    const QRectF bar = progressRect().adjusted(0, -8, 0, 8);
    if (m_player && m_player->duration() > 0 && bar.contains(event->position())) {
        // The hit test keeps the share between 0 and 1 and fails for a bar of no width, so nothing
        // is divided by zero. With the bar from 62 to 938, a click at 500 gives 0.5, or 30000 ms
        // of a 60000 ms video.
        const double share = (event->position().x() - bar.left()) / bar.width();
        m_player->setPosition(static_cast<qint64>(share * static_cast<double>(m_player->duration())));
        return;
    }
    QWidget::mousePressEvent(event);
}

void TutorialVideoPlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF video = videoRect();
    QPainterPath shape;
    shape.addRoundedRect(video, kCornerRadius, kCornerRadius);
    painter.save();
    // Rounds the corners of everything drawn until restore(), frames included.
    painter.setClipPath(shape);
    painter.fillRect(video, palette::kCard);
    if (!m_frame.isNull() && m_frame.size() == frameSize()) {
        // Made at this size off the window's thread: copied, not scaled.
        painter.drawImage(video.toRect().topLeft(), m_frame);
    } else if (!m_frame.isNull()) {
        // Made before the last resize; the next frame comes at the new size.
        painter.drawImage(video, m_frame);
    } else if (m_player) {
        // Nothing played yet: a large play mark in the middle.
        const QPointF centre = video.center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(palette::kInk, 0.55));
        painter.drawEllipse(centre, 34, 34);
        const QPixmap play = tintedIcon(QStringLiteral("play-fill"), Qt::white, 30);
        painter.drawPixmap(QPointF(centre.x() - 13, centre.y() - 15), play);
    }
    // The position bar.
    if (m_player && m_player->duration() > 0) {
        const QRectF bar = progressRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(Qt::black, 0.35));
        painter.drawRoundedRect(bar, 2, 2);
        // Clamped so that a position past the duration cannot draw the white part beyond the bar.
        const double share =
            std::clamp(static_cast<double>(m_player->position()) / static_cast<double>(m_player->duration()), 0.0, 1.0);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * share, bar.height())), 2, 2);
    }
    // The clip has to go before the outline is drawn, since it would cut off the outer half of the
    // line along its edge.
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette::withOpacity(palette::kSecondaryText, 0.14), 1));
    painter.drawPath(shape);
}

} // namespace vesper::ui
