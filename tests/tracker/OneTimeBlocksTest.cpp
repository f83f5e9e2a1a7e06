/*
 * Checks how one-time blocks are started, given a new length, extended and removed through the
 * tracker's rules. SlackTracker creates a group first, because a block can only start on a group
 * that has targets. A test then moves the clock with setNow and calls an operation, in that order,
 * since ends and refusals are worked out from the clock's time. Outcomes are read from the block
 * list, the app and website rows, the error message and the stored state, so a refusal must leave
 * its text without disturbing the rest.
 */
#include "tracker/RuleOperationsSupport.h"

#include "blocking/RuleRefusalTexts.h"
#include "blocking/rules/OneTimeBlockOperations.h"
#include "blocking/rules/RecurringActivity.h"

#include <cmath>
#include <limits>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kSlack = QStringLiteral("com.slack");

// A tracker at 09:00 with one group ready to block; the times expected in the tests count from
// that hour.
struct SlackTracker : RuleTracker
{
    // The group holds an app and a website, so a single block yields a row of each kind and a test
    // can see one released while the other stays.
    SlackTracker() { groupID = createGroup(QStringLiteral("Work"), {app(kSlack)}, {QStringLiteral("news.com")}); }

    /// Starts a block at the current time and returns its id.
    QUuid start(double duration, bool strict, qint64 breakMinutes = 0, qint64 breakCount = 0)
    {
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function
        // and this one returns an id.
        EXPECT_TRUE(tracker->rules().startSessionBlock(groupID, duration, strict, breakMinutes, breakCount));
        return lastSessionBlockID();
    }

    // The block started last. QList::last needs a non-empty list, so a block must be running or
    // listed before this is called.
    const SessionBlock& block() const { return tracker->sessionBlocks().last(); }

    QUuid groupID;
};

} // namespace

TEST(OneTimeBlocks, OnlyFinitePositiveSecondsAreDurations)
{
    // Every ordered comparison with NaN is false, so a test for "zero or less" alone would let it
    // pass. Infinity passes "greater than zero" and needs the finite check.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const double invalid : {0.0, -0.0, -60.0, nan, infinity, -infinity})
        EXPECT_FALSE(isValidBlockDuration(invalid)) << invalid;
    // There is no practical floor or ceiling: a billionth of a second counts, and so do 1e12
    // seconds, over 31,000 years.
    for (const double valid : {1e-9, 60.0, 1e12})
        EXPECT_TRUE(isValidBlockDuration(valid)) << valid;
}

