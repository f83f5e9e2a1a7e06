/*
 * Exercises the editing of app groups: cleaning typed targets, refusing bad requests, protecting
 * targets under a strict lock, and holding back deletion while a block uses the group. The first
 * two tests call the normalising functions directly. The others send requests through the rules of
 * a RuleTracker and read back its groups and, depending on the test, the error text, the stored
 * state or the rows written for a block. Groups made at the start carry the time at(9), and setNow
 * moves the clock on, which is how a test gets past the end of a block.
 */
#include "tracker/RuleOperationsSupport.h"

#include "blocking/RuleRefusalTexts.h"
#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/RecurringActivity.h"

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kWork = QStringLiteral("Work");

} // namespace

TEST(GroupOperations, NormalisesTypedHostsAndDropsUnusableOnes)
{
    struct Case
    {
        const char* name;
        QString text;
        // No value means that the text is refused as a website.
        std::optional<QString> host;
    };
    // The two labels sit on either side of the length limit: 63 bytes is accepted, 64 is not.
    const QString label63(63, u'a');
    const QString label64(64, u'a');
    // 4 labels of 63 bytes and 3 dots: 255 bytes; one byte less per label gives 251.
    const QString longHost = QStringList{label63, label63, label63, label63}.join(u'.');
    // Three labels of 63, one of 61 and three dots make 189 + 61 + 3 = 253 bytes, which must still
    // pass.
    const QString fittingHost = QStringList{label63, label63, label63, QString(61, u'b')}.join(u'.');
    const Case cases[] = {
        {"scheme, case, trailing dot, port, path, query", QStringLiteral("HTTPS://Example.COM.:8080/p?q"),
         QStringLiteral("example.com")},
        {"plain host", QStringLiteral("example.com"), QStringLiteral("example.com")},
        {"white space, www and a path", QStringLiteral("  www.Example.com/path \n"), QStringLiteral("example.com")},
        {"user information and fragment", QStringLiteral("https://user:pw@Host.com#f"), QStringLiteral("host.com")},
        {"another scheme is only parsed", QStringLiteral("ftp://files.example.com"),
         QStringLiteral("files.example.com")},
        {"www and a single label", QStringLiteral("www.site"), QStringLiteral("site")},
        {"localhost", QStringLiteral("localhost"), QStringLiteral("localhost")},
        {"non-Latin letters", QStringLiteral("bücher.de"), QStringLiteral("bücher.de")},
        {"label of 63 bytes", label63 + QStringLiteral(".com"), label63 + QStringLiteral(".com")},
        {"host of 253 bytes", fittingHost, fittingHost},
        {"underscore", QStringLiteral("a_b.com"), std::nullopt},
        {"leading hyphen", QStringLiteral("-a.com"), std::nullopt},
        {"trailing hyphen", QStringLiteral("a-.com"), std::nullopt},
        {"two dots in a row", QStringLiteral("exa..mple.com"), std::nullopt},
        {"a lone dot", QStringLiteral("."), std::nullopt},
        {"leading dot", QStringLiteral(".example.com"), std::nullopt},
        {"single label", QStringLiteral("intranet"), std::nullopt},
        {"label of 64 bytes", label64 + QStringLiteral(".com"), std::nullopt},
        {"host over 253 bytes", longHost, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"white space only", QStringLiteral(" \t\n"), std::nullopt},
        {"not a URL", QStringLiteral("not a url"), std::nullopt},
        {"IPv6 literal", QStringLiteral("https://[::1]/"), std::nullopt},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(normalizedWebsiteInput(testCase.text), testCase.host) << testCase.name;
}

TEST(GroupOperations, CleansSortsAndDeduplicatesWhatWasTyped)
{
    // The last argument names one more application to leave out. It is matched without regard to
    // case, so "ORG.example.SELF" removes "org.example.self", and " Com.Vesper.App " is dropped
    // despite its spaces and capitals. Case does count between ordinary targets, where "COM.SLACK"
    // and "com.slack" both stay.
    const GroupTargets targets = normalizedGroupTargets(
        {app(QStringLiteral("us.zoom"), QStringLiteral("Zoom")),
         app(QStringLiteral("com.slack"), QStringLiteral("Slack")),
         app(QStringLiteral("com.slack"), QStringLiteral("Slack Beta")),
         app(QStringLiteral("COM.SLACK"), QStringLiteral("Other Slack")),
         app(QStringLiteral(" Com.Vesper.App "), QStringLiteral("Vesperan")),
         app(QStringLiteral("org.example.self"), QStringLiteral("Self")),
         app(QStringLiteral("unknown.bundle"), QStringLiteral("Unknown App")),
         app(QStringLiteral("  "), QStringLiteral("Nameless"))},
        {QStringLiteral("www.News.org"), QStringLiteral("HTTPS://Example.COM.:8080/p?q"), QStringLiteral("example.com"),
         QStringLiteral("vesperan.app"), QStringLiteral("Sub.Vesperan.App"), QStringLiteral("a_b.com"),
         QStringLiteral("-a.com"), QStringLiteral("Zeta.com")},
        {QStringLiteral(" Cats  Dogs "), QStringLiteral("cats dogs"), QStringLiteral("B"),
         QStringLiteral("https://x.com")},
        QStringLiteral("ORG.example.SELF"));

    // Joining name and identifier lets one comparison show the order, what was dropped, and which
    // of two entries with the same identifier was kept: "Slack", not "Slack Beta".
    QStringList names;
    for (const GroupAppTarget& target : targets.appTargets)
        names.append(target.appName + u'=' + target.bundleIdentifier);
    // The first target of an identifier wins; identifiers differing in case are different applications.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Other Slack=COM.SLACK"), QStringLiteral("Slack=com.slack"),
                                  QStringLiteral("Zoom=us.zoom")}));
    // Eight entries leave three hosts. The full URL and the plain "example.com" become one,
    // "vesperan.app" and its subdomain are left out, and the two malformed hosts are dropped.
    EXPECT_EQ(targets.websiteHosts,
              (QStringList{QStringLiteral("example.com"), QStringLiteral("news.org"), QStringLiteral("zeta.com")}));
    // Keywords are trimmed, lowercased and have inner runs of spaces reduced to one before
    // duplicates are removed, so " Cats  Dogs " and "cats dogs" merge. Text that is a URL is not
    // taken as a keyword.
    EXPECT_EQ(targets.websiteKeywords, (QStringList{QStringLiteral("b"), QStringLiteral("cats dogs")}));
}

