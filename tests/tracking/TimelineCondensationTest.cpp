/*
 * Checks each stage that turns sessions into the blocks of a condensed timeline, and the whole
 * chain through buildBlocks. Sessions first become one block each, then neighbours of one target
 * are joined, short interruptions absorbed, titles picked again, and runs of short blocks folded
 * together or dropped. Every block carries its contributions, the time per target, and these
 * decide its title, its ranking and its cached form. The stage tests mostly build blocks by hand
 * with small helpers, with times in plain seconds and gaps chosen right at the limits.
 */
#include "tracking/TimelineCondensation.h"

#include "UsageSessionFixtures.h"

#include <gtest/gtest.h>

using namespace vesper;
using fixtures::appSession;
using fixtures::browserSession;
using Contribution = TimelineDisplayBlock::Contribution;
using Contributions = TimelineDisplayBlock::Contributions;

namespace {

const QString kSiteA = QStringLiteral("https://a.example");

Contributions contributions(std::initializer_list<Contribution> entries)
{
    Contributions result;
    for (const Contribution& entry : entries)
        result.insert(entry);
    return result;
}

Contribution contribution(const char* name, const char* key, double duration)
{
    return Contribution{QString::fromUtf8(name), QString::fromUtf8(key), duration};
}

// Takes the contributions separately from the span, so a test can describe a block whose parts do
// not add up to its length.
TimelineDisplayBlock block(const char* name, const char* key, double start, double end, const Contributions& parts)
{
    return TimelineDisplayBlock{
        QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(key), Date(start), Date(end), parts};
}

/// A block of one target that contributed its whole span.
TimelineDisplayBlock block(const char* name, const char* key, double start, double end)
{
    // A block that ends before it starts contributes 0, which matches blocks built from sessions.
    return block(name, key, start, end, contributions({contribution(name, key, std::max(0.0, end - start))}));
}

// With a minimum of 0 no session is filtered out, not even an empty or reversed one.
QList<TimelineDisplayBlock> sessionBlocks(const QList<AppUsageSession>& sessions)
{
    return TimelineDisplayBlock::buildGranularBlocks(sessions, 0);
}

QList<std::pair<double, double>> spans(const QList<TimelineDisplayBlock>& blocks)
{
    QList<std::pair<double, double>> result;
    for (const TimelineDisplayBlock& entry : blocks)
        result.append({entry.start.secondsSince1970(), entry.end.secondsSince1970()});
    return result;
}

} // namespace

TEST(TimelineCondensation, NoSessionsGiveNoBlocks)
{
    EXPECT_TRUE(TimelineDisplayBlock::buildBlocks({}).isEmpty());
    EXPECT_TRUE(TimelineDisplayBlock::buildGranularBlocks({}, 0).isEmpty());
}

// The sessions go in unsorted. Both pages start at 0, so the earlier end puts the blank page
// first, and having no host it takes the browser's name and identifier.
TEST(TimelineCondensation, SessionBlocksUseTargetKeyAndTitleInSessionOrder)
{
    const AppUsageSession later = appSession(QStringLiteral("Mail"), QStringLiteral("mail"), 100, 160);
    const AppUsageSession page = browserSession(QStringLiteral("https://www.Example.com"), 0, 50);
    const AppUsageSession blank = browserSession(QStringLiteral("about:blank"), 0, 40);
    const QList<TimelineDisplayBlock> blocks = sessionBlocks({later, page, blank});

    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(spans(blocks), (QList<std::pair<double, double>>{{0, 40}, {0, 50}, {100, 160}}));
    EXPECT_EQ(blocks[0].primaryAppName, QStringLiteral("Firefox"));
    EXPECT_EQ(blocks[0].primaryBundleIdentifier, QStringLiteral("org.mozilla.firefox"));
    EXPECT_EQ(blocks[1].primaryAppName, QStringLiteral("example.com"));
    EXPECT_EQ(blocks[1].primaryBundleIdentifier, QStringLiteral("web:example.com"));
    EXPECT_EQ(blocks[1].contributionsByBundle, contributions({contribution("example.com", "web:example.com", 50)}));
    EXPECT_NE(blocks[0].id, blocks[1].id);
}

