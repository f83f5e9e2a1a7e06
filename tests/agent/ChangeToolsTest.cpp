/*
 * Exercises the three change tools, updateGroup, deleteGroup and editBlock, against a real tracker
 * filled by a fixture. Each tool takes its arguments as JSON text and gives back a
 * MutationOutcome: a JSON result for the model and, if the request is accepted, a staged mutation
 * with a title, summary lines and a typed payload. Staging is a proposal, so the tests pair the
 * check of the outcome with a check that the tracker's groups and rules are as before. Groups and
 * blocks are named to the tools by short refs computed from the tracker, so a test has to create
 * them before it can build its arguments. The refusal tables also fix which message wins when a
 * request has several faults.
 */
#include "agent/tools/ChangeTools.h"

#include "agent/BlockAgentChatViewModel.h"
#include "agent/ToolCatalogue.h"
#include "agent/tools/AgentTools.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "agent/tools/ToolValues.h"
#include "blocking/rules/RecurringActivity.h"
#include "platform/testing/FixedInstalledApplications.h"
#include "support/AwaitTask.h"
#include "tracker/RuleOperationsSupport.h"
#include "tracker/TrackerFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vesper;
using namespace vesper::agent;
using namespace vesper::agent::tools;
using vesper::test::TrackerFixture;

namespace {

// The spaces on both sides belong to the constant, so the expected summary lines join it with a
// plain +. Those lines are compared as whole strings.
const QString kArrow = QStringLiteral(" \u2192 ");

// Comparing parsed objects leaves key order and spacing out of the check. Text that is not a JSON
// object gives an empty object, so a comparison with a filled one fails instead of stopping the
// test.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

/// "host0.example, host1.example, ..." of the given count.
QString hosts(int count)
{
    // The numbers start at 0 and do not repeat, so hosts(300) is 300 different targets and a size
    // limit cannot be missed because duplicates were merged.
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("host%1.example").arg(i));
    return list.join(QStringLiteral(", "));
}

// Writes the arguments as a tool call would carry them. QJsonObject sorts its keys, so the order
// in which a test row lists the fields does not reach the tool.
QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

/// Three groups: Social (two apps, two hosts, a keyword), Late (only the adult-sites list, held by a strict block)
/// and Games (one host).
struct ChangeFixture : TrackerFixture
{
    // Has to stay above the three group ids: members are initialised in the order they are
    // declared, and addGroup already uses the tracker.
    std::unique_ptr<AppUsageTracker> tracker = makeTracker();
    QUuid social = addGroup("Social", {{"Slack", "com.slack"}, {"Discord", "com.discord"}}, {"reddit.com", "x.com"},
                            {"memes"}, false);
    // No app, site or keyword, just the adult-sites flag. The strict block is not started here; a
    // test that needs it calls startSessionBlock itself.
    QUuid late = addGroup("Late", {}, {}, {}, true);
    QUuid games = addGroup("Games", {}, {"games.example"}, {}, false);

    QUuid addGroup(const QString& name, const QList<GroupAppTarget>& apps, const QStringList& hosts,
                   const QStringList& keywords, bool adult)
    {
        // An EXPECT rather than an ASSERT because the method returns a value, and the fatal
        // assertions work only in functions returning void. The group name is printed to show
        // which of the three failed.
        EXPECT_TRUE(tracker->rules().createAppGroup(name, apps, hosts, keywords, adult)) << qPrintable(name);
        // Creation does not hand back the new id here, so the group is looked up again by its
        // name. The result is dereferenced directly, which relies on the creation having succeeded
        // and on the fixture's names being different from each other.
        return resolveGroup(std::nullopt, std::nullopt, name, *tracker)->id;
    }
    QString ref(const QUuid& group) const { return groupRef(*tracker, group); }
    // Looks the block up in a table built from the tracker at the time of the call, so a block
    // started later is found too. An id that is not in the table gives an empty string.
    QString blockRef(const QUuid& block) const { return blockRefs(*tracker).value(block); }
    // Takes an id the tracker holds, because the search result is dereferenced without comparing
    // it with the end. The reference points into the tracker's own list, so read it before
    // anything changes the groups.
    const AppGroup& group(const QUuid& id) const
    {
        return *std::find_if(tracker->appGroups().cbegin(), tracker->appGroups().cend(),
                             [&](const AppGroup& each) { return each.id == id; });
    }
};

} // namespace

