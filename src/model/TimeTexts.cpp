#include "model/TimeTexts.h"

#include <QRegularExpression>

namespace vesper {

QString shortTimeFormat(const QLocale& locale)
{
    // Seconds and fractions with the separator before them; text in quotes is left alone.
    static const QRegularExpression seconds(QStringLiteral("('[^']*')|[.:,]?\\s?[sz]+"));
    // Newer locale data (Qt 6.8's) puts a narrow no-break space before AM and PM; the application's texts are
    // written with a plain one ("until 1:00 PM"), the same whichever Qt the system has.
    QString format = locale.timeFormat(QLocale::ShortFormat).replace(QChar(0x202F), QLatin1Char(' '));
    QString result;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = seconds.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += format.mid(from, match.capturedStart() - from);
        if (match.capturedLength(1) > 0)
            result += match.captured(1);
        from = match.capturedEnd();
    }
    result += format.mid(from);
    return result.trimmed();
}

QString shortTimeText(const QTime& time, const QLocale& locale)
{
    return locale.toString(time, shortTimeFormat(locale));
}

} // namespace vesper
