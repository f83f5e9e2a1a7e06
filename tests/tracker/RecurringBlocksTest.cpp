/*
 * Checks how recurring rules are created, edited, paused and removed, and how breaks, pauses and
 * strict unlocks bear on each of these. Most tests go through the tracker: they seed a state or
 * call makeGroups, create a rule, move the clock, run one operation and then compare the rules,
 * rows, event records and error message. Groups must exist before a rule is created on them, and
 * the clock must be set before the operation whose time matters. A few tests call the underlying
 * functions directly with an explicit time, which lets them probe exact boundaries.
 */
#include "tracker/RuleOperationsSupport.h"

#include "blocking/RuleRefusalTexts.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/RecurringBlockOperations.h"
#include "support/EventWait.h"

using namespace vesper;
using namespace vesper::test;

namespace {

using Condition = RecurringBlock::Condition;

const QString kSlack = QStringLiteral("com.slack");
// Belongs to a different group than Slack, so a test can tell from the rows which group's rule is
// in force.
const QString kZoom = QStringLiteral("us.zoom");

// Both ends are minutes after midnight, from 0 to 1439: 540 is 09:00 and 1320 is 22:00. A start
// later than the end describes a window past midnight, and the end minute itself is outside the
// window.
Condition scheduled(qint64 start, qint64 end)
{
    return Condition::scheduled({start, end});
}

// Inherits the base constructors, so a test can start from a stored state at a chosen time and add
// the two groups afterwards.
struct RulesTracker : RuleTracker
{
    using RuleTracker::RuleTracker;

    // Must run before create(): until then both ids are null and name no group. It adds to
    // whatever groups the seeded state already holds.
    void makeGroups()
    {
        work = createGroup(QStringLiteral("Work"), {app(kSlack)});
        chat = createGroup(QStringLiteral("Chat"), {app(kZoom)});
    }

    // Creates the rule on the Work group; rules for Chat are created through rules() directly. The
    // defaults give a rule that is not strict and allows no breaks.
    QUuid create(const Condition& condition, bool strict = false, qint64 breakMinutes = 0, qint64 breakCount = 0)
    {
        // A fatal assertion cannot be used in a function that returns a value, so a refusal is
        // reported and the test goes on.
        EXPECT_TRUE(tracker->rules().createRecurringBlock(work, condition, strict, breakMinutes, breakCount));
        return lastRecurringBlockID();
    }

    // The rule created last. It needs at least one rule in the list, and after a second create()
    // it no longer names the first.
    const RecurringBlock& rule() const { return tracker->recurringBlocks().last(); }

    QUuid work;
    QUuid chat;
};

// Group name and description are fixed, so the records differ in what the history filter looks at:
// action, kind of rule and age.
BlockRuleEventRecord oldEvent(BlockRuleEventRecord::Action action, BlockRuleEventRecord::RuleKind kind, Date createdAt)
{
    return BlockRuleEventRecord{.id = QUuid::createUuid(),
                                .createdAt = createdAt,
                                .action = action,
                                .ruleKind = kind,
                                .groupName = QStringLiteral("Old"),
                                .ruleDescription = QStringLiteral("Always on")};
}

} // namespace