TEST(GroupOperations, RefusalsWriteTheirTextAndChangeNothing)
{
    struct Case
    {
        const char* name;
        // The identifiers are passed in because each row gets its own tracker with newly made
        // groups. The result is the operation's own answer, which must be false.
        std::function<bool(RuleTracker&, const QUuid& work, const QUuid& home)> operation;
        QString message;
    };
    // A usable target for the rows about names and missing groups, so that they cannot be refused
    // for having no targets instead.
    const QStringList host{QStringLiteral("example.com")};
    const Case cases[] = {
        {"create without a name",
         [&](RuleTracker& r, const QUuid&, const QUuid&) {
             return r->rules().createAppGroup(QStringLiteral(" \n "), {}, host, {}, false);
         },
         refusals::kGroupNameRequired},
        {"create with a name that differs only in case",
         [&](RuleTracker& r, const QUuid&, const QUuid&) {
             // The name is trimmed before it is compared, and the message quotes the trimmed
             // typing, "work", not the stored "Work".
             return r->rules().createAppGroup(QStringLiteral("  work "), {}, host, {}, false);
         },
         refusals::groupNameTaken(QStringLiteral("work"))},
        {"create with only unusable targets",
         [&](RuleTracker& r, const QUuid&, const QUuid&) {
             // Targets are given, but cleaning drops every one of them. What counts is what
             // remains, and the adult-site flag is off as well, so nothing is left to block.
             return r->rules().createAppGroup(
                 QStringLiteral("Empty"),
                 {app(QStringLiteral("com.vesper.app")), app(QStringLiteral("unknown.bundle"))},
                 {QStringLiteral("a_b.com"), QStringLiteral("-a.com"), QStringLiteral("vesperan.app")},
                 {QStringLiteral("https://x.com"), QStringLiteral("  ")}, false);
         },
         refusals::kGroupNeedsTargets},
        {"update of a group that no longer exists",
         [&](RuleTracker& r, const QUuid&, const QUuid&) {
             return r->rules().updateAppGroup(QUuid::createUuid(), QStringLiteral("X"), {}, host, {}, std::nullopt);
         },
         refusals::kGroupGone},
        {"update to an empty name",
         [&](RuleTracker& r, const QUuid& work, const QUuid&) {
             return r->rules().updateAppGroup(work, QString(), {}, host, {}, std::nullopt);
         },
         refusals::kGroupNameRequired},
        {"rename onto another group's name",
         [&](RuleTracker& r, const QUuid&, const QUuid& home) {
             // The clash is with the other group: "Home" asks for a name that "Work" holds in
             // another case. A group may change the case of its own name, as a later test shows.
             return r->rules().updateAppGroup(home, QStringLiteral("WORK"), {}, host, {}, std::nullopt);
         },
         refusals::groupNameTaken(QStringLiteral("WORK"))},
        {"update that removes every target",
         [&](RuleTracker& r, const QUuid& work, const QUuid&) {
             // The group's own name is valid here, so the lack of targets is the only ground for
             // refusal.
             return r->rules().updateAppGroup(work, kWork, {}, {}, {}, false);
         },
         refusals::kGroupNeedsTargets},
    };
    for (const Case& testCase : cases) {
        RuleTracker r;
        const QUuid work = r.createGroup(kWork, {app(QStringLiteral("com.slack"))}, host);
        const QUuid home = r.createGroup(QStringLiteral("Home"), {}, {QStringLiteral("news.org")});
        // Both the groups in memory and the stored text are captured, since a refusal must leave
        // each as it was.
        const QList<AppGroup> groupsBefore = r->appGroups();
        const std::optional<QString> storedBefore = r.storedText();
        // Moves the clock on from the time of creation, so a time written by a refused request
        // would differ from the one already there.
        r.setNow(at(9, 5));

        EXPECT_FALSE(testCase.operation(r, work, home)) << testCase.name;
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        EXPECT_EQ(r->appGroups(), groupsBefore) << testCase.name;
        EXPECT_EQ(r.storedText(), storedBefore) << testCase.name;
    }
}

