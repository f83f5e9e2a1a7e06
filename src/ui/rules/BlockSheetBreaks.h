#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vesper::ui {

// The block sheet's strict mode and breaks, for one kind of block: the toggles, the break count stepper and the
// break length picker, held to their bounds.

enum class BreakDurationOption { fiveMinutes, tenMinutes, fifteenMinutes, thirtyMinutes, oneHour, twoHours, custom };

const QList<BreakDurationOption>& allBreakDurationOptions();
/// The picker's title of an option: "5m" ... "2h", "Custom".
QString rawValue(BreakDurationOption option);
std::optional<BreakDurationOption> breakDurationOptionFromRawValue(const QString& text);
/// 5, 10, 15, 30, 60 and 120 minutes name their option; every other length is custom.
BreakDurationOption breakDurationOption(qint64 minutes);
/// The minutes of an option; none for custom.
std::optional<qint64> minutesOf(BreakDurationOption option);

/// The strict flag and breaks of one kind of block, as the controls show them. Each change says whether it changed
/// anything.
struct BlockBreakSettings
{
    bool strictMode = false;
    qint64 breakLimitCount = 0;
    BreakDurationOption breakDurationOption = BreakDurationOption::tenMinutes;
    qint64 breakDurationMinutes = 10;

    bool setStrictMode(bool on);
    /// Allowed: always one break of ten minutes, whatever was chosen before; else none.
    void setBreaksAllowed(bool allowed);
    /// Down to 1; false at 1 or below.
    bool decrementCount();
    /// Up to the most breaks a block may have; false there.
    bool incrementCount();
    /// The option, and its minutes unless it is custom.
    void selectDurationOption(BreakDurationOption option);
    /// A custom length held to 1...720 minutes.
    void setCustomMinutes(qint64 minutes);
    /// The stored breaks of a rule being edited.
    void takeOver(bool strict, qint64 durationMinutes, qint64 limitCount);
};

} // namespace vesper::ui
