#include "platform/Date.h"

#include <QHashFunctions>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace vesper {

Date Date::fromDateTime(const QDateTime& dateTime)
{
    return Date(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

qint64 Date::clampedMilliseconds() const
{
    // Both limits are whole milliseconds well inside the 64-bit range, so the cast below is always defined. The
    // earliest is 0001-01-01 in Qt's proleptic Gregorian calendar (two days after distantPast(), a Julian date):
    // years before 1 have no ISO text.
    constexpr double kEarliest = -62135596800.0 * 1000.0;
    constexpr double kLatest = distantFuture().secondsSince1970() * 1000.0;
    const double milliseconds = std::floor(m_seconds * 1000.0);
    if (std::isnan(milliseconds))
        return 0;
    return static_cast<qint64>(std::clamp(milliseconds, kEarliest, kLatest));
}

QDateTime Date::toDateTime() const
{
    // Counted from an epoch in UTC proper (Qt::UTC, written with "Z"): Qt 6.4's QTimeZone::utc() is a zone named
    // UTC, which converts slowly and is written "+00:00", and Qt 6.8 deprecates passing Qt::UTC itself.
    static const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()).toUTC();
    return epoch.addMSecs(clampedMilliseconds());
}

size_t qHash(Date date, size_t seed) noexcept
{
    // 0.0 and -0.0 are equal instants and must hash alike.
    const double seconds = date.secondsSince1970() == 0 ? 0.0 : date.secondsSince1970();
    return ::qHash(seconds, seed);
}

} // namespace vesper