TEST(RecurringBlocks, RefusalsWriteTheirTextAndStoreNothing)
{
    struct Case
    {
        const char* name;
        int group; // 0: unknown, 1: a group without targets, 2: Work
        Condition condition;
        QString message;
    };
    // A day's minutes end at 1439, so 1440 is refused as an end and not read as midnight. A usage
    // limit must be at least 1 to be accepted; what is accepted may still be raised, as the next
    // test shows.
    const Case cases[] = {
        {"unknown group", 0, Condition::always(), refusals::kSelectValidGroup},
        {"group without targets", 1, Condition::always(), refusals::kGroupHasNoTargets},
        {"window end of 1440", 2, scheduled(540, 1440), refusals::kWindowTimesInvalid},
        {"window start of -1", 2, scheduled(-1, 600), refusals::kWindowTimesInvalid},
        {"usage limit of 0 minutes", 2, Condition::usageLimit(0), refusals::kUsageLimitNotPositive},
        {"usage limit below 0", 2, Condition::usageLimit(-5), refusals::kUsageLimitNotPositive},
    };
    for (const Case& testCase : cases) {
        PersistedBlockingState state;
        state.appGroups = {storedGroup(1, QStringLiteral("Empty"), {}),
                           storedGroup(2, QStringLiteral("Work"), {kSlack})};
        RuleTracker r(at(9), state);
        // The case's number doubles as the stored group's: 1 and 2 give the ids that storedGroup
        // was seeded with, while 0 gives a fresh id that matches neither.
        const QUuid groupID = testCase.group == 0 ? QUuid::createUuid() : uuid(testCase.group);
        EXPECT_FALSE(r->rules().createRecurringBlock(groupID, testCase.condition, false, 0, 0)) << testCase.name;
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        EXPECT_TRUE(r->recurringBlocks().isEmpty()) << testCase.name;
    }
}

TEST(RecurringBlocks, StoresTheNormalisedRule)
{
    struct Case
    {
        const char* name;
        Condition requested;
        qint64 breakMinutes;
        qint64 breakCount;
        Condition stored;
        qint64 storedBreakMinutes;
        qint64 storedBreakCount;
        // Rules that hold always or by usage carry the start of the day their breaks are counted
        // in; a scheduled rule carries none.
        bool hasBreakUsageDay;
    };
    // Values out of range are moved to the nearest bound and not refused: usage limits to 5 to
    // 1440 minutes, break lengths to 0 to 720 minutes, break counts to 0 to 10. A window from 1320
    // to 1320 becomes an always rule, and therefore also gets a break day.
    const Case cases[] = {
        {"equal window ends mean always", scheduled(1320, 1320), 10, 2, Condition::always(), 10, 2, true},
        {"window past midnight", scheduled(1320, 360), 10, 2, scheduled(1320, 360), 10, 2, false},
        {"usage limit of 3 minutes", Condition::usageLimit(3), 0, 0, Condition::usageLimit(5), 0, 0, true},
        {"usage limit of 2000 minutes", Condition::usageLimit(2000), 0, 0, Condition::usageLimit(1440), 0, 0, true},
        {"break values too large", Condition::always(), 1000, 25, Condition::always(), 720, 10, true},
        {"negative break values", Condition::always(), -5, -1, Condition::always(), 0, 0, true},
    };
    for (const Case& testCase : cases) {
        RulesTracker r;
        r.makeGroups();
        const QUuid id = r.create(testCase.requested, true, testCase.breakMinutes, testCase.breakCount);
        // Compared as a whole with the stored rule. The break day starts at 04:00, the latest day
        // start before the clock's 09:00, even when no breaks are allowed.
        const RecurringBlock expected{.id = id,
                                      .groupID = r.work,
                                      .strictMode = true,
                                      .condition = testCase.stored,
                                      .isEnabled = true,
                                      .createdAt = at(9),
                                      .breakDurationMinutes = testCase.storedBreakMinutes,
                                      .breakLimitCount = testCase.storedBreakCount,
                                      .breakUsageDayStart =
                                          testCase.hasBreakUsageDay ? std::optional<Date>(at(4)) : std::nullopt};
        EXPECT_EQ(r.rule(), expected) << testCase.name;
        EXPECT_EQ(r.stored().recurringBlocks, r->recurringBlocks()) << testCase.name;
    }
}

