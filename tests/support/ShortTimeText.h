#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <QTime>

namespace vesper::test {

/// A time of day in the locale's short form ("10:00 AM" in the tests' en_US), as the application writes it: with a
/// plain space where newer locale data has a narrow one before AM and PM. Worked out apart from the application's
/// own formatting, which the tests check against it.
inline QString shortTimeText(int hour, int minute = 0)
{
    return QLocale().toString(QTime(hour, minute), QLocale::ShortFormat).replace(QChar(0x202F), QLatin1Char(' '));
}

} // namespace vesper::test
