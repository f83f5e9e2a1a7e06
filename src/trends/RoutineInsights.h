#pragma once

#include "model/ProductivityValues.h"
#include "platform/Date.h"

#include <QList>

#include <optional>

namespace vesper::trends {

/// One piece of a session inside one clock hour of one usage day, with the clock hour it lies in.
struct LabelledSegment
{
    Date start{};
    Date end{};
    ProductivityLabel label = ProductivityLabel::neutral;
    int hour = 0;

    bool operator==(const LabelledSegment&) const = default;
};

/// The label totals of one usage day and its pieces in the order they were cut.
struct TrendsDay
{
    Date dayStart{};
    double productive = 0;
    double neutral = 0;
    double distracting = 0;
    QList<LabelledSegment> segments{};
};

/// A whole session of a period with its label, for the streaks.
struct LabelledSpan
{
    Date start{};
    Date end{};
    ProductivityLabel label = ProductivityLabel::neutral;
};

/// The middle value; the mean of the two middle ones, rounded half away from zero, for an even count.
std::optional<int> median(QList<int> values);
/// The median of the distances from the centre; nothing without a centre or without values.
std::optional<int> medianAbsoluteDeviation(const QList<int>& values, std::optional<int> centre);

/// When the usage days typically start and end and how regular that is, their time after midnight (clock hours 0 to
/// 3, whatever the day boundary), and how their first half hour went.
ProductivityRoutineInsights makeRoutineInsights(const QList<TrendsDay>& days, int dayStartHour);

/// The longest runs of productive and of distracting use and how many were long. A productive run survives a gap of
/// up to 300 s, 120 s of neutral use and 60 s of distraction; a distracting run a gap of 120 s and 60 s of neutral
/// use, but no productive use. Tolerated time is not counted.
ProductivityFocusInsights makeFocusInsights(QList<LabelledSpan> sessions);

} // namespace vesper::trends
