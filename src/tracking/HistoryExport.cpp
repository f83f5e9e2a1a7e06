/*
 * Turns recorded sessions into CSV text. The sessions are filtered, merged and cut at the
 * usage-day boundaries; then each day is merged again, relabelled and condensed into blocks, and
 * each block becomes one row. Every field passes through the CSV escaping on its way into the
 * text, so the steps before it work with raw values. Nothing is kept between calls.
 */
#include "tracking/HistoryExport.h"

#include "model/DayBoundary.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/DayTimeline.h"
#include "tracking/DurationFormat.h"
#include "tracking/SessionTransforms.h"
#include "tracking/TimelineCondensation.h"
#include "tracking/UsageReports.h"

#include <QDateTime>
#include <QLocale>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace vesper {

namespace {

/// Pieces of one target closer than this are one piece.
constexpr double kMergeGap = 1;

// Callers pass raw text, since the escaping happens here. An empty field still gets its comma,
// which keeps the columns aligned.
void appendRow(QString& text, std::initializer_list<QString> fields)
{
    bool first = true;
    for (const QString& field : fields) {
        if (!first)
            text += u',';
        text += csvEscapedField(field);
        first = false;
    }
    text += u'\n';
}

/// Adult-site time is named by its category, whatever label the user gave it.
QString exportName(const QString& title, const QString& identifier)
{
    return identifier == QLatin1String(kNSFWBundleIdentifier) ? QString::fromLatin1(kNSFWWebsitesName) : title;
}

bool startsFormula(QChar character)
{
    return character == u'=' || character == u'+' || character == u'-' || character == u'@';
}

/// "+02:00", "-09:30", "Z" for no offset; seconds only when the offset has them (old local mean times).
QString isoOffset(int offsetSeconds)
{
    if (offsetSeconds == 0)
        return QStringLiteral("Z");
    // The sign is written separately, because dividing a negative offset would put a minus into
    // every part. For -34200 the magnitude gives 34200 / 3600 = 9 and 1800 / 60 = 30, hence
    // "-09:30".
    const int magnitude = std::abs(offsetSeconds);
    const auto twoDigits = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    QString text = (offsetSeconds < 0 ? QStringLiteral("-") : QStringLiteral("+")) + twoDigits(magnitude / 3600) +
                   u':' + twoDigits(magnitude % 3600 / 60);
    if (magnitude % 60 != 0)
        text += u':' + twoDigits(magnitude % 60);
    return text;
}

/// Each session cut at the usage-day boundaries it crosses, the pieces listed under the start of their day.
QMap<Date, QList<AppUsageSession>> piecesByUsageDay(const QList<AppUsageSession>& sessions, int startHour,
                                                    const Calendar& calendar)
{
    // The map is ordered by the start of the day, which is what makes the exported days ascend.
    QMap<Date, QList<AppUsageSession>> days;
    // The sessions come sorted, so most lie in the day found last; a usage day holds every instant from its start up
    // to its end, and asking the calendar again for those is the bulk of the work on a long history.
    std::optional<DateInterval> lastDay;
    for (const AppUsageSession& session : sessions) {
        Date cursor = session.start;
        while (cursor < session.end) {
            // The end of a day is exclusive: a cursor standing exactly on it belongs to the next
            // day and needs a new interval.
            if (!lastDay || cursor < lastDay->start || !(cursor < lastDay->end))
                lastDay = usageDayInterval(cursor, startHour, calendar);
            const DateInterval day = *lastDay;
            // The cursor must move forward on every pass. A day that does not end after it would
            // repeat the loop forever, so the session is given up here.
            if (!(day.end > cursor))
                break;
            std::optional<AppUsageSession> piece = session.clipped(day);
            if (!piece)
                break;
            days[day.start].append(std::move(*piece));
            // With days starting at 04:00, a session from 03:00 to 05:00 yields 03:00 to 04:00
            // under the earlier day, then 04:00 to 05:00 under the next.
            cursor = day.end;
        }
    }
    return days;
}

} // namespace

