/*
 * Checks the fast way of absorbing short interruptions against a slow one that is simple enough to
 * verify by reading. The reference searches every pair, joins the best one and starts over; random
 * days of sessions are then run through both, first for the absorbing step alone and then for the
 * whole condensing chain. Further tests feed lists that are out of order or hold extreme times,
 * where the indexed search declines and the public function must still match the reference. Ids
 * are cleared before each comparison, because joined blocks get random ones.
 */
#include "tracking/ShortInterruptionAbsorber.h"

#include "UsageSessionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vesper;

namespace {

/// Joining short interruptions exactly as stated: search every pair, join the best, search again from scratch.
QList<TimelineDisplayBlock> absorbByReference(QList<TimelineDisplayBlock> blocks)
{
    // The loop ends because each pass replaces at least two blocks with one.
    while (true) {
        qsizetype bestFirst = -1;
        qsizetype bestSecond = -1;
        double bestOwnTime = 0;
        double bestGap = 0;
        for (qsizetype first = 0; first < blocks.size(); ++first) {
            for (qsizetype second = first + 1; second < blocks.size(); ++second) {
                if (blocks[first].primaryBundleIdentifier != blocks[second].primaryBundleIdentifier)
                    continue;
                // Overlapping blocks have a gap of 0, not a negative one.
                const double gap = std::max(0.0, blocks[second].start - blocks[first].end);
                // A block that ends before it starts adds 0, so it cannot reduce its partner's
                // share.
                const double ownTime = std::max(0.0, blocks[first].end - blocks[first].start) +
                                       std::max(0.0, blocks[second].end - blocks[second].start);
                // Both limits are strict: two visits of 300 s with 480 s between them qualify (480
                // < 600 and 600 > 480), while a gap of exactly 600 s does not. Written as a
                // negation, the test also rejects a pair whose gap is not a number.
                if (!(gap < 600 && ownTime > gap))
                    continue;
                // More own time wins, then the smaller gap. Both comparisons are strict, so on a
                // full tie the pair found first stays, which is the one with the lowest positions
                // in the list.
                if (bestFirst < 0 || ownTime > bestOwnTime || (ownTime == bestOwnTime && gap < bestGap)) {
                    bestFirst = first;
                    bestSecond = second;
                    bestOwnTime = ownTime;
                    bestGap = gap;
                }
            }
        }
        if (bestFirst < 0)
            return blocks;
        // The slice takes in both blocks of the pair and whatever lies between them.
        const QList<TimelineDisplayBlock> replaced = blocks.mid(bestFirst, bestSecond - bestFirst + 1);
        // Name, key and start come from the first block and the end from the last, even if a block
        // in between ends later. The time of the blocks in between survives in the merged
        // contributions.
        TimelineDisplayBlock joined{QUuid::createUuid(),
                                    replaced.constFirst().primaryAppName,
                                    replaced.constFirst().primaryBundleIdentifier,
                                    replaced.constFirst().start,
                                    replaced.constLast().end,
                                    TimelineDisplayBlock::mergedContributions(replaced)};
        blocks.remove(bestFirst, replaced.size());
        blocks.insert(bestFirst, joined);
    }
}

// Runs the stages in sequence, with only the absorbing step swapped for the reference. Primaries
// are picked again after absorbing, since a joined block may by then hold more time of another
// target, and before folding.
QList<TimelineDisplayBlock> buildByReference(const QList<AppUsageSession>& sessions)
{
    using Block = TimelineDisplayBlock;
    const QList<Block> neighboursJoined = Block::mergeAdjacentSameTarget(Block::buildGranularBlocks(sessions, 0));
    return Block::foldShortBlocks(Block::repickPrimaries(absorbByReference(neighboursJoined)));
}

QList<TimelineDisplayBlock> withoutIds(QList<TimelineDisplayBlock> blocks)
{
    for (TimelineDisplayBlock& block : blocks)
        block.id = QUuid();
    return blocks;
}

/// A day of sessions switching among a few applications and sites, with gaps, overlaps (some sessions lie within
/// others), long stretches and the odd session that ends before it starts. Whole seconds make ties in own time and gap
/// common.
QList<AppUsageSession> randomDay(std::mt19937& random)
{
    const QStringList targets{QStringLiteral("https://www.docs.example"),
                              QStringLiteral("https://docs.example"),
                              QStringLiteral("https://video.example"),
                              QStringLiteral("Editor"),
                              QStringLiteral("Terminal"),
                              QStringLiteral("https://mail.example")};
    // Both bounds are inclusive.
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int targetCount = pick(2, 4);
    // Picks a run of neighbouring names from the list. A run that starts at 0 holds both spellings
    // of docs.example, which must count as one target.
    const int first = pick(0, int(targets.size()) - targetCount);
    const bool wholeSeconds = pick(0, 2) > 0;
    const auto seconds = [&](int low, int high) {
        return wholeSeconds ? double(pick(low, high)) : std::uniform_real_distribution<double>(low, high)(random);
    };

    QList<AppUsageSession> sessions;
    const int count = pick(5, 60);
    double time = 1'700'000'000 + pick(0, 86'400);
    int previous = -1;
    for (int index = 0; index < count; ++index) {
        int target = pick(0, targetCount - 1);
        // Three out of four immediate repeats are moved on to the next target, so that most
        // neighbours differ and there is something to absorb.
        if (target == previous && pick(0, 3) > 0)
            target = (target + 1) % targetCount;
        previous = target;
        const int roll = pick(0, 99);
        // Of 100 rolls, 8 give a long session of at least 600 s, 3 give one that ends before it
        // starts, and the rest last 5 to 400 s.
        const double length = roll < 8 ? seconds(600, 2400) : roll < 11 ? -seconds(1, 60) : seconds(5, 400);
        const QString& name = targets[first + target];
        const double end = time + length;
        sessions.append(name.startsWith(QLatin1String("https"))
                            ? fixtures::browserSession(
                                  name, time, end, index % 2 ? QStringLiteral("Chromium") : QStringLiteral("Firefox"))
                            : fixtures::appSession(name, name.toLower(), time, end));
        const int step = pick(0, 99);
        // The check on length keeps the range below valid: a reversed session would otherwise ask
        // for a number between 0 and a negative bound.
        if (step < 25 && length > 1) {
            time += seconds(0, int(length)); // the next session starts inside this one
            continue;
        }
        const double gap = step < 55 ? 0 : step < 85 ? seconds(1, 900) : -seconds(1, 120);
        // Taking the later of the two times keeps a reversed session from dragging the clock back
        // to its early end.
        time = std::max(time, end) + gap;
    }
    // The builders must sort for themselves, so they get the sessions in random order.
    std::shuffle(sessions.begin(), sessions.end(), random);
    return sessions;
}

} // namespace

