#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

namespace vesper {

/// The locale's short time format in hours and minutes: some locales' short format (the C locale's "HH:mm:ss")
/// carries seconds, which no time of the application shows.
QString shortTimeFormat(const QLocale& locale = QLocale());

/// A time of day in the short time format without seconds: "9:00 AM", "09:00".
QString shortTimeText(const QTime& time, const QLocale& locale = QLocale());

} // namespace vesper
