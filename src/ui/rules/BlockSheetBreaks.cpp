/*
 * Converts break lengths between minutes, picker options and picker titles, and holds the strict
 * and break settings of one kind of block within their bounds. The lookups by title and by minutes
 * walk one shared option list and compare against the forward mappings, so an option has its title
 * and its minutes defined in one place. The setters change plain fields and signal nothing; the
 * bool some of them return lets the caller decide whether to announce a change.
 */
#include "ui/rules/BlockSheetBreaks.h"

#include "model/BlockModel.h"

#include <algorithm>

namespace vesper::ui {

const QList<BreakDurationOption>& allBreakDurationOptions()
{
    static const QList<BreakDurationOption> options{
        BreakDurationOption::fiveMinutes,   BreakDurationOption::tenMinutes, BreakDurationOption::fifteenMinutes,
        BreakDurationOption::thirtyMinutes, BreakDurationOption::oneHour,    BreakDurationOption::twoHours,
        BreakDurationOption::custom};
    return options;
}

QString rawValue(BreakDurationOption option)
{
    switch (option) {
    case BreakDurationOption::fiveMinutes:
        return QStringLiteral("5m");
    case BreakDurationOption::tenMinutes:
        return QStringLiteral("10m");
    case BreakDurationOption::fifteenMinutes:
        return QStringLiteral("15m");
    case BreakDurationOption::thirtyMinutes:
        return QStringLiteral("30m");
    case BreakDurationOption::oneHour:
        return QStringLiteral("1h");
    case BreakDurationOption::twoHours:
        return QStringLiteral("2h");
    case BreakDurationOption::custom:
        break;
    }
    return QStringLiteral("Custom");
}

std::optional<BreakDurationOption> breakDurationOptionFromRawValue(const QString& text)
{
    for (BreakDurationOption option : allBreakDurationOptions()) {
        if (rawValue(option) == text)
            return option;
    }
    return std::nullopt;
}

// Custom has no minutes, and an empty optional equals no number, so the loop can't match it and
// other lengths fall through: 60 gives oneHour, 45 gives custom.
BreakDurationOption breakDurationOption(qint64 minutes)
{
    for (BreakDurationOption option : allBreakDurationOptions()) {
        if (minutesOf(option) == minutes)
            return option;
    }
    return BreakDurationOption::custom;
}

std::optional<qint64> minutesOf(BreakDurationOption option)
{
    switch (option) {
    case BreakDurationOption::fiveMinutes:
        return 5;
    case BreakDurationOption::tenMinutes:
        return 10;
    case BreakDurationOption::fifteenMinutes:
        return 15;
    case BreakDurationOption::thirtyMinutes:
        return 30;
    case BreakDurationOption::oneHour:
        return 60;
    case BreakDurationOption::twoHours:
        return 120;
    case BreakDurationOption::custom:
        break;
    }
    return std::nullopt;
}

bool BlockBreakSettings::setStrictMode(bool on)
{
    if (strictMode == on)
        return false;
    strictMode = on;
    return true;
}

// Turning breaks off clears only the count and leaves the length; turning them on again resets
// both, so a 30-minute choice comes back as 10.
void BlockBreakSettings::setBreaksAllowed(bool allowed)
{
    if (allowed) {
        breakLimitCount = 1;
        breakDurationOption = BreakDurationOption::tenMinutes;
        breakDurationMinutes = 10;
    } else {
        breakLimitCount = 0;
    }
}

bool BlockBreakSettings::decrementCount()
{
    if (breakLimitCount < 2)
        return false;
    --breakLimitCount;
    return true;
}

bool BlockBreakSettings::incrementCount()
{
    if (breakLimitCount >= kMaximumBreakLimitCount)
        return false;
    ++breakLimitCount;
    return true;
}

// Custom has no minutes of its own and keeps the last length: after thirtyMinutes the custom field
// starts at 30.
void BlockBreakSettings::selectDurationOption(BreakDurationOption option)
{
    breakDurationOption = option;
    if (const std::optional<qint64> minutes = minutesOf(option))
        breakDurationMinutes = *minutes;
}

void BlockBreakSettings::setCustomMinutes(qint64 minutes)
{
    breakDurationMinutes = std::clamp<qint64>(minutes, 1, kMaximumBreakDurationMinutes);
}

void BlockBreakSettings::takeOver(bool strict, qint64 durationMinutes, qint64 limitCount)
{
    strictMode = strict;
    breakDurationMinutes = durationMinutes;
    breakLimitCount = limitCount;
    // The ui:: is needed because the member of the same name hides the function here. A stored 45
    // becomes custom with its 45 minutes kept.
    breakDurationOption = ui::breakDurationOption(durationMinutes);
}

} // namespace vesper::ui