// Many rows carry more than one fault, and the expected message shows which check runs first.
// Moving a check inside updateGroup can therefore break a row even if every single check still
// works.
TEST(ChangeTools, UpdateGroupToolRefusesInOrderAndStagesNothing)
{
    ChangeFixture fixture;
    // The strict hour on Late is what makes switching its adult-sites list off a refusal. Social
    // has no block, so its rows fail for reasons in the arguments alone.
    ASSERT_TRUE(fixture.tracker->rules().startSessionBlock(fixture.late, 3600, true, 0, 0));
    const QList<AppGroup> groupsBefore = fixture.tracker->appGroups();
    const QString social = fixture.ref(fixture.social);
    // Order shown by the rows: field types, presence of group_ref, lookup of the ref, whether
    // anything is asked for, reading of the lists, the adult-sites commitment, mixing of
    // replacement and patch fields. Neither a group's name nor its id passes as a ref. In the
    // removal row "slack" matches Slack whatever its case, so the message names just Zoom and
    // Teams. The limit of 500 counts all kinds together: 300 sites plus 201 keywords make 501.
    const struct
    {
        // Raw text rather than a JSON object, so that rows can hold what an object cannot: text
        // that is not JSON, a number too large for a double, or nothing. An empty string counts as
        // a call without arguments and reaches the missing group_ref message.
        QString arguments;
        QString error;
    } cases[] = {
        {R"({"group_ref":5})", "Invalid arguments for update_group."},
        {R"({"group_ref":"x","blocks_adult_sites":1e400})", "Invalid arguments for update_group."},
        {R"({"group_ref":"x","new_name":["a"]})", "Invalid arguments for update_group."},
        {"not json", "Invalid arguments for update_group."},
        {"", "group_ref is required for update_group."},
        {text({{"group_id", fixture.social.toString()}, {"group_name", "Social"}}),
         "group_ref is required for update_group."},
        {R"({"group_ref":"Social","new_name":"Chat"})",
         "Could not find that group_ref. Use list_current_groups first."},
        {text({{"group_ref", fixture.social.toString(QUuid::WithoutBraces)}, {"new_name", "Chat"}}),
         "Could not find that group_ref. Use list_current_groups first."},
        {text({{"group_ref", social}}), "Provide new_name, target changes, and/or blocks_adult_sites."},
        {text({{"group_ref", social}, {"new_name", " \n "}}),
         "Provide new_name, target changes, and/or blocks_adult_sites."},
        // The adult-sites refusal wins over mixing both forms; a list that does not read wins over both.
        {text({{"group_ref", fixture.ref(fixture.late)},
               {"blocks_adult_sites", false},
               {"websites_csv", "a.com"},
               {"add_websites_csv", "b.com"}}),
         "The adult-sites list cannot be disabled while this group has an active strict commitment. Queue strict "
         "unlock and wait for it to clear first."},
        {text({{"group_ref", fixture.ref(fixture.late)},
               {"blocks_adult_sites", false},
               {"add_apps_json", "{\"app_name\":\"x\"}"}}),
         "add_apps_json must be a JSON array of app objects or app-name strings."},
        {text({{"group_ref", social}, {"remove_apps_json", "[1]"}}),
         "remove_apps_json must be a JSON array of app objects or app-name strings."},
        {text({{"group_ref", social}, {"apps_json", "[]"}, {"remove_websites_csv", "x.com"}}),
         "Use either legacy replacement fields (apps_json/websites_csv/keywords_csv) or patch fields (add_*/remove_*), "
         "not both."},
        {text({{"group_ref", social}, {"new_name", "Chat"}, {"apps_json", "[\"Slack\"]"}}),
         "Each item in apps_json must include bundle_identifier."},
        {text({{"group_ref", social}, {"apps_json", "nope"}}),
         "apps_json must be a JSON array of app objects or app-name strings."},
        {text({{"group_ref", social}, {"add_apps_json", "[\"Slack\"]"}}),
         "Each item in add_apps_json must include bundle_identifier."},
        {text({{"group_ref", social}, {"remove_apps_json", "[\"Zoom\",\"slack\",\"Teams\"]"}}),
         "Could not find app target(s) to remove from this group: Zoom, Teams. Use list_current_groups first."},
        // A name of 101 characters, and more than 500 targets in one call, added, removed or replaced.
        {text({{"group_ref", social}, {"new_name", QString(101, u'n')}}),
         "new_name is too long: a group name has at most 100 characters."},
        {text({{"group_ref", social}, {"add_websites_csv", hosts(300)}, {"remove_keywords_csv", hosts(201)}}),
         "Too many targets for one update_group call: at most 500 apps, websites and keywords together."},
        {text({{"group_ref", social}, {"websites_csv", hosts(501)}}),
         "Too many targets for one update_group call: at most 500 apps, websites and keywords together."},
    };
    for (const auto& testCase : cases) {
        const MutationOutcome outcome = updateGroup(testCase.arguments, *fixture.tracker);
        // Compares the exact text, so the result has to be what failureResult builds, with no
        // extra field.
        EXPECT_EQ(outcome.result, failureResult(testCase.error)) << qPrintable(testCase.arguments);
        EXPECT_FALSE(outcome.staged.has_value()) << qPrintable(testCase.arguments);
    }
    EXPECT_EQ(fixture.tracker->appGroups(), groupsBefore);
}

// A request that is valid but leaves the group as it is succeeds with an "unchanged" mark and
// stages nothing, so there is no card to approve. This differs from a request that names no
// change, which is an error.
TEST(ChangeTools, UpdateGroupToolRequestsThatChangeNothingAnswerUnchanged)
{
    ChangeFixture fixture;
    const QString social = fixture.ref(fixture.social);
    const QString unchanged =
        text({{"success", true}, {"unchanged", true}, {"group_ref", social}, {"group_name", "Social"}});
    // The rows show what counts as equal. The ref is found in lower case, names are trimmed, and
    // hosts, keywords, app names and bundle identifiers are compared without regard to case.
    // Removing a bundle identifier the group lacks is no error, unlike removing an unknown app
    // name. Adding "Poker" and removing "poker" cancel out, because removals apply after
    // additions.
    const QJsonObject cases[] = {
        {{"group_ref", social.toLower()}, {"new_name", " Social "}},
        {{"group_ref", social}, {"blocks_adult_sites", false}},
        {{"group_ref", social}, {"remove_apps_json", "[{\"bundle_identifier\":\"x.none\"}]"}},
        {{"group_ref", social}, {"add_websites_csv", "X.COM"}, {"add_keywords_csv", "Memes"}},
        {{"group_ref", social}, {"add_keywords_csv", "Poker"}, {"remove_keywords_csv", "poker"}},
        {{"group_ref", social},
         {"apps_json", "[{\"app_name\":\"slack\",\"bundle_identifier\":\"COM.SLACK\"},"
                       "{\"app_name\":\"Discord\",\"bundle_identifier\":\"com.discord\"}]"}},
    };
    for (const QJsonObject& arguments : cases) {
        const MutationOutcome outcome = updateGroup(text(arguments), *fixture.tracker);
        EXPECT_EQ(parsed(outcome.result), parsed(unchanged)) << qPrintable(text(arguments));
        EXPECT_FALSE(outcome.staged.has_value()) << qPrintable(text(arguments));
    }
}

