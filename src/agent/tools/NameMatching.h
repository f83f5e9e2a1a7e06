#pragma once

#include "model/BlockModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent::tools {

// Names compared as people read them: resembling group names, meaningful keywords, and the locale's order.

/// Lower-cased, split at every character that is neither letter nor digit, joined with single spaces.
QString fuzzyNormalizedName(const QString& text);
/// The words of two or more characters of a normalised name.
QStringList fuzzyTokens(const QString& normalizedName);
/// Up to `limit` groups whose names resemble the proposal (score 40 or more), best first; a group of the same
/// normalised name is left to the caller.
QList<AppGroup> fuzzyMatchingGroups(const QString& proposedName, const AppUsageTracker& tracker, int limit);

/// The first `limit` normalised, distinct keywords that are not stop words, in input order.
QStringList meaningfulKeywords(const QStringList& keywords, int limit);

/// Names in ascending order under the locale's case-insensitive collation; a stable sort.
template <typename T, typename NameOf> void sortByLocalizedName(QList<T>& items, NameOf nameOf);
/// The locale's case-insensitive comparison: below 0, 0 or above 0.
int compareLocalized(const QString& a, const QString& b);

template <typename T, typename NameOf> void sortByLocalizedName(QList<T>& items, NameOf nameOf)
{
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return compareLocalized(nameOf(a), nameOf(b)) < 0; });
}

} // namespace vesper::agent::tools