TEST(RecurringBlocks, AUsageLimitRuleIsEvaluatedAtOnceOthersAfterTheDebounce)
{
    RulesTracker r;
    r.makeGroups();
    // An hour of Slack already today: the limit of 30 minutes is reached.
    r->database()->insertSession(
        AppUsageSession{QUuid::createUuid(), QStringLiteral("Slack"), kSlack, std::nullopt, at(7), at(8)});
    // Creating the rule evaluates usage within the call, so the checks below need no waiting.
    const QUuid limit = r.create(Condition::usageLimit(30));
    EXPECT_EQ(r->lastUsageLimitEvaluationDayStart(), at(4));
    // 60 minutes used against a limit of 30 would be 2.0; progress stops at 1.0, which means the
    // limit is reached and the rule is active.
    EXPECT_EQ(r->usageLimitProgressByRecurringBlockID().value(limit), 1.0);
    EXPECT_TRUE(r->activeRecurringBlockIDs().contains(limit));

    // Zoom has no usage yet, so this limit starts at 0.0 and the test can watch it change later.
    EXPECT_TRUE(r->rules().createRecurringBlock(r.chat, Condition::usageLimit(120), false, 0, 0));
    const QUuid chatLimit = r.lastRecurringBlockID();
    EXPECT_EQ(r->usageLimitProgressByRecurringBlockID().value(chatLimit), 0.0);

    // Half an hour of Zoom: a scheduled rule's own refresh does not look at usage, the refresh 0.2 s later does.
    r->database()->insertSession(
        AppUsageSession{QUuid::createUuid(), QStringLiteral("Zoom"), kZoom, std::nullopt, at(8), at(8, 30)});
    // The window from 22:00 to 23:00 does not apply at 09:00; the rule is created only for the
    // refresh it sets off.
    ASSERT_TRUE(r->rules().createRecurringBlock(r.chat, scheduled(1320, 1380), false, 0, 0));
    EXPECT_EQ(r->usageLimitProgressByRecurringBlockID().value(chatLimit), 0.0);
    // 30 of 120 minutes is 0.25. The later refresh runs from the event loop, so the test has to
    // let events through until the value appears.
    EXPECT_TRUE(runEventsUntil([&] { return r->usageLimitProgressByRecurringBlockID().value(chatLimit) == 0.25; }));
}

TEST(RecurringBlocks, UpdateRecurringBlockRefusalsWriteTheirTextAndChangeNothing)
{
    struct Case
    {
        const char* name;
        // Runs the case's edit on a fresh tracker and returns what updateRecurringBlock returned;
        // the id belongs to a rule on Work that holds always.
        std::function<bool(RulesTracker&, const QUuid& rule)> operation;
        QString message;
    };
    const Case cases[] = {
        {"unknown rule",
         [](RulesTracker& r, const QUuid&) {
             return r->rules().updateRecurringBlock(QUuid::createUuid(), r.work, Condition::always(), false, 0, 0);
         },
         refusals::kBlockGone},
        {"unknown group",
         [](RulesTracker& r, const QUuid& rule) {
             return r->rules().updateRecurringBlock(rule, QUuid::createUuid(), Condition::always(), false, 0, 0);
         },
         refusals::kSelectValidGroup},
        {"group without targets",
         [](RulesTracker& r, const QUuid& rule) {
             // uuid(1) is the group without targets that the loop below seeds.
             return r->rules().updateRecurringBlock(rule, uuid(1), Condition::always(), false, 0, 0);
         },
         refusals::kGroupHasNoTargets},
        {"break running",
         [](RulesTracker& r, const QUuid& rule) {
             // The break starts inside the operation, so it runs only in this case. The rule
             // allows one break of 10 minutes, which is what lets it start.
             EXPECT_TRUE(r->rules().startBreakForRecurringBlock(rule));
             return r->rules().updateRecurringBlock(rule, r.work, Condition::always(), false, 10, 1);
         },
         refusals::kWaitForBreakBeforeEditing},
        {"invalid window",
         [](RulesTracker& r, const QUuid& rule) {
             return r->rules().updateRecurringBlock(rule, r.work, scheduled(600, 1440), false, 10, 1);
         },
         refusals::kWindowTimesInvalid},
        {"usage limit of 0",
         [](RulesTracker& r, const QUuid& rule) {
             return r->rules().updateRecurringBlock(rule, r.work, Condition::usageLimit(0), false, 10, 1);
         },
         refusals::kUsageLimitNotPositive},
    };
    for (const Case& testCase : cases) {
        PersistedBlockingState state;
        state.appGroups = {storedGroup(1, QStringLiteral("Empty"), {})};
        RulesTracker r(at(9), state);
        // Adds Work and Chat beside the seeded empty group, so both kinds of group are at hand in
        // each case.
        r.makeGroups();
        const QUuid rule = r.create(Condition::always(), false, 10, 1);
        EXPECT_FALSE(testCase.operation(r, rule)) << testCase.name;
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        // Together with the group check, this shows that a refused edit is not half applied.
        EXPECT_EQ(r.rule().condition, Condition::always()) << testCase.name;
        EXPECT_EQ(r.rule().groupID, r.work) << testCase.name;
    }
}

