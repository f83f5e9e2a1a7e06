#pragma once

#include "model/BlockModel.h"
#include "model/HistoryRecords.h"
#include "platform/Date.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesper {
class AppUsageTracker;
class Calendar;
} // namespace vesper

namespace vesper::agent::tools {

// What every tool handler shares: its result texts, the short references by which the model names groups and
// blocks, the resolvers of those references, and the readers of the model's names, lists, times and dates.

/// The object as compact JSON with sorted keys; the serialization-failure text when JSON cannot hold it.
QString toolResult(const QJsonObject& object);
/// {"error":<message>,"success":false}.
QString failureResult(const QString& message);

/// The most targets one call may name: applications, websites and keywords together, added or removed. A proposal
/// the user reads on a card holds a few; tens of thousands would only stall the app.
constexpr qsizetype kMaximumTargetsPerCall = 500;
/// The longest group name a tool takes, in characters after trimming.
constexpr qsizetype kMaximumGroupNameLength = 100;
/// Why a name longer than kMaximumGroupNameLength, given under the argument's key, is refused; nothing otherwise.
std::optional<QString> groupNameLengthError(const QString& name, const QString& key);
/// Why a call of the tool that names more than kMaximumTargetsPerCall targets is refused; nothing otherwise.
std::optional<QString> targetCountError(qsizetype count, const QString& tool);
/// The result text; `stage` runs only when the text reports the success, so that no card waits for the user
/// while the model hears of a failure.
QString stagedResult(const QJsonObject& result, const std::function<void()>& stage);

/// Each distinct id's reference: the prefix, "_" and the shortest of 8, 12, ... 32 upper-case hexadecimal digits
/// of the hyphen-free id that no other id still unresolved at that length shares.
QHash<QUuid, QString> makeShortRefs(const QList<QUuid>& ids, const QString& prefix);
/// The prefix, "_" and the first 8 digits: the reference of an id that is in no current list.
QString fallbackRef(const QUuid& id, const QString& prefix);
QHash<QUuid, QString> groupRefs(const AppUsageTracker& tracker);
/// Over the one-time blocks followed by the recurring blocks.
QHash<QUuid, QString> blockRefs(const AppUsageTracker& tracker);
/// The group's current reference, or its fallback form.
QString groupRef(const AppUsageTracker& tracker, const QUuid& id);

/// The group by id (parsed as a UUID, untrimmed), else by reference (trimmed, any letter case), else by name
/// (trimmed: equal ignoring case first, then contained ignoring case and diacritics); each step that finds
/// nothing falls through to the next.
std::optional<AppGroup> resolveGroup(const std::optional<QString>& groupID, const std::optional<QString>& groupRef,
                                     const std::optional<QString>& groupName, const AppUsageTracker& tracker);
/// An id that parses as a UUID as it stands (it may name no block), else the block whose reference equals the
/// trimmed reference ignoring case.
std::optional<QUuid> resolveBlockID(const std::optional<QString>& blockID, const std::optional<QString>& blockRef,
                                    const AppUsageTracker& tracker);

/// Lower-cased, split at every character that is neither letter nor digit, joined with single spaces.
QString fuzzyNormalizedName(const QString& text);
/// The words of two or more characters of a normalised name.
QStringList fuzzyTokens(const QString& normalizedName);
/// Up to `limit` groups whose names resemble the proposal (score 40 or more), best first; a group of the same
/// normalised name is left to the caller.
QList<AppGroup> fuzzyMatchingGroups(const QString& proposedName, const AppUsageTracker& tracker, int limit);

/// The first `limit` normalised, distinct keywords that are not stop words, in input order.
QStringList meaningfulKeywords(const QStringList& keywords, int limit);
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

/// Names in ascending order under the locale's case-insensitive collation; a stable sort.
template <typename T, typename NameOf> void sortByLocalizedName(QList<T>& items, NameOf nameOf);
/// The locale's case-insensitive comparison: below 0, 0 or above 0.
int compareLocalized(const QString& a, const QString& b);

template <typename T, typename NameOf> void sortByLocalizedName(QList<T>& items, NameOf nameOf)
{
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return compareLocalized(nameOf(a), nameOf(b)) < 0; });
}

} // namespace vesper::agent::tools
