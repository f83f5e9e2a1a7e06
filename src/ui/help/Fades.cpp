/*
 * Fades animate an opacity effect placed on the widget. Both directions take their animation from
 * one helper, then connect its end and start it with DeleteWhenStopped, so no animation object is
 * left behind.
 */
#include "ui/help/Fades.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace vesper::ui {

namespace {

QPropertyAnimation* opacityAnimation(QWidget& widget, double from, double to, int milliseconds,
                                     QEasingCurve::Type curve)
{
    auto* effect = new QGraphicsOpacityEffect(&widget);
    effect->setOpacity(from);
    // Installing an effect deletes the one the widget had, so a fade begun during another takes
    // its place.
    widget.setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", &widget);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(curve);
    return animation;
}

} // namespace

void fadeIn(QWidget& widget, int milliseconds)
{
    QPropertyAnimation* animation = opacityAnimation(widget, 0.0, 1.0, milliseconds, QEasingCurve::InOutQuad);
    QObject::connect(animation, &QPropertyAnimation::finished, &widget,
                     [target = &widget] { target->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void fadeOut(QWidget& widget, int milliseconds, std::function<void()> done)
{
    QPropertyAnimation* animation = opacityAnimation(widget, 1.0, 0.0, milliseconds, QEasingCurve::InOutQuad);
    // The widget is the connection's context, so `done` does not run if the widget is destroyed
    // during the fade.
    QObject::connect(animation, &QPropertyAnimation::finished, &widget, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace vesper::ui
