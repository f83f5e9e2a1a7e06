/*
 * Checks the short time text against fixed expectations in four locales, covering 12-hour and
 * 24-hour clocks and both colon and dot separators.
 */
#include "model/TimeTexts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vesper;

TEST(TimeTexts, ShowHoursAndMinutesWithoutSecondsInEveryLocale)
{
    struct Case
    {
        QLocale locale;
        const char* nine;
        const char* evening;
    };
    const Case cases[] = {
        {QLocale::c(), "09:00", "21:45"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "9:00 AM", "9:45 PM"},
        {QLocale(QLocale::German, QLocale::Germany), "09:00", "21:45"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "9.00", "21.45"},
    };
    // Needs three digit groups: 23:59:59 matches from its second digit, while 23:59 does not.
    static const QRegularExpression seconds(QStringLiteral("\\d[:.]\\d\\d[:.]\\d\\d"));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.locale.name().toStdString());
        // The 30 seconds are dropped, so the text stays at nine o'clock.
        EXPECT_EQ(shortTimeText(QTime(9, 0, 30), testCase.locale), QString::fromUtf8(testCase.nine));
        EXPECT_EQ(shortTimeText(QTime(21, 45), testCase.locale), QString::fromUtf8(testCase.evening));
        EXPECT_FALSE(shortTimeFormat(testCase.locale).contains(u's'));
        EXPECT_FALSE(seconds.match(shortTimeText(QTime(23, 59, 59), testCase.locale)).hasMatch());
    }
}
