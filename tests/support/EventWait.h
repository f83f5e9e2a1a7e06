#pragma once

#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace vesper::test {

/// Runs the event loop until the condition holds or the time is up, and returns the condition. Waits for
/// events rather than polling: the condition is checked after each batch. The time given is stretched by the
/// suite's time scale.
inline bool runEventsUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 10000)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(scaledMilliseconds(timeoutMilliseconds));
    while (!condition() && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

/// Runs the event loop until the condition holds or exactly this much time has passed, never stretched: for checks
/// that something has not happened before a fixed instant, which a longer wait would carry past it.
inline bool runEventsUntilUnstretched(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(timeoutMilliseconds);
    while (!condition() && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

/// Handles the events already there, deferred deletions included, without waiting for any to come: for checks
/// that a step queued nothing that changes what the test reads next.
inline void handlePendingEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// Checks the condition every tenth of a second until it holds or the time is up, handling events meanwhile:
/// for conditions on the outside world (another process, a file), which send this process no event. The time given
/// is stretched by the suite's time scale.
inline bool pollUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 10000)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(scaledMilliseconds(timeoutMilliseconds));
    QTimer tick;
    tick.start(100);
    while (!condition() && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

} // namespace vesper::test
