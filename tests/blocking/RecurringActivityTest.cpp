/*
 * Checks, at fixed instants, when a blocking rule holds, when its strict unlock falls due and how
 * its condition is worded. The tests build a rule or a one-time block, hand it over with an
 * explicit now and compare the answer, so none of them reads the clock itself. Table tests print
 * the case's name on failure. Local times are Berlin times, which brings the daylight-saving
 * changes of 2024 into reach.
 */
#include "blocking/rules/RecurringActivity.h"

#include "BlockingTestSupport.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kGame = QStringLiteral("com.example.game");

// Names an instant without going through Berlin local time, which is ambiguous or missing around a
// daylight-saving change.
Date utc(int year, int month, int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

} // namespace

TEST(RecurringActivity, EndOfTheOccurrenceAnchoredAtNowsDay)
{
    struct Case
    {
        const char* name;
        // Minutes since local midnight: 1320 is 22:00 and 420 is 07:00. An end below the start
        // means the window runs past midnight.
        int start;
        int end;
        Date now;
        std::optional<Date> expected;
    };
    // The end belongs to the occurrence picked by now's local day, so it can lie in the past: for
    // 22:00-07:00 at 12:00 it is 07:00 that same morning. In the gap case the first moment after
    // it is 03:00 summer time, 01:00 UTC. In the repeated hour the later 02:30 is 01:30 UTC, while
    // the earlier one would be 00:30 UTC.
    const Case cases[] = {
        {"overnight, in the evening: next morning", 1320, 420, june11(23, 30), berlin(2024, 6, 12, 7)},
        {"overnight, in the morning: this morning", 1320, 420, june11(6, 59), june11(7)},
        {"overnight, between end and start: this morning, past", 1320, 420, june11(12), june11(7)},
        {"daytime, after the end: today, past", 540, 1020, june11(18), june11(17)},
        {"daytime, before the start: today", 540, 1020, june11(8), june11(17)},
        {"ending at midnight", 1380, 0, june11(23, 30), berlin(2024, 6, 12, 0)},
        {"equal ends: none", 600, 600, june11(12), std::nullopt},
        // 02:00-03:00 does not exist on 2024-03-31 in Berlin: the end is the first moment after the gap.
        {"end inside a daylight-saving gap", 60, 150, berlin(2024, 3, 31, 1, 30), utc(2024, 3, 31, 1)},
        // 02:00-03:00 occurs twice on 2024-10-27: the later occurrence (CET) counts.
        {"end inside the repeated hour", 60, 150, berlin(2024, 10, 27, 1, 30), utc(2024, 10, 27, 1, 30)},
        {"overnight into the spring-forward day", 1320, 420, berlin(2024, 3, 30, 23, 30), utc(2024, 3, 31, 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(currentScheduledWindowEnd(c.start, c.end, c.now, kBerlin), c.expected) << c.name;
}

TEST(RecurringActivity, Windows)
{
    const QList<AppGroup> groups;
    struct Case
    {
        const char* name;
        RecurringBlock::Condition condition;
        Date now;
        bool applies;
    };
    // A window includes its start and excludes its end: 09-17 holds at 09:00 and 16:59 but not at
    // 17:00. An end of 00:00 closes the evening's window, so 23-00 holds at 23:30 and is over at
    // midnight.
    const Case cases[] = {
        {"09-17 at 09:00", window(9, 0, 17, 0), june11(9), true},
        {"09-17 at 16:59", window(9, 0, 17, 0), june11(16, 59), true},
        {"09-17 at 17:00", window(9, 0, 17, 0), june11(17), false},
        {"09-17 at 08:59", window(9, 0, 17, 0), june11(8, 59), false},
        {"22-07 at 23:30", window(22, 0, 7, 0), june11(23, 30), true},
        {"22-07 at 06:59", window(22, 0, 7, 0), june11(6, 59), true},
        {"22-07 at 07:00", window(22, 0, 7, 0), june11(7), false},
        {"22-07 at 12:00", window(22, 0, 7, 0), june11(12), false},
        {"23-00 at 23:30", window(23, 0, 0, 0), june11(23, 30), true},
        {"23-00 at 00:00", window(23, 0, 0, 0), june11(0), false},
        {"always", RecurringBlock::Condition::always(), june11(3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recurringBlockApplies(recurring(1, 1, c.condition), c.now, groups, {}, kBerlin), c.applies) << c.name;
    }
    // A window stored with equal ends is read as all day wherever it is met.
    RecurringBlock unnormalised = recurring(1, 1, RecurringBlock::Condition::always());
    // Set on the field directly, so the equal pair reaches the check whatever the helper does with
    // its argument. 03:00 is far from 10:00, so only the all-day reading gives true.
    unnormalised.condition = RecurringBlock::Condition::scheduled({600, 600});
    EXPECT_TRUE(recurringBlockApplies(unnormalised, june11(3), groups, {}, kBerlin));
}

TEST(RecurringActivity, UsageLimits)
{
    // The app, the domain and the keyword are separate targets. The host freegames.com contains
    // the keyword but is no subdomain of games.com, so its 5000 seconds add nothing.
    const QList<AppGroup> groups{
        group(1, QStringLiteral("Games"), {kGame}, {QStringLiteral("games.com")}, {QStringLiteral("games")})};
    const RecurringBlock rule = recurring(20, 1, RecurringBlock::Condition::usageLimit(30));
    const Date now = june11(12);
    const auto applies = [&](const UsagePair& usage) {
        return recurringBlockApplies(rule, now, groups, usage, kBerlin);
    };

    // The limit of 30 minutes is 1800 seconds, and app and website time are added together. 1000 +
    // 799 stays one second short; 1000 + 800 reaches the limit, and reaching it is enough. The
    // subdomain m.games.com counts towards games.com.
    EXPECT_FALSE(applies({.appUsage = {{kGame, 1000.0}}, .websiteUsage = {{QStringLiteral("m.games.com"), 799.0}}}));
    EXPECT_TRUE(applies({.appUsage = {{kGame, 1000.0}}, .websiteUsage = {{QStringLiteral("m.games.com"), 800.0}}}));
    // Time on a host that matches only by keyword does not count.
    EXPECT_FALSE(applies(usagePair({}, {{QStringLiteral("freegames.com"), 5000.0}})));
    EXPECT_FALSE(applies({}));
    // A deleted group never reaches its limit.
    EXPECT_FALSE(recurringBlockApplies(rule, now, {}, usagePair({{kGame, 9999.0}}), kBerlin));
}

TEST(RecurringActivity, EnableFlagAndPause)
{
    const QList<AppGroup> groups;
    RecurringBlock rule = recurring(20, 1, RecurringBlock::Condition::always());
    const Date now = june11(12);
    EXPECT_TRUE(isRecurringBlockInForce(rule, now, groups, {}, kBerlin));
    rule.temporaryDisableUntil = now + 1;
    EXPECT_FALSE(isRecurringBlockInForce(rule, now, groups, {}, kBerlin));
    // A pause that has run out needs no clearing: the field may stay set once now has reached it.
    rule.temporaryDisableUntil = now;
    EXPECT_TRUE(isRecurringBlockInForce(rule, now, groups, {}, kBerlin)) << "a pause ending now is over";
    // The pause is already over here, so the flag alone takes the rule out of force.
    rule.isEnabled = false;
    EXPECT_FALSE(isRecurringBlockInForce(rule, now, groups, {}, kBerlin));
}

TEST(RecurringActivity, RecurringRules)
{
    struct Case
    {
        const char* name;
        RecurringBlock::Condition condition;
        bool strict;
        std::optional<Date> requestedAt;
        Date now;
        std::optional<Date> expected;
    };
    // The unlock comes at the earlier of an hour after the request and the window's end. 16:30
    // would give 17:30, so 17:00 wins; 15:00 gives 16:00, before the end. A request at 18:00 gets
    // 17:00, which has already passed, so it is due at once. Without a window end only the hour
    // counts.
    const Case cases[] = {
        {"requested at 16:30: the window's end", window(9, 0, 17, 0), true, june11(16, 30), june11(16, 30), june11(17)},
        {"requested at 15:00: an hour later", window(9, 0, 17, 0), true, june11(15), june11(15), june11(16)},
        {"requested at 18:00: today's end, already past", window(9, 0, 17, 0), true, june11(18), june11(18),
         june11(17)},
        {"requested before the window: the earlier of an hour and its end", window(9, 0, 9, 30), true, june11(8, 50),
         june11(8, 50), june11(9, 30)},
        {"equal ends: exactly an hour", RecurringBlock::Condition::scheduled({600, 600}), true, june11(12), june11(12),
         june11(13)},
        {"usage limit: an hour, whatever the usage day", RecurringBlock::Condition::usageLimit(30), true, june11(3, 30),
         june11(3, 30), june11(4, 30)},
        {"not strict", RecurringBlock::Condition::always(), false, june11(12), june11(12), std::nullopt},
        {"nothing requested", RecurringBlock::Condition::always(), true, std::nullopt, june11(12), std::nullopt},
    };
    for (const Case& c : cases) {
        RecurringBlock rule = recurring(20, 1, c.condition, c.strict);
        rule.condition = c.condition; // keeps an unnormalised window
        rule.strictUnlockRequestedAt = c.requestedAt;
        EXPECT_EQ(queuedStrictUnlockDate(rule, c.now, kBerlin), c.expected) << c.name;
    }

    // Due at the unlock date itself, not a second before.
    EXPECT_TRUE(isStrictUnlockDue(june11(17), june11(17)));
    EXPECT_FALSE(isStrictUnlockDue(june11(17), june11(16, 59, 59)));
    // With no queued unlock there is no date to reach, so nothing is due.
    EXPECT_FALSE(isStrictUnlockDue(std::nullopt, june11(17)));
}

TEST(RecurringActivity, OneTimeBlocks)
{
    SessionBlock block = oneTime(10, 1, june11(15), true);
    EXPECT_EQ(queuedStrictUnlockDate(block), std::nullopt);
    block.strictUnlockRequestedAt = june11(12);
    EXPECT_EQ(queuedStrictUnlockDate(block), june11(13));
    // An hour after the request would be 15:40, past the block's end at 15:00.
    block.strictUnlockRequestedAt = june11(14, 40);
    EXPECT_EQ(queuedStrictUnlockDate(block), june11(15)) << "the block's end comes first";
    // The request is still set, but without strict mode there is nothing to unlock.
    block.strictMode = false;
    EXPECT_EQ(queuedStrictUnlockDate(block), std::nullopt);
}

TEST(RecurringActivity, RunsOnlyWhileBothTheBreakAndTheBlockRun)
{
    SessionBlock block = oneTime(10, 1, june11(15));
    block.breakLimitCount = 2;
    block.breakDurationMinutes = 15;
    block.activeBreakUntil = june11(12, 15);
    EXPECT_TRUE(isBreakActive(block, june11(12)));
    EXPECT_FALSE(isBreakActive(block, june11(12, 15)));
    // The break still has 15 minutes left, yet a block ending exactly now counts as ended and
    // takes its break with it.
    block.blockedUntil = june11(12);
    EXPECT_FALSE(isBreakActive(block, june11(12))) << "the block itself has ended";
    block.blockedUntil = june11(15);
    block.breakDurationMinutes = 0;
    EXPECT_FALSE(isBreakActive(block, june11(12))) << "breaks are off";
}

TEST(RecurringActivity, ShortTimesOfTheLocale)
{
    // Minutes keep two digits and hours have no leading zero, so 7:05 is not shortened. The
    // expected AM and PM forms depend on the locale in effect.
    EXPECT_EQ(displayDescription(window(9, 0, 17, 0)), QStringLiteral("Scheduled 9:00 AM-5:00 PM"));
    EXPECT_EQ(displayDescription(window(22, 30, 7, 5)), QStringLiteral("Scheduled 10:30 PM-7:05 AM"));
    EXPECT_EQ(displayDescription(RecurringBlock::Condition::usageLimit(45)),
              QStringLiteral("Usage limit after 45m/day"));
    EXPECT_EQ(displayDescription(RecurringBlock::Condition::always()), QStringLiteral("Always on"));
    // A clock time even where a daylight-saving jump skips it.
    EXPECT_EQ(displayDescription(window(2, 30, 7, 0)), QStringLiteral("Scheduled 2:30 AM-7:00 AM"));
}