TEST(RecurringBlocks, UpdateRecurringBlockAStrictRuleCannotBeEditedEvenOutsideItsWindow)
{
    RulesTracker r;
    r.makeGroups();
    // The window is 20:00 to 21:00, so the rule is out of force at the clock's 09:00 throughout
    // the test.
    const QUuid id = r.create(scheduled(1200, 1260));
    // Turning strictness on is an ordinary edit, because the rule is not yet strict when the call
    // is made.
    ASSERT_TRUE(r->rules().updateRecurringBlock(id, r.work, scheduled(1200, 1260), true, 0, 0));
    EXPECT_TRUE(r.rule().strictMode);
    // Editing is stricter than removing: a strict rule outside its window may be removed, but it
    // cannot be edited, not even to turn strictness off.
    EXPECT_FALSE(r->rules().updateRecurringBlock(id, r.work, scheduled(1200, 1260), false, 0, 0));
    EXPECT_EQ(r->errorMessage(), refusals::kStrictRecurringNotEditable);
    EXPECT_TRUE(r.rule().strictMode);
}

TEST(RecurringBlocks, UpdateRecurringBlockKeepsCountersAndPausesAndReleasesAnOldGroup)
{
    PersistedBlockingState state;
    state.appGroups = {storedGroup(1, QStringLiteral("Work"), {kSlack}),
                       storedGroup(2, QStringLiteral("Chat"), {kZoom})};
    // Seeded with three of its five breaks used in the day that began at 04:00, a count the edits
    // below must carry over.
    state.recurringBlocks = {RecurringBlock::make({.id = uuid(10),
                                                   .groupID = uuid(1),
                                                   .condition = Condition::always(),
                                                   .isEnabled = true,
                                                   .createdAt = at(8),
                                                   .breakDurationMinutes = 5,
                                                   .breakLimitCount = 5,
                                                   .breaksUsedCount = 3,
                                                   .breakUsageDayStart = at(4)})};
    RuleTracker r(at(9), state);
    // The seeded rule already blocks Slack once the tracker is built, so the row's absence further
    // down is the edit's doing.
    ASSERT_NE(r.appRow(kSlack), nullptr);

    // Raising the limit keeps the count; lowering it cuts the count down to the limit.
    ASSERT_TRUE(r->rules().updateRecurringBlock(uuid(10), uuid(1), Condition::always(), false, 5, 8));
    EXPECT_EQ(r->recurringBlocks()[0].breaksUsedCount, 3);
    // The count becomes the smaller of 3 and the new limit of 1, so it never exceeds what the rule
    // allows.
    ASSERT_TRUE(r->rules().updateRecurringBlock(uuid(10), uuid(1), Condition::always(), false, 5, 1));
    EXPECT_EQ(r->recurringBlocks()[0].breaksUsedCount, 1);
    EXPECT_EQ(r->recurringBlocks()[0].breakUsageDayStart, at(4));
    // An edit keeps the rule's creation time and does not date it anew.
    EXPECT_EQ(r->recurringBlocks()[0].createdAt, at(8));

    // Moving the rule onto another group takes the old group's rows out at once.
    ASSERT_TRUE(r->rules().updateRecurringBlock(uuid(10), uuid(2), scheduled(480, 1020), false, 5, 1));
    EXPECT_EQ(r.appRow(kSlack), nullptr);
    EXPECT_NE(r.appRow(kZoom), nullptr);
    // The rule is now scheduled, and scheduled rules carry no break day.
    EXPECT_EQ(r->recurringBlocks()[0].breakUsageDayStart, std::nullopt);
    EXPECT_EQ(r.stored().recurringBlocks, r->recurringBlocks());

    // A paused rule stays paused until the same moment through an edit.
    ASSERT_TRUE(r->rules().temporarilyDisableRecurringBlock(uuid(10), 30));
    // Moves the window's end from 17:00 to 18:00, so this is a real change and not a repeat of the
    // stored rule.
    ASSERT_TRUE(r->rules().updateRecurringBlock(uuid(10), uuid(2), scheduled(480, 1080), false, 5, 1));
    EXPECT_EQ(r->recurringBlocks()[0].temporaryDisableUntil, at(9, 30));
    EXPECT_EQ(r.appRow(kZoom), nullptr);
}

