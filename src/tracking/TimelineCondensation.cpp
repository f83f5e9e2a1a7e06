#include "tracking/TimelineCondensation.h"

#include "tracking/FreshId.h"

#include "model/SortOrders.h"
#include "model/TextCompare.h"
#include "tracking/SessionOrders.h"
#include "tracking/SessionTransforms.h"
#include "tracking/ShortInterruptionAbsorber.h"
#include "tracking/WebsiteAddress.h"

#include <algorithm>
#include <utility>

namespace vesper {

namespace {

using Contribution = TimelineDisplayBlock::Contribution;
using Contributions = TimelineDisplayBlock::Contributions;

/// Same-target neighbours at most this far apart are joined first.
constexpr double kAdjacentMergeGap = 120;
/// Blocks at least this long stand alone in the condensed timeline; shorter runs are folded.
constexpr double kLongBlockSpan = 600;
/// A short block at least this far after the previous one starts a new run.
constexpr double kRunSeparation = 600;

QList<TimelineDisplayBlock> sessionBlocks(QList<AppUsageSession> sessions)
{
    sortSessions(sessions);
    QList<TimelineDisplayBlock> blocks;
    blocks.reserve(sessions.size());
    for (const AppUsageSession& session : sessions) {
        const std::optional<QString> host = websiteHost(session.focusedURL);
        const QString key = targetKey(session.bundleIdentifier, host);
        const QString title = host.value_or(session.appName);
        blocks.append(TimelineDisplayBlock{freshId(), title, key, session.start, session.end,
                                           Contributions{Contribution{title, key, session.duration()}}});
    }
    return blocks;
}

/// The exhaustive search for short interruptions to absorb, for lists that the indexed search does not take
/// (unsorted or extreme times).
QList<TimelineDisplayBlock> absorbByExhaustiveSearch(QList<TimelineDisplayBlock> blocks)
{
    while (const std::optional<TimelineDisplayBlock::AbsorbCandidate> candidate =
               TimelineDisplayBlock::findAbsorbCandidate(blocks)) {
        const qsizetype count = candidate->secondIndex - candidate->firstIndex + 1;
        const QList<TimelineDisplayBlock> replaced = blocks.mid(candidate->firstIndex, count);
        TimelineDisplayBlock joined = replaced.constFirst();
        joined.id = freshId();
        joined.end = replaced.constLast().end;
        joined.contributionsByBundle = TimelineDisplayBlock::mergedContributions(replaced);
        blocks.remove(candidate->firstIndex, count);
        blocks.insert(candidate->firstIndex, joined);
    }
    return blocks;
}

} // namespace

TimelineDisplayBlock::Contributions::Contributions(std::initializer_list<Contribution> contributions)
{
    for (const Contribution& contribution : contributions)
        insert(contribution);
}

void TimelineDisplayBlock::Contributions::insert(const Contribution& contribution)
{
    if (Contribution* existing = find(contribution.bundleIdentifier)) {
        *existing = contribution;
        return;
    }
    if (isEmpty()) {
        m_one = contribution;
        m_hasOne = true;
        return;
    }
    if (m_many.isEmpty()) {
        m_many.append(std::exchange(m_one, Contribution{}));
        m_hasOne = false;
    }
    const auto position =
        std::lower_bound(m_many.begin(), m_many.end(), contribution.bundleIdentifier,
                         [](const Contribution& entry, const QString& key) { return entry.bundleIdentifier < key; });
    m_many.insert(position, contribution);
}

TimelineDisplayBlock::Contribution* TimelineDisplayBlock::Contributions::find(const QString& key)
{
    const Contribution* found = std::as_const(*this).find(key);
    if (!found || m_many.isEmpty())
        return const_cast<Contribution*>(found);
    const qsizetype index = found - m_many.constData();
    // Shared with a copy: the change is made in a list of its own.
    return m_many.data() + index;
}

const TimelineDisplayBlock::Contribution* TimelineDisplayBlock::Contributions::find(const QString& key) const
{
    const auto position = std::lower_bound(begin(), end(), key, [](const Contribution& entry, const QString& wanted) {
        return entry.bundleIdentifier < wanted;
    });
    return position != end() && position->bundleIdentifier == key ? position : nullptr;
}

QList<TimelineDisplayBlock> TimelineDisplayBlock::buildBlocks(const QList<AppUsageSession>& sessions)
{
    return foldShortBlocks(repickPrimaries(absorbShortInterruptions(mergeAdjacentSameTarget(sessionBlocks(sessions)))));
}

QList<TimelineDisplayBlock> TimelineDisplayBlock::buildGranularBlocks(const QList<AppUsageSession>& sessions,
                                                                      double minimumDuration)
{
    QList<AppUsageSession> kept;
    kept.reserve(sessions.size());
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(kept),
                 [minimumDuration](const AppUsageSession& session) { return session.duration() >= minimumDuration; });
    return sessionBlocks(std::move(kept));
}

