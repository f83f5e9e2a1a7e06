/*
 * Reads and writes the duration history of the block sheet, turns it into the extra options of a
 * duration row, and converts between times and minutes of the day. A custom duration is appended
 * to its key's list with repeats kept; customDurationOptions later counts those repeats to find
 * the favourites. Reading filters and trims the list, and writing starts from that reading, so
 * remembering a duration also drops stored entries that reading refuses.
 */
#include "ui/rules/BlockSheetDurations.h"

#include "platform/KeyValueStore.h"
#include "ui/rules/RulesOrders.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vesper::ui {

namespace {

constexpr qint64 kMinimumMinutes = 1;
constexpr qint64 kMaximumMinutes = 1440;
constexpr qsizetype kRememberedCount = 20;
constexpr qint64 kSecondOptionUses = 5;

std::optional<qint64> storedInteger(const QString& text)
{
    // The whole text must be a decimal number: "30" gives 30, "30m" gives nothing and counts as
    // absent.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

/// Every element a whole number, or nothing.
std::optional<QList<qint64>> storedIntegers(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<qint64> values;
    for (const QJsonValue& element : document.array()) {
        const double number = element.toDouble(std::nan(""));
        // Up to 1e15 a double holds whole numbers exactly, so the cast loses nothing. One bad
        // element rejects the list: [25, 45.5] gives nothing rather than 25.
        if (!element.isDouble() || !std::isfinite(number) || number != std::trunc(number) || std::abs(number) > 1e15)
            return std::nullopt;
        values.append(static_cast<qint64>(number));
    }
    return values;
}

} // namespace

bool isPresetDuration(qint64 minutes)
{
    return std::find(kPresetDurationMinutes.begin(), kPresetDurationMinutes.end(), minutes) !=
           kPresetDurationMinutes.end();
}

qint64 lastOneTimeDurationMinutes(const platform::KeyValueStore* store)
{
    const std::optional<QString> text = store ? store->string(kLastOneTimeDurationKey) : std::nullopt;
    const std::optional<qint64> stored = text ? storedInteger(*text) : std::nullopt;
    if (!stored)
        return 30;
    // A stored 5000 starts the sheet at 1440, a stored 0 at 1.
    return std::clamp(*stored, kMinimumMinutes, kMaximumMinutes);
}

void storeLastOneTimeDuration(platform::KeyValueStore* store, qint64 minutes)
{
    // A write that fails loses only the next sheet's starting duration.
    if (store)
        store->setString(kLastOneTimeDurationKey, QString::number(minutes));
}

QList<qint64> recentCustomDurations(const platform::KeyValueStore* store, const QString& key)
{
    const std::optional<QString> text = store ? store->string(key) : std::nullopt;
    const std::optional<QList<qint64>> stored = text ? storedIntegers(*text) : std::nullopt;
    if (!stored)
        return {};
    QList<qint64> inRange;
    for (qint64 minutes : *stored) {
        if (minutes >= kMinimumMinutes && minutes <= kMaximumMinutes)
            inRange.append(minutes);
    }
    // Filtering comes first, so an out-of-range entry takes none of the 20 places; the cut is at
    // the front, where the oldest stand.
    if (inRange.size() > kRememberedCount)
        inRange = inRange.mid(inRange.size() - kRememberedCount);
    return inRange;
}

void rememberCustomDuration(platform::KeyValueStore* store, qint64 minutes, const QString& key)
{
    if (!store || minutes < kMinimumMinutes || isPresetDuration(minutes))
        return;
    // A stored list that can't be parsed reads as empty, so the write below replaces it with the
    // new duration alone.
    QList<qint64> recent = recentCustomDurations(store, key);
    recent.append(minutes);
    if (recent.size() > kRememberedCount)
        recent = recent.mid(recent.size() - kRememberedCount);
    QJsonArray array;
    for (qint64 value : recent)
        array.append(value);
    store->setString(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QList<qint64> customDurationOptions(const platform::KeyValueStore* store, const QString& key)
{
    QList<DurationFrequency> table;
    for (qint64 minutes : recentCustomDurations(store, key)) {
        // A preset in the stored list would otherwise show as a second pill.
        if (isPresetDuration(minutes))
            continue;
        const auto entry = std::find_if(table.begin(), table.end(),
                                        [minutes](const DurationFrequency& f) { return f.minutes == minutes; });
        if (entry == table.end())
            table.append({minutes, 1});
        else
            ++entry->count;
    }
    if (table.isEmpty())
        return {};
    sortDurationFrequencies(table);
    QList<qint64> options{table.first().minutes};
    // Both counts must reach five: 25 used six times and 50 five times offers both, nine and four
    // offers only 25.
    if (table.size() > 1 && table.at(0).count >= kSecondOptionUses && table.at(1).count >= kSecondOptionUses)
        options.append(table.at(1).minutes);
    return options;
}

// Only the sum is held to the day, so minutes carry over: hour 1 and minute 75 give 2:15, and hour
// 24 gives 23:59.
QTime timeOfDay(qint64 hour, qint64 minute)
{
    return timeFromMinuteOfDay(hour * 60 + minute);
}

qint64 minuteOfDay(const QTime& time)
{
    if (!time.isValid())
        return 0;
    return std::clamp<qint64>(time.hour() * 60 + time.minute(), 0, 1439);
}

QTime timeFromMinuteOfDay(qint64 minute)
{
    const qint64 held = std::clamp<qint64>(minute, 0, 1439);
    return QTime(static_cast<int>(held / 60), static_cast<int>(held % 60));
}

} // namespace vesper::ui