// Follows accepted edits from the request to the card. The payload carries the complete new state
// of the group, including the parts the request did not mention, while the summary lines tell just
// what was asked and what came of it.
TEST(ChangeTools, UpdateGroupToolStagesTheWholeNewStateWithItsPreviewLines)
{
    ChangeFixture fixture;
    ASSERT_TRUE(fixture.tracker->rules().startSessionBlock(fixture.late, 3600, true, 0, 0));
    const QList<AppGroup> groupsBefore = fixture.tracker->appGroups();
    const QString social = fixture.ref(fixture.social);
    const struct
    {
        // The id is kept beside the payload because the rows leave groupID out; the loop fills it
        // in before comparing.
        QUuid group;
        QJsonObject arguments;
        // The order of the lines is part of the check: rename, apps, sites, keywords, adult-sites
        // list. "Add" and "Remove" lines repeat the request, such as News.com, while "Final" lines
        // show the stored form, news.com. Keywords added and removed again still get their lines,
        // ending in "(none)". A flag that already has the asked value gets none, as in the Late
        // row.
        QStringList lines;
        // Lists in the payload come out sorted: Discord stands before Slack although the fixture
        // adds Slack first. An added app whose bundle identifier is already there replaces the
        // entry, so com.slack becomes "Slack Beta" and is not listed twice. In the replacement
        // form an empty apps_json keeps the apps, whereas a blank websites_csv empties the sites.
        MutationUpdateGroup payload;
    } cases[] = {
        {fixture.social,
         {{"group_ref", social}, {"new_name", "social"}},
         {"Rename: \"Social\"" + kArrow + "\"social\""},
         {{.name = "social",
           .appTargets = {{"Discord", "com.discord"}, {"Slack", "com.slack"}},
           .websiteHosts = {"reddit.com", "x.com"},
           .websiteKeywords = {"memes"}}}},
        {fixture.social,
         {{"group_ref", social},
          {"add_apps_json", "[{\"app_name\":\"Zoom\",\"bundle_identifier\":\"us.zoom\"},"
                            "{\"app_name\":\" Slack Beta \",\"bundle_identifier\":\"com.slack\"}]"},
          {"remove_apps_json", "[{\"app_name\":\"discord\"},{\"bundle_identifier\":\"x.none\"},{}]"},
          {"add_websites_csv", "News.com, x.com"},
          {"remove_websites_csv", "reddit.com"},
          {"add_keywords_csv", ",,"},
          {"blocks_adult_sites", true}},
         {"Add apps: Zoom, Slack Beta", "Remove apps: discord, x.none", "Final apps" + kArrow + "Slack Beta, Zoom",
          "Add sites: News.com, x.com", "Remove sites: reddit.com", "Final sites" + kArrow + "news.com, x.com",
          "Adult-sites list: Off" + kArrow + "On"},
         {{.name = "Social",
           .appTargets = {{"Slack Beta", "com.slack"}, {"Zoom", "us.zoom"}},
           .websiteHosts = {"news.com", "x.com"},
           .websiteKeywords = {"memes"},
           .blocksAdultSites = true}}},
        {fixture.social,
         {{"group_ref", social}, {"apps_json", " [] "}, {"websites_csv", "  "}, {"keywords_csv", "b, a"}},
         {"Apps" + kArrow + "Discord, Slack", "Sites" + kArrow + "(none)", "Keywords" + kArrow + "a, b"},
         {{.name = "Social",
           .appTargets = {{"Discord", "com.discord"}, {"Slack", "com.slack"}},
           .websiteHosts = {},
           .websiteKeywords = {"a", "b"}}}},
        {fixture.games,
         {{"group_ref", fixture.ref(fixture.games)},
          {"new_name", "Play"},
          {"add_keywords_csv", "Poker"},
          {"remove_keywords_csv", "poker"}},
         {"Rename: \"Games\"" + kArrow + "\"Play\"", "Add keywords: Poker", "Remove keywords: poker",
          "Final keywords" + kArrow + "(none)"},
         {{.name = "Play", .websiteHosts = {"games.example"}, .websiteKeywords = {}}}},
        // Turning the list on is allowed while a strict block holds the group.
        {fixture.late,
         {{"group_ref", fixture.ref(fixture.late)}, {"blocks_adult_sites", true}, {"new_name", "Night"}},
         {"Rename: \"Late\"" + kArrow + "\"Night\""},
         {{.name = "Night", .blocksAdultSites = true}}},
    };
    for (const auto& testCase : cases) {
        const QString arguments = text(testCase.arguments);
        const MutationOutcome outcome = updateGroup(arguments, *fixture.tracker);
        const QJsonObject result = parsed(outcome.result);
        ASSERT_EQ(result.value("success"), QJsonValue(true)) << qPrintable(outcome.result);
        // QJsonObject returns its keys sorted, so the expected list is in alphabetical order.
        // Comparing all of them also catches a field added to the result by mistake.
        EXPECT_EQ(result.keys(),
                  (QStringList{"group_name", "group_ref", "preview", "requires_user_approval", "success"}));
        EXPECT_EQ(result.value("group_ref").toString(), fixture.ref(testCase.group));
        // The preview gives the name even if the request did not change it: the second row expects
        // "Social".
        EXPECT_EQ(result.value("preview").toObject().value("new_name").toString(), testCase.payload.name);
        // Fatal, because the next line dereferences the staged mutation.
        ASSERT_TRUE(outcome.staged.has_value()) << qPrintable(arguments);
        const PendingAgentMutation& staged = *outcome.staged;
        EXPECT_EQ(staged.summary, testCase.lines) << qPrintable(arguments);
        // The title uses the group's present name, read from the tracker after the call. For the
        // rename of Late to Night it is still "Late", since the edit has not been applied.
        EXPECT_EQ(staged.title, "Edit group \"" + fixture.group(testCase.group).name + "\"");
        EXPECT_EQ(staged.source, SuggestionSource::chat);
        MutationUpdateGroup expected = testCase.payload;
        expected.groupID = testCase.group;
        EXPECT_EQ(std::get<MutationUpdateGroup>(staged.kind), expected) << qPrintable(arguments);
    }

    // The echo of the patch: what was asked, as split, not what came of it.
    const QJsonObject preview =
        parsed(updateGroup(text(cases[1].arguments), *fixture.tracker).result).value("preview").toObject();
    EXPECT_EQ(preview.value("added_apps").toArray(),
              (QJsonArray{QJsonObject{{"app_name", "Zoom"}, {"bundle_identifier", "us.zoom"}},
                          QJsonObject{{"app_name", "Slack Beta"}, {"bundle_identifier", "com.slack"}}}));
    // The empty object in the request is dropped, and each entry keeps just the field it was
    // given: an app removed by name has no bundle_identifier here.
    EXPECT_EQ(preview.value("removed_apps").toArray(),
              (QJsonArray{QJsonObject{{"app_name", "discord"}}, QJsonObject{{"bundle_identifier", "x.none"}}}));
    // The case is as typed, although the payload of the same request stores the host as news.com.
    EXPECT_EQ(preview.value("added_websites").toArray(), (QJsonArray{"News.com", "x.com"}));
    EXPECT_EQ(preview.value("removed_websites").toArray(), QJsonArray{"reddit.com"});
    EXPECT_EQ(preview.value("added_keywords").toArray(), QJsonArray());
    EXPECT_EQ(preview.value("blocks_adult_sites"), QJsonValue(true));
    // Six proposals have been made by now, the five rows and the repeated second one, and the
    // groups still equal the copy taken at the start.
    EXPECT_EQ(fixture.tracker->appGroups(), groupsBefore);
}