// The minimum is inclusive: B lasts 59 s and is dropped, C lasts exactly 60 s and stays. With a
// minimum of 0 even D, which runs from 300 back to 200, gets a block.
TEST(TimelineCondensation, GranularBlocksKeepSessionsOfTheMinimumLength)
{
    const QList<AppUsageSession> sessions{appSession(QStringLiteral("A"), QStringLiteral("a"), 0, 0),
                                          appSession(QStringLiteral("B"), QStringLiteral("b"), 10, 69),
                                          appSession(QStringLiteral("C"), QStringLiteral("c"), 100, 160),
                                          appSession(QStringLiteral("D"), QStringLiteral("d"), 300, 200)};
    EXPECT_EQ(TimelineDisplayBlock::buildGranularBlocks(sessions, 0).size(), 4);
    const QList<TimelineDisplayBlock> kept = TimelineDisplayBlock::buildGranularBlocks(sessions, 60);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].primaryAppName, QStringLiteral("C"));
    // A session that ends before it starts contributes nothing.
    EXPECT_EQ(sessionBlocks({sessions[3]})[0].contributionsByBundle.first().duration, 0);
}

TEST(TimelineCondensation, JoiningNeighboursTakesSameTargetBlocksUpTo120SecondsApart)
{
    // The first session ends at 100, so a second start of 220 leaves a gap of exactly 120 s and
    // 221 leaves 121 s.
    const auto afterJoining = [](double secondStart) {
        return TimelineDisplayBlock::mergeAdjacentSameTarget(
            sessionBlocks({appSession(QStringLiteral("A"), QStringLiteral("a"), 0, 100),
                           appSession(QStringLiteral("A"), QStringLiteral("a"), secondStart, secondStart + 100)}));
    };
    const QList<TimelineDisplayBlock> joined = afterJoining(220);
    ASSERT_EQ(joined.size(), 1);
    EXPECT_EQ(spans(joined), (QList<std::pair<double, double>>{{0, 320}}));
    // The joined block spans 320 s but is credited with only 100 + 100 = 200 s; the gap counts for
    // no target.
    EXPECT_EQ(joined[0].contributionsByBundle, contributions({contribution("A", "a", 200)}));

    const QList<TimelineDisplayBlock> apart = afterJoining(221);
    ASSERT_EQ(apart.size(), 2);
    // Spans of 200 s together exceed the 121 s gap, so absorbing short interruptions joins them.
    const QList<TimelineDisplayBlock> absorbed = TimelineDisplayBlock::absorbShortInterruptions(apart);
    EXPECT_EQ(spans(absorbed), (QList<std::pair<double, double>>{{0, 321}}));
    EXPECT_TRUE(TimelineDisplayBlock::mergeAdjacentSameTarget({}).isEmpty());
}

// The second visit lies inside the first, so the end must stay at 500 and not fall back to 200.
// Contributions are added without regard to the overlap, 500 + 100 = 600 s, and can therefore
// exceed the block's span. B touches the block but is another target and stays apart.
TEST(TimelineCondensation, JoiningNeighboursTakesOverlapsAndOneSiteAcrossBrowsers)
{
    const QList<TimelineDisplayBlock> merged = TimelineDisplayBlock::mergeAdjacentSameTarget(sessionBlocks({
        browserSession(QStringLiteral("https://www.example.com"), 0, 500),
        browserSession(QStringLiteral("https://example.com"), 100, 200, QStringLiteral("Chromium"),
                       QStringLiteral("chromium")),
        appSession(QStringLiteral("B"), QStringLiteral("b"), 500, 560),
    }));
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(spans(merged), (QList<std::pair<double, double>>{{0, 500}, {500, 560}}));
    EXPECT_EQ(merged[0].contributionsByBundle, contributions({contribution("example.com", "web:example.com", 600)}));
}

