/*
 * Checks how claims by app groups become blocked rows and how those rows are softened again.
 * addBlockedTargets() merges a group's apps, websites, keywords and adult sites into BlockedRows
 * and returns whether anything changed. softenBlockedTargets() goes the other way: for the given
 * group ids it lowers hard rows unless a strict rule in force still holds the same target. It gets
 * usage through TodayUsage, which runs its loader when the numbers are first needed. The last
 * tests cover BlockedRowIndex and the exact comparison of keys.
 */
#include "blocking/rules/BlockedRows.h"

#include "BlockingTestSupport.h"
#include "blocking/rules/BreakExemptions.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/WebsiteRules.h"
#include "platform/BuildInfo.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

// Lower case matters: the tests on exact keys look up the upper-case form and expect no match.
const QString kMail = QStringLiteral("com.example.mail");
const QString kChat = QStringLiteral("com.example.chat");

} // namespace

TEST(BlockedRows, MergeKeepsTheLaterEndTheHardStrengthAndTheLock)
{
    // Both groups name the same app and site, so the second claim meets the rows of the first
    // instead of adding its own.
    const AppGroup soft = group(1, QStringLiteral("Soft"), {kMail}, {QStringLiteral("news.com")});
    const AppGroup strict = group(2, QStringLiteral("Strict"), {kMail}, {QStringLiteral("news.com")});
    const Date ten = june11(10);
    const Date halfPastNine = june11(9, 30);

    // Whichever claim comes first, the row ends up hard, locked and until 10:00.
    for (const bool softFirst : {true, false}) {
        BlockedRows rows;
        if (softFirst) {
            EXPECT_TRUE(addBlockedTargets(rows, soft, ten, false, false, std::nullopt));
            EXPECT_TRUE(addBlockedTargets(rows, strict, halfPastNine, true, true, std::nullopt));
        } else {
            EXPECT_TRUE(addBlockedTargets(rows, strict, halfPastNine, true, true, std::nullopt));
            EXPECT_TRUE(addBlockedTargets(rows, soft, ten, false, false, std::nullopt));
        }
        // Each field merges on its own: the end comes from the soft claim, 10:00 against 9:30, and
        // the strength and lock come from the strict one. Comparing whole lists also shows that no
        // second row was added.
        EXPECT_EQ(rows.apps,
                  (QList<BlockedApp>{BlockedApp{QStringLiteral("mail"), kMail, ten, BlockStrength::hard, true}}))
            << "soft first: " << softFirst;
        EXPECT_EQ(rows.websites,
                  (QList<BlockedWebsite>{websiteRow(QStringLiteral("news.com"), ten, BlockStrength::hard, true)}))
            << "soft first: " << softFirst;
    }
}

TEST(BlockedRows, ReportsOnlyRealChanges)
{
    const AppGroup mail = group(1, QStringLiteral("Mail"), {kMail}, {}, {QStringLiteral("free games")}, true);
    const Date until = june11(10);
    BlockedRows rows;
    // The first claim adds rows and returns true. Repeating it, or claiming an end 60 seconds
    // earlier, leaves the rows as they are and must return false.
    EXPECT_TRUE(addBlockedTargets(rows, mail, until, false, false, std::nullopt));
    EXPECT_FALSE(addBlockedTargets(rows, mail, until, false, false, std::nullopt));
    EXPECT_FALSE(addBlockedTargets(rows, mail, until - 60, false, false, std::nullopt))
        << "an earlier end is no change";
    // Keywords and adult sites are stored as website rows under pseudo-hosts. The space in the
    // keyword is percent-encoded, so "free games" becomes free%20games inside the host.
    EXPECT_EQ(rows.websites,
              (QList<BlockedWebsite>{websiteRow(QStringLiteral("vesper-keyword--free%20games.vesper"), until),
                                     websiteRow(kAdultSitesPseudoHost, until)}));

    // A new name for the same bundle identifier is a change of its own.
    AppGroup renamed = mail;
    // The end and both flags stay the same, so the name alone accounts for the reported change.
    renamed.appTargets[0].appName = QStringLiteral("Mail Pro");
    EXPECT_TRUE(addBlockedTargets(rows, renamed, until, false, false, std::nullopt));
    EXPECT_EQ(rows.apps.at(0).appName, QStringLiteral("Mail Pro"));

    BlockedRows untouched;
    // With no targets there is nothing to claim, so even a claim with both flags set reports no
    // change.
    EXPECT_FALSE(addBlockedTargets(untouched, group(9, QStringLiteral("Empty")), until, true, true, std::nullopt));
    EXPECT_EQ(untouched, BlockedRows{});
}

