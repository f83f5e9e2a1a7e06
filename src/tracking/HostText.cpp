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
    // Hosts are nearly always ASCII, and the usage limits compare every recorded host with every group's at each
    // window switch: ASCII is lower-cased here as toLower would, without its Unicode tables, and an already lower-case
    // host is handed back shared.
    const QStringView part = QStringView(host).sliced(begin, end - begin);
    bool hasUpper = false;
    for (const QChar c : part) {
        if (c.unicode() >= 0x80)
            return part.toString().toLower();
        hasUpper = hasUpper || (c >= u'A' && c <= u'Z');
    }
    if (!hasUpper)
        return begin == 0 && end == host.size() ? host : part.toString();
    QString lowered = part.toString();
    for (QChar& c : lowered) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return lowered;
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