TEST(GroupOperations, CreateStoresTheCanonicalGroupInNameOrderAndSavesIt)
{
    RuleTracker r;
    r.createGroup(QStringLiteral("beta"), {}, {QStringLiteral("b.com")});
    ASSERT_TRUE(
        r->rules().createAppGroup(QStringLiteral("  Alpha \n"),
                                  {app(QStringLiteral("us.zoom"), QStringLiteral("Zoom")),
                                   app(QStringLiteral("com.slack"), QStringLiteral("Slack"))},
                                  {QStringLiteral("HTTPS://Example.COM.:8080/p?q"), QStringLiteral("example.com")},
                                  {QStringLiteral("Cats")}, true));

    // "beta" was created first yet must end up second, so a new group is placed by name and not
    // appended. The size is asserted because the lines below index the list.
    ASSERT_EQ(r->appGroups().size(), 2);
    const AppGroup& alpha = r->appGroups()[0];
    EXPECT_EQ(alpha.name, QStringLiteral("Alpha"));
    // The applications were given as Zoom, Slack; the stored order does not depend on the order of
    // typing.
    EXPECT_EQ(alpha.appTargets, (QList<GroupAppTarget>{app(QStringLiteral("com.slack"), QStringLiteral("Slack")),
                                                       app(QStringLiteral("us.zoom"), QStringLiteral("Zoom"))}));
    EXPECT_EQ(alpha.websiteHosts, QStringList{QStringLiteral("example.com")});
    EXPECT_EQ(alpha.websiteKeywords, QStringList{QStringLiteral("cats")});
    EXPECT_TRUE(alpha.blocksAdultSites);
    EXPECT_EQ(alpha.createdAt, at(9));
    EXPECT_EQ(alpha.updatedAt, at(9));
    EXPECT_EQ(r->appGroups()[1].name, QStringLiteral("beta"));
    // What was saved must match the list in memory, order included.
    EXPECT_EQ(r.stored().appGroups, r->appGroups());
    EXPECT_FALSE(r->errorMessage().has_value());

    // The adult-site flag alone is a target.
    EXPECT_TRUE(r->rules().createAppGroup(QStringLiteral("Adult"), {}, {}, {}, true));
}

