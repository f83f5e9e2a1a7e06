#pragma once

#include "model/ProductivityValues.h"
#include "tracking/AppUsageSession.h"
#include "tracking/WebsiteUsageTotal.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

namespace vesper {

// Small builders of report rows and label entries. Each keeps the iteration order of the map it is given, which
// is unspecified: callers sort or merge the result.

/// One application's name and seconds.
using NamedSeconds = std::pair<QString, double>;

/// One total per bundle identifier, identified by it.
QList<AppUsageTotal> makeUsageTotals(const QHash<QString, NamedSeconds>& usage);

/// One total per host.
QList<WebsiteUsageTotal> makeWebsiteUsageTotals(const QHash<QString, double>& usage);

/// A target key and its label.
using ProductivityLabelEntry = std::pair<QString, ProductivityLabel>;
using ProductivityLabelTransform = std::function<ProductivityLabelEntry(const QString& key, ProductivityLabel label)>;

/// Every entry of the labels, transformed.
QList<ProductivityLabelEntry> productivityLabelEntries(const QHash<QString, ProductivityLabel>& labels,
                                                       const ProductivityLabelTransform& transform);

/// The older stored form, a set of productive targets: each key trimmed and lower-cased, labelled productive.
QList<ProductivityLabelEntry> productiveLabelEntries(const QSet<QString>& targets);

} // namespace vesper