TEST(ChangeTools, RefusesAGroupInUseWithItsCounts)
{
    ChangeFixture fixture;
    // Games gets one recurring rule and no one-time block; Social gets two one-time blocks and one
    // rule. The different numbers show that the two kinds are counted apart and per group. None of
    // them is strict, so an ordinary block is enough to keep a group from being deleted.
    ASSERT_TRUE(
        fixture.tracker->rules().createRecurringBlock(fixture.games, RecurringBlock::Condition::always(), false, 0, 0));
    ASSERT_TRUE(fixture.tracker->rules().startSessionBlock(fixture.social, 600, false, 0, 0));
    ASSERT_TRUE(fixture.tracker->rules().startSessionBlock(fixture.social, 900, false, 0, 0));
    ASSERT_TRUE(fixture.tracker->rules().createRecurringBlock(fixture.social, RecurringBlock::Condition::usageLimit(30),
                                                              false, 0, 0));
    const struct
    {
        QString arguments;
        // The whole object is compared, not just the message: a group in use also reports both
        // counts as numbers, while the earlier refusals have no count fields.
        QJsonObject result;
    } cases[] = {
        {R"({"group_ref":1})", {{"success", false}, {"error", "Invalid arguments for delete_group."}}},
        {" ", {{"success", false}, {"error", "group_ref is required for delete_group."}}},
        {R"({"group_name":"Games"})", {{"success", false}, {"error", "group_ref is required for delete_group."}}},
        {R"({"group_ref":"Games"})", {{"success", false}, {"error", "Could not find that group_ref."}}},
        {text({{"group_ref", fixture.ref(fixture.games)}}),
         {{"success", false},
          {"error", "Group is referenced by 0 active block(s) and 1 recurring rule(s). Delete active one-time blocks "
                    "and delete recurring rules first."},
          {"active_session_block_count", 0},
          {"recurring_block_count", 1}}},
        {text({{"group_ref", fixture.ref(fixture.social)}}),
         {{"success", false},
          {"error", "Group is referenced by 2 active block(s) and 1 recurring rule(s). Delete active one-time blocks "
                    "and delete recurring rules first."},
          {"active_session_block_count", 2},
          {"recurring_block_count", 1}}},
    };
    for (const auto& testCase : cases) {
        const MutationOutcome outcome = deleteGroup(testCase.arguments, *fixture.tracker);
        EXPECT_EQ(parsed(outcome.result), testCase.result) << qPrintable(testCase.arguments);
        EXPECT_FALSE(outcome.staged.has_value());
    }
}

// Once nothing uses a group, its deletion is staged with a list of what would be lost. The name
// goes into the payload as well as the id.
TEST(ChangeTools, StagesTheDeletionWithWhatTheGroupHolds)
{
    ChangeFixture fixture;
    // A one-time block that ended exactly now no longer holds its group.
    ASSERT_TRUE(fixture.tracker->rules().startSessionBlock(fixture.social, 600, false, 0, 0));
    fixture.clock->advance(600);
    const struct
    {
        QUuid group;
        // Kinds of target that are empty get no line. Late has no apps, sites or keywords, so its
        // card shows just the closing warning, and its adult-sites list is not mentioned. Apps
        // appear sorted by name.
        QStringList lines;
    } cases[] = {
        {fixture.social, {"Apps: Discord, Slack", "Sites: reddit.com, x.com", "Keywords: memes", "This is permanent."}},
        {fixture.late, {"This is permanent."}},
    };
    for (const auto& testCase : cases) {
        const MutationOutcome outcome =
            deleteGroup(text({{"group_ref", fixture.ref(testCase.group).toLower()}}), *fixture.tracker);
        const QString name = fixture.group(testCase.group).name;
        // The ref went in as lower case and comes back in the form the tracker's refs have, so
        // later calls can go on using that form.
        EXPECT_EQ(parsed(outcome.result), (QJsonObject{{"success", true},
                                                       {"requires_user_approval", true},
                                                       {"group_ref", fixture.ref(testCase.group)},
                                                       {"group_name", name}}));
        ASSERT_TRUE(outcome.staged.has_value());
        EXPECT_EQ(outcome.staged->title, "Delete group \"" + name + "\"");
        EXPECT_EQ(outcome.staged->summary, testCase.lines);
        EXPECT_EQ(std::get<MutationDeleteGroup>(outcome.staged->kind),
                  (MutationDeleteGroup{.groupID = testCase.group, .groupName = name}));
    }
    // All three groups are still there: staging two deletions removed nothing.
    EXPECT_EQ(fixture.tracker->appGroups().size(), 3);
}

// Goes through the chat's view model instead of calling the tools directly, because the view model
// keeps the one pending change. A new proposal takes the place of the old one, but a failed call
// must not cost the user the card already shown.
TEST(ChangeTools, AStagedChangeReplacesThePendingOneAndARefusalKeepsIt)
{
    ChangeFixture fixture;
    BlockAgentChatViewModel viewModel(*fixture.clock);
    viewModel.setToolTable(agentToolTable(), std::make_shared<platform::doubles::FixedInstalledApplications>(
                                                 QList<platform::InstalledApplication>{}));
    // Sends one call through the same dispatch the chat uses and waits for the task to finish, so
    // the pending change can be read as soon as run returns. It needs the view model and the
    // fixture to outlive it, as it holds them by reference.
    const auto run = [&](const QString& tool, const QJsonObject& arguments) {
        return test::awaitTask(
                   viewModel.dispatchToolCall({.id = "call", .type = "function", .function = {tool, text(arguments)}},
                                              *fixture.tracker, chatTools()))
            .result;
    };
    run("update_group", {{"group_ref", fixture.ref(fixture.games)}, {"new_name", "Play"}});
    ASSERT_TRUE(viewModel.pendingAgentMutation().has_value());
    // The id is copied out now because the later deletion replaces the pending mutation. It tells
    // whether the card is still the same one or a new one.
    const QUuid edit = viewModel.pendingAgentMutation()->id;
    run("delete_group", {{"group_ref", "nothing"}});
    EXPECT_EQ(viewModel.pendingAgentMutation()->id, edit);
    // Games has no block or rule in this test, so the deletion is accepted; with one it would be
    // refused and the edit would stay pending.
    run("delete_group", {{"group_ref", fixture.ref(fixture.games)}});
    EXPECT_TRUE(std::holds_alternative<MutationDeleteGroup>(viewModel.pendingAgentMutation()->kind));
    EXPECT_NE(viewModel.pendingAgentMutation()->id, edit);
    EXPECT_EQ(fixture.tracker->appGroups().size(), 3);
}

