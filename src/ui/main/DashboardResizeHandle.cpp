/*
 * Draws the split handle and turns drags, arrow keys and screen reader actions into a new
 * fraction. The handle keeps no fraction of its own: it reads one callback and hands each change
 * to write(), which stores it through the other and announces it. A drag works from values fixed
 * at its start, which the release clears. Until the free height has been set above 0, dragging
 * changes nothing.
 */
#include "ui/main/DashboardResizeHandle.h"

#include "ui/main/DashboardLayout.h"
#include "ui/main/MainPalette.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vesper::ui {

namespace {

/// What a screen reader sees: an adjustable value with increase and decrease actions.
class HandleAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit HandleAccessible(DashboardResizeHandle* handle) : QAccessibleWidget(handle, QAccessible::Slider) {}

    // The cast holds because the factory below creates this object for handles alone.
    DashboardResizeHandle* handle() const { return static_cast<DashboardResizeHandle*>(widget()); }

    // Qt asks for the value interface through this call; without the branch a screen reader would
    // get no current value, limits or step.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return handle()->valueText();
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return dashboard::clampedFraction(handle()->fraction()); }
    // Setting a value directly has no effect; the two actions below change it in fixed steps.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return dashboard::kMaximumTopFraction; }
    QVariant minimumValue() const override { return dashboard::kMinimumTopFraction; }
    QVariant minimumStepSize() const override { return dashboard::kFractionStep; }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    void doAction(const QString& action) override
    {
        if (action == QAccessibleActionInterface::increaseAction())
            handle()->increment();
        else if (action == QAccessibleActionInterface::decreaseAction())
            handle()->decrement();
    }
};

QAccessibleInterface* handleAccessibleFactory(const QString& className, QObject* object)
{
    // Qt also calls factories with the names of base classes, so the name is compared in full,
    // namespace included. If the class is renamed or moved, this string must change with it, and
    // the compiler will not notice. Returning null leaves other objects to other factories.
    if (className == QLatin1String("vesper::ui::DashboardResizeHandle") && object && object->isWidgetType())
        return new HandleAccessible(static_cast<DashboardResizeHandle*>(object));
    return nullptr;
}

} // namespace

DashboardResizeHandle::DashboardResizeHandle(std::function<double()> fraction, std::function<void(double)> setFraction,
                                             QWidget* parent)
    : QWidget(parent), m_fraction(std::move(fraction)), m_setFraction(std::move(setFraction))
{
    // The factory serves the whole application, so the static makes the first handle install it
    // and later ones skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(handleAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("dashboardResizeHandle"));
    setFixedHeight(dashboard::kHandleHeight);
    setMouseTracking(true);
    // The handle takes focus by Tab and not by a click, so dragging does not pull the keyboard
    // away from another control.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("Drag to resize the panels"));
    setAccessibleName(QStringLiteral("Resize vertical panels"));
}

void DashboardResizeHandle::increment()
{
    // Near the limit a step is cut short: from 0.68 it ends at 0.7.
    write(dashboard::clampedFraction(fraction() + dashboard::kFractionStep));
}

void DashboardResizeHandle::decrement()
{
    write(dashboard::clampedFraction(fraction() - dashboard::kFractionStep));
}

QString DashboardResizeHandle::valueText() const
{
    return dashboard::handleValueText(fraction());
}

void DashboardResizeHandle::write(double fraction)
{
    // The value is stored before the event goes out, so a screen reader that asks back on the
    // event reads the new one. Callers pass a fraction that is already clamped.
    m_setFraction(fraction);
    QAccessibleValueChangeEvent event(this, dashboard::clampedFraction(fraction));
    QAccessible::updateAccessibility(&event);
}

void DashboardResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF grip = m_isHovered ? QSizeF(64, 4) : QSizeF(52, 4);
    const QRectF bounds(QPointF((width() - grip.width()) / 2, (height() - grip.height()) / 2), grip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::withOpacity(palette::srgb(0.545, 0.502, 0.451), m_isHovered ? 0.72 : 0.42));
    painter.drawRoundedRect(bounds, 2, 2);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette::withOpacity(palette::kAccent, 0.5), 1));
        // The focus ring lies 3 points outside the grip; its radius of 5 is the grip's 2 plus
        // those 3, which keeps the curves parallel.
        painter.drawRoundedRect(bounds.adjusted(-3, -3, 3, 3), 5, 5);
    }
}

void DashboardResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The drag starts with the press: a click without movement writes the clamped fraction.
    m_dragStartY = event->globalPosition().y();
    // The start position must be set first, as dragTo measures from it. The distance is 0 here,
    // and the call fixes the starting fraction and height.
    dragTo(m_dragStartY);
}

void DashboardResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    // With mouse tracking on, moves also arrive while no button is held; those must not drag.
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    dragTo(event->globalPosition().y());
}

void DashboardResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Without the reset, the next press would go on from this drag's starting fraction and height.
    m_dragStartFraction.reset();
    m_dragStartAvailableHeight.reset();
    write(dashboard::clampedFraction(fraction()));
}

void DashboardResizeHandle::dragTo(double globalY)
{
    if (m_availableHeight <= 0)
        return;
    if (!m_dragStartFraction) {
        // The scale of the whole drag is the height at its start; a window resized meanwhile changes the next one.
        m_dragStartFraction = dashboard::clampedFraction(fraction());
        m_dragStartAvailableHeight = m_availableHeight;
    }
    // The distance counts from the press, not from the last move, so overshooting does not add up.
    // From 0.5 with 600 points free, 60 down gives 0.6, 300 down stops at 0.7, and returning to 60
    // gives 0.6 again. Global positions are needed because the handle itself moves during the
    // drag.
    write(dashboard::draggedFraction(*m_dragStartFraction, *m_dragStartAvailableHeight, globalY - m_dragStartY));
}

void DashboardResizeHandle::keyPressEvent(QKeyEvent* event)
{
    // Down moves the cut down, so the top pane grows.
    if (event->key() == Qt::Key_Down)
        increment();
    else if (event->key() == Qt::Key_Up)
        decrement();
    else
        QWidget::keyPressEvent(event);
}

void DashboardResizeHandle::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void DashboardResizeHandle::leaveEvent(QEvent*)
{
    setHovered(false);
}

void DashboardResizeHandle::hideEvent(QHideEvent* event)
{
    // A handle that vanishes under the pointer leaves no resize pointer behind.
    setHovered(false);
    QWidget::hideEvent(event);
}

void DashboardResizeHandle::setHovered(bool hovered)
{
    // The flag widens and darkens the grip in paintEvent, so a change needs a repaint along with
    // the new pointer shape.
    m_isHovered = hovered;
    setCursor(hovered ? Qt::SizeVerCursor : Qt::ArrowCursor);
    update();
}

} // namespace vesper::ui