// The two visits own 600 s against a gap of 480 s, which is below ten minutes, so all three become
// one block. B's 480 s remain as a contribution and no longer have a block of their own.
TEST(TimelineCondensation, ShortInterruptionBetweenVisitsOfOneTargetIsAbsorbed)
{
    const QList<TimelineDisplayBlock> blocks = TimelineDisplayBlock::buildBlocks({
        browserSession(kSiteA, 0, 300),
        appSession(QStringLiteral("B"), QStringLiteral("b"), 300, 780),
        browserSession(kSiteA, 780, 1080),
    });
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].primaryAppName, QStringLiteral("a.example"));
    EXPECT_EQ(blocks[0].primaryBundleIdentifier, QStringLiteral("web:a.example"));
    EXPECT_EQ(spans(blocks), (QList<std::pair<double, double>>{{0, 1080}}));
    EXPECT_EQ(blocks[0].contributionsByBundle,
              contributions({contribution("a.example", "web:a.example", 600), contribution("B", "b", 480)}));
}

// The gap is exactly 600 s and the limit is strict, so nothing is absorbed. B lasts 600 s, enough
// to stand alone, and it separates the two visits into runs of 300 s each, which are too short to
// keep.
TEST(TimelineCondensation, AnInterruptionOfTenMinutesStaysAndShortVisitsAreDropped)
{
    const QList<TimelineDisplayBlock> blocks = TimelineDisplayBlock::buildBlocks({
        browserSession(kSiteA, 0, 300),
        appSession(QStringLiteral("B"), QStringLiteral("b"), 300, 900),
        browserSession(kSiteA, 900, 1200),
    });
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].primaryAppName, QStringLiteral("B"));
    EXPECT_EQ(spans(blocks), (QList<std::pair<double, double>>{{300, 900}}));
    EXPECT_EQ(blocks[0].contributionsByBundle, contributions({contribution("B", "b", 600)}));
}

// A candidate lists the positions of the two blocks, then their own time and the gap between them.
TEST(TimelineCondensation, PairSearchPrefersOwnTimeThenSmallerGap)
{
    // The B pair comes first in the list, so taking the first match would choose the wrong one.
    const QList<TimelineDisplayBlock> equalOwnTime{block("B", "b", 0, 100), block("A", "a", 100, 200),
                                                   block("B", "b", 290, 390), block("A", "a", 350, 450)};
    // Both pairs own 200 s; the A pair is 150 s apart, the B pair 190 s.
    EXPECT_EQ(TimelineDisplayBlock::findAbsorbCandidate(equalOwnTime),
              (TimelineDisplayBlock::AbsorbCandidate{1, 3, 200, 150}));

    // The A pair is only 1 s apart but owns 199 s, less than the 310 s of the B pair, so own time
    // outweighs the gap. The C pair owns 11 s over a gap of 399 s and does not qualify at all.
    const QList<TimelineDisplayBlock> moreOwnTime{block("A", "a", 0, 100),   block("C", "c", 100, 101),
                                                  block("A", "a", 101, 200), block("B", "b", 200, 500),
                                                  block("C", "c", 500, 510), block("B", "b", 590, 600)};
    EXPECT_EQ(TimelineDisplayBlock::findAbsorbCandidate(moreOwnTime),
              (TimelineDisplayBlock::AbsorbCandidate{3, 5, 310, 90}));

    // A block that ends before it starts adds nothing to own time.
    const QList<TimelineDisplayBlock> reversed{block("A", "a", 0, 400), block("X", "x", 400, 500),
                                               block("A", "a", 600, 550)};
    EXPECT_EQ(TimelineDisplayBlock::findAbsorbCandidate(reversed),
              (TimelineDisplayBlock::AbsorbCandidate{0, 2, 400, 200}));
    // A single block has no partner, so there is no candidate.
    EXPECT_FALSE(TimelineDisplayBlock::findAbsorbCandidate({block("A", "a", 0, 100)}).has_value());
    // 100 s of own time do not outweigh a 300 s gap.
    EXPECT_FALSE(TimelineDisplayBlock::findAbsorbCandidate(
                     {block("A", "a", 0, 50), block("X", "x", 50, 350), block("A", "a", 350, 400)})
                     .has_value());
}