QList<TimelineDisplayBlock> TimelineDisplayBlock::mergeAdjacentSameTarget(const QList<TimelineDisplayBlock>& blocks)
{
    if (blocks.isEmpty())
        return {};
    QList<TimelineDisplayBlock> result;
    result.reserve(blocks.size());
    TimelineDisplayBlock current = blocks.constFirst();
    for (qsizetype index = 1; index < blocks.size(); ++index) {
        const TimelineDisplayBlock& next = blocks[index];
        if (next.primaryBundleIdentifier == current.primaryBundleIdentifier &&
            next.start - current.end <= kAdjacentMergeGap) {
            current.id = freshId();
            current.end = std::max(current.end, next.end);
            addContributions(current.contributionsByBundle, next.contributionsByBundle);
        } else {
            result.append(std::move(current));
            current = next;
        }
    }
    result.append(std::move(current));
    return result;
}

QList<TimelineDisplayBlock> TimelineDisplayBlock::absorbShortInterruptions(const QList<TimelineDisplayBlock>& blocks)
{
    if (std::optional<QList<TimelineDisplayBlock>> absorbed = absorbShortInterruptionsIndexed(blocks))
        return std::move(*absorbed);
    return absorbByExhaustiveSearch(blocks);
}

QList<TimelineDisplayBlock> TimelineDisplayBlock::repickPrimaries(const QList<TimelineDisplayBlock>& blocks)
{
    QList<TimelineDisplayBlock> result = blocks;
    for (TimelineDisplayBlock& block : result) {
        const QList<Contribution> sorted = block.sortedContributions();
        if (sorted.isEmpty())
            continue;
        block.primaryAppName = sorted.constFirst().appName;
        block.primaryBundleIdentifier = sorted.constFirst().bundleIdentifier;
    }
    return result;
}

QList<TimelineDisplayBlock> TimelineDisplayBlock::foldShortBlocks(const QList<TimelineDisplayBlock>& blocks)
{
    QList<TimelineDisplayBlock> result;
    result.reserve(blocks.size());
    QList<TimelineDisplayBlock> run;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        TimelineDisplayBlock folded = foldedBlock(run);
        if (folded.span() >= kLongBlockSpan)
            result.append(std::move(folded));
        run.clear();
    };
    for (const TimelineDisplayBlock& block : blocks) {
        if (!run.isEmpty() && block.start - run.constLast().end >= kRunSeparation)
            flush();
        if (block.span() >= kLongBlockSpan) {
            flush();
            result.append(block);
        } else {
            run.append(block);
        }
    }
    flush();
    return result;
}

TimelineDisplayBlock::Contributions TimelineDisplayBlock::mergedContributions(const QList<TimelineDisplayBlock>& blocks)
{
    Contributions merged;
    for (const TimelineDisplayBlock& block : blocks)
        addContributions(merged, block.contributionsByBundle);
    return merged;
}

