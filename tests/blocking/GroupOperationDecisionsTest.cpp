/*
 * Checks the decisions to create, update and delete a group of blocked targets. Creation and
 * update clean the requested name and targets, check them in a fixed order, and give back the
 * whole group to store; deletion gives back the list of groups that remain. An update must also
 * respect a hold, which a strict block or rule in force or a running break puts on the group's
 * targets. The tables start from the groups Work and Home and ask at 09:00, an hour after both
 * were saved, so changed and kept timestamps can be told apart.
 */
#include "blocking/rules/GroupOperations.h"

#include "BlockingTestSupport.h"
#include "blocking/RuleRefusalTexts.h"
#include "platform/BuildInfo.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

using Condition = RecurringBlock::Condition;

const QString kSlack = QStringLiteral("com.slack");
const QString kZoom = QStringLiteral("us.zoom");
// Passed to the decisions as the application's own bundle identifier. A target with this
// identifier is dropped, in any letter case.
const QString kSelf = QStringLiteral("org.example.self");
// Written out in full, so a change to the wording fails the deletion test.
const QString kInUse = QStringLiteral("This group is used by an active block or recurring rule.");

// The name goes into the text as the user typed it, trimmed but in its own letter case, and not as
// the existing group spells it.
Refusal duplicateName(const QString& name)
{
    return Refusal::saying(refusals::groupNameTaken(name));
}

GroupAppTarget app(const QString& bundleIdentifier, const QString& appName)
{
    // Takes the identifier first, while GroupAppTarget has the name first; keep the swap when
    // editing.
    return GroupAppTarget{appName, bundleIdentifier};
}

/// A group as the list holds it: canonical targets, created and last changed at 08:00.
AppGroup saved(AppGroup group)
{
    group.createdAt = june11(8);
    group.updatedAt = june11(8);
    return group;
}

/// "Work" (Slack, a.com, "cats", adult sites on) and "Home" (news.org).
QList<AppGroup> workAndHome()
{
    // The group builder names the application slack, after its identifier, so expected values for
    // an unchanged target use that spelling and not Slack.
    return {
        saved(group(1, QStringLiteral("Work"), {kSlack}, {QStringLiteral("a.com")}, {QStringLiteral("cats")}, true)),
        saved(group(2, QStringLiteral("Home"), {}, {QStringLiteral("news.org")})),
    };
}

} // namespace

