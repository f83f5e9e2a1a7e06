/*
 * Decides which targets still need a label and fills labels in from the built-in rules. Nothing is
 * kept between calls: lists and maps go in, new ones come out. Label lookups and insertions go
 * through one normalized key, so maps passed in have to use that same form.
 */
#include "ui/trends/AutoLabelPlan.h"

#include "tracker/TrendsFeed.h"

#include <QStringList>

#include <algorithm>

namespace vesper::ui {

namespace {

QString keyOf(const ProductivityTarget& target)
{
    return trends::normalizedProductivityKey(target.identifier);
}

} // namespace

QList<ProductivityTarget> unlabelledTargets(const QList<ProductivityTarget>& targets, const LabelMap& stored)
{
    QList<ProductivityTarget> unlabelled;
    for (const ProductivityTarget& target : targets) {
        if (!stored.contains(keyOf(target)))
            unlabelled.append(target);
    }
    return unlabelled;
}

LabelMap distractingDefaults(const QList<ProductivityTarget>& targets, const trends::DefaultLabelSources& sources)
{
    LabelMap labels;
    for (const ProductivityTarget& target : targets) {
        // The built-in label is optional, and an empty one never equals distracting, so targets
        // without a built-in label stay out of the map.
        if (trends::defaultProductivityLabel(target, sources) == ProductivityLabel::distracting)
            labels.insert(keyOf(target), ProductivityLabel::distracting);
    }
    return labels;
}

QString autoLabelFingerprint(const QList<ProductivityTarget>& targets)
{
    QStringList identifiers;
    for (const ProductivityTarget& target : targets)
        identifiers.append(target.identifier);
    // Sorting makes the result independent of the list's order: b, a and a, b both give a|b.
    std::sort(identifiers.begin(), identifiers.end());
    return identifiers.join(u'|');
}

LabelMap defaultLabels(const QList<ProductivityTarget>& targets, const trends::DefaultLabelSources& sources)
{
    return completedLabels(targets, {}, sources);
}

LabelMap completedLabels(const QList<ProductivityTarget>& targets, const LabelMap& fromModel,
                         const trends::DefaultLabelSources& sources)
{
    LabelMap labels = fromModel;
    for (const ProductivityTarget& target : targets) {
        const QString key = keyOf(target);
        // A label already present is kept, so the model's choice beats the built-in one.
        if (!labels.contains(key))
            labels.insert(key, trends::defaultProductivityLabel(target, sources).value_or(ProductivityLabel::neutral));
    }
    return labels;
}

} // namespace vesper::ui