// The A blocks own 200 s over a gap of 60 s. Both blocks in between vanish from the list, but
// their 50 s and 10 s stay in the contributions, and the result has an id of its own.
TEST(TimelineCondensation, AbsorptionJoinsEverythingBetweenThePair)
{
    const QList<TimelineDisplayBlock> blocks{block("A", "a", 0, 100), block("B", "b", 100, 150),
                                             block("C", "c", 150, 160), block("A", "a", 160, 260)};
    const QList<TimelineDisplayBlock> absorbed = TimelineDisplayBlock::absorbShortInterruptions(blocks);
    ASSERT_EQ(absorbed.size(), 1);
    EXPECT_EQ(absorbed[0].primaryBundleIdentifier, QStringLiteral("a"));
    EXPECT_EQ(spans(absorbed), (QList<std::pair<double, double>>{{0, 260}}));
    EXPECT_EQ(absorbed[0].contributionsByBundle,
              contributions({contribution("A", "a", 200), contribution("B", "b", 50), contribution("C", "c", 10)}));
    for (const TimelineDisplayBlock& original : blocks)
        EXPECT_NE(absorbed[0].id, original.id);
}

// The block is called A but holds 500 s of B against 200 s of A, so it is renamed to B. Only the
// name and key change; id and contributions stay. A block without contributions offers nothing to
// choose from and comes back unchanged.
TEST(TimelineCondensation, RetitlingNamesABlockAfterItsLargestTarget)
{
    const TimelineDisplayBlock mixed =
        block("A", "a", 0, 700, contributions({contribution("A", "a", 200), contribution("B", "b", 500)}));
    const TimelineDisplayBlock empty = block("E", "e", 0, 10, {});
    const QList<TimelineDisplayBlock> repicked = TimelineDisplayBlock::repickPrimaries({mixed, empty});
    ASSERT_EQ(repicked.size(), 2);
    EXPECT_EQ(repicked[0].primaryAppName, QStringLiteral("B"));
    EXPECT_EQ(repicked[0].primaryBundleIdentifier, QStringLiteral("b"));
    EXPECT_EQ(repicked[0].id, mixed.id);
    EXPECT_EQ(repicked[0].contributionsByBundle, mixed.contributionsByBundle);
    EXPECT_EQ(repicked[1], empty);
}

// Gaps of 600 s split the sessions into three runs, and the longest lasts 599 s, one short of what
// is kept. The granular form still shows all three, so an empty condensed timeline does not mean
// that there were no sessions.
TEST(TimelineCondensation, ShortSessionsFarApartLeaveTheCondensedTimelineEmpty)
{
    const QList<AppUsageSession> sessions{appSession(QStringLiteral("A"), QStringLiteral("a"), 0, 300),
                                          appSession(QStringLiteral("B"), QStringLiteral("b"), 900, 1200),
                                          appSession(QStringLiteral("C"), QStringLiteral("c"), 1800, 2399)};
    EXPECT_TRUE(TimelineDisplayBlock::buildBlocks(sessions).isEmpty());
    EXPECT_EQ(TimelineDisplayBlock::buildGranularBlocks(sessions, 0).size(), 3);
}