TEST(GroupOperationDecisions, ChecksNameThenTargetsAndStoresTheCanonicalGroup)
{
    // Café is added to show that names are compared without letter case but with accents: Cafe is
    // free, while home is taken.
    const QList<AppGroup> groups = workAndHome() + QList<AppGroup>{saved(group(3, QStringLiteral("Café"), {kZoom}))};
    const Date now = june11(9);
    // A new group takes the id and the time that the caller passes in, and both timestamps are the
    // same.
    const auto created = [&](const QString& name, const QList<GroupAppTarget>& apps, const QStringList& hosts,
                             const QStringList& keywords, bool adult) {
        return AppGroup{{.name = name,
                         .appTargets = apps,
                         .websiteHosts = hosts,
                         .websiteKeywords = keywords,
                         .blocksAdultSites = adult},
                        uuid(50),
                        now,
                        now};
    };
    // One valid host, so that a case about the name cannot fail for want of targets, and the
    // reverse.
    const QStringList aHost{QStringLiteral("b.com")};
    struct Case
    {
        const char* name;
        // The adult-site flag may be left out of a request, which is not the same as false.
        // Creation treats both as off, but an update keeps the stored value when it is left out.
        AppGroupRequest request;
        DecisionOutcome<AppGroup> expected;
    };
    // Names are checked before targets, so a request with both faults gets the name's refusal. In
    // the last case the address loses its scheme, trailing dot, port, path and query, becomes
    // news.org and merges with the second entry. Of the two applications with one identifier the
    // first keeps its name, the own one goes, and identifiers and hosts come out sorted. The case
    // of dropped targets shows that a group left empty by the cleaning is refused like one that
    // was empty from the start.
    const Case cases[] = {
        {"name of white space and line breaks",
         {.name = QStringLiteral(" \n\t "), .websiteHosts = aHost},
         Refusal::saying(refusals::kGroupNameRequired)},
        {"the name is checked before the targets", {.name = QString()}, Refusal::saying(refusals::kGroupNameRequired)},
        {"another group's name in other letter case, shown trimmed",
         {.name = QStringLiteral("  wORK \n"), .websiteHosts = aHost},
         duplicateName(QStringLiteral("wORK"))},
        {"a taken name is checked before the targets",
         {.name = QStringLiteral("home")},
         duplicateName(QStringLiteral("home"))},
        {"only targets that are dropped",
         {.name = QStringLiteral("Empty"),
          .appTargets = {app(kSelf, QStringLiteral("Self")), app(QString::fromLatin1(build::kAppId), QString()),
                         app(QStringLiteral(" Unknown.Bundle "), QStringLiteral("Unknown"))},
          .websiteHosts = {QStringLiteral("a_b.com"), QStringLiteral("www.") + QString::fromLatin1(build::kWebDomain)},
          .websiteKeywords = {QStringLiteral("  ")}},
         Refusal::saying(refusals::kGroupNeedsTargets)},
        {"no target and adult sites not asked for",
         {.name = QStringLiteral("Empty")},
         Refusal::saying(refusals::kGroupNeedsTargets)},
        {"no target and adult sites off",
         {.name = QStringLiteral("Empty"), .blocksAdultSites = false},
         Refusal::saying(refusals::kGroupNeedsTargets)},
        {"the adult-site flag alone",
         {.name = QStringLiteral("Adult"), .blocksAdultSites = true},
         created(QStringLiteral("Adult"), {}, {}, {}, true)},
        {"a name that differs from another only by an accent",
         {.name = QStringLiteral("Cafe"), .websiteHosts = aHost},
         created(QStringLiteral("Cafe"), {}, aHost, {}, false)},
        {"trimmed name, targets cleaned and sorted, adult sites off when not given",
         {.name = QStringLiteral("  Focus \n"),
          .appTargets = {app(kZoom, QStringLiteral("Zoom")), app(kSlack, QStringLiteral("Slack")),
                         app(kSlack, QStringLiteral("Slack Beta")), app(QStringLiteral("ORG.EXAMPLE.SELF"), QString())},
          .websiteHosts = {QStringLiteral("HTTPS://News.ORG.:8080/x?q"), QStringLiteral("news.org"),
                           QStringLiteral("b.com")},
          .websiteKeywords = {QStringLiteral("Cats"), QStringLiteral("cats")}},
         created(QStringLiteral("Focus"), {app(kSlack, QStringLiteral("Slack")), app(kZoom, QStringLiteral("Zoom"))},
                 {QStringLiteral("b.com"), QStringLiteral("news.org")}, {QStringLiteral("cats")}, false)},
    };
    for (const Case& testCase : cases)
        expectOutcome(decideAppGroupCreation(groups, testCase.request, kSelf, uuid(50), now), testCase.expected,
                      testCase.name);
}