TEST(GroupOperations, UpdateKeepsIdentityAndTheFlagWhenNotGiven)
{
    RuleTracker r;
    const QUuid id = r.createGroup(kWork, {app(QStringLiteral("com.slack"))}, {QStringLiteral("a.com")}, {}, true);
    // One hour later, so that the creation time, which must stay, can be told from the update
    // time, which must move.
    r.setNow(at(10));

    // Changing only the case of its own name is allowed; removing targets is, without a strict lock.
    ASSERT_TRUE(r->rules().updateAppGroup(id, QStringLiteral("WORK"), {}, {QStringLiteral("b.com")}, {}, std::nullopt));
    const AppGroup& group = r->appGroups()[0];
    EXPECT_EQ(group.id, id);
    EXPECT_EQ(group.name, QStringLiteral("WORK"));
    EXPECT_TRUE(group.appTargets.isEmpty());
    EXPECT_EQ(group.websiteHosts, QStringList{QStringLiteral("b.com")});
    // The update passed no value for the flag, which means "leave it as it is", so the value set
    // at creation remains.
    EXPECT_TRUE(group.blocksAdultSites);
    EXPECT_EQ(group.createdAt, at(9));
    EXPECT_EQ(group.updatedAt, at(10));
    EXPECT_EQ(r.stored().appGroups, r->appGroups());

    // An explicit false, unlike no value, turns the flag off. That works here because no strict
    // lock holds the group.
    ASSERT_TRUE(r->rules().updateAppGroup(id, QStringLiteral("WORK"), {}, {QStringLiteral("b.com")}, {}, false));
    EXPECT_FALSE(r->appGroups()[0].blocksAdultSites);
}

TEST(GroupOperations, AStrictLockKeepsEveryTargetOfTheGroup)
{
    RuleTracker r;
    const QUuid id = r.createGroup(kWork, {app(QStringLiteral("com.slack"))}, {QStringLiteral("a.com")},
                                   {QStringLiteral("cats")}, true);
    // The third argument makes the block strict. It runs for 3600 seconds from 09:00, so every
    // request below, made at 09:10, falls within the lock.
    ASSERT_TRUE(r->rules().startSessionBlock(id, 3600, true, 0, 0));
    r.setNow(at(9, 10));

    // An application may not leave; the rename in the same request is not applied either.
    EXPECT_FALSE(r->rules().updateAppGroup(id, QStringLiteral("Renamed"), {}, {QStringLiteral("a.com")}, {}, true));
    EXPECT_EQ(r->errorMessage(), QStringLiteral("This group is in strict mode. Queue unlock and wait until the lock "
                                                "clears before removing targets."));
    EXPECT_EQ(r->appGroups()[0].name, kWork);

    // Hosts and keywords come back, the adult-site flag stays on, renaming and adding go through.
    ASSERT_TRUE(r->rules().updateAppGroup(id, QStringLiteral("Renamed"),
                                          {app(QStringLiteral("com.slack")), app(QStringLiteral("us.zoom"))},
                                          {QStringLiteral("b.com")}, {}, false));
    // A request that succeeds under a lock can leave more targets than it named, so a caller has
    // to read the group back rather than assume its own input was stored.
    const AppGroup& group = r->appGroups()[0];
    EXPECT_EQ(group.name, QStringLiteral("Renamed"));
    EXPECT_EQ(group.appTargets.size(), 2);
    // The request named only "b.com". The protected "a.com" is merged in beside it.
    EXPECT_EQ(group.websiteHosts, (QStringList{QStringLiteral("a.com"), QStringLiteral("b.com")}));
    EXPECT_EQ(group.websiteKeywords, QStringList{QStringLiteral("cats")});
    EXPECT_TRUE(group.blocksAdultSites);

    // Removing everything is refused for having no target, before the lock is looked at.
    EXPECT_FALSE(r->rules().updateAppGroup(id, QStringLiteral("Renamed"), {}, {}, {}, false));
    EXPECT_EQ(r->errorMessage(), refusals::kGroupNeedsTargets);
}