TEST(BlockedRows, ASoftClaimNeverLowersOrShortensAHardRow)
{
    const AppGroup mail = group(1, QStringLiteral("Mail"), {kMail});
    // The row ends at 11:00 and the claim at 10:00, so the merge has nothing to take from the
    // claim. A soft claim with a later end would still extend a hard row, as the merge test shows
    // with the strict claim first.
    BlockedRows rows{.apps = {appRow(kMail, june11(11), BlockStrength::hard, true)}};
    EXPECT_FALSE(addBlockedTargets(rows, mail, june11(10), false, false, std::nullopt));
    EXPECT_EQ(rows.apps.at(0), appRow(kMail, june11(11), BlockStrength::hard, true));
}

TEST(BlockedRows, NeverBlocksTheApplicationOrTheProductsDomain)
{
    const QString ownIdentifier = QString::fromLatin1(build::kAppId);
    const QString ownDomain = QString::fromLatin1(build::kWebDomain);
    AppGroup self = group(1, QStringLiteral("Self"), {}, {ownDomain.toUpper(), QStringLiteral("www.") + ownDomain});
    // App targets are checked against two identifiers, the built-in one and that of the running
    // copy, passed as the last argument. Surrounding whitespace and case are ignored in the
    // comparison. Mail shows that the rest of the group is still claimed, which is why the call
    // returns true.
    self.appTargets = {
        GroupAppTarget{QStringLiteral("Vesperan"), QStringLiteral("  ") + ownIdentifier.toUpper() + u'\n'},
        GroupAppTarget{QStringLiteral("Running copy"), QStringLiteral("Org.Running.Vesper")},
        GroupAppTarget{QStringLiteral("Mail"), kMail}};
    BlockedRows rows;
    EXPECT_TRUE(addBlockedTargets(rows, self, june11(10), true, true, QStringLiteral("org.running.vesper")));
    EXPECT_EQ(rows.apps,
              (QList<BlockedApp>{BlockedApp{QStringLiteral("Mail"), kMail, june11(10), BlockStrength::hard, true}}));
    EXPECT_TRUE(rows.websites.isEmpty());
}

TEST(BlockedRows, OneAdultRowForAllGroups)
{
    BlockedRows rows;
    // Both groups claim the same pseudo-host, so the second claim moves the end of the existing
    // row from 10:00 to 11:00 instead of adding another.
    addBlockedTargets(rows, group(1, QStringLiteral("A"), {}, {}, {}, true), june11(10), false, false, std::nullopt);
    addBlockedTargets(rows, group(2, QStringLiteral("B"), {}, {}, {}, true), june11(11), false, false, std::nullopt);
    EXPECT_EQ(rows.websites, (QList<BlockedWebsite>{websiteRow(kAdultSitesPseudoHost, june11(11))}));
}

// Work and Other share the mail app while chat belongs to Other alone, so softening Work may touch
// mail but not chat. The tests use this fixture through the alias BlockedRowsTest, because
// GoogleTest does not allow TEST and TEST_F under one suite name and BlockedRows is taken by the
// plain tests.
class SoftenBlockedTargets : public ::testing::Test
{
protected:
    // Must stay declared before hardRows, whose initialiser reads it: members are initialised in
    // declaration order.
    const Date now = june11(12);
    const AppGroup work =
        group(1, QStringLiteral("Work"), {kMail}, {QStringLiteral("news.com")}, {QStringLiteral("cat")}, true);
    const AppGroup other = group(2, QStringLiteral("Other"), {kMail, kChat});
    // The order counts: tests address mail as app 0, chat as app 1 and news.com as website 0. They
    // soften a copy and leave this as the starting state.
    BlockedRows hardRows{
        .apps = {appRow(kMail, now + 3600, BlockStrength::hard, true),
                 appRow(kChat, now + 3600, BlockStrength::hard, true)},
        .websites = {websiteRow(QStringLiteral("news.com"), now + 3600, BlockStrength::hard, true),
                     websiteRow(encodeKeywordPseudoHost(QStringLiteral("cat")), now + 3600, BlockStrength::hard, true),
                     websiteRow(kAdultSitesPseudoHost, now + 3600, BlockStrength::hard, true)}};
};

using BlockedRowsTest = SoftenBlockedTargets;