TEST(ShortInterruptionAbsorber, CondensesRandomDaysExactlyLikeTheExhaustiveSearch)
{
    // The fixed seed repeats the same days on each run with the same standard library, so a
    // reported day number can be looked into.
    std::mt19937 random(20240611);
    for (int day = 0; day < 300; ++day) {
        const QList<AppUsageSession> sessions = randomDay(random);
        const QList<TimelineDisplayBlock> neighboursJoined =
            TimelineDisplayBlock::mergeAdjacentSameTarget(TimelineDisplayBlock::buildGranularBlocks(sessions, 0));
        // An empty result would mean that the indexed search declined the list, and the day would
        // then say nothing about it.
        ASSERT_TRUE(absorbShortInterruptionsIndexed(neighboursJoined).has_value()) << "day " << day;
        ASSERT_EQ(withoutIds(TimelineDisplayBlock::absorbShortInterruptions(neighboursJoined)),
                  withoutIds(absorbByReference(neighboursJoined)))
            << "day " << day;
        ASSERT_EQ(withoutIds(TimelineDisplayBlock::buildBlocks(sessions)), withoutIds(buildByReference(sessions)))
            << "day " << day;
    }
}

// Shuffled blocks are no longer in start order. The reference pairs them by position in the list,
// and the public function must give the same answer.
TEST(ShortInterruptionAbsorber, ListsOutOfStartOrderAreJoinedLikeTheExhaustiveSearch)
{
    std::mt19937 random(7);
    for (int day = 0; day < 30; ++day) {
        QList<TimelineDisplayBlock> blocks = TimelineDisplayBlock::mergeAdjacentSameTarget(
            TimelineDisplayBlock::buildGranularBlocks(randomDay(random), 0));
        std::shuffle(blocks.begin(), blocks.end(), random);
        EXPECT_EQ(withoutIds(TimelineDisplayBlock::absorbShortInterruptions(blocks)),
                  withoutIds(absorbByReference(blocks)))
            << "day " << day;
    }
}

TEST(ShortInterruptionAbsorber, TakesOnlySortedListsOfOrdinaryTimes)
{
    const auto block = [](double start, double end) {
        return TimelineDisplayBlock{QUuid::createUuid(), QStringLiteral("A"), QStringLiteral("a"),
                                    Date(start),         Date(end),           {}};
    };
    // Blocks that touch and stand in start order are accepted; swapping the same two is enough to
    // be declined.
    EXPECT_TRUE(absorbShortInterruptionsIndexed({block(0, 10), block(10, 20)}).has_value());
    EXPECT_FALSE(absorbShortInterruptionsIndexed({block(10, 20), block(0, 10)}).has_value());
    EXPECT_FALSE(absorbShortInterruptionsIndexed({block(0, std::numeric_limits<double>::infinity()), block(10, 20)})
                     .has_value());
    EXPECT_FALSE(absorbShortInterruptionsIndexed({block(0, std::nan("")), block(10, 20)}).has_value());
    // Extreme times still get the exhaustive result instead of an indexed guess.
    const QList<TimelineDisplayBlock> extreme{block(-1e300, 1e300), block(1e300, 1e300)};
    // The two blocks touch, so the gap is 0 against an own time of 2e300, and the reference joins
    // them.
    EXPECT_EQ(withoutIds(TimelineDisplayBlock::absorbShortInterruptions(extreme)),
              withoutIds(absorbByReference(extreme)));
}