TEST(GroupOperationDecisions, ChecksInOrderAndAStrictHoldKeepsEveryTarget)
{
    const QList<AppGroup> groups = workAndHome();
    const Date now = june11(9);
    const QStringList aCom{QStringLiteral("a.com")};
    const QStringList cats{QStringLiteral("cats")};
    // Matches the stored target exactly, name included, so these cases leave the application as it
    // is.
    const QList<GroupAppTarget> slack{app(kSlack, QStringLiteral("slack"))};
    // Starts from the stored Work group, so the id and the creation time at 08:00 must survive the
    // update, while the change time moves to now.
    const auto updated = [&](const QString& name, const QList<GroupAppTarget>& apps, const QStringList& hosts,
                             const QStringList& keywords, bool adult) {
        AppGroup result = groups[0];
        result.name = name;
        result.appTargets = apps;
        result.websiteHosts = hosts;
        result.websiteKeywords = keywords;
        result.blocksAdultSites = adult;
        result.updatedAt = now;
        return result;
    };

    const SessionBlock strictBlock = oneTime(10, 1, june11(12), true);
    // Not strict, but on a break until 09:10. The running break alone is what holds the group.
    SessionBlock onBreak = oneTime(11, 1, june11(12));
    onBreak.breakDurationMinutes = 15;
    onBreak.breakLimitCount = 1;
    onBreak.breaksUsedCount = 1;
    onBreak.activeBreakUntil = june11(9, 10);
    // The request was made at 08:00 and falls due an hour later, at 09:00, which is now. The block
    // still runs until 12:00 but no longer holds the targets.
    SessionBlock unlockDue = strictBlock;
    unlockDue.strictUnlockRequestedAt = june11(8);
    // An end at exactly now counts as over, so being strict has no effect any more.
    const SessionBlock strictEndingNow = oneTime(12, 1, now, true);
    const RecurringBlock strictLimit = recurring(20, 1, Condition::usageLimit(30), true);
    // Belongs to group 2 and must not hold group 1, although it is strict and in force.
    const RecurringBlock strictRuleOfHome = recurring(21, 2, Condition::always(), true);
    // The limit of 30 minutes is 1800 seconds: this value reaches it, and the next one, at 1799,
    // does not.
    const UsagePair limitReached = usagePair({{kSlack, 1800.0}});
    const UsagePair limitNotReached = usagePair({{kSlack, 1799.0}});

    // Cases name only the members that matter to them and leave the others at their defaults. The
    // names have to follow the order of declaration, as C++ requires for designated initializers.
    struct Case
    {
        const char* name;
        QUuid id;
        AppGroupRequest request;
        QList<SessionBlock> sessionBlocks{};
        QList<RecurringBlock> recurringBlocks{};
        UsagePair usage{};
        /// Today's usage is read to decide the hold, and only for a usage-limit rule of the group.
        bool readsUsage = false;
        DecisionOutcome<AppGroup> expected;
    };
    // The refusals come in this order: the group is gone, the name is empty, the name is taken, no
    // target is left, a held target is missing. Under a hold the kinds of target differ. A missing
    // application, or one whose identifier changed its letter case, refuses the whole update, even
    // a rename. Missing hosts and keywords are put back without a refusal, and the flag stays on.
    // So dropping a.com and cats while adding b.com and dogs gives all four. Without a hold,
    // removals go through.
    const Case cases[] = {
        {.name = "a group that no longer exists, checked before the name",
         .id = uuid(9),
         .request = {.name = QString()},
         .expected = Refusal::saying(refusals::kGroupGone)},
        {.name = "empty name",
         .id = uuid(1),
         .request = {.name = QStringLiteral("  "), .appTargets = slack},
         .expected = Refusal::saying(refusals::kGroupNameRequired)},
        {.name = "the other group's name in other letter case",
         .id = uuid(1),
         .request = {.name = QStringLiteral("HOME"), .appTargets = slack},
         .expected = duplicateName(QStringLiteral("HOME"))},
        {.name = "no target left and the flag switched off",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"), .blocksAdultSites = false},
         .expected = Refusal::saying(refusals::kGroupNeedsTargets)},
        {.name = "strict block: an application removed, with a rename",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Renamed"), .websiteHosts = aCom, .websiteKeywords = cats},
         .sessionBlocks = {strictBlock},
         .expected = Refusal::saying(refusals::kStrictGroupKeepsTargets)},
        {.name = "strict block: the application's identifier in other letter case",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"),
                     .appTargets = {app(QStringLiteral("COM.SLACK"), QStringLiteral("Slack"))}},
         .sessionBlocks = {strictBlock},
         .expected = Refusal::saying(refusals::kStrictGroupKeepsTargets)},
        {.name = "strict block: no target at all is refused for that, not for the lock",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"), .blocksAdultSites = false},
         .sessionBlocks = {strictBlock},
         .expected = Refusal::saying(refusals::kGroupNeedsTargets)},
        {.name = "a break of a plain one-time block holds the group as well",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"), .websiteHosts = aCom},
         .sessionBlocks = {onBreak},
         .expected = Refusal::saying(refusals::kStrictGroupKeepsTargets)},
        {.name = "strict usage-limit rule at its limit",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"), .websiteHosts = aCom},
         .recurringBlocks = {strictLimit},
         .usage = limitReached,
         .readsUsage = true,
         .expected = Refusal::saying(refusals::kStrictGroupKeepsTargets)},
        {.name = "own name in capitals; the flag not given stays on",
         .id = uuid(1),
         .request = {.name = QStringLiteral(" WORK "), .appTargets = slack, .websiteHosts = aCom},
         .expected = updated(QStringLiteral("WORK"), slack, aCom, {}, true)},
        {.name = "the kept flag alone is a target",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work")},
         .expected = updated(QStringLiteral("Work"), {}, {}, {}, true)},
        {.name = "without a hold every target and the flag may go",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"),
                     .websiteHosts = {QStringLiteral("B.com")},
                     .blocksAdultSites = false},
         .expected = updated(QStringLiteral("Work"), {}, {QStringLiteral("b.com")}, {}, false)},
        {.name = "strict block: hosts and keywords come back, the flag stays on, rename and additions pass",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Deep Work"),
                     .appTargets = {app(kZoom, QStringLiteral("Zoom")), app(kSlack, QStringLiteral("slack"))},
                     .websiteHosts = {QStringLiteral("b.com")},
                     .websiteKeywords = {QStringLiteral("dogs")},
                     .blocksAdultSites = false},
         .sessionBlocks = {strictBlock},
         .expected = updated(QStringLiteral("Deep Work"),
                             {app(kSlack, QStringLiteral("slack")), app(kZoom, QStringLiteral("Zoom"))},
                             {QStringLiteral("a.com"), QStringLiteral("b.com")},
                             {QStringLiteral("cats"), QStringLiteral("dogs")}, true)},
        {.name = "a strict block whose unlock is due holds nothing",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"), .websiteHosts = aCom},
         .sessionBlocks = {unlockDue},
         .expected = updated(QStringLiteral("Work"), {}, aCom, {}, true)},
        {.name = "a strict block that ends at this instant holds nothing",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"), .websiteHosts = aCom},
         .sessionBlocks = {strictEndingNow},
         .expected = updated(QStringLiteral("Work"), {}, aCom, {}, true)},
        {.name = "strict usage-limit rule a second short of its limit",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"), .websiteHosts = aCom},
         .recurringBlocks = {strictLimit},
         .usage = limitNotReached,
         .readsUsage = true,
         .expected = updated(QStringLiteral("Work"), {}, aCom, {}, true)},
        {.name = "a strict rule of another group",
         .id = uuid(1),
         .request = {.name = QStringLiteral("Work"), .websiteHosts = aCom},
         .recurringBlocks = {strictRuleOfHome},
         .expected = updated(QStringLiteral("Work"), {}, aCom, {}, true)},
    };
    for (const Case& testCase : cases) {
        // The function runs only if the decision asks for usage, so a case can tell a read from no
        // read.
        TodayUsage usage([&] { return testCase.usage; });
        const AppGroupUpdateInput input{
            .id = testCase.id,
            .request = testCase.request,
            .rules = {.appGroups = groups,
                      .sessionBlocks = testCase.sessionBlocks,
                      .recurringBlocks = testCase.recurringBlocks},
            .now = now,
            .calendar = kBerlin,
            .appBundleIdentifier = kSelf,
        };
        // The input holds copies of the case's lists, and the update always concerns the groups as
        // they were first built, so cases do not affect each other.
        expectOutcome(decideAppGroupUpdate(input, usage), testCase.expected, testCase.name);
        // Reached even when the outcome check fails, because its ASSERT leaves only expectOutcome.
        // Most cases expect no read, including those refused for the name or targets.
        EXPECT_EQ(usage.wasLoaded(), testCase.readsUsage) << testCase.name;
    }
}