TEST_F(BlockedRowsTest, LowersHardRowsNoStrictRuleHolds)
{
    // There are no blocks at all, so nothing strict can hold a row, and mail is lowered although
    // Other targets it too.
    const BlockRules rules{.appGroups = {work, other}};
    BlockedRows rows = hardRows;
    TodayUsage usage([] { return UsagePair{}; });
    EXPECT_TRUE(softenBlockedTargets(rows, {work.id}, rules, now, kBerlin, usage));
    EXPECT_FALSE(usage.wasLoaded()) << "no enabled usage-limit rule, no usage read";
    // The end stays at now + 3600, while strength and lock drop together to those of a plain soft
    // claim.
    for (const BlockedWebsite& row : rows.websites)
        EXPECT_EQ(row, websiteRow(row.host, now + 3600)) << qPrintable(row.host);
    EXPECT_EQ(rows.apps.at(0), appRow(kMail, now + 3600));
    EXPECT_EQ(rows.apps.at(1), appRow(kChat, now + 3600, BlockStrength::hard, true)) << "not a target of Work";
    // The second id belongs to neither group. Work's rows are soft by now, so this pass changes
    // nothing and returns false.
    EXPECT_FALSE(softenBlockedTargets(rows, {work.id, uuid(99)}, rules, now, kBerlin, usage)) << "soft rows stay";
}

TEST_F(BlockedRowsTest, KeepsRowsAStrictRuleStillHolds)
{
    SessionBlock queuedUnlock = oneTime(10, 2, now + 7200, true);
    queuedUnlock.strictUnlockRequestedAt = now - 1800; // due at now + 1800
    RecurringBlock limit = recurring(20, 2, RecurringBlock::Condition::usageLimit(30), true);
    // The limit of 30 minutes is 1800 seconds, and reaching it exactly is enough. The time was
    // spent in chat, yet the rule then holds mail as well, because both are targets of Other.
    const UsagePair overLimit = usagePair({{kChat, 1800.0}});

    struct Case
    {
        const char* name;
        QList<SessionBlock> sessionBlocks;
        QList<RecurringBlock> recurringBlocks;
        UsagePair usage;
        bool mailStaysHard;
    };
    SessionBlock onBreak = oneTime(11, 2, now + 7200, true);
    onBreak.breakLimitCount = 1;
    onBreak.breakDurationMinutes = 10;
    // The break lasts 300 more seconds and the block itself until now + 7200, so it is the break
    // that lifts the hold, not the block's end.
    onBreak.activeBreakUntil = now + 300;
    RecurringBlock paused = recurring(21, 2, RecurringBlock::Condition::always(), true);
    paused.temporaryDisableUntil = now + 60;
    SessionBlock dueUnlock = queuedUnlock;
    // Requested exactly an hour ago, so the unlock falls due at now, and that moment already
    // counts as due. The request made 1800 seconds ago has as long still to wait and leaves the
    // block strict.
    dueUnlock.strictUnlockRequestedAt = now - 3600;

    const Case cases[] = {
        {"strict one-time block with an unlock queued half an hour ago", {queuedUnlock}, {}, {}, true},
        {"strict usage-limit rule at its limit", {}, {limit}, overLimit, true},
        {"strict usage-limit rule one second short", {}, {limit}, usagePair({{kChat, 1799.0}}), false},
        {"the only strict rule is on a break", {onBreak}, {}, {}, false},
        {"a paused strict rule holds nothing", {}, {paused}, {}, false},
        {"a due unlock holds nothing", {dueUnlock}, {}, {}, false},
    };
    for (const Case& c : cases) {
        const BlockRules rules{
            .appGroups = {work, other}, .sessionBlocks = c.sessionBlocks, .recurringBlocks = c.recurringBlocks};
        // Softening changes the rows and TodayUsage remembers a load, so each case starts with its
        // own copy of both.
        BlockedRows rows = hardRows;
        TodayUsage usage(c.usage);
        softenBlockedTargets(rows, {work.id}, rules, now, kBerlin, usage);
        EXPECT_EQ(rows.apps.at(0).strength == BlockStrength::hard, c.mailStaysHard) << c.name;
        EXPECT_EQ(rows.websites.at(0).strength, BlockStrength::soft) << c.name << ": Other blocks no website";
    }
}

