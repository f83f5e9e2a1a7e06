#pragma once

#include <QString>

namespace vesper::test {

/// Whether a file whose path contains this text is mapped into this process now (/proc/self/maps).
bool isMapped(const QString& pathPart);

} // namespace vesper::test