// The three sessions touch, and together they span at least 720 s, so they survive as one block
// although each is short.
TEST(TimelineCondensation, ARunOfShortBlocksFoldsUnderItsLargestTarget)
{
    const auto condensed = [](double gammaEnd) {
        return TimelineDisplayBlock::buildBlocks(
            {appSession(QStringLiteral("beta"), QStringLiteral("b"), 0, 240),
             appSession(QStringLiteral("Alpha"), QStringLiteral("a"), 240, 480),
             appSession(QStringLiteral("gamma"), QStringLiteral("g"), 480, gammaEnd)});
    };
    // At 240 s each the tie is broken by name ignoring case, which puts "Alpha" first. Neither the
    // first position of "beta" nor the order of keys would give another winner than that rule
    // needs to explain.
    const QList<TimelineDisplayBlock> equal = condensed(720);
    ASSERT_EQ(equal.size(), 1);
    EXPECT_EQ(spans(equal), (QList<std::pair<double, double>>{{0, 720}}));
    EXPECT_EQ(equal[0].primaryAppName, QStringLiteral("Alpha"));
    EXPECT_EQ(equal[0].contributionsByBundle.size(), 3);

    // With 300 s against 240 s, "gamma" now leads by time, and the name no longer matters.
    const QList<TimelineDisplayBlock> longerGamma = condensed(780);
    ASSERT_EQ(longerGamma.size(), 1);
    EXPECT_EQ(longerGamma[0].primaryAppName, QStringLiteral("gamma"));
    EXPECT_EQ(longerGamma[0].primaryBundleIdentifier, QStringLiteral("g"));
}

TEST(TimelineCondensation, FoldingKeepsLongBlocksAloneAndFoldsRunsAroundThem)
{
    const QList<TimelineDisplayBlock> blocks{
        block("A", "a", 0, 400),     block("B", "b", 500, 800),   // a run spanning 800 s
        block("L", "l", 800, 1500),                               // long: stands alone
        block("C", "c", 1500, 1600),                              // a run spanning 100 s: dropped
        block("D", "d", 2200, 2500), block("E", "e", 2600, 2900), // 600 s apart from C: a new run of 700 s
    };
    // A and B lie 100 s apart and fold into one run from 0 to 800, named A because 400 s beat 300
    // s. The long block ends that run, and C alone spans too little to be kept.
    const QList<TimelineDisplayBlock> folded = TimelineDisplayBlock::foldShortBlocks(blocks);
    EXPECT_EQ(spans(folded), (QList<std::pair<double, double>>{{0, 800}, {800, 1500}, {2200, 2900}}));
    ASSERT_EQ(folded.size(), 3);
    EXPECT_EQ(folded[0].primaryAppName, QStringLiteral("A"));
    // A folded run is a new block with its own id, while the long block below passes through with
    // its id and contents intact.
    EXPECT_NE(folded[0].id, blocks[0].id);
    EXPECT_EQ(folded[1], blocks[2]);
    // D and E contribute 300 s each, so the name decides.
    EXPECT_EQ(folded[2].primaryAppName, QStringLiteral("D"));
    EXPECT_EQ(folded[2].contributionsByBundle,
              contributions({contribution("D", "d", 300), contribution("E", "e", 300)}));
}

// The spans are 0 here, which shows that merging adds up the contributions and not the lengths of
// the blocks. The key "app" gets 10 + 5 = 15 s under the name from the earlier block, so the order
// of the list matters for names.
TEST(TimelineCondensation, MergedContributionsSumByKeyAndKeepTheFirstName)
{
    const Contributions merged = TimelineDisplayBlock::mergedContributions(
        {block("x", "x", 0, 0, contributions({contribution("Old name", "app", 10), contribution("B", "b", 1)})),
         block("x", "x", 0, 0, contributions({contribution("New name", "app", 5)}))});
    EXPECT_EQ(merged, contributions({contribution("Old name", "app", 15), contribution("B", "b", 1)}));
}

