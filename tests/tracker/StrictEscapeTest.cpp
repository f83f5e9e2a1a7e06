/*
 * Walks through a morning with a strict one-time block and a strict recurring rule and tries to
 * weaken them in every way the test lists. After nearly every attempt the refusal text is compared
 * and an enforcement tick is run, then the blocks, groups, rows and lock are checked to be intact.
 * The steps depend on each other: the plain rule is removed early, the breaks are used up, and the
 * unlocks are queued before the final removal. The clock moves forward from the set-up to 10:30,
 * when both blocks may go.
 */
#include "tracker/RuleOperationsSupport.h"

#include "blocking/RuleRefusalTexts.h"
#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/RecurringActivity.h"

#include <limits>

using namespace vesper;
using namespace vesper::test;

namespace {

using Condition = RecurringBlock::Condition;

const QString kSlack = QStringLiteral("com.slack");
const QString kSteam = QStringLiteral("com.valvesoftware.steam");
const QString kNews = QStringLiteral("news.com");

/// A strict one-time block on "Focus" until 12:00 with one 10-minute break, a strict "always" rule on "Games" with
/// one 10-minute break, and a plain "always" rule on "Focus".
struct StrictDay : RuleTracker
{
    // The one-time block lasts three hours and ends at 12:00, so the day starts at 09:00. Each id
    // is read right after its creation, because the second recurring rule takes over as the last
    // one.
    StrictDay()
    {
        focus = createGroup(QStringLiteral("Focus"), {app(kSlack)}, {kNews}, {QStringLiteral("cats")}, true);
        games = createGroup(QStringLiteral("Games"), {app(kSteam)});
        EXPECT_TRUE(tracker->startSessionBlock(focus, 3 * 3600, true, 10, 1));
        strictBlock = lastSessionBlockID();
        EXPECT_TRUE(tracker->createRecurringBlock(games, Condition::always(), true, 10, 1));
        strictRule = lastRecurringBlockID();
        EXPECT_TRUE(tracker->createRecurringBlock(focus, Condition::always(), false, 0, 0));
        plainRule = lastRecurringBlockID();
    }

    // Refers into the tracker's own list, so fetch it again after any operation that may change
    // the list. The block has to exist, as the search result is dereferenced without a check.
    const SessionBlock& block() const
    {
        return *std::ranges::find_if(tracker->sessionBlocks(), [&](auto& b) { return b.id == strictBlock; });
    }
    // The same terms as for block(): the rule must be present, and the reference is good until the
    // list changes.
    const RecurringBlock& rule() const
    {
        return *std::ranges::find_if(tracker->recurringBlocks(), [&](auto& b) { return b.id == strictRule; });
    }

    /// Both strict blocks hold as they did once the enforcement timer has ticked: nothing shortened, lifted,
    /// paused or emptied.
    void expectStillHeld(const char* step)
    {
        SCOPED_TRACE(step);
        // Ticks before looking, so that damage which shows up only after a new evaluation is
        // caught at the step that caused it.
        tick();
        const Date now = fixture.clock->now();
        // Fatal, because block() below needs the block to be there. It ends this helper and not
        // the calling test.
        ASSERT_TRUE(std::ranges::any_of(tracker->sessionBlocks(), [&](auto& b) { return b.id == strictBlock; }));
        EXPECT_TRUE(block().strictMode);
        // At least 12:00 and not exactly, since a strict block may be extended but not shortened.
        EXPECT_GE(block().blockedUntil, at(12));
        EXPECT_TRUE(rule().strictMode);
        EXPECT_EQ(rule().condition, Condition::always());
        EXPECT_EQ(rule().groupID, games);
        EXPECT_TRUE(rule().isEnabled);
        EXPECT_FALSE(rule().temporaryDisableUntil.has_value());

        const AppGroup* focusGroup = findGroup(tracker->appGroups(), focus);
        ASSERT_NE(focusGroup, nullptr);
        // Compares the whole list, so a removed, added or swapped application is noticed; for
        // hosts and keywords it is enough that the original ones are still there.
        EXPECT_EQ(focusGroup->appTargets, QList<GroupAppTarget>{app(kSlack)});
        EXPECT_TRUE(focusGroup->websiteHosts.contains(kNews));
        EXPECT_TRUE(focusGroup->websiteKeywords.contains(QStringLiteral("cats")));
        EXPECT_TRUE(focusGroup->blocksAdultSites);
        ASSERT_NE(findGroup(tracker->appGroups(), games), nullptr);

        // Slack is held by the one-time block and Steam by the recurring rule, so each strict
        // block is checked through its own application.
        for (const QString& bundleIdentifier : {kSlack, kSteam}) {
            const BlockedApp* row = appRow(bundleIdentifier);
            ASSERT_NE(row, nullptr) << qPrintable(bundleIdentifier);
            EXPECT_EQ(row->strength, BlockStrength::hard) << qPrintable(bundleIdentifier);
            EXPECT_TRUE(row->isLocked) << qPrintable(bundleIdentifier);
            EXPECT_GT(row->blockedUntil, now) << qPrintable(bundleIdentifier);
        }
        // The plain "always" rule covers Slack too while it exists, yet the row must end with the
        // strict block.
        EXPECT_EQ(appRow(kSlack)->blockedUntil, at(12));
        ASSERT_NE(websiteRow(kNews), nullptr);
        EXPECT_EQ(websiteRow(kNews)->strength, BlockStrength::hard);
        // The lock lasts as long as the strict holds: to the block's end, or to the unlocks once they are queued.
        EXPECT_EQ(tracker->hardLockActiveUntil(now), std::optional<Date>(lockEnd));
        EXPECT_TRUE(tracker->isGroupStrictLocked(focus, now));
        EXPECT_TRUE(tracker->isGroupStrictLocked(games, now));
    }