TEST(GroupOperationDecisions, WaitsForRunningAndRecurringBlocksOfTheGroup)
{
    const QList<AppGroup> groups = workAndHome();
    const Date now = june11(9);
    // A recurring rule keeps its group in use even when it is switched off, as it could be
    // switched on again and would need the group.
    RecurringBlock disabled = recurring(20, 1, Condition::always());
    disabled.isEnabled = false;
    // Two reasons not to be in force at 09:00: the window opens at 22:00 and the pause lasts until
    // 10:00. The rule still counts as using the group.
    RecurringBlock pausedOutsideWindow = recurring(21, 1, window(22, 0, 23, 0));
    pausedOutsideWindow.temporaryDisableUntil = june11(10);
    // Has the same id as Home but another name and target, so it shows that deletion goes by id
    // and does not stop at the first match.
    const AppGroup homeCopy = saved(group(2, QStringLiteral("Home again"), {kZoom}));

    struct Case
    {
        const char* name;
        QUuid id;
        QList<SessionBlock> sessionBlocks{};
        QList<RecurringBlock> recurringBlocks{};
        QList<AppGroup> extraGroups{};
        // An accepted deletion gives the list of groups to keep, in their former order.
        DecisionOutcome<QList<AppGroup>> expected;
    };
    // One-time blocks count only while they run: an end at 09:00:01 refuses, an end at 09:00:00
    // does not, even for a strict block. Recurring rules count in any state, but only those of the
    // group itself. An unknown id is no refusal here and leaves the list as it was, whereas an
    // update of an unknown group is refused.
    const Case cases[] = {
        {.name = "a one-time block that runs a second longer",
         .id = uuid(1),
         .sessionBlocks = {oneTime(10, 1, now + 1)},
         .expected = Refusal::saying(kInUse)},
        {.name = "a disabled recurring rule",
         .id = uuid(1),
         .recurringBlocks = {disabled},
         .expected = Refusal::saying(kInUse)},
        {.name = "a paused recurring rule outside its window",
         .id = uuid(1),
         .recurringBlocks = {pausedOutsideWindow},
         .expected = Refusal::saying(kInUse)},
        {.name = "a one-time block that ends at this instant",
         .id = uuid(1),
         .sessionBlocks = {oneTime(10, 1, now, true)},
         .expected = QList<AppGroup>{groups[1]}},
        {.name = "blocks of another group",
         .id = uuid(1),
         .sessionBlocks = {oneTime(10, 2, june11(12), true)},
         .recurringBlocks = {recurring(20, 2, Condition::always(), true)},
         .expected = QList<AppGroup>{groups[1]}},
        {.name = "an id that no group has", .id = uuid(9), .expected = groups},
        {.name = "every group with the id goes",
         .id = uuid(2),
         .extraGroups = {homeCopy},
         .expected = QList<AppGroup>{groups[0]}},
    };
    for (const Case& testCase : cases) {
        // The extra groups follow Work and Home, so the duplicate id comes last in the list.
        const BlockRules rules{.appGroups = groups + testCase.extraGroups,
                               .sessionBlocks = testCase.sessionBlocks,
                               .recurringBlocks = testCase.recurringBlocks};
        expectOutcome(decideAppGroupDeletion(testCase.id, rules, now), testCase.expected, testCase.name);
    }
}
