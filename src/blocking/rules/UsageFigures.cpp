/*
 * Converts hashed usage figures and productivity labels into plain lists, one element for each
 * entry of the input, with the space reserved up front.
 */
#include "blocking/rules/UsageFigures.h"

namespace vesper {

QList<AppUsageTotal> makeUsageTotals(const QHash<QString, NamedSeconds>& usage)
{
    QList<AppUsageTotal> totals;
    totals.reserve(usage.size());
    // The bundle identifier is written twice, as the row's identity and as its application, with
    // the name in between.
    for (auto it = usage.cbegin(); it != usage.cend(); ++it)
        totals.append(AppUsageTotal{it.key(), it.value().first, it.key(), it.value().second});
    return totals;
}

QList<WebsiteUsageTotal> makeWebsiteUsageTotals(const QHash<QString, double>& usage)
{
    QList<WebsiteUsageTotal> totals;
    totals.reserve(usage.size());
    for (auto it = usage.cbegin(); it != usage.cend(); ++it)
        totals.append(WebsiteUsageTotal{it.key(), it.value()});
    return totals;
}

QList<ProductivityLabelEntry> productivityLabelEntries(const QHash<QString, ProductivityLabel>& labels,
                                                       const ProductivityLabelTransform& transform)
{
    QList<ProductivityLabelEntry> entries;
    entries.reserve(labels.size());
    // Keys are not merged after the transform: if it maps two keys to one, both entries appear.
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        entries.append(transform(it.key(), it.value()));
    return entries;
}

QList<ProductivityLabelEntry> productiveLabelEntries(const QSet<QString>& targets)
{
    QList<ProductivityLabelEntry> entries;
    entries.reserve(targets.size());
    // Targets that differ only in case or outer spaces, such as "Mail" and "mail", give two
    // entries with the same key.
    for (const QString& target : targets)
        entries.append({target.trimmed().toLower(), ProductivityLabel::productive});
    return entries;
}

} // namespace vesper
