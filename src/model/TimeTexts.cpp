#include "model/TimeTexts.h"

#include <QRegularExpression>

namespace vesper {

QString shortTimeFormat(const QLocale& locale)
{
    // Seconds and fractions with the separator before them; text in quotes is left alone.
    static const QRegularExpression seconds(QStringLiteral("('[^']*')|[.:,]?\\s?[sz]+"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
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