TEST(RecurringBlocks, RefusalsWriteTheirTextAndKeepTheRule)
{
    struct Case
    {
        const char* name;
        bool strict;
        bool takesBreak;
        bool queuesUnlock;
        QString message;
    };
    // Break and unlock both start at 09:00: the break lasts 10 minutes, until 09:10, and the
    // unlock is due an hour later at 10:00. The removal at 09:05 comes too early for either.
    const Case cases[] = {
        {"break running", false, true, false, QStringLiteral("Break active until ") + shortTime(9, 10) + u'.'},
        {"strict, nothing queued", true, false, false, refusals::kQueueStrictUnlockFirst},
        {"strict, unlock queued", true, false, true,
         QStringLiteral("Strict unlock queued. This block can be removed after ") + shortTime(10) + u'.'},
    };
    for (const Case& testCase : cases) {
        RulesTracker r;
        r.makeGroups();
        const QUuid id = r.create(Condition::always(), testCase.strict, 10, 1);
        if (testCase.takesBreak) {
            ASSERT_TRUE(r->rules().startBreakForRecurringBlock(id));
        }
        if (testCase.queuesUnlock) {
            ASSERT_TRUE(r->rules().requestStrictUnlockForRecurringBlock(id));
        }
        // Set after the break or the request, as both are dated by the clock.
        r.setNow(at(9, 5));
        const QList<RecurringBlock> before = r->recurringBlocks();
        r->rules().removeRecurringBlock(id);
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        EXPECT_EQ(r->recurringBlocks(), before) << testCase.name;
        // Only a removal that goes through is recorded; a refused one leaves no trace in the
        // history.
        EXPECT_TRUE(r->blockRuleEventRecords().isEmpty()) << testCase.name;
    }
}

TEST(RecurringBlocks, RecordsTheRemovalOfARuleThatApplied)
{
    PersistedBlockingState state;
    using Action = BlockRuleEventRecord::Action;
    using Kind = BlockRuleEventRecord::RuleKind;
    // 29 days old, inside the 30 days that are kept; the record beside it is 31 days old and must
    // be gone once the list is checked.
    const BlockRuleEventRecord kept = oldEvent(Action::temporarilyDisabled, Kind::recurring, at(9) - 29 * 86400);
    state.blockRuleEventRecords = {kept, oldEvent(Action::deletedWhileActive, Kind::recurring, at(9) - 31 * 86400)};
    RulesTracker r(at(9), state);
    r.makeGroups();
    // Strict, but its window from 20:00 to 21:00 is far from 09:05, so it is not locked when it is
    // removed.
    const QUuid outside = r.create(scheduled(1200, 1260), true);
    const QUuid applying = r.create(Condition::always());
    // Five minutes after the rules were created, so the record's time can be told apart from the
    // rule's creation time.
    r.setNow(at(9, 5));

    // A strict rule outside its window can go, and leaves no record.
    r->rules().removeRecurringBlock(outside);
    EXPECT_FALSE(r->errorMessage().has_value());
    EXPECT_EQ(r->blockRuleEventRecords(), QList<BlockRuleEventRecord>{kept});

    ASSERT_NE(r.appRow(kSlack), nullptr);
    r->rules().removeRecurringBlock(applying);
    EXPECT_TRUE(r->recurringBlocks().isEmpty());
    EXPECT_EQ(r.appRow(kSlack), nullptr);
    ASSERT_EQ(r->blockRuleEventRecords().size(), 2);
    // The newest record stands first, ahead of the seeded one.
    const BlockRuleEventRecord& record = r->blockRuleEventRecords()[0];
    EXPECT_EQ(record.action, Action::deletedWhileActive);
    EXPECT_EQ(record.ruleKind, Kind::recurring);
    EXPECT_EQ(record.createdAt, at(9, 5));
    EXPECT_EQ(record.blockID, applying);
    EXPECT_EQ(record.groupID, r.work);
    EXPECT_EQ(record.groupName, QStringLiteral("Work"));
    EXPECT_EQ(record.ruleDescription, QStringLiteral("Always on"));
    // The record carries the rule's condition, strictness and group name itself, so it can still
    // be read after the rule is gone.
    EXPECT_EQ(record.recurringCondition, Condition::always());
    EXPECT_FALSE(record.strictMode);
    // Empty for a removal; a pause fills it with its minutes.
    EXPECT_EQ(record.disableDurationMinutes, std::nullopt);
    EXPECT_EQ(r->blockRuleEventRecords()[1], kept);
    EXPECT_EQ(r.stored().blockRuleEventRecords, r->blockRuleEventRecords());

    // An id that no rule has: nothing, not even a message.
    r->rules().removeRecurringBlock(QUuid::createUuid());
    EXPECT_FALSE(r->errorMessage().has_value());
}

