/*
 * Checks which hosts, applications and keywords a running break releases, and which of them stay
 * blocked because another rule still holds them. The exemptions helper sets up one block on a
 * break and at most one holding block, and passes both to breakExemptTargets at a fixed noon. It
 * links the blocks to groups 1 and 2, so callers must build their groups with these ids. The last
 * test calls breakExemptTargets directly to cover recurring rules and ended blocks.
 */
#include "blocking/rules/BreakExemptions.h"

#include "BlockingTestSupport.h"
#include "blocking/rules/WebsiteRowKeys.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

/// A one-time block of group 1 on a break, and optionally a holding block of group 2.
BreakExemptions exemptions(const AppGroup& onBreak, const std::optional<AppGroup>& holding)
{
    // At 12:00 the break still has ten minutes to go and the block itself an hour, so both are
    // running.
    const Date now = june11(12);
    SessionBlock breakBlock = oneTime(10, 1, now + 3600);
    breakBlock.breakLimitCount = 1;
    breakBlock.breakDurationMinutes = 15;
    breakBlock.activeBreakUntil = now + 600;
    QList<SessionBlock> sessionBlocks{breakBlock};
    QList<AppGroup> groups{onBreak};
    if (holding) {
        // This block has no break, so it keeps holding its group's targets while group 1 is
        // released.
        sessionBlocks.append(oneTime(11, 2, now + 3600));
        groups.append(*holding);
    }
    return breakExemptTargets(sessionBlocks, {}, {}, groups, now);
}

} // namespace

TEST(BreakExemptions, ReleasedHostsUnlessAHoldingRuleCoversThem)
{
    // The capital letter is deliberate: the checks below look for the lower-cased host.
    const AppGroup onBreak = group(1, QStringLiteral("Break"), {}, {QStringLiteral("News.com")});
    struct Case
    {
        const char* name;
        std::optional<QStringList> holdingHosts;
        bool released;
    };
    // A holding rule keeps the host if either host is a subdomain of the other, so the relation
    // works both ways. The match goes by whole labels: fakenews.com ends in the letters news.com
    // but is another domain.
    const Case cases[] = {
        {"no holding rule", std::nullopt, true},
        {"holding rule lists the same host", QStringList{QStringLiteral("news.com")}, false},
        {"holding rule lists a subdomain", QStringList{QStringLiteral("m.news.com")}, false},
        {"holding rule lists the parent domain", QStringList{QStringLiteral("com")}, false},
        {"holding rule lists a host ending in the same letters", QStringList{QStringLiteral("fakenews.com")}, true},
    };
    for (const Case& c : cases) {
        std::optional<AppGroup> holding;
        if (c.holdingHosts)
            holding = group(2, QStringLiteral("Hold"), {}, *c.holdingHosts);
        EXPECT_EQ(exemptions(onBreak, holding).hosts.contains(QStringLiteral("news.com")), c.released) << c.name;
    }
}

TEST(BreakExemptions, ApplicationsAndKeywordsCompareLowerCased)
{
    // The two groups write Mail and Cat in different letter case. Both are held, so only the chat
    // application and dog remain, in lower case.
    const AppGroup onBreak =
        group(1, QStringLiteral("Break"), {QStringLiteral("com.Example.Mail"), QStringLiteral("com.example.chat")}, {},
              {QStringLiteral("Cat"), QStringLiteral("dog")});
    const AppGroup holding =
        group(2, QStringLiteral("Hold"), {QStringLiteral("COM.EXAMPLE.MAIL")}, {}, {QStringLiteral("cat")});
    const BreakExemptions result = exemptions(onBreak, holding);
    EXPECT_EQ(result.bundleIdentifiers, QSet<QString>{QStringLiteral("com.example.chat")});
    EXPECT_EQ(result.keywords, QSet<QString>{QStringLiteral("dog")});
}

TEST(BreakExemptions, AdultListAndRecurringRules)
{
    const Date now = june11(12);
    const AppGroup adultOnBreak = group(1, QStringLiteral("Break"), {}, {}, {}, true);
    EXPECT_TRUE(exemptions(adultOnBreak, std::nullopt).hosts.contains(kAdultSitesPseudoHost));
    EXPECT_FALSE(exemptions(adultOnBreak, group(2, QStringLiteral("Hold"), {}, {}, {}, true))
                     .hosts.contains(kAdultSitesPseudoHost));

    // A recurring rule counts only while the last evaluation found it active.
    RecurringBlock rule = recurring(20, 1, RecurringBlock::Condition::always());
    rule.breakLimitCount = 1;
    rule.breakDurationMinutes = 15;
    rule.activeBreakUntil = now + 600;
    const QList<AppGroup> groups{adultOnBreak};
    // The third argument holds the ids of the rules found active. With an empty set nothing is
    // released, although the break runs until 12:10.
    EXPECT_TRUE(breakExemptTargets({}, {rule}, {}, groups, now).hosts.isEmpty());
    EXPECT_EQ(breakExemptTargets({}, {rule}, {rule.id}, groups, now).hosts, QSet<QString>{kAdultSitesPseudoHost});

    // A one-time block that has ended holds and releases nothing.
    SessionBlock ended = oneTime(10, 1, now);
    ended.breakLimitCount = 1;
    ended.breakDurationMinutes = 15;
    ended.activeBreakUntil = now + 600;
    EXPECT_EQ(breakExemptTargets({ended}, {}, {}, groups, now), BreakExemptions{});
}
