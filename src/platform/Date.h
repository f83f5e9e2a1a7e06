#pragma once

#include <QDateTime>

#include <compare>

namespace vesper {

/// An absolute instant: seconds since 1970-01-01 00:00:00 UTC, with fraction.
/// The stored JSON counts from 2001-01-01 instead; the conversion lives here only.
class Date
{
public:
    /// Seconds between 1970-01-01 and 2001-01-01, both UTC.
    static constexpr double kReferenceOffset = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : m_seconds(secondsSince1970) {}

    static constexpr Date fromSecondsSince1970(double seconds) { return Date(seconds); }
    static constexpr Date fromReferenceSeconds(double secondsSince2001)
    {
        return Date(secondsSince2001 + kReferenceOffset);
    }
    static Date fromDateTime(const QDateTime& dateTime);
    /// Year 1, as far back as any stored instant goes.
    static constexpr Date distantPast() { return fromReferenceSeconds(-63114076800.0); }
    static constexpr Date distantFuture() { return fromReferenceSeconds(63113904000.0); }

    constexpr double secondsSince1970() const { return m_seconds; }
    constexpr double referenceSeconds() const { return m_seconds - kReferenceOffset; }
    /// Whole milliseconds since 1970, rounded down and held between 0001-01-01 and distantFuture() (4001-01-01),
    /// both UTC; NaN counts as 1970. Every conversion of an instant to an integer goes through here: a hand-edited
    /// 1e300 must neither overflow the integer nor reach a calendar that cannot show it.
    qint64 clampedMilliseconds() const;
    /// The instant in UTC, held to the range of clampedMilliseconds().
    QDateTime toDateTime() const;

    constexpr Date addingSeconds(double seconds) const { return Date(m_seconds + seconds); }
    constexpr double secondsSince(Date other) const { return m_seconds - other.m_seconds; }

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

private:
    double m_seconds = 0;
};

constexpr Date operator+(Date date, double seconds)
{
    return date.addingSeconds(seconds);
}
constexpr Date operator-(Date date, double seconds)
{
    return date.addingSeconds(-seconds);
}
constexpr double operator-(Date a, Date b)
{
    return a.secondsSince(b);
}

size_t qHash(Date date, size_t seed = 0) noexcept;

/// A closed span of time from start to end.
struct DateInterval
{
    Date start;
    Date end;

    constexpr double duration() const { return end - start; }
    /// True when the instant lies within the interval, both ends included.
    constexpr bool contains(Date instant) const { return start <= instant && instant <= end; }
    constexpr bool operator==(const DateInterval&) const = default;
};

} // namespace vesper