TEST_F(BlockedRowsTest, ReadsUsageOnlyWhenAHardRowCouldBeLowered)
{
    const BlockRules rules{.appGroups = {work, other},
                           .recurringBlocks = {recurring(20, 2, RecurringBlock::Condition::usageLimit(30), true)}};
    // A strict usage-limit rule exists here, so it is the absence of hard rows that saves the
    // read.
    BlockedRows softRows{.apps = {appRow(kMail, now + 3600)}};
    TodayUsage nothingToLower([] { return UsagePair{}; });
    EXPECT_FALSE(softenBlockedTargets(softRows, {work.id}, rules, now, kBerlin, nothingToLower));
    EXPECT_FALSE(nothingToLower.wasLoaded());

    BlockedRows rows = hardRows;
    int reads = 0;
    // Empty usage keeps the rule below its limit, so rows are lowered. Work has four targets, and
    // a read for each of them would push the counter above 1.
    TodayUsage once([&reads] {
        ++reads;
        return UsagePair{};
    });
    EXPECT_TRUE(softenBlockedTargets(rows, {work.id}, rules, now, kBerlin, once));
    EXPECT_EQ(reads, 1) << "read once for all targets";
}

TEST(BlockedRows, TheIndexFindsEachTargetsFirstRow)
{
    // Rows a claim did not make may name a target twice: the index, and the claims made with it, take the first.
    const Date ten = june11(10);
    // The two mail rows, and likewise the two for b.com, differ in strength and lock, so a claim
    // that lands on the wrong one can be told apart.
    const BlockedRows rows{
        .apps = {BlockedApp{QStringLiteral("mail"), kMail, ten, BlockStrength::soft, false},
                 BlockedApp{QStringLiteral("chat"), kChat, ten, BlockStrength::soft, false},
                 BlockedApp{QStringLiteral("mail"), kMail, ten, BlockStrength::hard, true}},
        .websites = {websiteRow(QStringLiteral("b.com"), ten, BlockStrength::soft, false),
                     websiteRow(QStringLiteral("a.com"), ten, BlockStrength::soft, false),
                     websiteRow(QStringLiteral("b.com"), ten, BlockStrength::hard, true)},
    };
    const BlockedRowIndex index(rows);
    // Results are positions in the row lists, or -1 for a key that is not there. Case counts, so
    // the upper-case identifier is not found.
    EXPECT_EQ(index.app(kMail), 0);
    EXPECT_EQ(index.app(kChat), 1);
    EXPECT_EQ(index.app(kMail.toUpper()), -1);
    EXPECT_EQ(index.website(QStringLiteral("b.com")), 0);
    EXPECT_EQ(index.website(QStringLiteral("a.com")), 1);
    EXPECT_EQ(index.website(QStringLiteral("c.com")), -1);

    BlockedRows claimed = rows;
    // Built from the very rows it is passed with: positions taken from a different list could
    // point at the wrong row.
    BlockedRowIndex claimIndex(claimed);
    EXPECT_TRUE(addBlockedTargets(claimed, claimIndex,
                                  group(1, QStringLiteral("Mail"), {kMail}, {QStringLiteral("b.com")}), june11(11),
                                  false, false, std::nullopt));
    // The first row of each target moves from 10:00 to 11:00. The later duplicate keeps its end,
    // strength and lock, so a claim neither merges duplicates nor updates them all.
    EXPECT_EQ(claimed.apps.at(0).blockedUntil, june11(11));
    EXPECT_EQ(claimed.apps.at(2), rows.apps.at(2));
    EXPECT_EQ(claimed.websites.at(0).blockedUntil, june11(11));
    EXPECT_EQ(claimed.websites.at(2), rows.websites.at(2));
}

TEST(BlockedRows, WebsiteKeysAreExact)
{
    // These lookups neither lower the case nor try parent domains, so a caller must pass keys in
    // their stored form. A keyword is matched by its pseudo-host, and the adult pseudo-host is no
    // key of this group because it was made without the adult flag.
    const AppGroup g = group(1, QStringLiteral("G"), {kMail}, {QStringLiteral("news.com")}, {QStringLiteral("cat")});
    EXPECT_TRUE(groupContainsWebsite(g, QStringLiteral("news.com")));
    EXPECT_FALSE(groupContainsWebsite(g, QStringLiteral("News.com")));
    EXPECT_FALSE(groupContainsWebsite(g, QStringLiteral("a.news.com")));
    EXPECT_TRUE(groupContainsWebsite(g, QStringLiteral("vesper-keyword--cat.vesper")));
    EXPECT_FALSE(groupContainsWebsite(g, kAdultSitesPseudoHost));
    EXPECT_TRUE(groupContainsApp(g, kMail));
    EXPECT_FALSE(groupContainsApp(g, kMail.toUpper()));
}