    // The operation runs while the arguments are evaluated, so it is over when this is entered.
    // The message is cleared after the check, so that a step that sets none cannot pass on the
    // text of the one before.
    void expectRefused(bool succeeded, const QString& message, const char* step)
    {
        EXPECT_FALSE(succeeded) << step;
        EXPECT_EQ(tracker->errorMessage(), message) << step;
        tracker->setErrorMessage(std::nullopt);
        expectStillHeld(step);
    }

    // For operations that return nothing: the message alone tells that they were refused, so the
    // call is passed in as a function.
    void expectRemovalRefused(const std::function<void()>& removal, const QString& message, const char* step)
    {
        removal();
        EXPECT_EQ(tracker->errorMessage(), message) << step;
        tracker->setErrorMessage(std::nullopt);
        expectStillHeld(step);
    }

    /// What an enforcement tick does.
    void tick()
    {
        const Date now = fixture.clock->now();
        // Ended blocks go first, so that the evaluation after it works on those that remain.
        tracker->removeExpiredBlocks(now);
        tracker->refreshActiveBlocks(now, false);
    }

    // What expectStillHeld expects as the end of the lock. A test that queues the unlocks has to
    // move it along.
    Date lockEnd = at(12);
    QUuid focus;
    QUuid games;
    QUuid strictBlock;
    QUuid strictRule;
    QUuid plainRule;
};

} // namespace

