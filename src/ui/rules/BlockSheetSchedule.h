#pragma once

#include "model/BlockModel.h"
#include "ui/rules/BlockSheetDurations.h"

#include <QList>
#include <QString>
#include <QTime>

namespace vesper::ui {

/// When a recurring rule of the block sheet applies: always, in a daily window, or after a daily usage limit (whose
/// minutes are the usage limit row's).
struct RecurringConditionFields
{
    enum class Mode { always, scheduled, usageLimit };

    static const QList<Mode>& allModes();
    /// The mode control's title: "Always", "Scheduled", "Usage Limit".
    static QString rawValue(Mode mode);

    Mode mode = Mode::always;
    QTime startTime = timeOfDay(9, 0);
    QTime endTime = timeOfDay(17, 0);

    /// The condition submitted; an end before the start goes as it is, and the rule runs overnight.
    RecurringBlock::Condition condition(qint64 usageLimitMinutes) const;
    /// The mode and window of a stored or suggested condition; a limit's minutes go to the usage limit row.
    void takeOver(const RecurringBlock::Condition& condition);
    /// A window's times, each held to a minute of the day.
    void takeOverWindow(qint64 startMinuteOfDay, qint64 endMinuteOfDay);
};

} // namespace vesper::ui