// Builds one block for each state that editBlock treats differently: a strict block that has
// ended, a strict one still running, an ordinary one running, a strict rule and an ordinary rule.
// Most rows use the ordinary rule, since it gets through to the later checks.
TEST(ChangeTools, EditBlockToolRefusesInOrderAndStagesNothing)
{
    ChangeFixture fixture;
    AppUsageTracker& tracker = *fixture.tracker;
    ASSERT_TRUE(tracker.rules().startSessionBlock(fixture.social, 600, true, 0, 0));
    // The new block is the last in the list, so its id has to be read before the next one is
    // started.
    const QUuid strictEnded = tracker.sessionBlocks().last().id;
    ASSERT_TRUE(tracker.rules().startSessionBlock(fixture.social, 7200, true, 0, 0));
    const QUuid strictRunning = tracker.sessionBlocks().last().id;
    ASSERT_TRUE(tracker.rules().startSessionBlock(fixture.games, 7200, false, 0, 0));
    const QUuid running = tracker.sessionBlocks().last().id;
    ASSERT_TRUE(tracker.rules().createRecurringBlock(fixture.games, RecurringBlock::Condition::always(), true, 0, 0));
    const QUuid strictRule = tracker.recurringBlocks().last().id;
    ASSERT_TRUE(
        tracker.rules().createRecurringBlock(fixture.social, RecurringBlock::Condition::usageLimit(60), false, 0, 0));
    const QUuid rule = tracker.recurringBlocks().last().id;
    // The first block lasts 600 seconds and so ends exactly now, while the two of 7200 seconds
    // have 6600 left. The copies below are taken after this step, so that whatever the passing
    // time changes is not put down to editBlock.
    fixture.clock->advance(600);
    const QList<SessionBlock> blocksBefore = tracker.sessionBlocks();
    const QList<RecurringBlock> rulesBefore = tracker.recurringBlocks();
    const QString ruleRef = fixture.blockRef(rule);

    const auto daily = SuggestionSource::dailyRecommendation;
    const auto chat = SuggestionSource::chat;
    // A daily recommendation needs its message and category before block_ref is even looked at. An
    // ended block is reported as ended although it was strict too. Without a mode the other fields
    // choose one: end_time alone means a schedule, minutes_per_day alone a usage limit. The values
    // 4, 721 and 11 lie one step outside the allowed ranges. A break count of 3 fails because the
    // missing duration comes from the rule, which has 0 minutes.
    const struct
    {
        SuggestionSource source;
        QJsonObject arguments;
        QString error;
    } cases[] = {
        {chat, {{"block_ref", ruleRef}, {"duration_minutes", "30"}}, "Invalid arguments for edit_block."},
        {chat, {{"block_ref", ruleRef}, {"break_limit_count", 1e300}}, "Invalid arguments for edit_block."},
        {daily,
         {{"block_ref", "blk_none"}, {"recommendation_message", " "}},
         "recommendation_message is required for a daily recommendation."},
        {daily,
         {{"block_ref", ruleRef}, {"recommendation_message", "m"}, {"recommendation_category", "sleep"}},
         "recommendation_category is required for a daily recommendation."},
        {chat, {{"block_id", rule.toString()}}, "block_ref is required for edit_block."},
        {chat, {{"block_ref", "blk_00000000"}}, "block_ref is required for edit_block."},
        {chat,
         {{"block_ref", fixture.blockRef(strictEnded)}, {"duration_minutes", 5}},
         "This one-time block has already ended."},
        {chat,
         {{"block_ref", fixture.blockRef(strictRunning)}, {"duration_minutes", 5}},
         "Strict one-time blocks can only be extended via extend_active_block, not edited."},
        {chat,
         {{"block_ref", fixture.blockRef(running)}, {"mode", "nonsense"}},
         "duration_minutes is required when editing a one-time block."},
        {chat,
         {{"block_ref", fixture.blockRef(strictRule)}, {"strict_mode", true}},
         "Strict recurring blocks cannot be edited."},
        {chat,
         {{"block_ref", ruleRef}, {"strict_mode", false}},
         "edit_block can enable strict mode, but it cannot turn strict mode off."},
        {chat,
         {{"block_ref", ruleRef}, {"new_group_ref", "grp_none"}, {"mode", "weekly"}},
         "Could not find new_group_ref. Use list_current_groups first."},
        {chat, {{"block_ref", ruleRef}, {"mode", "weekly"}}, "mode must be always, scheduled, or usage_limit."},
        {chat,
         {{"block_ref", ruleRef}, {"mode", "Usage-Limit"}, {"start_time", "9pm"}},
         "mode=usage_limit cannot be combined with start_time or end_time."},
        {chat,
         {{"block_ref", ruleRef}, {"mode", "always"}, {"minutes_per_day", 30}},
         "mode=always cannot be combined with schedule times or minutes_per_day."},
        {chat,
         {{"block_ref", ruleRef}, {"end_time", "22:00"}},
         "Scheduled edits require valid start_time and end_time and cannot include minutes_per_day."},
        {chat,
         {{"block_ref", ruleRef}, {"mode", "scheduled"}, {"start_time", "9pm"}, {"end_time", "25:00"}},
         "Scheduled edits require valid start_time and end_time and cannot include minutes_per_day."},
        {chat,
         {{"block_ref", ruleRef}, {"start_time", "9pm"}, {"end_time", "6am"}, {"minutes_per_day", 30}},
         "Scheduled edits require valid start_time and end_time and cannot include minutes_per_day."},
        {chat,
         {{"block_ref", ruleRef}, {"mode", "usage_limit"}},
         "Usage-limit edits require minutes_per_day from 5 through 1440."},
        {chat,
         {{"block_ref", ruleRef}, {"minutes_per_day", 4}},
         "Usage-limit edits require minutes_per_day from 5 through 1440."},
        {chat,
         {{"block_ref", ruleRef}, {"minutes_per_day", qint64(9007199254740991)}},
         "Usage-limit edits require minutes_per_day from 5 through 1440."},
        {chat,
         {{"block_ref", ruleRef}, {"break_duration_minutes", -1}},
         "break_duration_minutes must be from 0 through 720."},
        {chat,
         {{"block_ref", ruleRef}, {"break_duration_minutes", 721}},
         "break_duration_minutes must be from 0 through 720."},
        {chat, {{"block_ref", ruleRef}, {"break_limit_count", 11}}, "break_limit_count must be from 0 through 10."},
        {chat,
         {{"block_ref", ruleRef}, {"break_limit_count", 3}},
         "A positive break_limit_count requires a positive break_duration_minutes."},
        {chat, {{"block_ref", ruleRef}}, "The requested edit would not change this recurring block."},
        {chat,
         {{"block_ref", ruleRef}, {"minutes_per_day", 60}, {"new_group_ref", fixture.ref(fixture.social)}},
         "The requested edit would not change this recurring block."},
    };
    for (const auto& testCase : cases) {
        const MutationOutcome outcome = editBlock(text(testCase.arguments), tracker, testCase.source);
        EXPECT_EQ(outcome.result, failureResult(testCase.error)) << qPrintable(text(testCase.arguments));
        EXPECT_FALSE(outcome.staged.has_value());
    }
    // One-time blocks and recurring rules are kept in separate lists, so both are compared.
    EXPECT_EQ(tracker.sessionBlocks(), blocksBefore);
    EXPECT_EQ(tracker.recurringBlocks(), rulesBefore);
}

