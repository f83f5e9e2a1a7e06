#pragma once

#include <QString>

namespace vesper {

/// Locale-aware, case-insensitive comparison in the current default locale:
/// negative when a sorts before b, 0 when they tie (names equal but for case tie), positive otherwise.
int localizedCaseInsensitiveCompare(const QString& a, const QString& b);

/// True when a sorts strictly before b in the localized, case-insensitive order.
inline bool localizedCaseInsensitiveLess(const QString& a, const QString& b)
{
    return localizedCaseInsensitiveCompare(a, b) < 0;
}

} // namespace vesper