TEST(GroupOperations, DeletionWaitsForRunningAndRecurringBlocks)
{
    RuleTracker r;
    const QUuid oneTime = r.createGroup(QStringLiteral("One-time"), {app(QStringLiteral("com.slack"))});
    const QUuid recurring = r.createGroup(QStringLiteral("Recurring"), {app(QStringLiteral("us.zoom"))});
    // Sixty seconds from 09:00, so this block ends at 09:01.
    ASSERT_TRUE(r->rules().startSessionBlock(oneTime, 60, false, 0, 0));
    ASSERT_TRUE(
        r->rules().createRecurringBlock(recurring, RecurringBlock::Condition::scheduled({1320, 1380}), false, 0, 0));

    EXPECT_FALSE(r->rules().canDeleteAppGroup(oneTime));
    // The refusal is read from the error message and the unchanged number of groups, as the call's
    // result is not used here.
    r->rules().deleteAppGroup(oneTime);
    EXPECT_EQ(r->errorMessage(), kGroupInUseMessage);
    EXPECT_EQ(r->appGroups().size(), 2);

    // Outside its window, a recurring rule still names the group.
    r->setErrorMessage(std::nullopt);
    r->rules().deleteAppGroup(recurring);
    // The message was cleared before this call, so the text must come from this refusal and cannot
    // be left over from the first one.
    EXPECT_EQ(r->errorMessage(), kGroupInUseMessage);

    // A block that ended a second ago no longer counts, even while still listed.
    r.setNow(at(9, 1, 1));
    // It is now 09:01:01. The answer follows the block's end time and does not wait for the block
    // to be taken off the list.
    EXPECT_TRUE(r->rules().canDeleteAppGroup(oneTime));
    r->rules().deleteAppGroup(oneTime);
    ASSERT_EQ(r->appGroups().size(), 1);
    EXPECT_EQ(r.stored().appGroups, r->appGroups());
    // An identifier that is no longer in the list still gets a readable name, while the group that
    // remains gives its own.
    EXPECT_EQ(r->rules().groupName(oneTime), QStringLiteral("Deleted Group"));
    EXPECT_EQ(r->rules().groupName(recurring), QStringLiteral("Recurring"));
}

TEST(GroupOperations, TheUnknownBundlePlaceholderNeverBecomesATarget)
{
    RuleTracker r;
    // The placeholder comes in two spellings, the second with spaces and capitals, so a plain
    // comparison of the text would let it through.
    const QUuid id = r.createGroup(kWork, {app(QStringLiteral("unknown.bundle"), QStringLiteral("Unknown App")),
                                           app(QStringLiteral(" Unknown.Bundle "), QStringLiteral("Other")),
                                           app(QStringLiteral("com.slack"))});
    EXPECT_EQ(findGroup(r->appGroups(), id)->appTargets, QList<GroupAppTarget>{app(QStringLiteral("com.slack"))});

    // So a block of the group never writes a row that would match every application without an identifier.
    ASSERT_TRUE(r->rules().startSessionBlock(id, 600, true, 0, 0));
    // A null pointer means that the block wrote no row for this identifier.
    EXPECT_EQ(r.appRow(QStringLiteral("unknown.bundle")), nullptr);
    // The row for the real application shows that the block did write its rows; without this
    // check, the missing placeholder row would prove nothing.
    EXPECT_NE(r.appRow(QStringLiteral("com.slack")), nullptr);
}