// Editing a one-time block sets how long it runs from now on, not its total length. An unsuitable
// length is brought into range rather than refused, unlike the minutes_per_day of a recurring
// rule.
TEST(ChangeTools, EditBlockToolAOneTimeEditStatesTheRemainingMinutesRoundedAndClampsTheNewLength)
{
    ChangeFixture fixture;
    AppUsageTracker& tracker = *fixture.tracker;
    // The clock does not move in this test, so secondsLeft is also the full length of the block.
    // 89 seconds are 1.48 minutes and show as 1; 90 seconds are 1.5 and show as 2. A request for 0
    // minutes becomes 1, and 5000 becomes 1440, which is one day.
    const struct
    {
        double secondsLeft;
        qint64 asked;
        QString line;
        qint64 staged;
    } cases[] = {
        {89, 30, "Remaining: 1 min" + kArrow + "30 min from now", 30},
        {90, 0, "Remaining: 2 min" + kArrow + "1 min from now", 1},
        {3600, 5000, "Remaining: 60 min" + kArrow + "1440 min from now", 1440},
    };
    for (const auto& testCase : cases) {
        ASSERT_TRUE(tracker.rules().startSessionBlock(fixture.games, testCase.secondsLeft, false, 0, 0));
        const QUuid block = tracker.sessionBlocks().last().id;
        // The mode and the group ref here would be refused for a recurring rule. A one-time edit
        // reads just the duration and passes over the rest, so the expected summary has a single
        // line.
        const MutationOutcome outcome = editBlock(text({{"block_ref", fixture.blockRef(block).toLower()},
                                                        {"duration_minutes", testCase.asked},
                                                        {"mode", "weekly"},
                                                        {"strict_mode", false},
                                                        {"new_group_ref", "grp_none"}}),
                                                  tracker, SuggestionSource::chat);
        ASSERT_TRUE(outcome.staged.has_value()) << qPrintable(outcome.result);
        EXPECT_EQ(outcome.staged->summary, QStringList{testCase.line});
        EXPECT_EQ(outcome.staged->title, "Edit one-time block on \"Games\"");
        EXPECT_EQ(std::get<MutationEditOneTimeBlock>(outcome.staged->kind),
                  (MutationEditOneTimeBlock{.blockID = block, .durationMinutes = testCase.staged}));
        // The preview reports the length after clamping, so the model learns 1440 rather than the
        // 5000 it asked for.
        EXPECT_EQ(parsed(outcome.result),
                  (QJsonObject{{"success", true},
                               {"requires_user_approval", true},
                               {"block_kind", "one_time"},
                               {"block_ref", fixture.blockRef(block)},
                               {"group_ref", fixture.ref(fixture.games)},
                               {"preview", QJsonObject{{"duration_minutes", testCase.staged}}}}));
    }
}