TEST(TimelineCondensation, ContributionOrderRanksByTimeThenName)
{
    const auto precedes = TimelineDisplayBlock::contributionPrecedes;
    EXPECT_TRUE(precedes(contribution("zoom", "z", 20), contribution("apple", "a", 10)));
    // Case must be ignored here: in plain character order "Zoom" would come before "apple".
    EXPECT_TRUE(precedes(contribution("apple", "a", 10), contribution("Zoom", "z", 10)));
    EXPECT_FALSE(precedes(contribution("Zoom", "z", 10), contribution("apple", "a", 10)));
    // Exactly equal names: the target key in plain order, where capitals come first.
    EXPECT_TRUE(precedes(contribution("Mail", "Z.mail", 10), contribution("Mail", "a.mail", 10)));
    // An entry must not precede itself; standard sorting relies on such a strict order.
    EXPECT_FALSE(precedes(contribution("Mail", "a.mail", 10), contribution("Mail", "a.mail", 10)));
}

// No single Mail entry beats the 120 s of Notes, but the two together reach 150 s and lead. The
// combined entry carries the key that sorts first, com.a.mail, although com.b.mail gave more time
// and is the block's own key.
TEST(TimelineCondensation, TargetsSharingANameRankAsOne)
{
    const TimelineDisplayBlock shared =
        block("Mail", "com.b.mail", 0, 300,
              contributions({contribution("Mail", "com.b.mail", 100), contribution("Mail", "com.a.mail", 50),
                             contribution("Notes", "notes", 120)}));
    EXPECT_EQ(shared.sortedContributions(),
              (QList<Contribution>{contribution("Mail", "com.a.mail", 150), contribution("Notes", "notes", 120)}));
    // The second place goes to the next name, so the other Mail entry cannot appear as a runner-up
    // to itself.
    EXPECT_EQ(shared.secondaryContribution(), contribution("Notes", "notes", 120));
    EXPECT_EQ(TimelineDisplayBlock::groupedByAppName(
                  {contribution("B", "b2", 1), contribution("A", "a", 2), contribution("B", "b1", 3)}),
              (QList<Contribution>{contribution("B", "b1", 4), contribution("A", "a", 2)}));
}

// The cached form is ranked by contributions and not by the block's title: B leads with 500 s
// although the block is named A, A follows with 300 s, and C is left out.
TEST(TimelineCondensation, CachedFormKeepsTheTwoLargestContributions)
{
    const TimelineDisplayBlock three =
        block("A", "a", 100, 1000,
              contributions({contribution("A", "a", 300), contribution("B", "b", 500), contribution("C", "c", 100)}));
    const CachedTimelineBlock cached = three.cachedBlock();
    EXPECT_EQ(cached, (CachedTimelineBlock{three.id, Date(100), Date(1000), QStringLiteral("B"), QStringLiteral("b"),
                                           500, QStringLiteral("A"), QStringLiteral("a"), 300.0}));

    // With a single target there is no runner-up, so its title, identifier and duration are all
    // unset.
    const TimelineDisplayBlock single = block("A", "a", 0, 60);
    EXPECT_FALSE(single.secondaryContribution().has_value());
    EXPECT_EQ(single.cachedBlock(),
              (CachedTimelineBlock{single.id, Date(0), Date(60), QStringLiteral("A"), QStringLiteral("a"), 60,
                                   std::nullopt, std::nullopt, std::nullopt}));

    // With no contributions the title and identifier fall back to the block's own. The duration is
    // 0, not the -30 s that the span from 50 to 20 would give.
    const TimelineDisplayBlock bare = block("Bare", "bare", 50, 20, {});
    const CachedTimelineBlock cachedBare = bare.cachedBlock();
    EXPECT_EQ(cachedBare.primaryTitle, QStringLiteral("Bare"));
    EXPECT_EQ(cachedBare.primaryIdentifier, QStringLiteral("bare"));
    EXPECT_EQ(cachedBare.primaryDuration, 0);
}
