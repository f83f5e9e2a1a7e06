/*
 * Checks which blocked rows leave when one group's rule stops. The fixture holds the rows, two
 * groups with overlapping targets and a usage reader that counts its calls; each test hands the
 * remaining rules to a helper and then inspects the rows. An exact row of the stopped group goes
 * unless another group's rule blocks the target at that moment or a hard block target protects it.
 * The helper edits the fixture's rows in place, so a test that calls it again works on what the
 * previous call left.
 */
#include "blocking/rules/TargetRelease.h"

#include "BlockingTestSupport.h"
#include "blocking/rules/BreakExemptions.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/WebsiteRules.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kMail = QStringLiteral("com.example.mail");
const QString kChat = QStringLiteral("com.example.chat");

/// The stopped rule's group 1 shares Mail, "news.com", the keyword "cat" and the adult list with group 2.
class Release : public ::testing::Test
{
protected:
    TargetRelease release(const QList<SessionBlock>& sessionBlocks, const QList<RecurringBlock>& recurringBlocks,
                          Date now, UsagePair usage = {})
    {
        const BlockRules rules{
            .appGroups = {stopped, other}, .sessionBlocks = sessionBlocks, .recurringBlocks = recurringBlocks};
        // The reader returns the usage given by the test and counts each call, which lets tests
        // tell a read that found nothing from no read at all.
        TodayUsage today([&usage, this] {
            ++usageReads;
            return usage;
        });
        return releaseBlockedTargets(rows, stopped.id, rules, hardBlockTargets, now, kBerlin, today);
    }

    bool mailKept() const
    {
        return std::ranges::any_of(rows.apps, [](const BlockedApp& row) { return row.bundleIdentifier == kMail; });
    }

    // Declared before the rows because members are initialised in declaration order and the rows'
    // initialiser uses this moment and catHost.
    const Date now = june11(12);
    const AppGroup stopped = group(1, QStringLiteral("Stopped"), {kMail, kChat}, {QStringLiteral("news.com")},
                                   {QStringLiteral("cat")}, true);
    const AppGroup other =
        group(2, QStringLiteral("Other"), {kMail}, {QStringLiteral("news.com")}, {QStringLiteral("cat")}, true);
    // A keyword has no host of its own, so its website row is stored under an encoded pseudo-host,
    // which the release has to match as well.
    const QString catHost = encodeKeywordPseudoHost(QStringLiteral("cat"));
    // The Mail and adult-list rows are hard, which shows that strength alone does not keep a row.
    // The other spelling, the subdomain and the longer keyword are near misses that an exact match
    // must leave alone.
    BlockedRows rows{.apps = {appRow(kChat, now + 30), appRow(kMail, now + 30, BlockStrength::hard, true)},
                     .websites = {websiteRow(QStringLiteral("news.com"), now + 30),
                                  websiteRow(QStringLiteral("News.com"), now + 30),
                                  websiteRow(QStringLiteral("a.news.com"), now + 30), websiteRow(catHost, now + 30),
                                  websiteRow(QStringLiteral("vesper-keyword--cats.vesper"), now + 30),
                                  websiteRow(kAdultSitesPseudoHost, now + 30, BlockStrength::hard, true)}};
    QList<HardBlockTarget> hardBlockTargets;
    int usageReads = 0;
};

} // namespace

using TargetReleaseTest = Release;

TEST_F(TargetReleaseTest, WithNoOtherRuleEveryExactRowLeaves)
{
    // The other group lists the same targets, but without a rule of its own it keeps none of them.
    const TargetRelease result = release({}, {}, now);
    EXPECT_EQ(result, (TargetRelease{.appsChanged = true, .websitesChanged = true}));
    EXPECT_TRUE(rows.apps.isEmpty());
    // Rows that differ in case, are a subdomain or another keyword's pseudo-host stay; the list is sorted.
    EXPECT_EQ(rows.websites,
              (QList<BlockedWebsite>{websiteRow(QStringLiteral("a.news.com"), now + 30),
                                     websiteRow(QStringLiteral("News.com"), now + 30),
                                     websiteRow(QStringLiteral("vesper-keyword--cats.vesper"), now + 30)}));
    EXPECT_EQ(usageReads, 0) << "no enabled usage-limit rule";
}

TEST_F(TargetReleaseTest, UnknownGroupOrNoTargetsChangesNothing)
{
    const BlockedRows before = rows;
    TodayUsage usage;
    // The first call names a group that is not in the rules, the second a known group with no
    // targets; both have to leave the rows as they were.
    EXPECT_FALSE(
        releaseBlockedTargets(rows, uuid(99), BlockRules{.appGroups = {stopped}}, {}, now, kBerlin, usage).changed());
    EXPECT_FALSE(releaseBlockedTargets(rows, uuid(3), BlockRules{.appGroups = {group(3, QStringLiteral("Empty"))}}, {},
                                       now, kBerlin, usage)
                     .changed());
    EXPECT_EQ(rows, before);
}

