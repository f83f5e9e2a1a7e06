#pragma once

#include "model/Calendar.h"
#include "platform/Date.h"
#include "tracking/AppUsageSession.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace vesper::test {

/// The instant at which a wall clock in the zone shows the date and time (the first, when it shows twice).
inline Date wallClock(const QTimeZone& zone, int year, int month, int day, int hour, int minute = 0)
{
    return Calendar(zone).instantAt(QDate(year, month, day), hour, minute);
}

inline Date utcAt(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()));
}

/// An application's session.
inline AppUsageSession appUse(const QString& bundleIdentifier, Date start, Date end,
                              const QString& appName = QStringLiteral("App"))
{
    return {QUuid::createUuid(), appName, bundleIdentifier, std::nullopt, start, end};
}

/// A browser's session on a page.
inline AppUsageSession pageUse(const QString& url, Date start, Date end)
{
    return {QUuid::createUuid(), QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), url, start, end};
}

} // namespace vesper::test
