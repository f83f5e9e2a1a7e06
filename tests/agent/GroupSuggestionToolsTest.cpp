/*
 * Runs the group suggestion, bundle and app search tools through the chat view model, as a
 * conversation would, and checks both the JSON they return and what they leave staged. A call goes
 * from the fixture to the view model's dispatcher, then to the handler, which may wait for a scan
 * of installed applications before it stages anything. The last tests use that wait: they change
 * or destroy the view model between starting a call and awaiting its result. The source set on the
 * fixture decides whether the rules for a chat or for the daily run apply.
 */
#include "agent/tools/AgentTools.h"
#include "agent/tools/InstalledApps.h"

#include "agent/BlockAgentChatViewModel.h"
#include "agent/ToolCatalogue.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "platform/testing/FixedInstalledApplications.h"
#include "support/AwaitTask.h"
#include "tracker/TrackerFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>

using namespace vesper;
using namespace vesper::agent;
using namespace vesper::agent::tools;
using vesper::test::awaitTask;
using vesper::test::TrackerFixture;

namespace {

// Text that is not a JSON object gives an empty object, so a bad result shows up as failed field
// checks in the caller.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

/// A view model with the real handlers over a tracker and three installed applications.
struct GroupToolFixture : TrackerFixture
{
    std::unique_ptr<AppUsageTracker> tracker = makeTracker();
    // The sizes 20, 10 and 5 put Firefox first when a search has no query, although Slack is first
    // in this list.
    std::shared_ptr<platform::doubles::FixedInstalledApplications> installed =
        std::make_shared<platform::doubles::FixedInstalledApplications>(QList<platform::InstalledApplication>{
            {"Slack", "com.slack.Slack", "/usr/share/applications/com.slack.Slack.desktop", 10},
            {"Firefox", "org.mozilla.firefox", "/usr/share/applications/org.mozilla.firefox.desktop", 20},
            {"Telegram Desktop", "org.telegram.desktop", "/usr/share/applications/org.telegram.desktop.desktop", 5}});
    // Declared after the tracker and the installed applications, so it is destroyed before them.
    std::unique_ptr<BlockAgentChatViewModel> viewModel = std::make_unique<BlockAgentChatViewModel>(*clock);

    /// The conversation the calls are made for; its source goes into what they stage.
    SuggestionSource source = SuggestionSource::chat;

    // Static and taking the task by value, so the coroutine owns what it waits for and needs
    // neither the fixture nor the view model. One test destroys the view model while such a task
    // is still pending.
    static QCoro::Task<QString> resultOf(QCoro::Task<ToolOutcome> outcome)
    {
        co_return (co_await std::move(outcome)).result;
    }

    /// Started through the view model as a conversation does, on behalf of `source`.
    QCoro::Task<QString> start(const QString& name, const QString& arguments)
    {
        // The table is installed at the first call and only if there is none yet. A test that
        // wants another source of applications can therefore set its own table beforehand, and
        // this leaves it in place.
        if (viewModel->toolTable().isEmpty())
            viewModel->setToolTable(agentToolTable(), installed);
        return resultOf(viewModel->dispatchToolCall({.id = "call", .type = "function", .function = {name, arguments}},
                                                    *tracker, chatTools(), source));
    }
    // Waits for the outcome, so whatever the tool stages is in place when this returns. Tests that
    // need to act during the wait use start() instead.
    QString call(const QString& name, const QString& arguments) { return awaitTask(start(name, arguments)); }
    QString suggestGroup(const QString& arguments) { return call(QStringLiteral("suggest_group"), arguments); }
    QString suggestBundle(const QString& arguments)
    {
        return call(QStringLiteral("suggest_group_with_block"), arguments);
    }
};

} // namespace

