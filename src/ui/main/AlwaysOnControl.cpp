/*
 * Paints the Always On switch, lays out its explanation popover and ties both to ContentViewModel.
 * Input goes to the model first: a toggle request asks it to toggle, while the info button and the
 * lock badge set its presented flag. refresh() then reads the model back into the switch and
 * popover. Since a popup can also close by itself, closed() reports that to the model, which keeps
 * the flag and the screen in step.
 */
#include "ui/main/AlwaysOnControl.h"

#include "ui/main/ContentViewModel.h"
#include "ui/main/MainPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace vesper::ui {

AlwaysOnSwitch::AlwaysOnSwitch(QWidget* parent)
    : OnOffSwitch(SwitchLook{.size = {46, 24}, .trackMargins = {}, .on = palette::kAccent}, parent)
{
    // The model may refuse a toggle, so the switch asks and leaves the shown value to setState().
    setOnlyAsks(true);
    setAccessibleName(QStringLiteral("Always On"));
}

void AlwaysOnSwitch::setState(bool on, bool locked)
{
    // Set at every refresh of the window; the switch is drawn again only when it shows something else.
    if (isChecked() == on && m_locked == locked && m_stateSet)
        return;
    // Off and unlocked are also the initial values, so without this flag a first setState(false,
    // false) would return early.
    m_stateSet = true;
    showValue(on);
    m_locked = locked;
    setToolTip(locked ? QStringLiteral("Always On Locked") : QString());
    setAccessibleDescription(locked ? QStringLiteral("Always On Locked") : QString());
    update();
}

QRectF AlwaysOnSwitch::badgeRect() const
{
    // Centred on the widget: at 46 × 24 the badge starts at (12, 1) and fills 22 × 22. Painting
    // and hit testing share this rectangle, so the clickable area matches the drawn one.
    return QRectF(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22);
}

void AlwaysOnSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_locked ? 0.78 : 1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? palette::kAccent : palette::withOpacity(palette::kSelectedFill, 0.85));
    painter.drawRoundedRect(QRectF(0, 0, 46, 24), 12, 12);
    // The knob is 20 wide and keeps 2 pixels from either end: on, it spans 24 to 44 of the 46.
    const double knobX = isChecked() ? 46 - 22 : 2;
    // A faint shadow, one pixel lower than the knob, has to be painted before it.
    painter.setBrush(QColor(0, 0, 0, 36));
    painter.drawEllipse(QRectF(knobX, 3, 20, 20));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, 2, 20, 20));
    if (m_locked) {
        // The dimming is for the track and knob only; the badge is drawn at full strength over
        // them.
        painter.setOpacity(1.0);
        painter.setBrush(palette::kAccent);
        painter.drawEllipse(badgeRect());
        const QPixmap lock = tintedIcon(QStringLiteral("lock"), Qt::white, 12);
        painter.drawPixmap(badgeRect().center().toPoint() - QPoint(6, 6), lock);
    }
}

void AlwaysOnSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    // isDown() requires the press to have begun on the switch. The release is kept from the base
    // class, which would otherwise turn it into a toggle request; setDown(false) therefore has to
    // clear the pressed look here.
    if (m_locked && isDown() && badgeRect().contains(event->position())) {
        setDown(false);
        event->accept();
        emit badgeClicked();
        return;
    }
    OnOffSwitch::mouseReleaseEvent(event);
}

InfoPopover::InfoPopover(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("alwaysOnInfo"));
    setMinimumWidth(320);
    setMaximumWidth(400);
    setStyleSheet(
        QStringLiteral("#alwaysOnInfo { background: white; border: 1px solid rgba(0,0,0,40); border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(styledFont(TextStyle::caption, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(palette::kInk.name()));
    m_body = new QLabel(this);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setFont(styledFont(TextStyle::caption));
    m_body->setStyleSheet(QStringLiteral("color: %1;").arg(palette::kSecondaryText.name()));
    layout->addWidget(m_title);
    layout->addWidget(m_body);
}

void InfoPopover::setTexts(const QString& title, const QString& body)
{
    m_title->setText(title);
    m_body->setText(body);
    // A word-wrapped label needs a fixed width before its height can be worked out: 336 plus the
    // two 12-pixel margins gives 360, within the 320 to 400 allowed.
    m_body->setFixedWidth(360 - 24);
    adjustSize();
}

QString InfoPopover::titleText() const
{
    return m_title->text();
}

QString InfoPopover::bodyText() const
{
    return m_body->text();
}

void InfoPopover::showBelow(QWidget* anchor)
{
    // The size must be settled first, since the centring and the clamping below both use width().
    adjustSize();
    QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 6));
    // Kept on the screen: the control sits at the window's trailing edge.
    if (const QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // On a screen spanning 0 to 1919, a 360-wide popover starts at 1559 at most. The inner max
        // keeps the upper bound from falling below the lower one on a narrow screen, which
        // std::clamp does not allow.
        below.setX(std::clamp(below.x(), available.left(), std::max(available.left(), available.right() - width())));
    }
    move(below);
    show();
}

// Runs for a click outside as well as for hide() from refresh(). In the second case the model's
// flag is already false, so its setter returns early and no loop starts.
void InfoPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}

AlwaysOnControl::AlwaysOnControl(ContentViewModel& model, QWidget* parent)
    : RoundedPanel(palette::kCard, RoundedPanel::kCapsule, parent), m_model(model)
{
    setObjectName(QStringLiteral("alwaysOn"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(10);
    auto* label = new QLabel(QStringLiteral("Always On"), this);
    label->setFont(styledFont(TextStyle::callout, QFont::DemiBold, FontDesign::rounded));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::kInk.name()));
    m_info = new CapsuleButton(this);
    m_info->setIconName(QStringLiteral("question-circle"), 13);
    m_info->setForeground(palette::kSecondaryText);
    m_info->setPadding(0, 0);
    m_info->setAccessibleName(QStringLiteral("About Always On"));
    m_switch = new AlwaysOnSwitch(this);
    layout->addWidget(label);
    layout->addWidget(m_info);
    layout->addWidget(m_switch);
    m_popover = new InfoPopover(this);

    connect(m_info, &QAbstractButton::clicked, this, [this] { m_model.setAlwaysOnInfoPresented(true); });
    connect(m_switch, &AlwaysOnSwitch::badgeClicked, this, [this] { m_model.setAlwaysOnInfoPresented(true); });
    connect(m_switch, &AlwaysOnSwitch::toggleRequested, this, [this] { m_model.toggleAlwaysOn(); });
    // Without this the flag would stay true after a click outside: the next refresh would reopen
    // the popover, and the info button would change nothing.
    connect(m_popover, &InfoPopover::closed, this, [this] { m_model.setAlwaysOnInfoPresented(false); });
    refresh();
}

void AlwaysOnControl::refresh()
{
    m_switch->setState(m_model.isAlwaysOnEffective(), m_model.isAlwaysOnLocked());
    // The texts are set again on each refresh while presented, so an open popover follows the
    // model. It is not opened while this control is hidden; a later refresh does that.
    if (m_model.isAlwaysOnInfoPresented()) {
        m_popover->setTexts(m_model.alwaysOnInfoTitle(), m_model.alwaysOnInfoBody());
        if (!m_popover->isVisible() && isVisible())
            m_popover->showBelow(m_info);
    } else if (m_popover->isVisible()) {
        m_popover->hide();
    }
}

} // namespace vesper::ui