// Fields missing from the request keep the rule's own values in the payload, but they get no
// summary line. Each row is measured against the same rule, because no proposal is applied.
TEST(ChangeTools, EditBlockToolARecurringEditListsOnlyWhatChangesAndNeverTurnsStrictModeOff)
{
    ChangeFixture fixture;
    AppUsageTracker& tracker = *fixture.tracker;
    ASSERT_TRUE(
        tracker.rules().createRecurringBlock(fixture.social, RecurringBlock::Condition::usageLimit(60), false, 10, 2));
    const RecurringBlock rule = tracker.recurringBlocks().last();
    const QString ruleRef = fixture.blockRef(rule.id);
    // The expected lines take the wording of a condition from displayDescription, so a change of
    // that wording does not break these rows. "Always on" is the exception and is written out.
    const QString usage60 = displayDescription(RecurringBlock::Condition::usageLimit(60));
    const auto daily = SuggestionSource::dailyRecommendation;
    const auto chat = SuggestionSource::chat;
    // The last two rows ask for nearly the same thing from different sources. The chat gets the
    // move to Games, the new condition and strict mode. The daily strict upgrade keeps the group,
    // the condition and the breaks, and even its break_limit_count of 40, which is above the limit
    // of 10, causes no refusal because it is not used.
    const struct
    {
        SuggestionSource source;
        QJsonObject arguments;
        QStringList lines;
        // Fields a row leaves out stand for their defaults: not strict, and no breaks. The third
        // row relies on this, as it sets both break values to 0.
        MutationEditRecurringBlock payload;
    } cases[] = {
        {chat,
         {{"block_ref", ruleRef}, {"strict_mode", true}},
         {"Strict mode: Off" + kArrow + "On"},
         {.groupID = fixture.social,
          .condition = rule.condition,
          .strictMode = true,
          .breakDurationMinutes = 10,
          .breakLimitCount = 2}},
        {chat,
         {{"block_ref", ruleRef}, {"minutes_per_day", 30}},
         {usage60 + kArrow + displayDescription(RecurringBlock::Condition::usageLimit(30))},
         {.groupID = fixture.social,
          .condition = RecurringBlock::Condition::usageLimit(30),
          .breakDurationMinutes = 10,
          .breakLimitCount = 2}},
        {chat,
         {{"block_ref", ruleRef}, {"break_limit_count", 0}, {"break_duration_minutes", 0}},
         {"Break duration: 10 min" + kArrow + "0 min", "Break count: 2" + kArrow + "0"},
         {.groupID = fixture.social, .condition = rule.condition}},
        // The chat moves the rule and changes its condition as asked, besides making it strict.
        {chat,
         {{"block_ref", ruleRef},
          {"strict_mode", true},
          {"mode", "always"},
          {"new_group_ref", fixture.ref(fixture.games)},
          {"recommendation_category", "Strict-Upgrade"}},
         {"Group: Social" + kArrow + "Games", usage60 + kArrow + "Always on", "Strict mode: Off" + kArrow + "On"},
         {.groupID = fixture.games,
          .condition = RecurringBlock::Condition::always(),
          .strictMode = true,
          .breakDurationMinutes = 10,
          .breakLimitCount = 2}},
        // A daily strict upgrade only makes the rule strict.
        {daily,
         {{"block_ref", ruleRef},
          {"strict_mode", true},
          {"mode", "always"},
          {"new_group_ref", fixture.ref(fixture.games)},
          {"break_limit_count", 40},
          {"recommendation_message", "You paused it often."},
          {"recommendation_category", "Strict-Upgrade"}},
         {"Strict mode: Off" + kArrow + "On"},
         {.groupID = fixture.social,
          .condition = rule.condition,
          .strictMode = true,
          .breakDurationMinutes = 10,
          .breakLimitCount = 2}},
    };
    for (const auto& testCase : cases) {
        const MutationOutcome outcome = editBlock(text(testCase.arguments), tracker, testCase.source);
        ASSERT_TRUE(outcome.staged.has_value()) << qPrintable(outcome.result);
        EXPECT_EQ(outcome.staged->summary, testCase.lines) << qPrintable(text(testCase.arguments));
        // The title names the group the rule belongs to now, also in the row that moves it to
        // Games.
        EXPECT_EQ(outcome.staged->title, "Edit recurring block on \"Social\"");
        EXPECT_EQ(outcome.staged->source, testCase.source);
        MutationEditRecurringBlock expected = testCase.payload;
        expected.blockID = rule.id;
        EXPECT_EQ(std::get<MutationEditRecurringBlock>(outcome.staged->kind), expected)
            << qPrintable(text(testCase.arguments));
        const QJsonObject result = parsed(outcome.result);
        EXPECT_EQ(result.value("block_kind").toString(), "recurring");
        // Here the ref is that of the group the rule would have after the edit, so the moving row
        // reports Games.
        EXPECT_EQ(result.value("group_ref").toString(), fixture.ref(expected.groupID));
        // The preview states all five settings whether they change or not, so the model sees the
        // complete rule that approval would give.
        EXPECT_EQ(result.value("preview").toObject(),
                  (QJsonObject{{"new_group_ref", fixture.ref(expected.groupID)},
                               {"new_condition", conditionJSON(expected.condition)},
                               {"strict_mode", expected.strictMode},
                               {"break_duration_minutes", expected.breakDurationMinutes},
                               {"break_limit_count", expected.breakLimitCount}}));
    }
    // Index 4 is the daily row, so a row added above it shifts the index. The message and the
    // category travel with the staged mutation beside the payload, and "Strict-Upgrade" is read in
    // spite of its capitals and hyphen.
    const MutationOutcome dailyUpgrade = editBlock(text(cases[4].arguments), tracker, daily);
    EXPECT_EQ(dailyUpgrade.staged->recommendationMessage, QStringLiteral("You paused it often."));
    EXPECT_EQ(dailyUpgrade.staged->recommendationCategory, RecommendationCategory::strictUpgrade);
    // Strict mode was proposed several times above, yet the tracker's rule is still not strict.
    EXPECT_FALSE(tracker.recurringBlocks().last().strictMode);
}

TEST(ChangeTools, EditBlockToolARuleOfADeletedGroupMustMoveAndARepeatedWindowIsNoChange)
{
    // The state is written by hand because it needs a rule whose group is missing: rule 2 points
    // at group 9, but group 1 is the only one listed. Rule 3 belongs to that group and runs from
    // 21:00 to 06:30.
    PersistedBlockingState state;
    state.appGroups = {test::group(1, "Games", {}, {"games.example"})};
    state.recurringBlocks = {test::recurring(2, 9, RecurringBlock::Condition::always()),
                             test::recurring(3, 1, test::window(21, 0, 6, 30))};
    test::RuleTracker r(test::at(9), state);
    const AppUsageTracker& tracker = *r.tracker;
    // Both rules must have survived loading, the one without a group included, or the refs below
    // would be empty.
    ASSERT_EQ(tracker.recurringBlocks().size(), 2);
    const QString orphan = blockRefs(tracker).value(test::uuid(2));
    const QString games = groupRef(tracker, test::uuid(1));

    // A new limit alone is not enough, because the rule would still have no group to act on.
    // Giving new_group_ref, as the next call does, is what makes an edit possible.
    EXPECT_EQ(editBlock(text({{"block_ref", orphan}, {"minutes_per_day", 30}}), tracker, SuggestionSource::chat).result,
              failureResult("The recurring block's current group no longer exists."));
    const MutationOutcome moved =
        editBlock(text({{"block_ref", orphan}, {"new_group_ref", games}}), tracker, SuggestionSource::chat);
    ASSERT_TRUE(moved.staged.has_value()) << qPrintable(moved.result);
    EXPECT_EQ(moved.staged->title, "Edit recurring block on \"Deleted Group\"");
    EXPECT_EQ(moved.staged->summary, QStringList{"Group: Deleted Group" + kArrow + "Games"});

    const QString scheduled = blockRefs(tracker).value(test::uuid(3));
    // Times are compared after they are read: "9 pm" is 21:00 and "06:30" matches the end, so the
    // window is the same although it is spelled differently.
    EXPECT_EQ(editBlock(text({{"block_ref", scheduled}, {"start_time", "9 pm"}, {"end_time", "06:30"}}), tracker,
                        SuggestionSource::chat)
                  .result,
              failureResult("The requested edit would not change this recurring block."));
    // The same window together with strict_mode does count as a change, and the summary leaves the
    // window out.
    const MutationOutcome renewed = editBlock(
        text({{"block_ref", scheduled}, {"start_time", "9 pm"}, {"end_time", "06:30"}, {"strict_mode", true}}), tracker,
        SuggestionSource::chat);
    ASSERT_TRUE(renewed.staged.has_value());
    EXPECT_EQ(renewed.staged->summary, QStringList{"Strict mode: Off" + kArrow + "On"});
}

