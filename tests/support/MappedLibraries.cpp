#include "support/MappedLibraries.h"

#include <QFile>

namespace vesper::test {

bool isMapped(const QString& pathPart)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // Read whole: the file is generated as it is read, and a line-by-line read of a changing map may skip lines.
    return QString::fromUtf8(maps.readAll()).contains(pathPart);
}

} // namespace vesper::test
