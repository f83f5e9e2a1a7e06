#include "platform/Date.h"

#include <QHashFunctions>

#include <cmath>

namespace vesper {

Date Date::fromDateTime(const QDateTime& dateTime)
{
    return Date(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Date::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(m_seconds * 1000.0)), Qt::UTC);
}

size_t qHash(Date date, size_t seed) noexcept
{
    // 0.0 and -0.0 are equal instants and must hash alike.
    const double seconds = date.secondsSince1970() == 0 ? 0.0 : date.secondsSince1970();
    return ::qHash(seconds, seed);
}

} // namespace vesper
