#pragma once

#include "model/Calendar.h"
#include "platform/Date.h"
#include "tracking/AppUsageSession.h"
#include "tracking/WebsiteAddress.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vesper {

/// The CSV text of the whole condensed timeline history, with what it covers.
struct HistoryExport
{
    QString text;
    /// Usage days with at least one piece of a session.
    qint64 dayCount = 0;
    /// Block rows written, the header not counted.
    qint64 blockCount = 0;

    bool operator==(const HistoryExport&) const = default;
};

/// The field as written into the CSV text. A field that a spreadsheet would read as a formula gets a leading "'";
/// a field holding a comma, a double quote or a line break is quoted, its double quotes doubled.
QString csvEscapedField(const QString& field);

/// Whole minutes of a block's duration: rounded up and at least 1 for a positive finite duration (saturating at
/// the 64-bit limit); 1 for anything else.
std::int64_t exportMinutes(double seconds);

/// The instant as ISO 8601 local time in the calendar's time zone, "yyyy-MM-dd'T'HH:mm:ss" followed by the offset
/// ("+02:00"), or "Z" when the offset is 0. Fractions of a second are dropped.
QString isoLocalTimestamp(Date instant, const Calendar& calendar);

/// The CSV history export of the given sessions (the open one included, up to now): ignored applications dropped,
/// sessions merged and cut into usage days, each day condensed afresh with the NSFW label applied, one row per
/// block, days ascending. The day column follows the system time zone; block times follow the calendar's.
HistoryExport timelineHistoryCSV(QList<AppUsageSession> allSessionsIncludingOpen, int startHour,
                                 const Calendar& calendar, const QString& nsfwLabel, const HostPredicate& isAdultHost);

} // namespace vesper
