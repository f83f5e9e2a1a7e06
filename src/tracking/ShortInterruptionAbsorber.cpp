#include "tracking/ShortInterruptionAbsorber.h"

#include "tracking/FreshId.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

// How the indexed search finds the same pairs as the exhaustive one.
//
// A pair's own time depends only on its two blocks and its gap only on their ends, so joining blocks i..j changes
// nothing for a pair that involves none of them. The best partner of each block (the later block of its target
// that ranks highest with it) is therefore kept, and a join only asks again for: the joined block itself, blocks
// whose best partner was joined away or was block i, and earlier blocks of the same target, for which the grown
// block i may now be the better partner. The overall best pair is the best of these partners.
//
// The list stays sorted by start through every join (the joined block keeps the start of its first block), so the
// partners of block i are the same-target blocks after it up to the first whose gap reaches the limit, and the
// earlier blocks that can reach block i are those whose end lies at most that far before its start. Blocks keep
// their slot of the original list; joined-away slots are dead.

namespace vesper {

namespace {

using AbsorbCandidate = TimelineDisplayBlock::AbsorbCandidate;

/// Past this magnitude, seconds lose the precision that the search bounds rely on (some 30 million years).
constexpr double kMagnitudeLimit = 1e15;
/// Wider than the largest gap, so that rounding can never hide an earlier block that reaches a later one.
constexpr double kReachMargin = 2 * kAbsorbMaximumGap;

bool suitsIndexedSearch(const QList<TimelineDisplayBlock>& blocks)
{
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const double start = blocks[index].start.secondsSince1970();
        const double end = blocks[index].end.secondsSince1970();
        if (!(std::abs(start) < kMagnitudeLimit && std::abs(end) < kMagnitudeLimit))
            return false;
        if (index > 0 && start < blocks[index - 1].start.secondsSince1970())
            return false;
    }
    return true;
}

/// Maximum over a fixed number of positions, able to list the positions whose value reaches a threshold.
class MaxTree
{
public:
    explicit MaxTree(const std::vector<double>& values)
    {
        while (m_leaves < static_cast<int>(values.size()))
            m_leaves *= 2;
        m_nodes.assign(2 * m_leaves, -std::numeric_limits<double>::infinity());
        std::copy(values.begin(), values.end(), m_nodes.begin() + m_leaves);
        for (int node = m_leaves - 1; node > 0; --node)
            m_nodes[node] = std::max(m_nodes[2 * node], m_nodes[2 * node + 1]);
    }

    void set(int position, double value)
    {
        int node = m_leaves + position;
        m_nodes[node] = value;
        for (node /= 2; node > 0; node /= 2)
            m_nodes[node] = std::max(m_nodes[2 * node], m_nodes[2 * node + 1]);
    }

    /// Calls visit(position) for every position below `endPosition` whose value is at least `threshold`.
    template <typename Visit> void forEachAtLeast(int endPosition, double threshold, Visit&& visit) const
    {
        visitNode(1, 0, m_leaves, endPosition, threshold, visit);
    }

private:
    template <typename Visit>
    void visitNode(int node, int from, int to, int endPosition, double threshold, Visit& visit) const
    {
        if (from >= endPosition || m_nodes[node] < threshold)
            return;
        if (to - from == 1) {
            visit(from);
            return;
        }
        const int middle = (from + to) / 2;
        visitNode(2 * node, from, middle, endPosition, threshold, visit);
        visitNode(2 * node + 1, middle, to, endPosition, threshold, visit);
    }

    int m_leaves = 1;
    std::vector<double> m_nodes;
};

class ShortInterruptionAbsorber
{
public:
    explicit ShortInterruptionAbsorber(const QList<TimelineDisplayBlock>& blocks);

    QList<TimelineDisplayBlock> absorbAll();

private:
    struct Ranking
    {
        bool operator()(const AbsorbCandidate& a, const AbsorbCandidate& b) const
        {
            return isBetterAbsorbCandidate(a, b);
        }
    };

    /// The same-target blocks of one target key, in list order.
    struct Target
    {
        /// Slots of the target's blocks, in list order.
        std::vector<int> members;
        /// For each position: itself while live, else a later position to go on from (compressed as it is read).
        std::vector<int> nextLive;
        /// The end of each live block; joined-away positions hold minus infinity.
        MaxTree ends;
    };

    Target& targetOf(int slot) { return m_targets[m_targetOfSlot[slot]]; }
    int firstLivePosition(Target& target, int position);
    std::optional<AbsorbCandidate> bestPartner(int first);
    void setBest(int first, const std::optional<AbsorbCandidate>& candidate);
    void absorb(AbsorbCandidate candidate);
    void retire(int slot, std::vector<int>& affected);
    void offerGrownBlock(int grown);

