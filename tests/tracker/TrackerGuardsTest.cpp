/*
 * Checks what a tracker refuses while a protection holds: how long a hard lock lasts, which
 * settings changes and quit requests are turned down, and which strict rules are listed as the
 * reason. Where a test needs existing rules, it encodes a PersistedBlockingState into the
 * in-memory store and sets the manual clock before the tracker is built, because the tracker takes
 * both up from there. Other tests make their rules through the tracker's own rule operations.
 * Refusals are read back from the tracker's error message, so the refusing call has to come before
 * that read.
 */
#include "tracker/RuleOperationsSupport.h"
#include "tracker/TrackerFixture.h"

#include "model/PersistedBlockingState.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vesper;
using vesper::test::TrackerFixture;

namespace {

// The key the tracker keeps its encoded blocking state under. Seeding and write counting both use
// it, so it must stay equal to the tracker's own key; otherwise a seeded tracker comes up without
// rules.
const QString kStateKey = QStringLiteral("vesper.blocking-state.v2");
// Both instants are in UTC, as is the fixture's calendar, which is why the second one reads as
// 1:00 PM in the expected messages.
const Date kNoon = TrackerFixture::utc(2024, 6, 11, 12);
const Date kOnePM = TrackerFixture::utc(2024, 6, 11, 13);

// Builds a tracker that wakes up at noon with the given state. Clock and store are filled before
// makeTracker, since the tracker is expected to find its rules there. Tracking stays off, so a
// test that looks at the loop's timer builds its tracker itself.
std::unique_ptr<AppUsageTracker> trackerWith(TrackerFixture& fixture, const PersistedBlockingState& state)
{
    fixture.clock->set(kNoon);
    fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
    return fixture.makeTracker();
}

// A group without targets. The id is new on each call, so a test keeps one group and takes the id
// for its rules from it; calling again would give an id that the seeded state does not hold.
AppGroup socialGroup()
{
    AppGroup group;
    group.id = QUuid::createUuid();
    group.name = QStringLiteral("Social");
    group.createdAt = kNoon;
    group.updatedAt = kNoon;
    return group;
}

// A blocked application of hard strength. With the default flag it is the kind of row that holds
// the hard lock; passing false changes that one condition and nothing else.
BlockedApp hardRow(Date until, bool locked = true)
{
    return BlockedApp{QStringLiteral("Slack"), QStringLiteral("com.slack"), until, BlockStrength::hard, locked};
}

} // namespace

// Varies strength and lock flag on a row that ends at one o'clock and asks the same tracker at two
// instants. At noon the row that is both hard and locked gives a value. At one o'clock that row
// gives none either, since its end must lie strictly after the instant asked about.
TEST(TrackerGuards, OnlyHardLockedRowsAheadOfNowCount)
{
    struct Case
    {
        const char* name;
        BlockedApp row;
        bool locks;
    };
    const Case cases[] = {
        {"hard and locked", hardRow(kOnePM), true},
        {"hard but unlocked", hardRow(kOnePM, false), false},
        {"soft and locked", {QStringLiteral("A"), QStringLiteral("a"), kOnePM, BlockStrength::soft, true}, false},
    };
    for (const Case& testCase : cases) {
        TrackerFixture fixture;
        PersistedBlockingState state;
        state.blockedApps = {testCase.row};
        const auto tracker = trackerWith(fixture, state);
        EXPECT_EQ(tracker->hardLockActiveUntil(kNoon).has_value(), testCase.locks) << testCase.name;
        // A row that ends exactly now no longer counts.
        EXPECT_FALSE(tracker->hardLockActiveUntil(kOnePM).has_value()) << testCase.name;
    }
}

