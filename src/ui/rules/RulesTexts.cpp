/*
 * Writes a count of minutes as short text in minutes, hours or both.
 */
#include "ui/rules/RulesTexts.h"

#include <algorithm>

namespace vesper::ui {

QString minutesText(qint64 minutes)
{
    if (minutes < 60)
        return QString::number(std::max<qint64>(minutes, 0)) + u'm';
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(hours) + u'h';
    // 135 leaves hours at 2 and rest at 15.
    return QString::number(hours) + QStringLiteral("h ") + QString::number(rest) + u'm';
}

} // namespace vesper::ui