// Every change says on its card what it makes stricter and what looser, so that approving one never loosens a rule
// unseen.
TEST(ChangeTools, EveryChangeSaysWhatItTightensAndWhatItLoosens)
{
    ChangeFixture fixture;
    AppUsageTracker& tracker = *fixture.tracker;
    // The numbers set here are the base for the rows below: a limit of 60 minutes with 2 breaks of
    // 10, a night from 21:00 to 06:00, which is 540 minutes, and a one-time block with 30 minutes
    // left.
    ASSERT_TRUE(
        tracker.rules().createRecurringBlock(fixture.games, RecurringBlock::Condition::usageLimit(60), false, 10, 2));
    ASSERT_TRUE(tracker.rules().createRecurringBlock(fixture.games, test::window(21, 0, 6, 0), false, 0, 0));
    ASSERT_TRUE(tracker.rules().startSessionBlock(fixture.games, 1800, false, 0, 0));
    // Rules are listed in the order they were created, so index 0 is the daily limit and index 1
    // the night.
    const QString limit = fixture.blockRef(tracker.recurringBlocks()[0].id);
    const QString night = fixture.blockRef(tracker.recurringBlocks()[1].id);
    const QString oneTime = fixture.blockRef(tracker.sessionBlocks().last().id);
    const QString social = fixture.ref(fixture.social);
    const struct
    {
        const char* name;
        // A function rather than ready arguments, so that one table can hold calls to all three
        // tools. It runs in the loop below and uses the refs and the tracker by reference.
        std::function<MutationOutcome()> propose;
        QStringList tightens;
        QStringList loosens;
    } cases[] = {
        {"sites added and an app removed",
         [&] {
             // The app is given by its bundle identifier alone, yet the card calls it Slack, a
             // name taken from the group's own entry.
             return updateGroup(text({{"group_ref", social},
                                      {"add_websites_csv", "news.example"},
                                      {"remove_apps_json", R"([{"bundle_identifier":"com.slack"}])"}}),
                                tracker);
         },
         {"blocks news.example too"},
         {"stops blocking Slack"}},
        {"the lists given whole, the adult-sites list on",
         [&] {
             // A replaced list is split into its two effects: a.example is new and tightens,
             // reddit.com is gone and loosens, and x.com is in both lists and is not mentioned.
             return updateGroup(
                 text({{"group_ref", social}, {"websites_csv", "x.com, a.example"}, {"blocks_adult_sites", true}}),
                 tracker);
         },
         {"blocks a.example too", "blocks adult sites too"},
         {"stops blocking reddit.com"}},
        {"only a new name",
         [&] {
             return updateGroup(text({{"group_ref", social}, {"new_name", "Chats"}}), tracker);
         },
         {},
         {}},
        {"a deletion",
         [&] {
             // Social has no block in this test, so the deletion loosens nothing. The card says so
             // in words instead of leaving the list empty.
             return deleteGroup(text({{"group_ref", social}}), tracker);
         },
         {},
         {"nothing; no block uses this group"}},
        {"a smaller daily limit, fewer breaks, strict",
         [&] {
             // Breaks are weighed by their total, duration times count: 10 minutes once against 10
             // minutes twice gives 10 instead of 20. The edit changes just the count and takes the
             // 10 minutes from the rule.
             return editBlock(
                 text({{"block_ref", limit}, {"minutes_per_day", 30}, {"break_limit_count", 1}, {"strict_mode", true}}),
                 tracker, SuggestionSource::chat);
         },
         {"a daily limit of 30 min instead of 60", "allows 10 min of breaks instead of 20",
          "makes it strict, which cannot be undone"},
         {}},
        {"a larger daily limit",
         [&] {
             return editBlock(text({{"block_ref", limit}, {"minutes_per_day", 90}}), tracker, SuggestionSource::chat);
         },
         {},
         {"a daily limit of 90 min instead of 60"}},
        {"a shorter night",
         [&] {
             // From 22:00 to 06:00 is 480 minutes against the 540 before, hence 60 fewer. The
             // length is worked out across midnight.
             return editBlock(text({{"block_ref", night}, {"start_time", "22:00"}, {"end_time", "06:00"}}), tracker,
                              SuggestionSource::chat);
         },
         {},
         {"blocks 60 fewer min a day (" + displayDescription(test::window(22, 0, 6, 0)) + ")"}},
        {"all day instead of the night",
         [&] {
             // A full day has 1440 minutes, and 1440 less the 540 of the night leaves the 900
             // more.
             return editBlock(text({{"block_ref", night}, {"mode", "always"}}), tracker, SuggestionSource::chat);
         },
         {"blocks 900 more min a day (Always on)"},
         {}},
        {"a one-time block made longer",
         [&] {
             // The new length is compared with the time left, not added to it: 50 minutes from now
             // against the remaining 30 is 20 longer. In the next row 5 against 30 ends the block
             // 25 minutes sooner.
             return editBlock(text({{"block_ref", oneTime}, {"duration_minutes", 50}}), tracker,
                              SuggestionSource::chat);
         },
         {"blocks 20 min longer"},
         {}},
        {"a one-time block cut short",
         [&] {
             return editBlock(text({{"block_ref", oneTime}, {"duration_minutes", 5}}), tracker, SuggestionSource::chat);
         },
         {},
         {"ends 25 min sooner"}},
    };
    for (const auto& c : cases) {
        const MutationOutcome outcome = c.propose();
        ASSERT_TRUE(outcome.staged.has_value()) << c.name << ": " << qPrintable(outcome.result);
        // Both lists are compared in every row, so a change that is purely stricter must also
        // leave loosens empty, and the other way round.
        EXPECT_EQ(outcome.staged->tightens, c.tightens) << c.name;
        EXPECT_EQ(outcome.staged->loosens, c.loosens) << c.name;
    }
}
