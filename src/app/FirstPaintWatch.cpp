/*
 * Waits in an event filter for a widget's first paint, then runs an action from the event loop and
 * deletes itself.
 */
#include "app/FirstPaintWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace vesper::app {

FirstPaintWatch::FirstPaintWatch(QWidget& widget, std::function<void()> action, Seen seen)
    : QObject(&widget), m_widget(&widget), m_action(std::move(action))
{
    if (seen == Seen::withTheWidgetsFilters)
        widget.installEventFilter(this);
    else
        QCoreApplication::instance()->installEventFilter(this);
}

FirstPaintWatch::~FirstPaintWatch()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool FirstPaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    // An application-wide filter sees the events of other objects too, hence the check of the
    // watched object.
    if (watched == m_widget && event->type() == QEvent::Paint) {
        // Only one of the two filters was installed, and removing the other does nothing. Without
        // the removal a second paint could queue the action again.
        watched->removeEventFilter(this);
        QCoreApplication::instance()->removeEventFilter(this);
        // The filter runs before the widget handles the paint, so the action has to wait for the
        // event loop. With this watch as the timer's context, its destruction cancels the call.
        QTimer::singleShot(0, this, [this] {
            m_action();
            deleteLater();
        });
    }
    return false;
}

void whenFirstPainted(QWidget& widget, std::function<void()> action)
{
    new FirstPaintWatch(widget, std::move(action));
}

} // namespace vesper::app
