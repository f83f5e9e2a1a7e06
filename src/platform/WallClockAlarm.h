#pragma once

#include "platform/Date.h"

#include <QObject>

#include <memory>
#include <optional>

class QTimer;

namespace vesper::platform {

class Clock;

/// Rings at an instant of the wall clock, whatever the clock does until then: set by hand or by time
/// synchronisation, or moved on by a sleep that nobody announced. It also tells when the wall clock was set, after
/// which any instant worked out from the clock's earlier reading may be wrong.
class WallClockAlarm : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Rings once at the instant, at once when it has passed, in place of any alarm set before; nothing clears it.
    virtual void ringAt(std::optional<Date> instant) = 0;

Q_SIGNALS:
    void rang();
    /// The wall clock was set: it jumped forward or back.
    void wallClockChanged();
};

/// An alarm over a timer that counts time as it passes from the moment it is set. A change of the wall clock goes
/// unnoticed and the time asleep is not counted: only for systems without a better one.
class ElapsedTimeAlarm final : public WallClockAlarm
{
public:
    explicit ElapsedTimeAlarm(std::shared_ptr<const Clock> clock);

    void ringAt(std::optional<Date> instant) override;

private:
    std::shared_ptr<const Clock> m_clock;
    QTimer* m_timer;
};

} // namespace vesper::platform