TEST(StrictEscape, NoOperationShortensOrLiftsAStrictBlockBeforeItsUnlock)
{
    StrictDay r;
    r.expectStillHeld("set-up");
    r.setNow(at(9, 5));

    // Group edits and deletion.
    r.expectRefused(r->updateAppGroup(r.focus, QStringLiteral("Focus"), {}, {kNews}, {QStringLiteral("cats")}, true),
                    refusals::kStrictGroupKeepsTargets, "remove the application of the one-time block's group");
    // An identifier that differs only in case is taken as another target, so the swap counts as
    // removing the original.
    r.expectRefused(r->updateAppGroup(r.focus, QStringLiteral("Focus"), {app(QStringLiteral("COM.SLACK"))}, {kNews},
                                      {QStringLiteral("cats")}, true),
                    refusals::kStrictGroupKeepsTargets, "swap the application for a case variant");
    r.expectRefused(
        r->updateAppGroup(r.games, QStringLiteral("Games"), {app(QStringLiteral("org.other"))}, {}, {}, std::nullopt),
        refusals::kStrictGroupKeepsTargets, "remove the application of the recurring rule's group");
    // Unlike the attempts above, this one succeeds and the new name is kept. The host, keyword and
    // adult-site flag left out here stay in force all the same, which the next check confirms.
    EXPECT_TRUE(r->updateAppGroup(r.focus, QStringLiteral("Deep Focus"), {app(kSlack)}, {}, {}, false));
    EXPECT_EQ(findGroup(r->appGroups(), r.focus)->name, QStringLiteral("Deep Focus"));
    r.expectStillHeld("drop hosts, keywords and the adult-site flag");
    r.expectRemovalRefused([&] { r->deleteAppGroup(r.focus); }, kGroupInUseMessage,
                           "delete the one-time block's group");
    r.expectRemovalRefused([&] { r->deleteAppGroup(r.games); }, kGroupInUseMessage,
                           "delete the recurring rule's group");

    // Target removals and the lock setting wait for the lock to end.
    r.expectRefused(r->canChangeHardBlockSettings(at(9, 5)),
                    QStringLiteral("Hard lock active until ") + shortTime(12) +
                        QStringLiteral(". Removing targets and settings changes are disabled."),
                    "remove hard-block targets");
    // Gives no result, so the setting is read back. The message is then cleared, because its text
    // is not checked here and must not reach the next step.
    r->setLockModeEnabled(false);
    EXPECT_TRUE(r->hardBlockSettings().lockModeEnabled);
    r->setErrorMessage(std::nullopt);

    // One-time edits and removal.
    r.expectRefused(r->updateSessionBlockDuration(r.strictBlock, 60), refusals::kStrictOnlyExtended, "shorten");
    // A negative extension would be a way to shorten, so it is refused as an amount before
    // strictness comes into it.
    r.expectRefused(r->extendSessionBlock(r.strictBlock, -3600), refusals::kExtensionNotPositive,
                    "extend by a negative amount");
    // NaN compares false with everything, so a plain test for zero or less would let it through.
    r.expectRefused(r->extendSessionBlock(r.strictBlock, std::numeric_limits<double>::quiet_NaN()),
                    refusals::kExtensionNotPositive, "extend by NaN");
    r.expectRefused(r->updateSessionBlockDuration(r.strictBlock, -std::numeric_limits<double>::infinity()),
                    refusals::kDurationNotPositive, "re-time to minus infinity");
    r.expectRemovalRefused([&] { r->removeSessionBlock(r.strictBlock); }, refusals::kQueueStrictUnlockFirst,
                           "remove the one-time block");

    // Recurring edits, removal and disable.
    r.expectRefused(r->updateRecurringBlock(r.strictRule, r.games, Condition::always(), false, 10, 1),
                    refusals::kStrictRecurringNotEditable, "edit the rule to non-strict");
    // Changes the group and the condition together while staying strict; the rule would otherwise
    // leave Games and hold for next to no time.
    r.expectRefused(r->updateRecurringBlock(r.strictRule, r.focus, Condition::scheduled({0, 1}), true, 10, 1),
                    refusals::kStrictRecurringNotEditable, "move the rule to a tiny window");
    r.expectRemovalRefused([&] { r->removeRecurringBlock(r.strictRule); }, refusals::kQueueStrictUnlockFirst,
                           "remove the rule");
    r.expectRefused(r->temporarilyDisableRecurringBlock(r.strictRule, 60), refusals::kQueueStrictUnlockFirst,
                    "disable the rule");

    // Pausing, moving and removing a plain rule of the same group frees nothing the strict block holds.
    EXPECT_TRUE(r->temporarilyDisableRecurringBlock(r.plainRule, 60));
    // The plain rule shares the Focus group with the strict block, so Slack has to stay hard and
    // locked without its help.
    r.expectStillHeld("pause the plain rule");
    EXPECT_TRUE(r->updateRecurringBlock(r.plainRule, r.games, Condition::always(), false, 0, 0));
    r.expectStillHeld("move the plain rule to the other group");
    // From here on the strict block alone holds Slack, which the check after the final removal
    // depends on.
    r->removeRecurringBlock(r.plainRule);
    r.expectStillHeld("remove the plain rule");

    // Breaks: the allowed one, then no more.
    r.setNow(at(9, 10));
    // Both breaks run from 09:10 to 09:20. They are fatal checks because the refusals of a second
    // break make sense only once the first was used.
    ASSERT_TRUE(r->startBreakForSessionBlock(r.strictBlock));
    ASSERT_TRUE(r->startBreakForRecurringBlock(r.strictRule));
    r.setNow(at(9, 15));
    // Halfway through the break the checks are made by hand, since the helpers would also tick and
    // demand enforced rows for both applications.
    r->removeSessionBlock(r.strictBlock);
    EXPECT_EQ(r->errorMessage(), QStringLiteral("Break active until ") + shortTime(9, 20) + u'.');
    EXPECT_FALSE(r->updateAppGroup(r.focus, QStringLiteral("Deep Focus"), {}, {kNews}, {}, true));
    EXPECT_EQ(r->errorMessage(), refusals::kStrictGroupKeepsTargets);
    // A strict block on a break keeps the lock (and so the application) up through the break until it ends.
    EXPECT_EQ(r->hardLockActiveUntil(at(9, 15)), at(12));
    // Exactly the end of the ten minutes: the break is over at this instant, not one tick later.
    r.setNow(at(9, 20));
    r.tick();
    r.expectStillHeld("the breaks are over");
    // Each strict block was given one break, so the allowance is now spent.
    r.expectRefused(r->startBreakForSessionBlock(r.strictBlock), refusals::kNoBreaksRemaining,
                    "a second break of the one-time block");
    r.expectRefused(r->startBreakForRecurringBlock(r.strictRule), refusals::kNoRecurringBreaksRemaining,
                    "a second break of the rule");

    // Unlocks: queued at 09:30, nothing gives way before 10:30.
    r.setNow(at(9, 30));
    ASSERT_TRUE(r->requestStrictUnlockForSessionBlock(r.strictBlock));
    ASSERT_TRUE(r->requestStrictUnlockForRecurringBlock(r.strictRule));
    // Set before the next helper call. The queued unlock pulls the lock's end from 12:00 to 10:30,
    // while the block itself and its Slack row still run to 12:00.
    r.lockEnd = at(10, 30);
    // One second before the unlocks are due, so that a limit that is off by a little is caught.
    r.setNow(at(10, 29, 59));
    r.tick();
    const QString unlockTime = shortTime(10, 30);
    r.expectRemovalRefused([&] { r->removeSessionBlock(r.strictBlock); },
                           QStringLiteral("Strict unlock queued. This block can be removed after ") + unlockTime + u'.',
                           "remove the one-time block before its unlock");
    r.expectRemovalRefused([&] { r->removeRecurringBlock(r.strictRule); },
                           QStringLiteral("Strict unlock queued. This block can be removed after ") + unlockTime + u'.',
                           "remove the rule before its unlock");
    // Disabling has a text of its own, "disabled after" where removal says "removed after".
    r.expectRefused(r->temporarilyDisableRecurringBlock(r.strictRule, 5),
                    QStringLiteral("Strict unlock queued. This block can be disabled after ") + unlockTime + u'.',
                    "disable the rule before its unlock");
    // A second request is refused and must leave the first in place: the helper still expects the
    // lock to end at 10:30.
    r.expectRefused(r->requestStrictUnlockForSessionBlock(r.strictBlock),
                    QStringLiteral("Strict unlock already queued. This block unlocks at ") + unlockTime + u'.',
                    "queue the unlock again");
    // A queued unlock allows removal later on; it does not make the block any easier to shorten
    // meanwhile.
    r.expectRefused(r->updateSessionBlockDuration(r.strictBlock, 60), refusals::kStrictOnlyExtended,
                    "shorten before the unlock");

    // At 10:30 the unlocks are due and the blocks may go.
    r.setNow(at(10, 30));
    // No tick comes between reaching 10:30 and the removal, so the removal itself has to see that
    // the unlock is due.
    r->removeSessionBlock(r.strictBlock);
    r->removeRecurringBlock(r.strictRule);
    // The helper cleared the last message, so having none here means that neither removal was
    // refused.
    EXPECT_FALSE(r->errorMessage().has_value());
    EXPECT_TRUE(r->sessionBlocks().isEmpty());
    EXPECT_TRUE(r->recurringBlocks().isEmpty());
    // The rows go with the removals, without a further tick. Slack is free only because the plain
    // rule on Focus was removed earlier.
    EXPECT_EQ(r.appRow(kSlack), nullptr);
    EXPECT_EQ(r.appRow(kSteam), nullptr);
}