// The state holds no blocked rows, so the lock has to be worked out from the block itself, which
// runs from 11:50 to 14:00 with a break until 12:10. Three trackers read variants of it, each on a
// fixture of its own so that no stored state carries over.
TEST(TrackerGuards, AStrictBlockOnABreakHoldsTheLockUntilItsUnlockIsDue)
{
    TrackerFixture fixture;
    PersistedBlockingState state;
    state.appGroups = {socialGroup()};
    SessionBlock block = SessionBlock::make({.id = QUuid::createUuid(),
                                             .groupID = state.appGroups[0].id,
                                             .startedAt = kNoon - 600,
                                             .blockedUntil = kNoon + 7200,
                                             .strictMode = true,
                                             .breakDurationMinutes = 10,
                                             .breakLimitCount = 2,
                                             .breaksUsedCount = 1,
                                             .activeBreakUntil = kNoon + 600});
    state.sessionBlocks = {block};
    // After the break its rows come back hard and locked: the lock lasts until the block ends.
    EXPECT_EQ(trackerWith(fixture, state)->hardLockActiveUntil(kNoon), kNoon + 7200);

    TrackerFixture unlockedRows;
    // With lock mode off, the rows that return after the break would not be locked. The hold then
    // reaches only to the end of the break, noon plus 600 s, which is 12:10.
    state.hardBlockSettings.lockModeEnabled = false;
    EXPECT_EQ(trackerWith(unlockedRows, state)->hardLockActiveUntil(kNoon), kNoon + 600);
    // Put back so that the last variant differs from the first in the unlock request alone.
    state.hardBlockSettings.lockModeEnabled = true;

    TrackerFixture unlocked;
    // The unlock was asked for at 11:00 and has come due by noon, so nothing holds although the
    // block would run until 14:00.
    block.strictUnlockRequestedAt = kNoon - 3600; // due now
    // The list holds a copy of the block, so the changed block has to be put in again.
    state.sessionBlocks = {block};
    EXPECT_FALSE(trackerWith(unlocked, state)->hardLockActiveUntil(kNoon).has_value());
}

// Compares two answers with the same expected flag: the lock computed on request and the timer
// that the running loop keeps. If they drifted apart, a lock could stand without being enforced,
// or the timer could keep firing with nothing to enforce.
TEST(TrackerGuards, TheEnforcementTimerRunsExactlyWhileALockHolds)
{
    const AppGroup group = socialGroup();
    // Makes a block that is on its break at noon, with the unlock request as the one thing that
    // varies. It refers to the group made above, so the state must hold that same group.
    const auto onBreak = [&](std::optional<Date> unlockRequestedAt) {
        return SessionBlock::make({.id = QUuid::createUuid(),
                                   .groupID = group.id,
                                   .startedAt = kNoon - 600,
                                   .blockedUntil = kNoon + 7200,
                                   .strictMode = true,
                                   .strictUnlockRequestedAt = unlockRequestedAt,
                                   .breakDurationMinutes = 10,
                                   .breakLimitCount = 2,
                                   .breaksUsedCount = 1,
                                   .activeBreakUntil = kNoon + 600});
    };
    struct Case
    {
        const char* name;
        QList<BlockedApp> rows;
        std::optional<SessionBlock> block;
        bool locks;
    };
    const Case cases[] = {
        {"a hard locked row", {hardRow(kOnePM)}, std::nullopt, true},
        {"a hard row without the lock", {hardRow(kOnePM, false)}, std::nullopt, false},
        {"a strict block on a break, no row", {}, onBreak(std::nullopt), true},
        {"a strict block on a break whose unlock is due", {}, onBreak(kNoon - 3600), false},
    };
    for (const Case& testCase : cases) {
        TrackerFixture fixture;
        // The steps of trackerWith are repeated here because this test needs tracking started;
        // clock and store still come before the tracker.
        fixture.clock->set(kNoon);
        PersistedBlockingState state;
        state.appGroups = {group};
        state.blockedApps = testCase.rows;
        if (testCase.block)
            state.sessionBlocks = {*testCase.block};
        fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
        // Tracking is switched on, since the enforcement timer belongs to the running loop.
        const auto tracker = fixture.makeTracker(true);
        EXPECT_EQ(tracker->hardLockActiveUntil(kNoon).has_value(), testCase.locks) << testCase.name;
        EXPECT_EQ(tracker->loop().hasHardEnforcementTimer(), testCase.locks) << testCase.name;
    }
}

