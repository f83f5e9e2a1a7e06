/*
 * Paints a two-state button and, in its asking mode, turns attempts to change it into requests. A
 * click then leaves the state alone because nextCheckState() does nothing, while a change made by
 * other means is undone before it is reported. The owner answers through showValue(), which
 * bypasses both signal handlers.
 */
#include "ui/widgets/OnOffSwitch.h"

#include <QPainter>
#include <QSignalBlocker>

namespace vesper::ui {

OnOffSwitch::OnOffSwitch(QWidget* parent) : OnOffSwitch(SwitchLook{}, parent) {}

OnOffSwitch::OnOffSwitch(const SwitchLook& look, QWidget* parent) : QAbstractButton(parent), m_look(look)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onlyAsks)
            emit toggleRequested(!isChecked());
    });
    // A click never turns an asking switch over; anything else that does is asked for the same way.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_onlyAsks)
            return;
        // The state has already changed when toggled arrives, so the old value is put back before
        // the request goes out: the owner's answer in a slot is then not overwritten.
        showValue(!on);
        emit toggleRequested(on);
    });
}

void OnOffSwitch::showValue(bool on)
{
    // Unblocked, setChecked() would send toggled, and an asking switch would undo the owner's
    // value and ask for it again.
    const QSignalBlocker quiet(this);
    setChecked(on);
}

void OnOffSwitch::setColors(const QColor& on, const QColor& off)
{
    m_look.on = on;
    m_look.off = off;
    update();
}

void OnOffSwitch::nextCheckState()
{
    if (!m_onlyAsks)
        QAbstractButton::nextCheckState();
}

void OnOffSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(m_look.disabledOpacity);
    const QRectF track = QRectF(rect()).marginsRemoved(m_look.trackMargins);
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? m_look.on : m_look.off);
    painter.drawRoundedRect(track, radius, radius);
    // The knob keeps 2 pixels clear above and below: a track 24 high gets a knob of 20.
    const double knob = track.height() - 4;
    const QRectF knobRect(isChecked() ? track.right() - 2 - knob : track.left() + 2, track.top() + 2, knob, knob);
    if (m_look.knobShadow.alpha() > 0) {
        painter.setBrush(m_look.knobShadow);
        painter.drawEllipse(knobRect.translated(0, 1));
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
}

} // namespace vesper::ui
