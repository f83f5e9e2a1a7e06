#pragma once

#include "platform/Date.h"
#include "tracking/AppUsageSession.h"
#include "tracking/CachedTimelineBlock.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace vesper {

/// One bar of a day timeline: a span of time titled by its primary target, with the time each target contributed.
struct TimelineDisplayBlock
{
    /// Time one target contributed to a block.
    struct Contribution
    {
        QString appName;
        /// The target key; always the key under which the contribution is stored.
        QString bundleIdentifier;
        double duration = 0;

        bool operator==(const Contribution&) const = default;
    };

    /// Contributions by target key (each one's bundleIdentifier). Ordered by key, so that every walk over them, and
    /// every sum taken along the way, comes out the same on every run. One contribution is held in place: the
    /// granular timeline has a block of one contribution for every session of the day, and a map would allocate two
    /// blocks of heap for each.
    class Contributions
    {
    public:
        Contributions() = default;
        Contributions(std::initializer_list<Contribution> contributions);

        /// Puts the contribution under its key, replacing one already there.
        void insert(const Contribution& contribution);
        /// The contribution under the key; nothing when there is none.
        Contribution* find(const QString& key);
        const Contribution* find(const QString& key) const;

        qsizetype size() const { return m_many.isEmpty() ? qsizetype(m_hasOne) : m_many.size(); }
        bool isEmpty() const { return size() == 0; }
        /// The contribution of the smallest key; the set must not be empty.
        const Contribution& first() const { return *begin(); }
        QList<Contribution> values() const { return QList<Contribution>(begin(), end()); }
        const Contribution* begin() const { return m_many.isEmpty() ? &m_one : m_many.constData(); }
        const Contribution* end() const { return begin() + size(); }

        bool operator==(const Contributions& other) const
        {
            return std::equal(begin(), end(), other.begin(), other.end());
        }

    private:
        /// The only contribution, while there is one alone.
        Contribution m_one;
        bool m_hasOne = false;
        /// Two or more, in key order (shared between copies, as blocks are copied often while condensing).
        QList<Contribution> m_many;
    };

    /// The pair of same-target blocks that the absorption of short interruptions joins next.
    struct AbsorbCandidate
    {
        qsizetype firstIndex = 0;
        qsizetype secondIndex = 0;
        double ownTime = 0;
        double gap = 0;

        bool operator==(const AbsorbCandidate&) const = default;
    };

    /// New for every block that a build, merge or fold creates.
    QUuid id;
    QString primaryAppName;
    QString primaryBundleIdentifier;
    Date start;
    Date end;
    Contributions contributionsByBundle;

    bool operator==(const TimelineDisplayBlock&) const = default;

    /// The condensed timeline: one block per session, then joining close neighbours, absorbing short
    /// interruptions, re-titling and folding short blocks, in that order.
    static QList<TimelineDisplayBlock> buildBlocks(const QList<AppUsageSession>& sessions);
    /// One block per session lasting at least minimumDuration seconds, in session order; nothing is joined.
    static QList<TimelineDisplayBlock> buildGranularBlocks(const QList<AppUsageSession>& sessions,
                                                           double minimumDuration);

    /// Joining close neighbours: blocks of the same primary target at most 120 s apart (or overlapping) become one.
    static QList<TimelineDisplayBlock> mergeAdjacentSameTarget(const QList<TimelineDisplayBlock>& blocks);
    /// Absorbing short interruptions: the best pair of same-target blocks less than 600 s apart whose own time
    /// exceeds their gap becomes one block with everything between them, until no pair qualifies.
    static QList<TimelineDisplayBlock> absorbShortInterruptions(const QList<TimelineDisplayBlock>& blocks);
    /// Re-titling: each block is titled by its largest contribution (grouped by name).
    static QList<TimelineDisplayBlock> repickPrimaries(const QList<TimelineDisplayBlock>& blocks);
    /// Folding short blocks: runs of blocks shorter than 600 s whose distance stays under 600 s become one block;
    /// folds that still span less than 600 s are dropped.
    static QList<TimelineDisplayBlock> foldShortBlocks(const QList<TimelineDisplayBlock>& blocks);

    /// The contributions of all blocks summed by target key; the first one seen for a key gives its name.
    static Contributions mergedContributions(const QList<TimelineDisplayBlock>& blocks);
    /// The best pair that absorbing short interruptions joins next, searched over all pairs; nothing when no pair
    /// qualifies.
    static std::optional<AbsorbCandidate> findAbsorbCandidate(const QList<TimelineDisplayBlock>& blocks);
    /// A run of short blocks as one block (new id), titled by its largest contribution grouped by name.
    static TimelineDisplayBlock foldedBlock(const QList<TimelineDisplayBlock>& run);

    /// Contribution order: longer first; equal durations by name (localized, ignoring case), and for names exactly
    /// equal by target key in plain order.
    static bool contributionPrecedes(const Contribution& a, const Contribution& b);
    /// Contributions with exactly equal names combined: durations summed, the smallest target key kept.
    /// Groups stand in the order in which their names first appear.
    static QList<Contribution> groupedByAppName(const QList<Contribution>& contributions);

    /// The block's contributions grouped by name, in contribution order.
    QList<Contribution> sortedContributions() const;
    /// The second entry of sortedContributions(), when there is one.
    std::optional<Contribution> secondaryContribution() const;
    /// The cached row form: the block with its two largest contributions at most.
    CachedTimelineBlock cachedBlock() const;

    /// end - start; negative for a block that ends before it starts.
    double span() const { return end - start; }
};

} // namespace vesper