// Calls the history function directly to pin down its filter: the age limit, the kind of rule and
// the action.
TEST(RecurringBlocks, OnlyRecentEventsOfRecurringRulesThatWereNotSimplyDisabledStay)
{
    using Action = BlockRuleEventRecord::Action;
    using Kind = BlockRuleEventRecord::RuleKind;
    const Date now = at(9);
    // Exactly 30 days old, which is still kept; the first rejected record below is one second
    // older.
    const BlockRuleEventRecord older = oldEvent(Action::deletedWhileActive, Kind::recurring, now - 30 * 86400);
    const BlockRuleEventRecord newer = oldEvent(Action::temporarilyDisabled, Kind::recurring, now - 60);
    // Only the first record may survive. The others fail on one point each: too old, of a one-time
    // block, or simply disabled.
    const QList<BlockRuleEventRecord> records{
        older,
        oldEvent(Action::deletedWhileActive, Kind::recurring, now - 30 * 86400 - 1),
        oldEvent(Action::temporarilyDisabled, Kind::oneTime, now - 60),
        oldEvent(Action::disabled, Kind::recurring, now - 60),
    };
    // The new record goes to the front, so the list stays newest first.
    EXPECT_EQ(appendingRuleEvent(records, newer, now), (QList<BlockRuleEventRecord>{newer, older}));
}

TEST(RecurringBlocks, TemporarilyDisableRecurringBlockRefusalsWriteTheirTextAndChangeNothing)
{
    struct Case
    {
        const char* name;
        bool strict;
        bool takesBreak;
        bool queuesUnlock;
        qint64 minutes;
        bool knownID;
        // Empty where the refusal is silent: a pause for an unknown rule returns false without a
        // message.
        std::optional<QString> message;
    };
    // Ten minutes is not an offered length, while the 60 of the last case is, as that call gets as
    // far as the strict check. The unlock queued at 09:00 is due at 10:00.
    const Case cases[] = {
        {"unsupported minutes", false, false, false, 10, true, refusals::kUnsupportedDisableDuration},
        {"unknown rule", false, false, false, 15, false, std::nullopt},
        {"break running", false, true, false, 15, true, refusals::kWaitForBreakBeforeDisabling},
        {"strict, nothing queued", true, false, false, 15, true, refusals::kQueueStrictUnlockFirst},
        {"strict, unlock queued", true, false, true, 60, true,
         QStringLiteral("Strict unlock queued. This block can be disabled after ") + shortTime(10) + u'.'},
    };
    for (const Case& testCase : cases) {
        RulesTracker r;
        r.makeGroups();
        const QUuid id = r.create(Condition::always(), testCase.strict, 10, 1);
        if (testCase.takesBreak) {
            ASSERT_TRUE(r->rules().startBreakForRecurringBlock(id));
        }
        if (testCase.queuesUnlock) {
            ASSERT_TRUE(r->rules().requestStrictUnlockForRecurringBlock(id));
        }
        const QList<RecurringBlock> before = r->recurringBlocks();
        // The clock has not moved since the rule was created, so a break or unlock started above
        // is still pending.
        EXPECT_FALSE(
            r->rules().temporarilyDisableRecurringBlock(testCase.knownID ? id : QUuid::createUuid(), testCase.minutes))
            << testCase.name;
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        EXPECT_EQ(r->recurringBlocks(), before) << testCase.name;
        EXPECT_TRUE(r->blockRuleEventRecords().isEmpty()) << testCase.name;
    }
}

