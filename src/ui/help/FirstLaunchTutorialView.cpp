/*
 * Builds the tutorial card and lets a wait timer, the player's signals and the presenter's flags
 * decide when it can be closed. The flags live in TutorialPresentation: the timer and the start of
 * playback write one through setCanDismiss(), and refresh(), run on the presenter's changed
 * signal, reads it back to swap the hint for the close button. Dismissing likewise only tells the
 * presenter; nothing here hides or deletes the view. The first show event starts the wait, while
 * hiding and showing again suspend and resume it.
 */
#include "ui/help/FirstLaunchTutorialView.h"

#include "ui/help/Fades.h"
#include "ui/help/TutorialPresentation.h"
#include "ui/help/TutorialVideoPlayerModel.h"
#include "ui/help/TutorialVideoPlayerView.h"
#include "ui/main/MainPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vesper::ui {

FirstLaunchTutorialView::FirstLaunchTutorialView(TutorialPresentation& presentation, Kind kind,
                                                 const QString& videoPath, QWidget* parent)
    : QWidget(parent), m_presentation(presentation), m_kind(kind),
      m_playerModel(new TutorialVideoPlayerModel(videoPath, this))
{
    setObjectName(QStringLiteral("firstLaunchTutorial"));
    // TutorialOverlay::cardGeometry() clamps its card to these two bounds, so changing them
    // resizes the replay too.
    setMinimumWidth(760);
    setMaximumWidth(960);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(plainTextLabel(QStringLiteral("Welcome to Vesperan"),
                                     styledFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif), palette::kInk,
                                     this, LabelColoring::styleSheet));
    titles->addWidget(plainTextLabel(QStringLiteral("90 second tutorial"),
                                     styledFont(TextStyle::callout, QFont::Normal, FontDesign::rounded),
                                     palette::kSecondaryText, this, LabelColoring::styleSheet));
    header->addLayout(titles);
    header->addStretch(1);
    m_close = new CapsuleButton(this);
    m_close->setObjectName(QStringLiteral("closeTutorialButton"));
    m_close->setIconName(QStringLiteral("xmark"), 13);
    m_close->setForeground(palette::kInk);
    m_close->setFill(palette::withOpacity(palette::kSecondaryText, 0.12));
    m_close->setFixedSize(30, 30);
    m_close->setToolTip(QStringLiteral("Close tutorial"));
    m_close->setAccessibleName(QStringLiteral("Close tutorial"));
    connect(m_close, &QAbstractButton::clicked, this, &FirstLaunchTutorialView::dismiss);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_playerView = new TutorialVideoPlayerView(this);
    m_playerView->setPlayer(m_playerModel);
    column->addWidget(m_playerView, 1);

    m_hint = plainTextLabel(
        QStringLiteral("The close button will appear in a few seconds, or as soon as you start the video."),
        styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded), palette::kSecondaryText, this,
        LabelColoring::styleSheet);
    m_hint->setObjectName(QStringLiteral("tutorialHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    m_closeButtonDelay.setSingleShot(true);
    m_closeButtonDelay.setInterval(kCloseButtonDelayMilliseconds);
    // Timer and playback both set the same flag, so whichever comes first reveals the button and
    // the other changes nothing.
    connect(&m_closeButtonDelay, &QTimer::timeout, this, [this] { setCanDismiss(true); });
    connect(m_playerModel, &TutorialVideoPlayerModel::playbackStarted, this, [this] { setCanDismiss(true); });
    connect(m_playerModel, &TutorialVideoPlayerModel::playbackFinished, this, &FirstLaunchTutorialView::dismiss);
    connect(&m_presentation, &TutorialPresentation::changed, this, &FirstLaunchTutorialView::refresh);
    // Needs the button and the hint to exist already. The view is not visible yet, so this sets
    // their first state without a fade.
    refresh();
}

// Relies on the header being the layout's first item. At a width of 900 the video gets 900 - 24 -
// 24 = 852, so 852 * 9 / 16 = 479 in whole numbers, and the total is the header's height plus 24 +
// 18 + 479 + 24 = 545.
int FirstLaunchTutorialView::heightAtWidth(int width) const
{
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int videoWidth = width - margins.left() - margins.right();
    int height =
        margins.top() + layout()->itemAt(0)->sizeHint().height() + spacing + videoWidth * 9 / 16 + margins.bottom();
    // Depends on the kind, not on whether the hint shows now, so the height stays the same when
    // the hint gives way to the button.
    if (delaysCloseButton())
        height += spacing + m_hint->heightForWidth(videoWidth);
    return height;
}

bool FirstLaunchTutorialView::canDismiss() const
{
    return m_kind == Kind::firstLaunch ? m_presentation.tutorialCanDismiss()
                                       : m_presentation.tutorialReplayCanDismiss();
}

void FirstLaunchTutorialView::setCanDismiss(bool canDismiss)
{
    if (m_kind == Kind::firstLaunch)
        m_presentation.setTutorialCanDismiss(canDismiss);
    else
        m_presentation.setTutorialReplayCanDismiss(canDismiss);
}

// Does not ask canDismiss(): the button stays hidden until closing is allowed, and the end of the
// video closes the showing in any case.
void FirstLaunchTutorialView::dismiss()
{
    if (m_kind == Kind::firstLaunch)
        m_presentation.dismissFirstLaunchTutorial();
    else
        m_presentation.dismissTutorialReplay();
}

void FirstLaunchTutorialView::refresh()
{
    // The close button comes in with a short ease-out fade as the hint goes.
    if (canDismiss() && m_close->isHidden() && isVisible())
        fadeIn(*m_close, 180);
    // Must come after the isHidden() check above, which would otherwise never see the button
    // hidden. Once it is shown, further changed signals skip the fade.
    m_close->setVisible(canDismiss());
    m_hint->setVisible(delaysCloseButton() && !canDismiss());
}

void FirstLaunchTutorialView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window coming back from the task bar is no new showing: the wait for the close button goes on.
    if (m_hasAppeared) {
        // Resumes with the remainder: hidden 2 s into a 5 s wait, the button comes about 3 s after
        // the return. If playback has already allowed closing, no wait is needed.
        if (delaysCloseButton() && !canDismiss() && !m_closeButtonDelay.isActive())
            m_closeButtonDelay.start(m_closeButtonWaitLeft);
        return;
    }
    m_hasAppeared = true;
    // Sets the flag afresh for this showing: true at once for a replay, false for the first
    // launch, whatever value the presenter held before.
    setCanDismiss(!delaysCloseButton());
    // A video that cannot play must not hold the user: the close button comes after the wait all the same.
    if (delaysCloseButton() && !canDismiss())
        m_closeButtonDelay.start();
    refresh();
}

void FirstLaunchTutorialView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Has to be read before stop(), since a stopped timer reports -1 instead of the time left.
    if (m_closeButtonDelay.isActive())
        m_closeButtonWaitLeft = m_closeButtonDelay.remainingTime();
    m_closeButtonDelay.stop();
    // showEvent() does not start the video again, so it stays paused when the view returns.
    m_playerModel->pause();
}

void FirstLaunchTutorialView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::kBackground);
    // Rounded when shown as the overlay's card; the sheet is square to its window.
    const double radius = m_kind == Kind::replay ? 20 : 0;
    painter.drawRoundedRect(rect(), radius, radius);
}

} // namespace vesper::ui