QString csvEscapedField(const QString& field)
{
    bool guard = false;
    // A leading tab or carriage return is guarded whatever follows it. This has to be tested
    // first, as the search below skips both as white space.
    if (!field.isEmpty() && (field.front() == u'\t' || field.front() == u'\r')) {
        guard = true;
    } else {
        // Leading spaces do not hide a formula: " =1" is guarded like "=1". So is a plain "-5",
        // because only the first visible character counts.
        const auto firstVisible = std::ranges::find_if_not(field, [](QChar character) { return character.isSpace(); });
        guard = firstVisible != field.end() && startsFormula(*firstVisible);
    }
    QString escaped = guard ? u'\'' + field : field;

    // Tested after the guard is added, so that the apostrophe lands inside the quotes: =1,2 is
    // written as "'=1,2".
    const bool needsQuotes = std::ranges::any_of(escaped, [](QChar character) {
        return character == u',' || character == u'"' || character == u'\n' || character == u'\r';
    });
    if (!needsQuotes)
        return escaped;
    // The inner quotes are doubled before the outer pair is added, otherwise the outer pair would
    // be doubled too.
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

std::int64_t exportMinutes(double seconds)
{
    // 61 seconds give 2 minutes. ceiledMinutes returns 0 for zero, negative or non-finite input,
    // and the maximum raises that to 1.
    return std::max<std::int64_t>(ceiledMinutes(seconds), 1);
}

QString isoLocalTimestamp(Date instant, const Calendar& calendar)
{
    // Rounding down keeps the result at or before the instant even ahead of 1970: -0.5 becomes -1,
    // not 0. NaN and infinities pass through and are caught by the next test, which gives an empty
    // text.
    const double seconds = std::floor(instant.secondsSince1970());
    if (!std::isfinite(seconds))
        return {};
    const QDateTime local = Date(seconds).toDateTime().toTimeZone(calendar.timeZone());
    return QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + isoOffset(local.offsetFromUtc());
}

HistoryExport timelineHistoryCSV(QList<AppUsageSession> allSessionsIncludingOpen, int startHour,
                                 const Calendar& calendar, const QString& nsfwLabel, const HostPredicate& isAdultHost)
{
    // A session without finite times cannot be cut into days: an endless one would never finish.
    allSessionsIncludingOpen.removeIf([](const AppUsageSession& session) {
        return isIgnoredApplication(session.bundleIdentifier, session.appName) ||
               !std::isfinite(session.start.secondsSince1970()) || !std::isfinite(session.end.secondsSince1970());
    });
    // Merging before the cut sorts the sessions and removes their overlaps, so no instant is
    // exported twice and the day found last can mostly be reused.
    const QMap<Date, QList<AppUsageSession>> days =
        piecesByUsageDay(mergingContiguousSessions(allSessionsIncludingOpen, kMergeGap), startHour, calendar);

    HistoryExport result;
    appendRow(result.text, {QStringLiteral("day"), QStringLiteral("block_start"), QStringLiteral("block_end"),
                            QStringLiteral("primary_name"), QStringLiteral("primary_identifier"),
                            QStringLiteral("primary_minutes"), QStringLiteral("secondary_name"),
                            QStringLiteral("secondary_identifier"), QStringLiteral("secondary_minutes")});
    result.dayCount = days.size();
    for (auto day = days.cbegin(); day != days.cend(); ++day) {
        const QString key = dayKey(day.key());
        // Merged before the relabelling, because that removes the focused URLs: in the other
        // order, neighbouring pages of different adult sites would look like one target and be
        // joined.
        const QList<AppUsageSession> labelled =
            applyingNSFWUsageLabel(mergingContiguousSessions(day.value(), kMergeGap), nsfwLabel, isAdultHost);
        for (const TimelineDisplayBlock& block : TimelineDisplayBlock::buildBlocks(labelled)) {
            const CachedTimelineBlock row = block.cachedBlock();
            const QString secondaryIdentifier = row.secondaryIdentifier.value_or(QString());
            // The fields must stay in the order of the header row above. A block without a
            // secondary entry writes its last three fields empty, so each row keeps nine columns.
            appendRow(result.text,
                      {key, isoLocalTimestamp(row.start, calendar), isoLocalTimestamp(row.end, calendar),
                       exportName(row.primaryTitle, row.primaryIdentifier), row.primaryIdentifier,
                       QString::number(exportMinutes(row.primaryDuration)),
                       row.secondaryTitle ? exportName(*row.secondaryTitle, secondaryIdentifier) : QString(),
                       secondaryIdentifier,
                       row.secondaryDuration ? QString::number(exportMinutes(*row.secondaryDuration)) : QString()});
            ++result.blockCount;
        }
    }
    return result;
}

} // namespace vesper