TEST(RecurringBlocks, TemporarilyDisableRecurringBlockPausesTheRuleRecordsItAndReleasesItsTargets)
{
    RulesTracker r;
    r.makeGroups();
    const QUuid id = r.create(Condition::always(), false, 10, 1);
    ASSERT_NE(r.appRow(kSlack), nullptr);
    r.setNow(at(9, 1));

    ASSERT_TRUE(r->rules().temporarilyDisableRecurringBlock(id, 15));
    // 15 minutes from the call at 09:01, not from the rule's creation at 09:00.
    EXPECT_EQ(r.rule().temporaryDisableUntil, at(9, 16));
    // A pause is a time limit beside the enabled flag, not a change of it, so the rule comes back
    // without being switched on again.
    EXPECT_TRUE(r.rule().isEnabled);
    EXPECT_EQ(r.appRow(kSlack), nullptr);
    EXPECT_FALSE(r->activeRecurringBlockIDs().contains(id));
    ASSERT_EQ(r->blockRuleEventRecords().size(), 1);
    const BlockRuleEventRecord& record = r->blockRuleEventRecords()[0];
    EXPECT_EQ(record.action, BlockRuleEventRecord::Action::temporarilyDisabled);
    // The minutes asked for are recorded, so the length stays known after the pause has ended or
    // been replaced.
    EXPECT_EQ(record.disableDurationMinutes, 15);
    EXPECT_EQ(record.blockID, id);
    EXPECT_EQ(record.createdAt, at(9, 1));
    EXPECT_EQ(r.stored().recurringBlocks, r->recurringBlocks());

    // A second, shorter pause replaces the first.
    ASSERT_TRUE(r->rules().temporarilyDisableRecurringBlock(id, 5));
    // Counted from the clock's 09:01 again, giving 09:06, which is earlier than the first pause's
    // 09:16.
    EXPECT_EQ(r.rule().temporaryDisableUntil, at(9, 6));
    // The replaced pause keeps its own record.
    EXPECT_EQ(r->blockRuleEventRecords().size(), 2);

    // Once the pause is over, the next refresh blocks again.
    r.setNow(at(9, 6));
    // The refresh is called by hand, since the follow-up timed by temporaryDisableRefreshDelay
    // would take minutes to come.
    r->loop().refreshActiveBlocks(at(9, 6), true);
    EXPECT_NE(r.appRow(kSlack), nullptr);
}

TEST(RecurringBlocks,
     TemporarilyDisableRecurringBlockTheFollowUpRefreshComesHalfASecondAfterThePauseAndNeverWithinASecond)
{
    // 15 minutes are 900 s, plus the half second that puts the refresh clearly past the pause's
    // end.
    EXPECT_DOUBLE_EQ(temporaryDisableRefreshDelay(at(9, 15), at(9)), 900.5);
    // 0.2 s left plus 0.5 s makes 0.7 s, which is raised to the minimum of 1 s.
    EXPECT_DOUBLE_EQ(temporaryDisableRefreshDelay(at(9), at(9) - 0.2), 1.0);
    // The pause ended a minute ago, so the sum is negative; the minimum still gives a usable
    // delay.
    EXPECT_DOUBLE_EQ(temporaryDisableRefreshDelay(at(9), at(9, 1)), 1.0);
}