// Several rules act on one group at once, and the lock must name the end of the strict one,
// neither the later end of a plain block nor the end of a break. The rules are made through the
// tracker's own operations, so this also covers how rows of different rules for the same
// application are combined.
TEST(TrackerGuards, NamesTheEndOfTheStrictHoldBesideBreaksAndPlainRules)
{
    using vesper::test::at;
    using vesper::test::RuleTracker;
    using Condition = RecurringBlock::Condition;
    struct Case
    {
        const char* name;
        // Adds the competing rule after the strict block has started and while the clock still
        // reads 9:00, unless the step moves the clock itself.
        std::function<void(RuleTracker&, const QUuid& group)> arrange;
        int endHour;
        int endMinute;
    };
    // The strict one-time block runs 9:00-9:36 on "Social"; the lock is read at 9:05.
    const Case cases[] = {
        {"the strict block alone", [](RuleTracker&, const QUuid&) {}, 9, 36},
        {"a plain block on the same group until 11:09",
         [](RuleTracker& r, const QUuid& group) {
             // The length is in seconds: 129 * 60 from 9:00 ends at 11:09, well after the strict
             // block. Taking the latest end of whatever covers the application would wrongly give
             // that time.
             EXPECT_TRUE(r->rules().startSessionBlock(group, 129 * 60, false, 0, 0));
         },
         9, 36},
        {"a plain rule always on for the same group",
         [](RuleTracker& r, const QUuid& group) {
             EXPECT_TRUE(r->rules().createRecurringBlock(group, Condition::always(), false, 0, 0));
         },
         9, 36},
        {"a break of the strict block until 9:14",
         [](RuleTracker& r, const QUuid&) {
             // The break lasts ten minutes, so starting it at 9:04 makes it end at 9:14 and still
             // be running when the lock is read at 9:05.
             r.setNow(at(9, 4));
             EXPECT_TRUE(r->rules().startBreakForSessionBlock(r.lastSessionBlockID()));
         },
         9, 36},
        {"a strict scheduled rule until 10:00 beside a plain block until 11:09",
         [](RuleTracker& r, const QUuid& group) {
             // Schedule bounds are minutes of the day, unlike the seconds of the one-time block
             // below: 9 * 60 to 10 * 60 is 9:00 to 10:00. Being strict and ending after 9:36, this
             // rule sets the expected end.
             EXPECT_TRUE(r->rules().createRecurringBlock(group, Condition::scheduled({9 * 60, 10 * 60}), true, 0, 0));
             EXPECT_TRUE(r->rules().startSessionBlock(group, 129 * 60, false, 0, 0));
         },
         10, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RuleTracker r(at(9));
        const QUuid group = r.createGroup(QStringLiteral("Social"), {vesper::test::app(QStringLiteral("com.slack"))},
                                          {QStringLiteral("social.example")});
        // 36 * 60 seconds from 9:00 gives the end at 9:36. The last two arguments allow a single
        // break of ten minutes, which the break case uses up.
        ASSERT_TRUE(r->rules().startSessionBlock(group, 36 * 60, true, 10, 1));
        testCase.arrange(r, group);
        r.setNow(at(9, 5));
        // The blocks are worked out again for 9:05 before the lock is read for that instant, so
        // that the rule added last and a running break are taken into account.
        r->loop().refreshActiveBlocks(at(9, 5), true);
        EXPECT_EQ(r->hardLockActiveUntil(at(9, 5)), at(testCase.endHour, testCase.endMinute));
        // The question also publishes the reason for its refusal, so it has to come before the
        // banner is compared below.
        EXPECT_FALSE(r->rules().canChangeHardBlockSettings(at(9, 5)));
        EXPECT_EQ(r->errorMessage(), QStringLiteral("Hard lock active until ") +
                                         vesper::test::shortTime(testCase.endHour, testCase.endMinute) +
                                         QStringLiteral(". Removing targets and settings changes are disabled."));
    }
}

// Tries three changes against a hard locked row that ends at one o'clock. The seeded settings are
// the defaults, so comparing with a freshly made HardBlockSettings shows that none of the three
// went through.
TEST(TrackerGuards, SettingsChangesAreRefusedWhileALockHolds)
{
    TrackerFixture fixture;
    PersistedBlockingState state;
    state.blockedApps = {hardRow(kOnePM)};
    const auto tracker = trackerWith(fixture, state);
    // Counted once the tracker exists, so that writes made while seeding and building are left out
    // and the comparison at the end covers the refused changes alone.
    const int writes = fixture.store->writeCount(kStateKey);
    tracker->rules().setAlwaysOnEnabled(true);
    tracker->rules().setLockModeEnabled(false);
    tracker->rules().setPreventQuitDuringBlock(false);
    EXPECT_EQ(tracker->hardBlockSettings(), HardBlockSettings());
    EXPECT_EQ(tracker->errorMessage(),
              QStringLiteral("Hard lock active until 1:00 PM. Removing targets and settings changes are disabled."));
    EXPECT_EQ(fixture.store->writeCount(kStateKey), writes);
}

// Turning Always On on pulls the other two switches with it; turning it off releases neither the
// lock mode nor anything else by itself. Both are switched off first, because otherwise their
// being on afterwards would prove nothing.
TEST(TrackerGuards, AlwaysOnSwitchesLockModeAndQuitPreventionOnButNeverOff)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    tracker->rules().setLockModeEnabled(false);
    tracker->rules().setPreventQuitDuringBlock(false);
    tracker->rules().setAlwaysOnEnabled(true);
    EXPECT_TRUE(tracker->hardBlockSettings().alwaysOnEnabled);
    EXPECT_TRUE(tracker->hardBlockSettings().lockModeEnabled);
    EXPECT_TRUE(tracker->hardBlockSettings().preventQuitDuringBlock);
    tracker->rules().setAlwaysOnEnabled(false);
    EXPECT_FALSE(tracker->hardBlockSettings().alwaysOnEnabled);
    EXPECT_TRUE(tracker->hardBlockSettings().lockModeEnabled);
    // Always On is already off here, so asking for it again is no change and must not write the
    // state.
    const int writes = fixture.store->writeCount(kStateKey);
    tracker->rules().setAlwaysOnEnabled(false);
    EXPECT_EQ(fixture.store->writeCount(kStateKey), writes);
    // Without rules and with the setting off, nothing makes Always On effective. The test below
    // shows strict rules doing so without the setting.
    EXPECT_TRUE(tracker->rules().isAlwaysOnEffective() == false);
}