TEST(GroupSuggestionTools, RefusesInOrderAndStagesNothing)
{
    GroupToolFixture fixture;
    // Used at the end of the test for the name that already exists. None of the rows in the table
    // uses this name.
    ASSERT_TRUE(
        fixture.tracker->rules().createAppGroup(QStringLiteral("Chats"), {}, {QStringLiteral("x.example")}, {}, false));
    const struct
    {
        // The rows follow the order of the checks. A name of the wrong type fails as invalid
        // arguments, while an empty argument string counts as no arguments and fails for the
        // missing name.
        const char* arguments;
        // An empty apps list counts as nothing provided, but a list holding one empty object
        // counts as provided and fails later, when no target comes of it. The two keywords in the
        // last row go the same way. The error for unresolved apps names just the failures: Zoom
        // and Skype Classic, not Slack.
        const char* error;
    } cases[] = {
        {R"({"group_name":5})", "Invalid arguments for suggest_group."},
        {"", "group_name is required."},
        {R"({"group_name":"  "})", "group_name is required."},
        {R"({"group_name":"Focus","apps_json":"{\"app_name\":\"Slack\"}"})",
         "apps_json must be a JSON array of app objects or app-name strings."},
        {R"({"group_name":"Focus","apps_json":"[]"})",
         "Provide apps_json, websites_csv, keywords_csv, and/or blocks_adult_sites=true in suggest_group."},
        {R"({"group_name":"Focus","apps_json":"[\"Zoom\",\"Slack\",\"Skype Classic\"]"})",
         "Could not resolve installed app(s): Zoom, Skype Classic. Use search_installed_apps or provide "
         "bundle_identifier values."},
        {R"({"group_name":"Focus","apps_json":"[{}]"})",
         "No valid app/site/keyword targets were resolved for suggest_group."},
        {R"({"group_name":"Focus","keywords_csv":"video, social"})",
         "No valid app/site/keyword targets were resolved for suggest_group."},
    };
    // All rows share one fixture, so a suggestion staged by mistake in one row would also fail the
    // rows after it.
    for (const auto& testCase : cases) {
        EXPECT_EQ(fixture.suggestGroup(QString::fromUtf8(testCase.arguments)),
                  failureResult(QString::fromUtf8(testCase.error)))
            << testCase.arguments;
        EXPECT_FALSE(fixture.viewModel->pendingGroupSuggestion().has_value()) << testCase.arguments;
    }
    // An existing name wins over every later check.
    const QString existing = fixture.suggestGroup(QStringLiteral(R"({"group_name":" chats ","apps_json":"{"})"));
    const QUuid chatsID = fixture.tracker->appGroups().first().id;
    // " chats " matches "Chats" once trimmed and compared without case, and the answer gives the
    // stored spelling. The apps_json in this call is malformed, so success also shows that the
    // name is looked up before the apps are parsed. The call succeeds but stages nothing.
    EXPECT_EQ(parsed(existing), (QJsonObject{{"success", true},
                                             {"already_exists", true},
                                             {"group_ref", groupRef(*fixture.tracker, chatsID)},
                                             {"group_name", "Chats"}}));
    EXPECT_FALSE(fixture.viewModel->pendingGroupSuggestion().has_value());

    // A name of 101 characters, and more than 500 targets together; 100 characters and 500 targets pass the check.
    const auto arguments = [](const QString& name, int sites, int keywords) {
        // The hosts and words are numbered so that each is distinct. Removing duplicates cannot
        // bring a list under the limit.
        QStringList hosts;
        for (int i = 0; i < sites; ++i)
            hosts.append(QStringLiteral("site%1.example").arg(i));
        QStringList words;
        for (int i = 0; i < keywords; ++i)
            words.append(QStringLiteral("word%1").arg(i));
        const QJsonObject object{
            {"group_name", name}, {"websites_csv", hosts.join(u',')}, {"keywords_csv", words.join(u',')}};
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    EXPECT_EQ(fixture.suggestGroup(arguments(QString(101, u'n'), 1, 0)),
              failureResult("group_name is too long: a group name has at most 100 characters."));
    const QString tooMany =
        failureResult("Too many targets for one suggest_group call: at most 500 apps, websites and keywords together.");
    EXPECT_EQ(fixture.suggestGroup(arguments("Focus", 501, 0)), tooMany);
    // 400 websites and 101 keywords make 501. Neither list is too long by itself, so this fails
    // only if the limit applies to the sum.
    EXPECT_EQ(fixture.suggestGroup(arguments("Focus", 400, 101)), tooMany);
    EXPECT_FALSE(fixture.viewModel->pendingGroupSuggestion().has_value());
    // This call is the first in the test to stage something, and it returns all 500 hosts.
    EXPECT_EQ(parsed(fixture.suggestGroup(arguments(QString(100, u'n'), 500, 0))).value("websites").toArray().size(),
              500);
}

TEST(GroupSuggestionTools, ResolvesTidiesAndStagesWithTheWorkspaceIdentifiers)
{
    GroupToolFixture fixture;
    // The name is close to "Social Apps" without being equal, so the call below goes on to stage
    // its suggestion and reports this group under fuzzy_existing_groups.
    ASSERT_TRUE(fixture.tracker->rules().createAppGroup(QStringLiteral("Social"), {}, {QStringLiteral("x.example")}, {},
                                                        false));
    // Must be set before the call, since start() hands the source over when it dispatches.
    fixture.source = SuggestionSource::dailyRecommendation;
    // The apps cover each way of naming one: part of a name, an identifier in the wrong case, an
    // identifier that is not installed (given twice), and a full name in the wrong case. The
    // websites are split at a semicolon and at a line break.
    const QString result = fixture.suggestGroup(QStringLiteral(
        R"({"group_name":" Social Apps ","apps_json":"[{\"app_name\":\"telegram\"},{\"bundle_identifier\":\"ORG.MOZILLA.FIREFOX\"},)"
        R"({\"app_name\":\"Custom\",\"bundle_identifier\":\"x.custom\"},{\"bundle_identifier\":\"x.custom\"},)"
        R"({\"app_name\":\"slack\"}]","websites_csv":"B.com; b.COM\na.com","keywords_csv":"music, Poker, casino, dice"})"));
    const QJsonObject object = parsed(result);
    ASSERT_EQ(object.value(QStringLiteral("success")), QJsonValue(true)) << result.toStdString();
    // The lines below read seven of the keys. The count also catches a key that is added or lost
    // without being read here.
    EXPECT_EQ(object.size(), 8);
    EXPECT_EQ(object.value(QStringLiteral("requires_user_approval")), QJsonValue(true));
    EXPECT_EQ(object.value(QStringLiteral("group_name")).toString(), QStringLiteral("Social Apps"));
    // Five inputs give four apps, ordered by name. The installed ones take their name and
    // identifier from the scan, whatever the spelling in the call. x.custom is accepted although
    // no scanned app has it, appears once, and is listed under its identifier instead of the name
    // "Custom".
    EXPECT_EQ(QJsonDocument(object.value(QStringLiteral("apps")).toArray()).toJson(QJsonDocument::Compact),
              QByteArray(R"([{"app_name":"Firefox","bundle_identifier":"org.mozilla.firefox"},)"
                         R"({"app_name":"Slack","bundle_identifier":"com.slack.Slack"},)"
                         R"({"app_name":"Telegram Desktop","bundle_identifier":"org.telegram.desktop"},)"
                         R"({"app_name":"x.custom","bundle_identifier":"x.custom"}])"));
    // B.com and b.COM become the same host in lower case and are kept once, and the hosts are
    // sorted.
    EXPECT_EQ(object.value(QStringLiteral("websites")).toArray(), QJsonArray({"a.com", "b.com"}));
    // Keywords are put in lower case but not sorted, since poker stays ahead of casino. The words
    // music and dice are dropped without an error.
    EXPECT_EQ(object.value(QStringLiteral("keywords")).toArray(), QJsonArray({"poker", "casino"}));
    EXPECT_EQ(object.value(QStringLiteral("fuzzy_existing_groups")).toArray().size(), 1);

    // A copy, because the next call replaces the suggestion in the view model and the ids are
    // compared afterwards.
    const PendingGroupSuggestion staged = *fixture.viewModel->pendingGroupSuggestion();
    EXPECT_EQ(staged.source, SuggestionSource::dailyRecommendation);
    EXPECT_EQ(staged.appTargets.first().bundleIdentifier, QStringLiteral("org.mozilla.firefox"));
    EXPECT_EQ(staged.websiteHosts, (QStringList{"a.com", "b.com"}));

    // Another call replaces it; the scan ran once for the view model.
    fixture.suggestGroup(QStringLiteral(R"({"group_name":"Adult","blocks_adult_sites":true})"));
    EXPECT_NE(fixture.viewModel->pendingGroupSuggestion()->id, staged.id);
    EXPECT_TRUE(fixture.viewModel->pendingGroupSuggestion()->blocksAdultSites);
    EXPECT_EQ(fixture.installed->scanCount(), 1);
}

TEST(GroupSuggestionTools, ChecksTheBlockFirstAndTakesOverItsOwnSuggestion)
{
    GroupToolFixture fixture;
    const struct
    {
        // The block settings are checked before the group. The row with 1441 minutes has no group
        // name and still gets the duration error, and the name is asked for only once a row's
        // block is valid.
        const char* arguments;
        // The values 0, 1441 and 4 lie just outside their ranges, where 1440 is the number of
        // minutes in a day. In the last row a duration given as a string is refused even though
        // the mode "always" has no use for one.
        const char* error;
    } cases[] = {
        {R"({"block_mode":"weekly"})", "block_mode must be one_time, always, scheduled, or usage_limit."},
        {R"({"block_mode":"one_time","duration_minutes":0,"group_name":"A"})",
         "One-time bundles require duration_minutes from 1 through 1440."},
        {R"({"block_mode":"one_time","duration_minutes":1441})",
         "One-time bundles require duration_minutes from 1 through 1440."},
        {R"({"block_mode":"scheduled","start_time":"9pm","end_time":"noon"})",
         "Scheduled bundles require valid start_time and end_time."},
        {R"({"block_mode":"usage_limit","minutes_per_day":4})",
         "Usage-limit bundles require minutes_per_day from 5 through 1440."},
        {R"({"block_mode":"always"})", "group_name is required."},
        {R"({"block_mode":"always","group_name":"x","duration_minutes":"5"})",
         "Invalid arguments or another group recommendation is already pending."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(fixture.suggestBundle(QString::fromUtf8(testCase.arguments)),
                  failureResult(QString::fromUtf8(testCase.error)))
            << testCase.arguments;
        EXPECT_FALSE(fixture.viewModel->pendingGroupBlockBundle().has_value());
    }

    const QJsonObject result = parsed(fixture.suggestBundle(QStringLiteral(
        R"({"group_name":"Night","apps_json":"[\"Slack\"]","block_mode":" SCHEDULED ","start_time":"21:30",)"
        R"("end_time":"7am","strict_mode":true,"recommendation_category":"Morning-Focus"})")));
    // The mode is trimmed and put in lower case before it is compared, so " SCHEDULED " is
    // accepted.
    EXPECT_EQ(result.value(QStringLiteral("block_mode")).toString(), QStringLiteral("scheduled"));
    // "7am" is normalised to 07:00. The end lies before the start, so a schedule that runs past
    // midnight is accepted.
    EXPECT_EQ(result.value(QStringLiteral("condition")).toObject(),
              (QJsonObject{{"type", "scheduled"}, {"start_time", "21:30"}, {"end_time", "07:00"}}));
    EXPECT_EQ(result.value(QStringLiteral("recommendation_category")).toString(), QStringLiteral("morning_focus"));
    // A chat may leave the message out and gets an empty one, while the daily run is refused for
    // it.
    EXPECT_EQ(result.value(QStringLiteral("recommendation_message")).toString(), QString());
    EXPECT_FALSE(result.contains(QStringLiteral("fuzzy_existing_groups")));
    // The group part is a suggestion of its own until the bundle takes it over. If it stayed
    // behind, the same group would be pending twice.
    EXPECT_FALSE(fixture.viewModel->pendingGroupSuggestion().has_value());
    const PendingGroupBlockBundle bundle = *fixture.viewModel->pendingGroupBlockBundle();
    EXPECT_EQ(bundle.appTargets, (QList<GroupAppTarget>{{"Slack", "com.slack.Slack"}}));
    EXPECT_TRUE(bundle.strictMode);

    // These arguments are valid, so the refusal comes from the bundle still pending. A second
    // bundle does not replace the first, unlike a second group suggestion.
    EXPECT_EQ(
        fixture.suggestBundle(QStringLiteral(R"({"block_mode":"always","group_name":"Other","websites_csv":"a.com"})")),
        failureResult(QStringLiteral("Invalid arguments or another group recommendation is already pending.")));
}

TEST(GroupSuggestionTools, TheDailyRunMustExplainItselfAndNeverProposeOneTimeBlocks)
{
    GroupToolFixture fixture;
    fixture.source = SuggestionSource::dailyRecommendation;
    const struct
    {
        // Each row breaks a later rule as well, which fixes the order: message, category, then
        // block. The first row also has an unknown mode, and the last has no group name. A message
        // of blanks counts as missing.
        const char* arguments;
        // An unknown category such as "naps" gets the same error as a missing one.
        const char* error;
    } cases[] = {
        {R"({"block_mode":"weekly","recommendation_message":" \n "})",
         "recommendation_message is required for daily recommendations."},
        {R"({"block_mode":"always","recommendation_message":"Sleep","recommendation_category":"naps"})",
         "recommendation_category is required for daily recommendations."},
        {R"({"block_mode":"one_time","recommendation_message":"Sleep","recommendation_category":"bedtime"})",
         "The daily recommendation agent cannot suggest one-time blocks. Use always, scheduled, or usage_limit."},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(fixture.suggestBundle(QString::fromUtf8(testCase.arguments)),
                  failureResult(QString::fromUtf8(testCase.error)))
            << testCase.arguments;
    const QJsonObject result = parsed(fixture.suggestBundle(QStringLiteral(
        R"({"group_name":"Late","websites_csv":"a.com","block_mode":"usage_limit","minutes_per_day":1440,)"
        R"("recommendation_message":"Less  late browsing","recommendation_category":"usage_limit"})")));
    // 1440 is the upper end of the range and is accepted, as the range includes both ends.
    EXPECT_EQ(result.value(QStringLiteral("condition")).toObject(),
              (QJsonObject{{"type", "usage_limit"}, {"minutes_per_day", 1440}}));
    // Runs of blanks inside the message are reduced to one: the call has two spaces after "Less".
    EXPECT_EQ(fixture.viewModel->pendingGroupBlockBundle()->recommendationMessage,
              QStringLiteral("Less late browsing"));
    EXPECT_EQ(fixture.viewModel->pendingGroupBlockBundle()->source, SuggestionSource::dailyRecommendation);
}

TEST(GroupSuggestionTools, ABundleIsMadeOnlyFromTheSuggestionOfItsOwnCall)
{
    GroupToolFixture fixture;
    // While the bundle waits for the scan, a chat turn stages a suggestion of its own, and the bundle's group
    // part then fails: the other suggestion must stay where it is.
    QCoro::Task<QString> waiting =
        fixture.start(QStringLiteral("suggest_group_with_block"),
                      QStringLiteral(R"({"group_name":"Calls","apps_json":"[\"Zoom\"]","block_mode":"always"})"));
    const PendingGroupSuggestion other{{.name = QStringLiteral("Other")}, QUuid::createUuid()};
    // The task is already running at this point and has stopped at its wait for the scan. It goes
    // on inside awaitTask below, so it finds this suggestion in place when it resumes.
    fixture.viewModel->setPendingGroupSuggestion(other);
    // Zoom is not among the installed applications, which makes the group part fail after the wait
    // and not before it.
    EXPECT_TRUE(awaitTask(std::move(waiting)).startsWith(QStringLiteral(R"({"error":"Could not resolve)")));
    EXPECT_EQ(fixture.viewModel->pendingGroupSuggestion(), other);
    EXPECT_FALSE(fixture.viewModel->pendingGroupBlockBundle().has_value());

    // When its own part succeeds the bundle carries that suggestion's id, and the other one stays.
    fixture.viewModel->setPendingGroupSuggestion(std::nullopt);
    QCoro::Task<QString> second =
        fixture.start(QStringLiteral("suggest_group_with_block"),
                      QStringLiteral(R"({"group_name":"Calls","apps_json":"[\"Slack\"]","block_mode":"one_time"})"));
    fixture.viewModel->setPendingGroupSuggestion(other);
    const QJsonObject result = parsed(awaitTask(std::move(second)));
    // A one-time block without a duration gets 60 minutes. Only a duration that is given and out
    // of range is refused.
    EXPECT_EQ(result.value(QStringLiteral("duration_minutes")).toInt(), 60);
    EXPECT_EQ(fixture.viewModel->pendingGroupSuggestion(), other);
    ASSERT_TRUE(fixture.viewModel->pendingGroupBlockBundle().has_value());
    // Equal ids would mean that the bundle was made from whatever was pending when the scan ended.
    EXPECT_NE(fixture.viewModel->pendingGroupBlockBundle()->id, other.id);
}

/// Installed applications whose scan waits until the test opens the gate, so that the conversation surely closes
/// while the handlers wait for the scan.
class GatedInstalledApplications : public platform::InstalledApplications
{
public:
    QList<platform::InstalledApplication> scan() const override
    {
        // The permit is handed back at once, so a single open() lets through this scan and any
        // later one.
        m_gate.acquire();
        m_gate.release();
        return {{"Slack", "com.slack.Slack", "/usr/share/applications/com.slack.Slack.desktop", 10}};
    }
    void open() { m_gate.release(); }

private:
    // Starts without permits, so a scan blocks until open() is called. It is mutable because
    // scan() is const but has to change the semaphore.
    mutable QSemaphore m_gate{0};
};

TEST(GroupSuggestionTools, AHandlerWaitingForTheScanLeavesAClosedConversationAlone)
{
    GroupToolFixture fixture;
    // The test keeps its own reference, so the gate can still be opened after the view model is
    // gone.
    const auto gated = std::make_shared<GatedInstalledApplications>();
    // Must come before the first start(), which would otherwise install the fixture's own
    // applications.
    fixture.viewModel->setToolTable(agentToolTable(), gated);
    QCoro::Task<QString> group = fixture.start(QStringLiteral("suggest_group"),
                                               QStringLiteral(R"({"group_name":"Calls","apps_json":"[\"Slack\"]"})"));
    QCoro::Task<QString> search =
        fixture.start(QStringLiteral("search_installed_apps"), QStringLiteral(R"({"query":"slack"})"));
    // The order matters: both calls are waiting when the view model goes, and only then is the
    // gate opened. Opened earlier, the scan could finish first and the calls would end normally.
    fixture.viewModel.reset();
    gated->open();
    // Slack is installed, so this call would have succeeded with the conversation open. Both
    // handlers have to notice after the wait that it is closed and end with this failure instead
    // of staging or answering.
    EXPECT_EQ(awaitTask(std::move(group)), failureResult(kConversationClosedText));
    EXPECT_EQ(awaitTask(std::move(search)), failureResult(kConversationClosedText));
}

TEST(GroupSuggestionTools, TheSearchToolReadsTheCachedScan)
{
    GroupToolFixture fixture;
    // Comparing the whole text works because QJsonObject writes its keys in sorted order: matches
    // before success, app_name before bundle_identifier.
    EXPECT_EQ(
        fixture.call(QStringLiteral("search_installed_apps"), QStringLiteral(R"({"query":"tele"})")),
        QStringLiteral(
            R"({"matches":[{"app_name":"Telegram Desktop","bundle_identifier":"org.telegram.desktop"}],"success":true})"));
    // Without a query the largest applications come first.
    EXPECT_TRUE(fixture.call(QStringLiteral("search_installed_apps"), QStringLiteral("{}"))
                    .startsWith(QStringLiteral(R"({"matches":[{"app_name":"Firefox",)")));
    EXPECT_EQ(fixture.installed->scanCount(), 1);
    // The cache keeps all three scanned applications and not just the matches of a query, so each
    // search can filter it anew.
    EXPECT_EQ(fixture.viewModel->installedAppCache()->size(), 3);
}
