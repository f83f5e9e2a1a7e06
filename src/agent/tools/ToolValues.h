#pragma once

#include "model/BlockModel.h"
#include "model/HistoryRecords.h"
#include "platform/Date.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper {
class Calendar;
}

namespace vesper::agent::tools {

// The readers of the values the model writes (recommendation texts and categories, times, dates, lists) and the
// writers of the conditions it reads.

/// White space runs made single spaces, cut to 240 user-perceived characters; nothing when empty.
std::optional<QString> normalizedRecommendationMessage(const std::optional<QString>& message);
/// Trimmed, lower-cased, "-" made "_", then matched against the category's raw values.
std::optional<DailyRecommendationRecord::Category> recommendationCategory(const std::optional<QString>& text);

/// Minutes after midnight of "21:30", "09:30", "9:30 PM", "9:30pm", "9pm" or "9 pm"; nothing otherwise.
std::optional<int> timeOfDayMinutes(const QString& text);
/// An ISO-8601 instant with or without fractional seconds, or "yyyy-MM-dd" meaning that day's local midnight.
std::optional<Date> parseAgentDate(const QString& text, const Calendar& calendar);
/// {"type":"scheduled","start_time":"HH:mm","end_time":"HH:mm"}, {"type":"usage_limit","minutes_per_day":n} or
/// {"type":"always"}.
QJsonObject conditionJSON(const RecurringBlock::Condition& condition);
/// "HH:mm" of a minute of day, held to 00:00 ... 23:59.
QString clockText(qint64 minuteOfDay);
/// Items split at ",", ";" and line feeds, trimmed, empty ones dropped; order and duplicates kept.
QStringList csvItems(const QString& text);

} // namespace vesper::agent::tools
