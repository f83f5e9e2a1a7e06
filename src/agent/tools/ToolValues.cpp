/*
 * Turns text written by the model into values the application works with, and block conditions
 * into JSON for the model. The readers do not depend on one another: text that does not fit gives
 * nothing, or an empty list from csvItems, so a caller must check before use. In the other
 * direction conditionJSON writes both ends of a scheduled window through clockText. The regular
 * expressions are function-local statics, built at the first call and reused after it.
 */
#include "agent/tools/ToolValues.h"

#include "model/Calendar.h"
#include "model/RawValue.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace vesper::agent::tools {

namespace {

constexpr int kRecommendationMessageLength = 240;

} // namespace

std::optional<QString> normalizedRecommendationMessage(const std::optional<QString>& message)
{
    if (!message)
        return std::nullopt;
    // Every Unicode white space separates words (no-break and ideographic spaces too), not only ASCII's.
    QStringList words(1);
    // The last element is the word being built, which is why the list starts with one empty
    // string. White space opens a new word only when the last one has characters, so " a  b "
    // gives "a", "b" and an empty tail, dropped below. Text of white space alone ends as an empty
    // list.
    for (const QChar c : *message) {
        if (!c.isSpace())
            words.last().append(c);
        else if (!words.last().isEmpty())
            words.append(QString());
    }
    if (words.last().isEmpty())
        words.removeLast();
    const QString joined = words.join(u' ');
    if (joined.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, joined);
    int count = 0;
    // Each step passes one grapheme, and position() counts UTF-16 units, so the cut cannot split
    // an emoji or a letter from its combining marks. A text of exactly 240 graphemes comes back
    // whole.
    while (graphemes.toNextBoundary() != -1) {
        if (++count == kRecommendationMessageLength)
            return joined.left(graphemes.position());
    }
    return joined;
}

std::optional<DailyRecommendationRecord::Category> recommendationCategory(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // The order of these steps does not matter, but the replacement lets both spellings of a
    // separator match: " Foo-Bar " is looked up as "foo_bar".
    return fromRawValue<DailyRecommendationRecord::Category>(text->trimmed().toLower().replace(u'-', u'_'));
}

std::optional<int> timeOfDayMinutes(const QString& text)
{
    // The 12-hour forms take upper- or lower-case AM and PM, with or without a space before them.
    static const QRegularExpression twentyFourHour(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    static const QRegularExpression twelveHour(QStringLiteral("^(\\d{1,2})(?::(\\d{2}))?\\s?([ap]m)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // "21:30" gives 21 * 60 + 30 = 1290. A text of this shape but out of range, such as "24:00",
    // ends here with nothing.
    if (const QRegularExpressionMatch match = twentyFourHour.match(trimmed); match.hasMatch()) {
        const int hour = match.captured(1).toInt();
        const int minute = match.captured(2).toInt();
        if (hour > 23 || minute > 59)
            return std::nullopt;
        return hour * 60 + minute;
    }
    if (const QRegularExpressionMatch match = twelveHour.match(trimmed); match.hasMatch()) {
        const int hour = match.captured(1).toInt();
        const int minute = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt();
        if (hour < 1 || hour > 12 || minute > 59)
            return std::nullopt;
        const bool afternoon = match.captured(3).toLower() == QStringLiteral("pm");
        // The remainder makes 12 o'clock hour 0 before the afternoon's 12 hours are added: "12am"
        // gives 0, "12:30 pm" gives 750 and "9pm" gives 1260.
        return (hour % 12 + (afternoon ? 12 : 0)) * 60 + minute;
    }
    return std::nullopt;
}

std::optional<Date> parseAgentDate(const QString& text, const Calendar& calendar)
{
    static const QRegularExpression instant(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The pattern demands seconds and a zone before Qt parses the text, so a time without an
    // offset is refused instead of being read as local time. The text is not trimmed here, so a
    // leading space matches neither form.
    if (instant.match(text).hasMatch()) {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (parsed.isValid())
            return Date::fromDateTime(parsed);
        return std::nullopt;
    }
    // The pattern checks only the digits' places; isValid() then turns away days that do not
    // exist, such as 2023-02-30. The calendar decides at which instant the day starts.
    if (day.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            return calendar.startOfDay(date);
    }
    return std::nullopt;
}

QString clockText(qint64 minuteOfDay)
{
    // 1439 is 23 * 60 + 59, so an end of day given as 1440 is written "23:59", and a negative
    // minute "00:00". Within the range, 90 splits into 1 and 30 and is padded to "01:30".
    const qint64 held = std::clamp<qint64>(minuteOfDay, 0, 1439);
    return QStringLiteral("%1:%2").arg(held / 60, 2, 10, QChar(u'0')).arg(held % 60, 2, 10, QChar(u'0'));
}

QJsonObject conditionJSON(const RecurringBlock::Condition& condition)
{
    switch (condition.kind()) {
    case RecurringBlock::Condition::Kind::scheduled:
        return {{QStringLiteral("type"), QStringLiteral("scheduled")},
                {QStringLiteral("start_time"), clockText(condition.window().startMinuteOfDay)},
                {QStringLiteral("end_time"), clockText(condition.window().endMinuteOfDay)}};
    case RecurringBlock::Condition::Kind::usageLimit:
        return {{QStringLiteral("type"), QStringLiteral("usage_limit")},
                {QStringLiteral("minutes_per_day"), condition.minutesPerDay()}};
    case RecurringBlock::Condition::Kind::always:
        break;
    }
    return {{QStringLiteral("type"), QStringLiteral("always")}};
}

QStringList csvItems(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\n]"));
    QStringList items;
    // SkipEmptyParts drops only pieces without any characters. In "a, ;b" the middle piece is a
    // space, which the check after trimming drops.
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

} // namespace vesper::agent::tools
