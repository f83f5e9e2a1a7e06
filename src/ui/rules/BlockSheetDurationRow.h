#pragma once

#include <QList>
#include <QString>

namespace vesper::platform {
class KeyValueStore;
}

namespace vesper::ui {

/// One duration row of the block sheet (the one-time duration or the daily usage limit): the chosen minutes, the
/// custom hours and minutes fields, and whether the row shows as "Custom". Its options are the presets and the
/// durations remembered under its key in the settings store, read anew each time.
class BlockSheetDurationRow
{
public:
    /// The least minutes of the row; the most is a day.
    BlockSheetDurationRow(qint64 minutes, qint64 lowerBound, const QString& optionsKey);

    qint64 duration() const { return m_duration; }
    qint64 customHours() const { return m_hours; }
    qint64 customMinuteRemainder() const { return m_minutes; }
    bool isCustomPresented() const { return m_customPresented; }
    const QString& optionsKey() const { return m_optionsKey; }

    /// The presets, then the remembered custom durations of the row.
    QList<qint64> options(const platform::KeyValueStore* store) const;
    /// The "Custom" pill is selected: the user chose it, or the duration is none of the options.
    bool isCustomSelected(const platform::KeyValueStore* store) const;
    bool isOptionSelected(qint64 minutes) const;
    /// The custom fields' total, held to the row's bounds.
    qint64 customTotal() const;

    void selectOption(qint64 minutes);
    /// "Custom": the fields take the duration when it is none of the options, and the duration their total.
    void selectCustom(const platform::KeyValueStore* store);
    /// Held to 0...24 hours and 0...59 minutes.
    void setCustomHours(qint64 hours);
    void setCustomMinuteRemainder(qint64 minutes);
    /// The fields show their total, held to the row's bounds.
    void normalize();
    /// The duration becomes the fields' total.
    void takeCustomTotal();
    /// A suggested duration: held to the row's bounds, shown as "Custom" when none of the options.
    void takeOver(qint64 minutes, const platform::KeyValueStore* store);
    /// A stored duration of a rule being edited: kept as stored, the fields showing it held to the bounds.
    void takeOverStored(qint64 minutes, const platform::KeyValueStore* store);

private:
    void showInFields(qint64 minutes);

    qint64 m_duration;
    qint64 m_hours;
    qint64 m_minutes;
    bool m_customPresented = false;
    qint64 m_lowerBound;
    QString m_optionsKey;
};

} // namespace vesper::ui