TEST_F(TargetReleaseTest, WhatStillBlocksASharedTarget)
{
    SessionBlock onBreak = oneTime(10, 2, now + 3600);
    onBreak.breakLimitCount = 1;
    onBreak.breakDurationMinutes = 10;
    onBreak.activeBreakUntil = now + 300;
    RecurringBlock disabled = recurring(20, 2, RecurringBlock::Condition::always());
    disabled.isEnabled = false;
    RecurringBlock paused = recurring(21, 2, RecurringBlock::Condition::always());
    paused.temporaryDisableUntil = now + 60;
    RecurringBlock recurringOnBreak = recurring(22, 2, RecurringBlock::Condition::always());
    recurringOnBreak.breakLimitCount = 1;
    recurringOnBreak.breakDurationMinutes = 10;
    recurringOnBreak.activeBreakUntil = now + 300;
    // Window ends are minutes of the day: 1320 is 22:00 and 360 is 06:00. The start lies after the
    // end, so the window runs across midnight.
    const RecurringBlock overnight = recurring(23, 2, RecurringBlock::Condition::scheduled({1320, 360}));
    const RecurringBlock limit = recurring(24, 2, RecurringBlock::Condition::usageLimit(30));

    struct Case
    {
        const char* name;
        QList<SessionBlock> sessionBlocks;
        QList<RecurringBlock> recurringBlocks;
        Date now;
        bool kept;
        UsagePair usage{};
    };
    // Only a rule that blocks at the case's own moment keeps the targets. Ends are exclusive: a
    // block ending exactly now has ended, one ending a second later still counts, and the
    // overnight window holds at 05:59 but not at 06:00. A window from 600 to 600 still blocks at
    // 12:00 instead of being empty. The limit of 30 minutes is reached at 30 * 60 = 1800 seconds,
    // so 1799 is not enough.
    const Case cases[] = {
        {"another group's running one-time block", {oneTime(10, 2, now + 3600)}, {}, now, true},
        {"a soft block keeps a target as well as a strict one", {oneTime(10, 2, now + 1)}, {}, now, true},
        {"another group's one-time block on a break", {onBreak}, {}, now, false},
        {"a one-time block that has ended", {oneTime(10, 2, now)}, {}, now, false},
        {"disabled rule", {}, {disabled}, now, false},
        {"paused rule", {}, {paused}, now, false},
        {"rule on a break", {}, {recurringOnBreak}, now, false},
        {"rule outside its window", {}, {recurring(25, 2, window(9, 0, 11, 0))}, now, false},
        {"window with equal ends", {}, {recurring(26, 2, RecurringBlock::Condition::scheduled({600, 600}))}, now, true},
        {"overnight rule at 23:30", {}, {overnight}, june11(23, 30), true},
        {"overnight rule at 05:59", {}, {overnight}, june11(5, 59), true},
        {"overnight rule at 06:00", {}, {overnight}, june11(6), false},
        {"overnight rule at 12:00", {}, {overnight}, june11(12), false},
        {"usage limit exactly reached", {}, {limit}, now, true, usagePair({{kMail, 1800.0}})},
        {"usage limit one second short", {}, {limit}, now, false, usagePair({{kMail, 1799.0}})},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case because the release removes rows in place. They end 30 seconds
        // after the case's own moment, so they are still running whatever time it uses.
        rows =
            BlockedRows{.apps = {appRow(kMail, c.now + 30)},
                        .websites = {websiteRow(QStringLiteral("news.com"), c.now + 30),
                                     websiteRow(catHost, c.now + 30), websiteRow(kAdultSitesPseudoHost, c.now + 30)}};
        release(c.sessionBlocks, c.recurringBlocks, c.now, c.usage);
        EXPECT_EQ(mailKept(), c.kept) << c.name;
        // The three website rows must stay or leave together with the Mail row, since the other
        // group shares all four targets.
        EXPECT_EQ(rows.websites.size(), c.kept ? 3 : 0) << c.name << ": host, keyword and adult list alike";
    }
}

TEST_F(TargetReleaseTest, UsageIsReadOnceAndOnlyWhileAnEnabledUsageLimitRuleExists)
{
    RecurringBlock disabledLimit = recurring(24, 2, RecurringBlock::Condition::usageLimit(30));
    disabledLimit.isEnabled = false;
    // 5000 seconds would be well over the 1800-second limit, so only the disabled state keeps the
    // usage from being read.
    release({}, {disabledLimit}, now, usagePair({{kMail, 5000.0}}));
    EXPECT_EQ(usageReads, 0);
    EXPECT_FALSE(mailKept()) << "without a read no usage limit keeps anything";

    // The call above already removed the stopped group's exact rows, yet the enabled limit rule
    // still causes one read.
    release({}, {recurring(24, 2, RecurringBlock::Condition::usageLimit(30))}, now);
    EXPECT_EQ(usageReads, 1);
}

TEST_F(TargetReleaseTest, HardBlockTargetsKeepTheirRunningHardRow)
{
    hardBlockTargets = {HardBlockTarget{QStringLiteral("Mail"), kMail, std::nullopt}};
    // Three rows for the same app: a running hard one, a running one of default strength, and a
    // hard one that ends exactly now. Protection needs both hard strength and an end still ahead,
    // so only the first survives, and the list still counts as changed.
    rows.apps = {appRow(kMail, now + 30, BlockStrength::hard, true), appRow(kMail, now + 30),
                 appRow(kMail, now, BlockStrength::hard, true)};
    const TargetRelease result = release({}, {}, now);
    EXPECT_TRUE(result.appsChanged);
    EXPECT_EQ(rows.apps, (QList<BlockedApp>{appRow(kMail, now + 30, BlockStrength::hard, true)}));
}

TEST_F(TargetReleaseTest, OnlyApplicationRowsLeft)
{
    rows.websites.clear();
    // Each flag reports on its own list: the group does have website targets, but with no website
    // rows to remove that flag stays false.
    EXPECT_EQ(release({}, {}, now), (TargetRelease{.appsChanged = true, .websitesChanged = false}));
}
