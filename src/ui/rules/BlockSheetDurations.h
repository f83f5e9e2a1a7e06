#pragma once

#include <QList>
#include <QString>
#include <QTime>

#include <array>

namespace vesper::platform {
class KeyValueStore;
}

namespace vesper::ui {

// The block sheet's fixed and remembered durations, kept in the user's settings store, and its times of day.
// Numbers are stored as decimal text and lists as JSON arrays of integers; a value of another form reads as absent.
// A missing store reads as empty and remembers nothing.

/// The durations every duration row offers first, in minutes.
inline constexpr std::array<qint64, 5> kPresetDurationMinutes{15, 30, 45, 60, 120};
bool isPresetDuration(qint64 minutes);

inline const QString kLastOneTimeDurationKey = QStringLiteral("lastOneTimeBlockDurationMinutes");
inline const QString kRecentOneTimeDurationsKey = QStringLiteral("recentOneTimeCustomDurationMinutes");
inline const QString kRecentUsageLimitDurationsKey = QStringLiteral("recentUsageLimitCustomDurationMinutes");

/// The one-time duration of a new sheet: the stored last duration within 1...1440, or 30 when none is stored.
qint64 lastOneTimeDurationMinutes(const platform::KeyValueStore* store);
void storeLastOneTimeDuration(platform::KeyValueStore* store, qint64 minutes);

/// The remembered custom durations under the key, oldest first: those within 1...1440, the newest 20 of them.
QList<qint64> recentCustomDurations(const platform::KeyValueStore* store, const QString& key);
/// Appends a custom duration (never a preset, never below 1) and keeps the newest 20.
void rememberCustomDuration(platform::KeyValueStore* store, qint64 minutes, const QString& key);
/// The remembered durations a row offers after the presets: the most used one, and a second one only when both
/// were used at least five times.
QList<qint64> customDurationOptions(const platform::KeyValueStore* store, const QString& key);

/// A time of day from its hour and minute, held to 0:00...23:59.
QTime timeOfDay(qint64 hour, qint64 minute);
/// The minute of the day of a time, 0...1439.
qint64 minuteOfDay(const QTime& time);
/// The time of a minute of the day, the minute held to 0...1439 first.
QTime timeFromMinuteOfDay(qint64 minute);

} // namespace vesper::ui