// Asks whether quitting is allowed and checks the answer together with its banner. Always On and a
// strict block refuse even with quit prevention off, while a hard lock refuses only with it on. A
// null message stands for an allowed quit, which must leave no banner.
TEST(TrackerGuards, AnswersWithTheReasonThatHolds)
{
    struct Case
    {
        const char* name;
        bool alwaysOn;
        bool preventQuit;
        bool hardLock;
        bool strictBlock;
        bool allowed;
        const char* message;
    };
    const Case cases[] = {
        {"nothing holds", false, true, false, false, true, nullptr},
        {"always on", true, false, false, false, false, "Always On is enabled. Turn it off to quit Vesperan."},
        {"lock with quit prevention", false, true, true, false, false, "Lock active until 1:00 PM. Quit prevented."},
        {"lock without quit prevention", false, false, true, false, true, nullptr},
        {"strict block", false, false, false, true, false,
         "Vesperan must stay open right now: Social one-time strict block until 1:00 PM"},
    };
    for (const Case& testCase : cases) {
        TrackerFixture fixture;
        PersistedBlockingState state;
        state.hardBlockSettings.alwaysOnEnabled = testCase.alwaysOn;
        state.hardBlockSettings.preventQuitDuringBlock = testCase.preventQuit;
        if (testCase.hardLock)
            state.blockedApps = {hardRow(kOnePM)};
        if (testCase.strictBlock) {
            state.appGroups = {socialGroup()};
            // The block is strict but leaves no blocked row in the state, and quit prevention is
            // off in this case, so the refusal can come only from the strict rule.
            state.sessionBlocks = {SessionBlock::make({.id = QUuid::createUuid(),
                                                       .groupID = state.appGroups[0].id,
                                                       .startedAt = kNoon,
                                                       .blockedUntil = kOnePM,
                                                       .strictMode = true})};
        }
        const auto tracker = trackerWith(fixture, state);
        // Must run before the message is read, because the refusal itself sets the banner.
        EXPECT_EQ(tracker->rules().shouldAllowQuit(), testCase.allowed) << testCase.name;
        if (testCase.message)
            EXPECT_EQ(tracker->errorMessage(), QString::fromUtf8(testCase.message)) << testCase.name;
        else
            EXPECT_FALSE(tracker->errorMessage().has_value()) << testCase.name;
    }
}

