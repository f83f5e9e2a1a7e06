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

} // namespace vesper