// Calls the two checks directly on one strict rule in force from 09:00 to 17:00, changing a single
// field between steps so that each result has one cause.
TEST(RecurringBlocks, BreakAndStrictLockFollowTheRuleInForce)
{
    const QList<AppGroup> groups{group(1, QStringLiteral("Work"), {QStringLiteral("com.slack")})};
    RecurringBlock rule = recurring(5, 1, scheduled(540, 1020), true);
    rule.breakDurationMinutes = 10;
    rule.breakLimitCount = 1;
    // The break runs an hour past the window's end, which makes 17:30 a time inside the break but
    // outside the window.
    rule.activeBreakUntil = at(18);
    TodayUsage none;

    // Outside the window the break runs only for a rule the last evaluation still found active.
    EXPECT_FALSE(isRecurringBreakActive(rule, at(17, 30), {}, groups, none, kUtc));
    // The set holds the rules found active by the last evaluation; with the rule in it, the same
    // moment gives the opposite answer.
    EXPECT_TRUE(isRecurringBreakActive(rule, at(17, 30), {uuid(5)}, groups, none, kUtc));
    EXPECT_TRUE(isRecurringBreakActive(rule, at(16), {}, groups, none, kUtc));

    // The window's end is exclusive: the rule is locked at 16:59 and free at 17:00. The running
    // break does not lift the lock.
    EXPECT_TRUE(isRecurringBlockStrictLocked(rule, at(16, 59), groups, none, kUtc));
    EXPECT_FALSE(isRecurringBlockStrictLocked(rule, at(17), groups, none, kUtc));
    // An unlock requested at 15:00 is due at 16:00: the lock holds one second before and is gone
    // at that moment.
    rule.strictUnlockRequestedAt = at(15);
    EXPECT_TRUE(isRecurringBlockStrictLocked(rule, at(15, 59, 59), groups, none, kUtc));
    EXPECT_FALSE(isRecurringBlockStrictLocked(rule, at(16), groups, none, kUtc));
    // Cleared so that the pause alone decides the next checks; at 13:00 and 14:00 the rule is
    // otherwise in force.
    rule.strictUnlockRequestedAt.reset();
    rule.temporaryDisableUntil = at(14);
    EXPECT_FALSE(isRecurringBlockStrictLocked(rule, at(13), groups, none, kUtc));
    // The pause ends at 14:00 and the lock is back at that very moment.
    EXPECT_TRUE(isRecurringBlockStrictLocked(rule, at(14), groups, none, kUtc));
    rule.isEnabled = false;
    EXPECT_FALSE(isRecurringBlockStrictLocked(rule, at(14), groups, none, kUtc));
}

// The set and the check of a single rule must agree, so both are taken at the same time over four
// rules of which only one is locked.
TEST(RecurringBlocks, TheStrictLockedSetHoldsExactlyTheRulesThatAreEachLocked)
{
    RulesTracker r;
    r.makeGroups();
    const QUuid strictAlways = r.create(Condition::always(), true);
    r.create(Condition::always(), false);
    // Strict, but with no usage recorded the limit is not reached, so the rule does not apply and
    // is not locked.
    r.create(Condition::usageLimit(30), true);
    const Date now = r->now();
    // The minute of the day two hours from now, wrapped at midnight: at 09:00 it is 540 + 120 =
    // 660, or 11:00. The window below then ends at 690 and cannot cover the current time.
    const qint64 minute = (qint64(now.secondsSince1970()) / 60 + 120) % 1440;
    r.create(scheduled(minute, (minute + 30) % 1440), true);

    QSet<QUuid> eachLocked;
    for (const RecurringBlock& rule : r->recurringBlocks()) {
        if (r->rules().isRecurringBlockStrictLocked(rule, now))
            eachLocked.insert(rule.id);
    }
    // Names the expected rule outright; comparing only the two results would also pass if both
    // were wrong in the same way.
    EXPECT_EQ(eachLocked, QSet<QUuid>{strictAlways});
    EXPECT_EQ(r->rules().strictLockedRecurringBlockIDs(now), eachLocked);
}