// Checks which strict rules are listed at a given instant, in what order and in what words.
// One-time blocks come before recurring ones. The two kinds treat a missing group differently: the
// one-time block stays listed as "Deleted Group", the recurring rule drops out.
TEST(TrackerGuards, ListStrictRulesInForceWithTheirTexts)
{
    TrackerFixture fixture;
    PersistedBlockingState state;
    state.appGroups = {socialGroup()};
    // An id that belongs to no group in the state, standing for a group deleted while rules still
    // point at it.
    const QUuid missingGroup = QUuid::createUuid();
    state.sessionBlocks = {SessionBlock::make({.id = QUuid::createUuid(),
                                               .groupID = missingGroup,
                                               .startedAt = kNoon,
                                               .blockedUntil = kOnePM,
                                               .strictMode = true})};
    const auto recurring = [&](RecurringBlock::Condition condition, QUuid groupID) {
        return RecurringBlock::make({.id = QUuid::createUuid(),
                                     .groupID = groupID,
                                     .strictMode = true,
                                     .condition = condition,
                                     .isEnabled = true,
                                     .createdAt = kNoon - 86400});
    };
    // The schedule's bounds are minutes of the day: 1320 is 22:00 and 420 is 7:00 the next
    // morning, so the window runs over midnight and noon lies outside it.
    state.recurringBlocks = {
        recurring(RecurringBlock::Condition::scheduled({1320, 420}), state.appGroups[0].id), // not in force at noon
        recurring(RecurringBlock::Condition::always(), state.appGroups[0].id),
        recurring(RecurringBlock::Condition::usageLimit(30), missingGroup), // a deleted group never applies
    };
    const auto tracker = trackerWith(fixture, state);
    EXPECT_EQ(tracker->rules().alwaysOnProtectionDescriptions(kNoon),
              (QStringList{QStringLiteral("Deleted Group one-time strict block until 1:00 PM"),
                           QStringLiteral("Social Always on")}));
    EXPECT_EQ(tracker->rules().alwaysOnExplanationText(),
              QStringLiteral("Vesperan cannot be turned off right now because these protections are keeping it "
                             "always on:\n\n• Deleted Group one-time strict block until 1:00 PM\n• Social Always on"));
    // The Always On setting was left at its default; the strict rules in force are enough.
    EXPECT_TRUE(tracker->rules().isAlwaysOnEffective());
    // The overnight window is in force at 23:30.
    const QStringList night = tracker->rules().alwaysOnProtectionDescriptions(TrackerFixture::utc(2024, 6, 11, 23, 30));
    EXPECT_TRUE(night.contains(QStringLiteral("Social Scheduled 10:00 PM-7:00 AM")));
}

