#pragma once

#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <type_traits>

namespace vesper::test {

/// What a wait's condition gave when last checked: true (or a value) once it held.
template <typename Condition> using Seen = std::decay_t<std::invoke_result_t<Condition&>>;

namespace detail {

/// Checks the condition, then again after each batch of events, until it holds or the deadline has passed; returns
/// what the last check gave. The world may change after that check (a window closes): the answer is what was seen,
/// never a check made afresh, so a wait that saw its condition hold never reports that it did not.
template <typename Condition> Seen<Condition> waitOn(Condition& condition, const QTimer& deadline)
{
    Seen<Condition> seen = std::invoke(condition);
    while (!seen && deadline.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seen = std::invoke(condition);
    }
    return seen;
}

} // namespace detail

/// Runs the event loop until the condition holds or the time is up, and returns what the condition gave when last
/// checked: a condition may return a value (a pointer, an optional) that the caller uses instead of asking again.
/// Waits for events rather than polling: the condition is checked after each batch. The time given is stretched by
/// the suite's time scale as the wait begins.
template <typename Condition> Seen<Condition> runEventsUntil(Condition&& condition, int timeoutMilliseconds = 10000)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(scaledMilliseconds(timeoutMilliseconds));
    return detail::waitOn(condition, deadline);
}

/// Runs the event loop until the condition holds or exactly this much time has passed, never stretched: for checks
/// that something has not happened before a fixed instant, which a longer wait would carry past it. Returns what
/// the condition gave when last checked.
template <typename Condition> Seen<Condition> runEventsUntilUnstretched(Condition&& condition, int timeoutMilliseconds)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(timeoutMilliseconds);
    return detail::waitOn(condition, deadline);
}

/// Handles the events already there, deferred deletions included, without waiting for any to come: for checks
/// that a step queued nothing that changes what the test reads next.
inline void handlePendingEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// Checks the condition every tenth of a second until it holds or the time is up, handling events meanwhile:
/// for conditions on the outside world (another process, a file), which send this process no event. Returns what
/// the condition gave when last checked. The time given is stretched by the suite's time scale as the wait begins.
template <typename Condition> Seen<Condition> pollUntil(Condition&& condition, int timeoutMilliseconds = 10000)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(scaledMilliseconds(timeoutMilliseconds));
    QTimer tick;
    tick.start(100);
    return detail::waitOn(condition, deadline);
}

} // namespace vesper::test
