#include "tracking/HostText.h"

namespace vesper {

QString normalizedHostText(const QString& host)
{
    const auto isTrimmed = [](QChar c) { return c == u'.' || c.isSpace(); };
    qsizetype begin = 0;
    qsizetype end = host.size();
    while (begin < end && isTrimmed(host.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(host.at(end - 1)))
        --end;
    return host.mid(begin, end - begin).toLower();
}

QString trimmedOfSpaceThenDots(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype begin = 0;
    qsizetype end = trimmed.size();
    while (begin < end && trimmed.at(begin) == u'.')
        ++begin;
    while (end > begin && trimmed.at(end - 1) == u'.')
        --end;
    // Most hosts carry no dot to trim: they are returned without a copy.
    return begin == 0 && end == trimmed.size() ? trimmed : trimmed.mid(begin, end - begin);
}

} // namespace vesper