std::optional<TimelineDisplayBlock::AbsorbCandidate>
TimelineDisplayBlock::findAbsorbCandidate(const QList<TimelineDisplayBlock>& blocks)
{
    std::optional<AbsorbCandidate> best;
    for (qsizetype first = 0; first < blocks.size(); ++first) {
        for (qsizetype second = first + 1; second < blocks.size(); ++second) {
            if (blocks[first].primaryBundleIdentifier != blocks[second].primaryBundleIdentifier)
                continue;
            const double gap = absorptionGap(blocks[first].end, blocks[second].start);
            const double ownTime = absorptionOwnTime(blocks[first].span(), blocks[second].span());
            if (!qualifiesForAbsorption(ownTime, gap))
                continue;
            const AbsorbCandidate candidate{first, second, ownTime, gap};
            if (!best || isBetterAbsorbCandidate(candidate, *best))
                best = candidate;
        }
    }
    return best;
}

TimelineDisplayBlock TimelineDisplayBlock::foldedBlock(const QList<TimelineDisplayBlock>& run)
{
    TimelineDisplayBlock folded;
    folded.id = freshId();
    if (run.isEmpty())
        return folded;
    folded.primaryAppName = run.constFirst().primaryAppName;
    folded.primaryBundleIdentifier = run.constFirst().primaryBundleIdentifier;
    folded.start = run.constFirst().start;
    folded.end = run.constLast().end;
    folded.contributionsByBundle = mergedContributions(run);
    const QList<Contribution> sorted = folded.sortedContributions();
    if (!sorted.isEmpty()) {
        folded.primaryAppName = sorted.constFirst().appName;
        folded.primaryBundleIdentifier = sorted.constFirst().bundleIdentifier;
    }
    return folded;
}

bool TimelineDisplayBlock::contributionPrecedes(const Contribution& a, const Contribution& b)
{
    if (a.duration != b.duration)
        return a.duration > b.duration;
    if (a.appName == b.appName)
        return plainStringComesBefore(a.bundleIdentifier, b.bundleIdentifier);
    return localizedCaseInsensitiveLess(a.appName, b.appName);
}

QList<TimelineDisplayBlock::Contribution>
TimelineDisplayBlock::groupedByAppName(const QList<Contribution>& contributions)
{
    QList<Contribution> groups;
    QHash<QString, qsizetype> groupIndexByName;
    for (const Contribution& contribution : contributions) {
        const auto known = groupIndexByName.constFind(contribution.appName);
        if (known == groupIndexByName.constEnd()) {
            groupIndexByName.insert(contribution.appName, groups.size());
            groups.append(contribution);
            continue;
        }
        Contribution& group = groups[known.value()];
        group.duration += contribution.duration;
        if (plainStringComesBefore(contribution.bundleIdentifier, group.bundleIdentifier))
            group.bundleIdentifier = contribution.bundleIdentifier;
    }
    return groups;
}

QList<TimelineDisplayBlock::Contribution> TimelineDisplayBlock::sortedContributions() const
{
    QList<Contribution> sorted = groupedByAppName(contributionsByBundle.values());
    std::stable_sort(sorted.begin(), sorted.end(), contributionPrecedes);
    return sorted;
}

std::optional<TimelineDisplayBlock::Contribution> TimelineDisplayBlock::secondaryContribution() const
{
    const QList<Contribution> sorted = sortedContributions();
    if (sorted.size() < 2)
        return std::nullopt;
    return sorted[1];
}

CachedTimelineBlock TimelineDisplayBlock::cachedBlock() const
{
    const QList<Contribution> sorted = sortedContributions();
    CachedTimelineBlock cached;
    cached.id = id;
    cached.start = start;
    cached.end = end;
    if (sorted.isEmpty()) {
        cached.primaryTitle = primaryAppName;
        cached.primaryIdentifier = primaryBundleIdentifier;
        cached.primaryDuration = std::max(0.0, span());
        return cached;
    }
    cached.primaryTitle = sorted[0].appName;
    cached.primaryIdentifier = sorted[0].bundleIdentifier;
    cached.primaryDuration = sorted[0].duration;
    if (sorted.size() > 1) {
        cached.secondaryTitle = sorted[1].appName;
        cached.secondaryIdentifier = sorted[1].bundleIdentifier;
        cached.secondaryDuration = sorted[1].duration;
    }
    return cached;
}

} // namespace vesper
