/*
 * Keeps one row's chosen duration apart from its hours and minutes fields, so a pill can change
 * the duration while the fields hold their earlier values. The fields reach the duration only
 * through their clamped total, in selectCustom or takeCustomTotal. Whether a pill or "Custom" is
 * selected follows from the duration, the options read from the store and a flag for an explicit
 * custom choice.
 */
#include "ui/rules/BlockSheetDurationRow.h"

#include "ui/rules/BlockSheetDurations.h"

#include <algorithm>

namespace vesper::ui {

namespace {

constexpr qint64 kMaximumDurationMinutes = 1440;
constexpr qint64 kMaximumHours = 24;
constexpr qint64 kMaximumMinuteRemainder = 59;

} // namespace

BlockSheetDurationRow::BlockSheetDurationRow(qint64 minutes, qint64 lowerBound, const QString& optionsKey)
    : m_duration(minutes), m_hours(minutes / 60), m_minutes(minutes % 60), m_lowerBound(lowerBound),
      m_optionsKey(optionsKey)
{
}

QList<qint64> BlockSheetDurationRow::options(const platform::KeyValueStore* store) const
{
    QList<qint64> options(kPresetDurationMinutes.begin(), kPresetDurationMinutes.end());
    options.append(customDurationOptions(store, m_optionsKey));
    return options;
}

bool BlockSheetDurationRow::isCustomSelected(const platform::KeyValueStore* store) const
{
    return m_customPresented || !options(store).contains(m_duration);
}

bool BlockSheetDurationRow::isOptionSelected(qint64 minutes) const
{
    // The flag keeps a custom 1 h 0 min from also selecting the 60 pill.
    return m_duration == minutes && !m_customPresented;
}

qint64 BlockSheetDurationRow::customTotal() const
{
    // 0 h 0 min with a lower bound of 1 gives 1; 24 h 30 min is 1470 and gives 1440.
    const qint64 total = std::max<qint64>(0, m_hours) * 60 + std::clamp<qint64>(m_minutes, 0, kMaximumMinuteRemainder);
    return std::clamp(total, m_lowerBound, kMaximumDurationMinutes);
}

void BlockSheetDurationRow::selectOption(qint64 minutes)
{
    m_duration = minutes;
    m_customPresented = false;
}

void BlockSheetDurationRow::selectCustom(const platform::KeyValueStore* store)
{
    // When the duration is an offered one, the fields keep their own values and win: a row built
    // with 30, then set to 45, goes back to 30 here.
    if (!options(store).contains(m_duration))
        showInFields(m_duration);
    m_duration = customTotal();
    m_customPresented = true;
}

void BlockSheetDurationRow::setCustomHours(qint64 hours)
{
    m_hours = std::clamp<qint64>(hours, 0, kMaximumHours);
}

void BlockSheetDurationRow::setCustomMinuteRemainder(qint64 minutes)
{
    m_minutes = std::clamp<qint64>(minutes, 0, kMaximumMinuteRemainder);
}

void BlockSheetDurationRow::normalize()
{
    const qint64 total = customTotal();
    m_hours = total / 60;
    m_minutes = total % 60;
}

void BlockSheetDurationRow::takeCustomTotal()
{
    m_duration = customTotal();
}

void BlockSheetDurationRow::takeOver(qint64 minutes, const platform::KeyValueStore* store)
{
    m_duration = std::clamp(minutes, m_lowerBound, kMaximumDurationMinutes);
    m_hours = m_duration / 60;
    m_minutes = m_duration % 60;
    m_customPresented = !options(store).contains(m_duration);
}

void BlockSheetDurationRow::takeOverStored(qint64 minutes, const platform::KeyValueStore* store)
{
    // The duration skips the bounds so that an untouched rule keeps its value: a stored 2000 stays
    // 2000 while the fields show 24 h 0 min.
    m_duration = minutes;
    showInFields(minutes);
    m_customPresented = !options(store).contains(minutes);
}

void BlockSheetDurationRow::showInFields(qint64 minutes)
{
    const qint64 held = std::clamp(minutes, m_lowerBound, kMaximumDurationMinutes);
    m_hours = held / 60;
    m_minutes = held % 60;
}

} // namespace vesper::ui