    QList<TimelineDisplayBlock> m_blocks;
    std::vector<double> m_start;
    std::vector<double> m_end;
    std::vector<double> m_span;
    std::vector<bool> m_live;
    std::vector<int> m_next;
    std::vector<int> m_previous;
    std::vector<int> m_targetOfSlot;
    std::vector<int> m_positionInTarget;
    std::vector<Target> m_targets;
    std::vector<std::optional<AbsorbCandidate>> m_best;
    /// For each slot, the blocks whose best partner it was when that was recorded (entries may be out of date).
    std::vector<std::vector<int>> m_chosenBy;
    std::set<AbsorbCandidate, Ranking> m_ranking;
};

ShortInterruptionAbsorber::ShortInterruptionAbsorber(const QList<TimelineDisplayBlock>& blocks) : m_blocks(blocks)
{
    const int count = static_cast<int>(blocks.size());
    m_start.resize(count);
    m_end.resize(count);
    m_span.resize(count);
    m_live.assign(count, true);
    m_next.resize(count);
    m_previous.resize(count);
    m_targetOfSlot.resize(count);
    m_positionInTarget.resize(count);
    m_best.resize(count);
    m_chosenBy.resize(count);

    QHash<QString, int> targetIndexByKey;
    std::vector<std::vector<int>> slotsByTarget;
    for (int slot = 0; slot < count; ++slot) {
        const TimelineDisplayBlock& block = blocks[slot];
        m_start[slot] = block.start.secondsSince1970();
        m_end[slot] = block.end.secondsSince1970();
        m_span[slot] = block.span();
        m_next[slot] = slot + 1;
        m_previous[slot] = slot - 1;
        const auto known = targetIndexByKey.constFind(block.primaryBundleIdentifier);
        const int target =
            known != targetIndexByKey.constEnd()
                ? known.value()
                : targetIndexByKey.insert(block.primaryBundleIdentifier, int(slotsByTarget.size())).value();
        if (target == static_cast<int>(slotsByTarget.size()))
            slotsByTarget.emplace_back();
        m_targetOfSlot[slot] = target;
        m_positionInTarget[slot] = static_cast<int>(slotsByTarget[target].size());
        slotsByTarget[target].push_back(slot);
    }
    m_targets.reserve(slotsByTarget.size());
    for (std::vector<int>& members : slotsByTarget) {
        std::vector<double> ends;
        ends.reserve(members.size());
        for (const int slot : members)
            ends.push_back(m_end[slot]);
        std::vector<int> nextLive(members.size() + 1);
        for (int position = 0; position <= static_cast<int>(members.size()); ++position)
            nextLive[position] = position;
        m_targets.push_back(Target{std::move(members), std::move(nextLive), MaxTree(ends)});
    }
    for (int slot = 0; slot < count; ++slot)
        setBest(slot, bestPartner(slot));
}

int ShortInterruptionAbsorber::firstLivePosition(Target& target, int position)
{
    while (target.nextLive[position] != position) {
        target.nextLive[position] = target.nextLive[target.nextLive[position]];
        position = target.nextLive[position];
    }
    return position;
}

std::optional<AbsorbCandidate> ShortInterruptionAbsorber::bestPartner(int first)
{
    Target& target = targetOf(first);
    const int count = static_cast<int>(target.members.size());
    std::optional<AbsorbCandidate> best;
    for (int position = firstLivePosition(target, m_positionInTarget[first] + 1); position < count;
         position = firstLivePosition(target, position + 1)) {
        const int second = target.members[position];
        const double gap = absorptionGap(Date(m_end[first]), Date(m_start[second]));
        // Starts only grow along the list, and with them the gap: no later block can qualify.
        if (!(gap < kAbsorbMaximumGap))
            break;
        const double ownTime = absorptionOwnTime(m_span[first], m_span[second]);
        if (!qualifiesForAbsorption(ownTime, gap))
            continue;
        const AbsorbCandidate candidate{first, second, ownTime, gap};
        if (!best || isBetterAbsorbCandidate(candidate, *best))
            best = candidate;
    }
    return best;
}

void ShortInterruptionAbsorber::setBest(int first, const std::optional<AbsorbCandidate>& candidate)
{
    if (m_best[first])
        m_ranking.erase(*m_best[first]);
    m_best[first] = candidate;
    if (candidate) {
        m_ranking.insert(*candidate);
        m_chosenBy[candidate->secondIndex].push_back(first);
    }
}

void ShortInterruptionAbsorber::retire(int slot, std::vector<int>& affected)
{
    setBest(slot, std::nullopt);
    m_live[slot] = false;
    const int next = m_next[slot];
    const int previous = m_previous[slot];
    m_next[previous] = next;
    if (next < static_cast<int>(m_live.size()))
        m_previous[next] = previous;
    Target& target = targetOf(slot);
    const int position = m_positionInTarget[slot];
    target.nextLive[position] = position + 1;
    target.ends.set(position, -std::numeric_limits<double>::infinity());
    affected.insert(affected.end(), m_chosenBy[slot].begin(), m_chosenBy[slot].end());
    m_chosenBy[slot].clear();
}

void ShortInterruptionAbsorber::absorb(AbsorbCandidate candidate)
{
    const int first = static_cast<int>(candidate.firstIndex);
    const int second = static_cast<int>(candidate.secondIndex);
    std::vector<int> affected = std::move(m_chosenBy[first]);
    m_chosenBy[first].clear();

    TimelineDisplayBlock& joined = m_blocks[first];
    const int count = static_cast<int>(m_live.size());
    for (int slot = m_next[first]; slot < count;) {
        addContributions(joined.contributionsByBundle, m_blocks[slot].contributionsByBundle);
        const int next = m_next[slot];
        retire(slot, affected);
        if (slot == second)
            break;
        slot = next;
    }
    joined.id = freshId();
    joined.end = m_blocks[second].end;
    m_end[first] = m_end[second];
    m_span[first] = joined.span();
    targetOf(first).ends.set(m_positionInTarget[first], m_end[first]);
    setBest(first, bestPartner(first));

    std::sort(affected.begin(), affected.end());
    affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
    for (const int earlier : affected) {
        if (earlier == first || !m_live[earlier] || !m_best[earlier])
            continue;
        const int partner = static_cast<int>(m_best[earlier]->secondIndex);
        if (partner == first || !m_live[partner])
            setBest(earlier, bestPartner(earlier));
    }
    offerGrownBlock(first);
}

void ShortInterruptionAbsorber::offerGrownBlock(int grown)
{
    Target& target = targetOf(grown);
    target.ends.forEachAtLeast(m_positionInTarget[grown], m_start[grown] - kReachMargin, [&](int position) {
        const int earlier = target.members[position];
        const double gap = absorptionGap(Date(m_end[earlier]), Date(m_start[grown]));
        const double ownTime = absorptionOwnTime(m_span[earlier], m_span[grown]);
        if (!qualifiesForAbsorption(ownTime, gap))
            return;
        const AbsorbCandidate candidate{earlier, grown, ownTime, gap};
        if (!m_best[earlier] || isBetterAbsorbCandidate(candidate, *m_best[earlier]))
            setBest(earlier, candidate);
    });
}

QList<TimelineDisplayBlock> ShortInterruptionAbsorber::absorbAll()
{
    while (!m_ranking.empty())
        absorb(*m_ranking.begin());
    QList<TimelineDisplayBlock> result;
    // The first slot is never joined away: a join keeps its first block's slot.
    for (int slot = 0; slot < static_cast<int>(m_live.size()); slot = m_next[slot])
        result.append(std::move(m_blocks[slot]));
    return result;
}

} // namespace

bool isBetterAbsorbCandidate(const AbsorbCandidate& a, const AbsorbCandidate& b)
{
    if (a.ownTime != b.ownTime)
        return a.ownTime > b.ownTime;
    if (a.gap != b.gap)
        return a.gap < b.gap;
    if (a.firstIndex != b.firstIndex)
        return a.firstIndex < b.firstIndex;
    return a.secondIndex < b.secondIndex;
}

void addContributions(TimelineDisplayBlock::Contributions& into, const TimelineDisplayBlock::Contributions& from)
{
    for (const TimelineDisplayBlock::Contribution& contribution : from) {
        if (TimelineDisplayBlock::Contribution* existing = into.find(contribution.bundleIdentifier))
            existing->duration += contribution.duration;
        else
            into.insert(contribution);
    }
}

std::optional<QList<TimelineDisplayBlock>> absorbShortInterruptionsIndexed(const QList<TimelineDisplayBlock>& blocks)
{
    if (!suitsIndexedSearch(blocks))
        return std::nullopt;
    if (blocks.size() < 2)
        return blocks;
    return ShortInterruptionAbsorber(blocks).absorbAll();
}

} // namespace vesper