// Holds the yes-or-no answer against the list it must agree with, instead of a column of expected
// flags. The wording and the entries of the list are checked by the test above.
TEST(TrackerGuards, SomeProtectionHoldsExactlyWhenOneIsListed)
{
    const auto recurring = [](RecurringBlock::Condition condition, QUuid groupID, bool strict, bool enabled) {
        return RecurringBlock::make({.id = QUuid::createUuid(),
                                     .groupID = groupID,
                                     .strictMode = strict,
                                     .condition = condition,
                                     .isEnabled = enabled,
                                     .createdAt = kNoon - 86400});
    };
    const auto oneTime = [](QUuid groupID, Date until, bool strict) {
        return SessionBlock::make({.id = QUuid::createUuid(),
                                   .groupID = groupID,
                                   .startedAt = kNoon,
                                   .blockedUntil = until,
                                   .strictMode = strict});
    };
    struct Case
    {
        const char* name;
        std::function<void(PersistedBlockingState&, QUuid group)> rules;
    };
    // The steps capture the two helper lambdas by reference, so those have to be declared before
    // this list and outlive it.
    const QList<Case> cases = {
        {"no rules", [](PersistedBlockingState&, QUuid) {}},
        {"a strict one-time block",
         [&](PersistedBlockingState& s, QUuid g) { s.sessionBlocks = {oneTime(g, kOnePM, true)}; }},
        {"a one-time block that is not strict",
         [&](PersistedBlockingState& s, QUuid g) { s.sessionBlocks = {oneTime(g, kOnePM, false)}; }},
        {"a strict one-time block that has ended",
         [&](PersistedBlockingState& s, QUuid g) { s.sessionBlocks = {oneTime(g, kNoon - 60, true)}; }},
        {"a strict rule always in force",
         [&](PersistedBlockingState& s, QUuid g) {
             s.recurringBlocks = {recurring(RecurringBlock::Condition::always(), g, true, true)};
         }},
        {"a strict schedule out of its hours",
         [&](PersistedBlockingState& s, QUuid g) {
             s.recurringBlocks = {recurring(RecurringBlock::Condition::scheduled({1320, 420}), g, true, true)};
         }},
        {"a rule in force that is not strict",
         [&](PersistedBlockingState& s, QUuid g) {
             s.recurringBlocks = {recurring(RecurringBlock::Condition::always(), g, false, true)};
         }},
        {"a strict usage limit not reached",
         [&](PersistedBlockingState& s, QUuid g) {
             s.recurringBlocks = {recurring(RecurringBlock::Condition::usageLimit(30), g, true, true)};
         }},
        {"a schedule out of its hours, then a strict rule in force",
         [&](PersistedBlockingState& s, QUuid g) {
             // The rule that does not apply comes first, so a search that gave up after the first
             // strict rule would answer no while the list has an entry.
             s.recurringBlocks = {recurring(RecurringBlock::Condition::scheduled({1320, 420}), g, true, true),
                                  recurring(RecurringBlock::Condition::always(), g, true, true)};
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TrackerFixture fixture;
        PersistedBlockingState state;
        state.appGroups = {socialGroup()};
        // Runs after the group is in the state, because the rules take that group's id.
        testCase.rules(state, state.appGroups[0].id);
        const auto tracker = trackerWith(fixture, state);
        const bool listed = !tracker->rules().alwaysOnProtectionDescriptions(kNoon).isEmpty();
        EXPECT_EQ(tracker->rules().hasAlwaysOnProtection(kNoon), listed);
    }
}

// An empty result means the removal succeeded. A failure comes back with the service manager's
// text unchanged, so that text already has to be a full sentence for the user.
TEST(TrackerGuards, RemovalGoesThroughTheServiceManager)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    fixture.serviceManager->setExists(true);
    EXPECT_FALSE(tracker->rules().removeHardLockRelaunchAgent().has_value());
    // Set again so that the second attempt also starts with an agent in place after the first one
    // has succeeded.
    fixture.serviceManager->setExists(true);
    fixture.serviceManager->setFailure(QStringLiteral("Unable to remove hard-lock relaunch agent: read-only"));
    EXPECT_EQ(tracker->rules().removeHardLockRelaunchAgent(),
              QStringLiteral("Unable to remove hard-lock relaunch agent: read-only"));
    // Both attempts are recorded, the failed one included, which shows that the tracker asked
    // again and did not answer from the first result.
    EXPECT_EQ(fixture.serviceManager->calls(), (QStringList{QStringLiteral("remove"), QStringLiteral("remove")}));
}
