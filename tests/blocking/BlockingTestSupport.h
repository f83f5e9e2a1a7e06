/*
 * Builds the fixed values that the blocking tests share and checks rule decisions against what a
 * test case expects. Times come from wall-clock numbers in Berlin and ids from small integers, so
 * a test links a block to its group by using the same number for both. Tests take a builder's
 * result by value and change single fields on it. GoogleTest picks up the PrintTo overloads when a
 * comparison fails, and expectOutcome is the last step of a table-driven case.
 */
#pragma once

#include "blocking/rules/BlockRules.h"
#include "blocking/rules/BlockedRows.h"
#include "blocking/rules/RuleDecision.h"
#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/Calendar.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <ostream>
#include <variant>

namespace vesper {

// Readable failure output for the values the blocking tests compare.
inline void PrintTo(const Date& date, std::ostream* out)
{
    *out << qPrintable(date.toDateTime().toUTC().toString(Qt::ISODate)) << " ("
         << static_cast<qint64>(date.secondsSince1970()) << ")";
}

inline void PrintTo(const BlockedApp& row, std::ostream* out)
{
    *out << "{" << qPrintable(row.appName) << ", " << qPrintable(row.bundleIdentifier) << ", ";
    // Goes to the Date overload above, so the time shows in UTC with its seconds since 1970.
    PrintTo(row.blockedUntil, out);
    *out << ", " << qPrintable(rawValue(row.strength)) << (row.isLocked ? ", locked}" : ", unlocked}");
}

inline void PrintTo(const BlockedWebsite& row, std::ostream* out)
{
    *out << "{" << qPrintable(row.host) << ", ";
    PrintTo(row.blockedUntil, out);
    *out << ", " << qPrintable(rawValue(row.strength)) << (row.isLocked ? ", locked}" : ", unlocked}");
}

} // namespace vesper

// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stand in the
// namespace of QString, which is the global one unless Qt was built with a namespace of its own.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << qPrintable(text) << '"';
}
QT_END_NAMESPACE

namespace vesper::test {

inline const Calendar kBerlin(QTimeZone("Europe/Berlin"));
inline const Calendar kUtc(QTimeZone::utc());

/// A wall-clock time in Berlin.
inline Date berlin(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    // The zone's offset on that date applies: june11(12) is 10:00 UTC, because Berlin is two hours
    // ahead in June.
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), kBerlin.timeZone()));
}

/// A wall-clock time on the plain test day 2024-06-11 in Berlin (no daylight-saving change).
inline Date june11(int hour, int minute = 0, int second = 0)
{
    return berlin(2024, 6, 11, hour, minute, second);
}

inline QUuid uuid(int n)
{
    // The number is padded to twelve decimal digits, so uuid(10) ends in 000000000010 and equal
    // numbers give equal ids.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline AppGroup group(int id, const QString& name, const QStringList& bundleIdentifiers = {},
                      const QStringList& hosts = {}, const QStringList& keywords = {}, bool adult = false)
{
    AppGroup result{{.name = name}, uuid(id)};
    // The application name is the part after the last dot, so com.slack is named slack. Tests that
    // compare whole groups depend on this.
    for (const QString& bundleIdentifier : bundleIdentifiers)
        result.appTargets.append(GroupAppTarget{bundleIdentifier.section(u'.', -1), bundleIdentifier});
    result.websiteHosts = hosts;
    result.websiteKeywords = keywords;
    result.blocksAdultSites = adult;
    return result;
}

inline SessionBlock oneTime(int id, int groupID, Date until, bool strict = false)
{
    // The start lies 7200 seconds before the end: a block until 12:00 has run since 10:00.
    return SessionBlock::make({.id = uuid(id),
                               .groupID = uuid(groupID),
                               .startedAt = until - 7200,
                               .blockedUntil = until,
                               .strictMode = strict});
}

inline RecurringBlock recurring(int id, int groupID, RecurringBlock::Condition condition, bool strict = false)
{
    return RecurringBlock::make({.id = uuid(id),
                                 .groupID = uuid(groupID),
                                 .strictMode = strict,
                                 .condition = condition,
                                 .isEnabled = true,
                                 .createdAt = Date(0)});
}

inline RecurringBlock::Condition window(int startHour, int startMinute, int endHour, int endMinute)
{
    // The bounds are minutes since midnight: window(9, 0, 17, 0) passes 540 and 1020.
    return RecurringBlock::Condition::scheduled({startHour * 60 + startMinute, endHour * 60 + endMinute});
}

// Usage counts in seconds, so 1800.0 for an application means 30 minutes.
inline UsagePair usagePair(QHash<QString, double> appUsage, QHash<QString, double> websiteUsage = {})
{
    return UsagePair{std::move(appUsage), std::move(websiteUsage)};
}

inline BlockedApp appRow(const QString& bundleIdentifier, Date until, BlockStrength strength = BlockStrength::soft,
                         bool locked = false)
{
    return BlockedApp{bundleIdentifier.section(u'.', -1), bundleIdentifier, until, strength, locked};
}

/// What a rule decision should give: the value to store, or the refusal (with its text, or silent).
template <typename T> using DecisionOutcome = std::variant<T, Refusal>;

/// The decision is the expected value, or refused with exactly the expected text (none for a silent refusal).
template <typename T>
void expectOutcome(const Decision<T>& decision, const DecisionOutcome<T>& expected, const char* name)
{
    if (const Refusal* refusal = std::get_if<Refusal>(&expected)) {
        // A failed ASSERT returns from this function only, so the caller's loop goes on with its
        // next case; the name tells which one failed.
        ASSERT_TRUE(decision.isRefused()) << name;
        EXPECT_EQ(decision.refusal().message, refusal->message) << name;
        return;
    }
    // Stops here before value() is read from a refused decision.
    ASSERT_FALSE(decision.isRefused()) << name << ": refused with "
                                       << qPrintable(decision.refusalMessage().value_or(QStringLiteral("no text")));
    EXPECT_EQ(decision.value(), std::get<T>(expected)) << name;
}

/// The time of day in Berlin as "HH:mm": the refusal texts' times, in a form that needs no locale.
inline QString berlinTimeOfDay(Date instant)
{
    return instant.toDateTime().toTimeZone(kBerlin.timeZone()).toString(QStringLiteral("HH:mm"));
}

inline BlockedWebsite websiteRow(const QString& host, Date until, BlockStrength strength = BlockStrength::soft,
                                 bool locked = false)
{
    return BlockedWebsite{host, until, strength, locked};
}

} // namespace vesper::test