// Starting with a bad duration leaves no message, unlike updateSessionBlockDuration, which writes
// kDurationNotPositive for the same values.
TEST(OneTimeBlocks, AnInvalidDurationIsRefusedSilentlyWithoutTouchingState)
{
    for (const double duration : {0.0, -0.0, -60.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SlackTracker r;
        // Taken after the constructor has created the group, so the comparison below covers the
        // refused start alone.
        const std::optional<QString> storedBefore = r.storedText();
        // Group, strictness and breaks are all acceptable here, which leaves the duration as the
        // only ground for refusal.
        EXPECT_FALSE(r->rules().startSessionBlock(r.groupID, duration, true, 10, 1)) << duration;
        EXPECT_FALSE(r->errorMessage().has_value()) << duration;
        EXPECT_TRUE(r->sessionBlocks().isEmpty()) << duration;
        EXPECT_TRUE(r->blockedApps().isEmpty()) << duration;
        EXPECT_EQ(r.storedText(), storedBefore) << duration;
    }
}

TEST(OneTimeBlocks, RefusesAMissingGroupAndOneWithoutTargets)
{
    // The group without targets is seeded through the stored state; storedGroup(1, ...) is the
    // group that uuid(1) names below.
    PersistedBlockingState state;
    state.appGroups = {storedGroup(1, QStringLiteral("Empty"), {})};
    RuleTracker r(at(9), state);

    EXPECT_FALSE(r->rules().startSessionBlock(QUuid::createUuid(), 600, false, 0, 0));
    EXPECT_EQ(r->errorMessage(), refusals::kSelectValidGroup);
    // The second refusal's text replaces the first one's, so each message is checked right after
    // its own call.
    EXPECT_FALSE(r->rules().startSessionBlock(uuid(1), 600, false, 0, 0));
    EXPECT_EQ(r->errorMessage(), refusals::kGroupHasNoTargets);
    EXPECT_TRUE(r->sessionBlocks().isEmpty());
}

TEST(OneTimeBlocks, AppendsTheBlockAndBlocksItsTargetsAtOnce)
{
    SlackTracker r;
    // Break values out of range are clamped and not refused: 1000 minutes become 720 and a count
    // of -3 becomes 0.
    const QUuid id = r.start(1800, false, 1000, -3);

    const SessionBlock expected{.id = id,
                                .groupID = r.groupID,
                                .startedAt = at(9),
                                .blockedUntil = at(9, 30),
                                .strictMode = false,
                                .breakDurationMinutes = 720,
                                .breakLimitCount = 0};
    ASSERT_EQ(r->sessionBlocks(), QList<SessionBlock>{expected});
    EXPECT_EQ(r.stored().sessionBlocks, r->sessionBlocks());
    ASSERT_NE(r.appRow(kSlack), nullptr);
    // The row takes its end from the block, 09:00 plus 1800 s, and is soft and unlocked because
    // the block is not strict.
    EXPECT_EQ(*r.appRow(kSlack), (BlockedApp{QStringLiteral("slack"), kSlack, at(9, 30), BlockStrength::soft, false}));
    ASSERT_NE(r.websiteRow(QStringLiteral("news.com")), nullptr);
    // Entries are counted per block and not per target: the app and the website together give one.
    ASSERT_EQ(r->activeBlockEntries().size(), 1);
    EXPECT_EQ(r->activeBlockEntries()[0].subtitle, QStringLiteral("One-time session"));

    // A strict block's rows are hard and locked; the tiniest positive duration starts a block.
    const QUuid strict = r.start(3600, true);
    // The soft block until 09:30 is still running, so two blocks now cover Slack; its one row
    // shows the strict block's strength and lock.
    EXPECT_EQ(r.appRow(kSlack)->strength, BlockStrength::hard);
    EXPECT_TRUE(r.appRow(kSlack)->isLocked);
    EXPECT_NE(strict, id);
    // At this magnitude of instants 1e-9 s adds nothing, so its own refresh finds the block ended and drops it.
    EXPECT_TRUE(r->rules().startSessionBlock(r.groupID, 1e-9, false, 0, 0));
    // The two left are the soft and the strict block; the call above still returned true for the
    // one already dropped.
    EXPECT_EQ(r->sessionBlocks().size(), 2);
}

TEST(OneTimeBlocks, RefusalsWriteTheirTextAndChangeNothing)
{
    struct Case
    {
        const char* name;
        bool strict;
        /// The clock when the update runs; the block starts at 09:00 and ends at 10:00.
        Date now;
        // Seconds counted from the clock's time at the update, not from the block's start.
        double duration;
        bool knownID;
        QString message;
    };
    // Each case breaks a single rule. In the last one, 09:00 plus 3599 s is 09:59:59, one second
    // before the strict block's end at 10:00.
    const Case cases[] = {
        {"zero duration", false, at(9, 30), 0, true, refusals::kDurationNotPositive},
        {"infinite duration", false, at(9, 30), std::numeric_limits<double>::infinity(), true,
         refusals::kDurationNotPositive},
        {"unknown block", false, at(9, 30), 60, false, refusals::kBlockGone},
        {"ended block", false, at(10, 0, 5), 600, true, refusals::kOnlyActiveBlocksEditable},
        {"strict block shortened by a second", true, at(9), 3599, true, refusals::kStrictOnlyExtended},
    };
    for (const Case& testCase : cases) {
        SlackTracker r;
        const QUuid id = r.start(3600, testCase.strict);
        const QList<SessionBlock> before = r->sessionBlocks();
        // The clock moves only after the block has started, or the block would not run from 09:00
        // to 10:00 as the cases assume.
        r.setNow(testCase.now);
        const std::optional<QString> storedBefore = r.storedText();
        EXPECT_FALSE(
            r->rules().updateSessionBlockDuration(testCase.knownID ? id : QUuid::createUuid(), testCase.duration))
            << testCase.name;
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        EXPECT_EQ(r->sessionBlocks(), before) << testCase.name;
        // Past 10:00 the block has run out, and dropping what expired may be saved even though the
        // edit is refused, so the stored text is compared only before that.
        if (testCase.now < at(10)) {
            EXPECT_EQ(r.storedText(), storedBefore) << testCase.name;
        }
    }
}

TEST(OneTimeBlocks, SetsTheEndFromNow)
{
    SlackTracker r;
    const QUuid strict = r.start(3600, true);
    // An unchanged end passes the extend-only rule.
    ASSERT_TRUE(r->rules().updateSessionBlockDuration(strict, 3600));
    EXPECT_EQ(r.block().blockedUntil, at(10));
    r.setNow(at(9, 30));
    // At 09:30 plus 7200 s the end is 11:30, later than 10:00, so the strict block accepts it.
    ASSERT_TRUE(r->rules().updateSessionBlockDuration(strict, 7200));
    EXPECT_EQ(r.block().blockedUntil, at(11, 30));
    EXPECT_EQ(r.appRow(kSlack)->blockedUntil, at(11, 30));

    const QUuid plain = r.start(1800, false);
    // A block that is not strict may be shortened: its end goes from 10:00 to 09:31 while its
    // start stays at 09:30.
    ASSERT_TRUE(r->rules().updateSessionBlockDuration(plain, 60));
    EXPECT_EQ(r.block().blockedUntil, at(9, 31));
    EXPECT_EQ(r.block().startedAt, at(9, 30));
    EXPECT_EQ(r.stored().sessionBlocks, r->sessionBlocks());
    EXPECT_FALSE(r->errorMessage().has_value());
}

TEST(OneTimeBlocks, AddsTheExtensionToWhatIsLeftRoundedUpToWholeSeconds)
{
    SlackTracker r;
    const QUuid id = r.start(3600, true);
    // Leaves 90.4 s, which round up to 91; with the 600 s extension the new length is 691 s from
    // now, ending 0.6 s after 10:10. Rounding up keeps the block from losing part of a second.
    r.setNow(at(10) - 90.4);
    ASSERT_TRUE(r->rules().extendSessionBlock(id, 600));
    EXPECT_EQ(r.block().blockedUntil, at(10) - 90.4 + 691);

    struct Case
    {
        const char* name;
        double extension;
        bool knownID;
        QString message;
    };
    const Case cases[] = {
        {"NaN", std::nan(""), true, refusals::kExtensionNotPositive},
        {"negative", -600, true, refusals::kExtensionNotPositive},
        {"unknown block", 600, false, refusals::kBlockGone},
    };
    for (const Case& testCase : cases) {
        // The cases share one tracker, so the list is copied anew before each call.
        const QList<SessionBlock> before = r->sessionBlocks();
        EXPECT_FALSE(r->rules().extendSessionBlock(testCase.knownID ? id : QUuid::createUuid(), testCase.extension))
            << testCase.name;
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        EXPECT_EQ(r->sessionBlocks(), before) << testCase.name;
    }

    // A block that ended five seconds ago: the duration is worked out (at least 1 s), the update refuses.
    const SessionBlock ended = r.block();
    r.setNow(ended.blockedUntil + 5);
    EXPECT_FALSE(r->rules().extendSessionBlock(id, 1));
    EXPECT_EQ(r->errorMessage(), refusals::kOnlyActiveBlocksEditable);
    // Asked directly, because the tracker's refusal hides the figure: the five seconds since the
    // end do not pull the result down to -4.
    EXPECT_EQ(decideSessionBlockExtension(r->sessionBlocks(), id, 1, ended.blockedUntil + 5).value(), 1.0);
}

TEST(OneTimeBlocks, RefusalsWriteTheirTextAndKeepTheBlock)
{
    struct Case
    {
        const char* name;
        bool strict;
        bool takesBreak;
        // When to queue the strict unlock; empty means none is queued.
        std::optional<Date> unlockRequestedAt;
        Date now;
        QString message;
    };
    // The break starts at 09:00 and lasts 15 minutes, so it runs until 09:15. The unlock queued at
    // 09:00 is due at 10:00, since the hour passes before the block ends at 12:00.
    const Case cases[] = {
        {"break running", false, true, std::nullopt, at(9, 5),
         QStringLiteral("Break active until ") + shortTime(9, 15) + u'.'},
        {"strict, nothing queued", true, false, std::nullopt, at(9, 30),
         QStringLiteral("Queue strict unlock first. It unlocks when 1 hour passes or the block ends, whichever comes "
                        "first.")},
        {"strict, unlock queued an half hour ago", true, false, at(9), at(9, 30),
         QStringLiteral("Strict unlock queued. This block can be removed after ") + shortTime(10) + u'.'},
    };
    for (const Case& testCase : cases) {
        SlackTracker r;
        const QUuid id = r.start(3 * 3600, testCase.strict, 15, 2);
        if (testCase.takesBreak) {
            ASSERT_TRUE(r->rules().startBreakForSessionBlock(id));
        }
        if (testCase.unlockRequestedAt) {
            // The request is dated by the clock, so the clock is set before queuing and moved on
            // to the removal time afterwards.
            r.setNow(*testCase.unlockRequestedAt);
            ASSERT_TRUE(r->rules().requestStrictUnlockForSessionBlock(id));
        }
        r.setNow(testCase.now);
        const QList<SessionBlock> before = r->sessionBlocks();
        r->rules().removeSessionBlock(id);
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        EXPECT_EQ(r->sessionBlocks(), before) << testCase.name;
    }
}

TEST(OneTimeBlocks, AStrictBlockGoesOnceItsUnlockIsDue)
{
    SlackTracker r;
    const QUuid id = r.start(3 * 3600, true);
    ASSERT_TRUE(r->rules().requestStrictUnlockForSessionBlock(id));
    // Exactly one hour after the request: the due moment itself already allows removal, two hours
    // before the block would end.
    r.setNow(at(10));
    r->rules().removeSessionBlock(id);
    EXPECT_TRUE(r->sessionBlocks().isEmpty());
    EXPECT_FALSE(r->errorMessage().has_value());
    EXPECT_TRUE(r.stored().sessionBlocks.isEmpty());

    // Queued twenty minutes before its end, the unlock is due at the end.
    const QUuid shortOne = r.start(1200, true);
    ASSERT_TRUE(r->rules().requestStrictUnlockForSessionBlock(shortOne));
    // The earlier of 11:00, an hour after the request, and 10:20, the block's end.
    EXPECT_EQ(queuedStrictUnlockDate(r.block()), at(10, 20));
}

TEST(OneTimeBlocks, UnknownIdChangesNothingButThePrologueStillRuns)
{
    SlackTracker r;
    r.start(60, false);
    r.setNow(at(9, 2));
    // Moving the clock alone drops nothing: the row of the block that ended at 09:01 is still
    // there at 09:02.
    ASSERT_EQ(r->blockedApps().size(), 1);
    r->rules().removeSessionBlock(QUuid::createUuid());
    EXPECT_FALSE(r->errorMessage().has_value());
    // The expired block stays listed; only its rows go.
    EXPECT_EQ(r->sessionBlocks().size(), 1);
    // The prologue dropped the expired rows.
    EXPECT_TRUE(r->blockedApps().isEmpty());
}

TEST(OneTimeBlocks, ReleasesTheTargetsThatNoOtherRuleBlocks)
{
    SlackTracker r;
    // Shares Slack with the first group but not the website, so removing one block must treat the
    // two targets differently.
    const QUuid other = r.createGroup(QStringLiteral("Chat"), {app(kSlack)});
    const QUuid id = r.start(3600, false);
    ASSERT_TRUE(r->rules().startSessionBlock(other, 1800, false, 0, 0));
    // Both blocks are running at 09:10: the first until 10:00, the other until 09:30.
    r.setNow(at(9, 10));

    r->rules().removeSessionBlock(id);
    ASSERT_EQ(r->sessionBlocks().size(), 1);
    // Slack stays blocked by the other group's block; the news site leaves at once.
    EXPECT_NE(r.appRow(kSlack), nullptr);
    EXPECT_EQ(r.websiteRow(QStringLiteral("news.com")), nullptr);
    EXPECT_EQ(r.stored().blockedWebsites, r->blockedWebsites());
}
