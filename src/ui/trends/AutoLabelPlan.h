#pragma once

#include "model/ProductivityValues.h"
#include "trends/ProductivityTargets.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vesper::ui {

// Which of the most used targets get labels without the user: the choices made before and after the model is
// asked, as functions over values. Labels are keyed by the target's identifier, trimmed and lower-cased.

using LabelMap = QHash<QString, ProductivityLabel>;

/// The targets with no stored label, in their order.
QList<ProductivityTarget> unlabelledTargets(const QList<ProductivityTarget>& targets, const LabelMap& stored);

/// The targets whose built-in label is distracting, labelled so: a blocked target never goes to the model.
LabelMap distractingDefaults(const QList<ProductivityTarget>& targets, const trends::DefaultLabelSources& sources);

/// The set's identity: the identifiers sorted ascending and joined with "|".
QString autoLabelFingerprint(const QList<ProductivityTarget>& targets);

/// Every target's built-in label, or neutral when it has none: what stands in for a failed request.
LabelMap defaultLabels(const QList<ProductivityTarget>& targets, const trends::DefaultLabelSources& sources);

/// The model's labels, with the built-in label (or neutral) for each target it left out, so that every target of
/// the set ends up labelled.
LabelMap completedLabels(const QList<ProductivityTarget>& targets, const LabelMap& fromModel,
                         const trends::DefaultLabelSources& sources);

} // namespace vesper::ui
