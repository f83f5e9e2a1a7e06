#pragma once

#include "blocking/BlockingTestSupport.h"
#include "platform/testing/ManualClock.h"
#include "support/TimeScale.h"
#include "tracker/ErrorReport.h"
#include "tracker/PublishedFields.h"
#include "tracker/SessionRecorder.h"
#include "tracker/UsageDay.h"
#include "tracking/UsageDatabase.h"

#include <QDateTime>
#include <QEventLoop>
#include <QList>
#include <QMetaEnum>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <utility>

namespace vesper::tracker {

// Readable failure output for the recorded change notices.
inline void PrintTo(Field field, std::ostream* out)
{
    *out << QMetaEnum::fromType<Field>().valueToKey(static_cast<int>(field));
}

} // namespace vesper::tracker

// The tracker's collaborators built one at a time, without a tracker around them.
namespace vesper::test::collaborators {

using tracker::Field;

/// An instant in UTC, the time zone of every calendar here.
inline Date utc(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()));
}

/// Noon of the test day, 2024-06-11; its usage day (start hour 4) runs from 04:00 to 04:00 the next day.
inline const Date kTestNoon = utc(2024, 6, 11, 12);

/// The publisher a collaborator is built over; it records the fields it is told about, in order.
class RecordedFields
{
public:
    RecordedFields() : m_publisher([this](Field field) { m_notices.append(field); }) {}
    RecordedFields(const RecordedFields&) = delete;
    RecordedFields& operator=(const RecordedFields&) = delete;

    const tracker::FieldPublisher& publisher() const { return m_publisher; }
    /// The notices since the last take, in order; they are forgotten.
    QList<Field> take() { return std::exchange(m_notices, {}); }

private:
    QList<Field> m_notices;
    tracker::FieldPublisher m_publisher;
};

/// What every collaborator is built over: recorded fields, the error report over them, a manual clock and a usage
/// day in UTC that starts at the default hour and shows the day of the start instant.
struct CollaboratorBase
{
    explicit CollaboratorBase(Date start = kTestNoon)
        : clock(start), day(Calendar(QTimeZone::utc()), fields.publisher(), start)
    {
    }

    RecordedFields fields;
    tracker::ErrorReport errors{fields.publisher()};
    platform::doubles::ManualClock clock;
    tracker::UsageDay day;
};

/// A usage database file in a folder of its own that lives as long as this value.
struct TemporaryUsageDatabase
{
    std::unique_ptr<UsageDatabase> open(const platform::Clock& clock) const
    {
        return std::make_unique<UsageDatabase>(directory.filePath(QStringLiteral("usage.sqlite")), clock);
    }

    QTemporaryDir directory;
};

/// Every insert of a session fails from now on, as on a full disk.
inline void refuseInserts(UsageDatabase& database)
{
    database.execute("CREATE TRIGGER refuse BEFORE INSERT ON usage_sessions "
                     "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
}

inline void allowInserts(UsageDatabase& database)
{
    database.execute("DROP TRIGGER refuse;");
}

/// Every read of the sessions fails from now on: the table is gone.
inline void hideSessions(UsageDatabase& database)
{
    database.execute("ALTER TABLE usage_sessions RENAME TO moved_away;");
}

inline AppUsageSession usageSession(const QString& appName, const QString& bundleIdentifier, Date start, Date end,
                                    std::optional<QString> focusedURL = std::nullopt)
{
    return AppUsageSession{QUuid::createUuid(), appName, bundleIdentifier, std::move(focusedURL), start, end};
}

inline QStringList appNames(const QList<AppUsageSession>& sessions)
{
    QStringList names;
    for (const AppUsageSession& session : sessions)
        names.append(session.appName);
    return names;
}

/// A session recorder over the base's usage day and error report, with a usage database in a temporary file or
/// without one.
struct RecorderParts
{
    explicit RecorderParts(bool withDatabase = true, Date start = kTestNoon)
        : base(start),
          sessions(withDatabase ? file.open(base.clock) : nullptr, base.day, base.errors, base.fields.publisher())
    {
    }

    /// A finished session as if saved earlier: in the database, or without one in the selected day's list. The
    /// address is expected in its stored, host-only form.
    void seed(const AppUsageSession& session)
    {
        if (UsageDatabase* database = sessions.database())
            database->insertSession(session);
        else
            sessions.appendStoredSession(session);
        base.fields.take();
    }

    /// Every session in the database.
    QList<AppUsageSession> savedSessions() const
    {
        return sessions.database()->fetchSessions({Date::distantPast(), Date::distantFuture()});
    }

    CollaboratorBase base;
    TemporaryUsageDatabase file;
    tracker::SessionRecorder sessions;
};

/// Handles events for the given time, stretched by the time scale, for checks that something did not happen meanwhile.
inline void processEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(scaledMilliseconds(milliseconds), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vesper::test::collaborators
