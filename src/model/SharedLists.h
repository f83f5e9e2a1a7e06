#pragma once

#include <QList>

namespace vesper {

/// Whether two lists are one and the same data. A list kept as a copy shares its data with the original until either
/// side changes, so a cache that keeps the list it was made from tells at no cost whether it is still current.
template <typename T> bool sameListData(const QList<T>& a, const QList<T>& b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}

} // namespace vesper
