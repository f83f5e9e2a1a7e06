#pragma once

#include "model/BlockModel.h"

#include <QList>
#include <QStringList>

namespace vesper::ui {

// The fixed orders of the rules screens' lists. Every sort is stable and works on the caller's own copy: elements
// that an order does not tell apart keep their relative order.

/// Most recently changed first; equal change times put the more recently created first.
bool rulesGroupComesBefore(const AppGroup& a, const AppGroup& b);
void sortGroupsByRecentChange(QList<AppGroup>& groups);

/// Most recently started first; equal starts put the one that ends later first.
bool oneTimeBlockComesBefore(const SessionBlock& a, const SessionBlock& b);
void sortOneTimeBlocks(QList<SessionBlock>& blocks);

/// Website hosts and URL keywords: the locale's case-insensitive order; texts equal but for case keep their order.
void sortTargetTexts(QStringList& texts);

/// Applications of a group: by name in the text order; the bundle identifier is never consulted.
void sortApplicationTargets(QList<GroupAppTarget>& targets);

/// How often one custom duration occurs among the remembered ones.
struct DurationFrequency
{
    qint64 minutes = 0;
    qint64 count = 0;

    bool operator==(const DurationFrequency&) const = default;
};

/// The most frequent first; equal counts put the longer duration first.
bool durationFrequencyComesBefore(const DurationFrequency& a, const DurationFrequency& b);
void sortDurationFrequencies(QList<DurationFrequency>& frequencies);

} // namespace vesper::ui
