/*
 * Drives the daily recommendation run of the chat view model from end to end against scripted
 * model replies. A test queues replies, starts a run directly or through the trigger used when the
 * chat appears, and then looks at the requests sent, the tools called, the tracker's records, the
 * stored last-run day and the event messages in the chat history. Recording handlers serve the
 * tests about control flow, and the real tool table serves those that need a suggestion to be
 * staged. The view model and the tracker have separate clocks, which start out equal and have to
 * be moved together where both matter.
 */
#include "AgentServiceFixture.h"
#include "RecordingToolHandlers.h"

#include "agent/AgentEvents.h"
#include "agent/BlockAgentChatViewModel.h"
#include "agent/ModelWireFormat.h"
#include "agent/ToolCatalogue.h"
#include "agent/daily/RecommendationDay.h"
#include "agent/tools/AgentTools.h"
#include "agent/tools/ToolReferences.h"
#include "platform/testing/FixedInstalledApplications.h"
#include "support/ScopedSystemTimeZone.h"
#include "tracker/TrackerFixture.h"

namespace vesper::agent {
namespace {

using Outcome = DailyRecommendationRecord::Outcome;

const QString kApproval = R"({"requires_user_approval":true,"success":true})";
// Compared as a raw string with the tool message, so spacing and key order count here, unlike the
// skip answers, which are parsed first.
const QString kUnavailable =
    R"({"error":"This tool is unavailable to the daily recommendation agent.","success":false})";

QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

/// A view model attached to a tracker and a signed-in session, with a group named Social.
class DailyRecommendationTest : public AgentServiceFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the clock and the session manager used below
        // belong to that fixture. The group must exist before its ID is read, and attaching comes
        // last so that the view model meets a finished tracker.
        AgentServiceFixture::SetUp();
        // The tracker keeps the same time as the view model and the session.
        trackerFixture.clock->set(clock.now());
        ASSERT_TRUE(tracker->rules().createAppGroup("Social", {}, {"reddit.com"}, {}, false));
        social = tracker->appGroups().first().id;
        model->attach(tracker.get(), manager.get());
    }

    void useRecordingHandlers() { model->setToolTable(handlers.table()); }
    void useRealHandlers()
    {
        // The empty application list keeps the real tools independent of what is installed on the
        // machine running the tests.
        model->setToolTable(tools::agentToolTable(), std::make_shared<platform::doubles::FixedInstalledApplications>(
                                                         QList<platform::InstalledApplication>{}));
    }

    // Calls the run itself and not the trigger, so the trigger's conditions do not decide whether
    // it starts.
    void runDaily() { await(model->runDailyRecommendation(*tracker, *manager)); }
    /// Shows the chat and waits for the run it may start.
    void appear()
    {
        // The trigger hands back nothing to await, so the end of the run is seen through the
        // running flag. When the trigger declines, the flag is already down and the wait ends at
        // once.
        model->runDailyRecommendationIfNeeded();
        ASSERT_TRUE(vesper::test::runEventsUntil([this] { return !model->isDailyRecommendationRunning(); }));
    }
    // Reads the store directly, so an empty result means that no day is taken and the trigger may
    // run again.
    std::optional<QString> lastRunDay() const
    {
        return trackerFixture.store->string(BlockAgentChatViewModel::kLastRunDayKey);
    }

    /// The contents of the tool messages the given request carried, by tool call id.
    QHash<QString, QString> toolAnswers(int request) const
    {
        // The request index counts from zero and must exist. Requests carry the conversation so
        // far, so the last one of a run also holds the answers to earlier replies: request 3 in
        // the first test has those for a1, b1 and c1 alike.
        QHash<QString, QString> answers;
        for (const QJsonValue& message : modelRequests().at(request).value("messages").toArray()) {
            if (message.toObject().value("role") == QJsonValue("tool"))
                answers.insert(message.toObject().value("tool_call_id").toString(),
                               message.toObject().value("content").toString());
        }
        return answers;
    }
    /// The UI action events the chat's history holds, parsed.
    QList<QJsonObject> events() const
    {
        // Messages without content or without the prefix are passed over, and the rest keep their
        // order, so last() is the newest event.
        QList<QJsonObject> found;
        const QString prefix = "UI action event (ground truth): ";
        for (const OpenAIChatMessage& message : model->apiMessages()) {
            if (message.content && message.content->startsWith(prefix))
                found.append(QJsonDocument::fromJson(message.content->mid(prefix.size()).toUtf8()).object());
        }
        return found;
    }

    // Declaration order matters for these members. The tracker is made from its fixture, and the
    // view model, which is given plain pointers to the tracker, comes after both so that it is
    // destroyed before them.
    vesper::test::TrackerFixture trackerFixture;
    std::unique_ptr<AppUsageTracker> tracker = trackerFixture.makeTracker();
    test::RecordingToolHandlers handlers;
    std::unique_ptr<BlockAgentChatViewModel> model = std::make_unique<BlockAgentChatViewModel>(clock);
    QUuid social;
};

TEST_F(DailyRecommendationTest, ExcludedToolsAreRefusedAndPrecedenceSkipsTheRecurringSuggestion)
{
    useRecordingHandlers();
    // The scripted failure means that the bundle stages nothing, so the run goes on to a third
    // request. A successful suggestion would end it here.
    handlers.results["suggest_group_with_block"] = {R"({"error":"bad bundle","success":false})"};
    enqueue(callsReply({toolCallJson("a1", "extend_active_block"), toolCallJson("a2", "suggest_one_time_block"),
                        toolCallJson("a3", "list_current_groups")}));
    // The recurring suggestion comes first in the reply and is still skipped, so precedence has to
    // be settled over the whole reply before its calls are carried out.
    enqueue(
        callsReply({toolCallJson("b1", "suggest_recurring_block"), toolCallJson("b2", "suggest_group_with_block")}));
    // suggest_group is itself refused to the daily agent, yet its presence still holds back the
    // recurring suggestion beside it. The two calls therefore get different answers: unavailable
    // for c1, skipped for c2.
    enqueue(callsReply({toolCallJson("c1", "suggest_group"), toolCallJson("c2", "suggest_recurring_block")}));
    enqueue(textReply("No recommendation today."));
    runDaily();

    ASSERT_EQ(modelRequests().size(), 4);
    // Of the seven calls in the three replies, two reach a handler; the refused and skipped ones
    // are answered without running anything.
    EXPECT_EQ(handlers.calledTools(), (QStringList{"list_current_groups", "suggest_group_with_block"}));
    const QHash<QString, QString> answers = toolAnswers(3);
    EXPECT_EQ(answers.value("a1"), kUnavailable);
    EXPECT_EQ(answers.value("a2"), kUnavailable);
    EXPECT_EQ(answers.value("c1"), kUnavailable);
    EXPECT_EQ(QJsonDocument::fromJson(answers.value("b1").toUtf8()).object(),
              (QJsonObject{{"success", false},
                           {"skipped", true},
                           {"reason", "bundled_suggestion_precedence"},
                           {"message", "The bundled group-and-block recommendation is the only staged recommendation "
                                       "in this run."}}));
    EXPECT_EQ(
        QJsonDocument::fromJson(answers.value("c2").toUtf8()).object(),
        (QJsonObject{{"success", false},
                     {"skipped", true},
                     {"reason", "suggest_group_precedence"},
                     {"message", "suggest_group has precedence in this turn. Make the group suggestion first."}}));
    // Every request offers the daily tools, as the table gives them, and opens with the daily prompt.
    QJsonArray dailyTools;
    for (const OpenAIToolDefinition& tool : dailyRecommendationTools())
        dailyTools.append(toJson(tool));
    for (const QJsonObject& body : modelRequests()) {
        EXPECT_EQ(body.value("tools").toArray(), dailyTools);
        const QJsonArray messages = body.value("messages").toArray();
        EXPECT_TRUE(messages[0].toObject().value("content").toString().startsWith(
            "You are the Vesperan daily recommendation agent."));
        EXPECT_EQ(messages[1].toObject().value("role"), QJsonValue("user"));
    }
    EXPECT_TRUE(tracker->dailyRecommendationRecords().isEmpty());
    EXPECT_FALSE(model->isDailyRecommendationRunning());
    EXPECT_EQ(model->activeSuggestionSource(), SuggestionSource::chat);
}

TEST_F(DailyRecommendationTest, EightToolCallingRepliesMakeEightRequestsAndNoNinth)
{
    useRecordingHandlers();
    // Nine replies are queued for a limit of eight, so a ninth request would find an answer and
    // show up in the count instead of failing for lack of a reply.
    for (int i = 0; i < 9; ++i)
        enqueue(callsReply({toolCallJson(QString("c%1").arg(i), "list_current_blocks")}));
    runDaily();
    EXPECT_EQ(modelRequests().size(), 8);
    EXPECT_EQ(handlers.calls.size(), 8);
    EXPECT_FALSE(model->isDailyRecommendationRunning());
    // A run that stages nothing leaves no trace in the user's chat history.
    EXPECT_TRUE(model->apiMessages().isEmpty());
}

TEST_F(DailyRecommendationTest, AStagedUsageLimitIsRecordedAndAnnouncedWithoutChangingARule)
{
    useRealHandlers();
    // The message has a line break and stray spaces and the category a hyphen. They must come out
    // as "Less scrolling" and as usage_limit, both in the record and in the event.
    const QString arguments = text({{"group_ref", tools::groupRef(*tracker, social)},
                                    {"mode", "usage_limit"},
                                    {"minutes_per_day", 90},
                                    {"recommendation_message", " Less\n scrolling "},
                                    {"recommendation_category", "usage-limit"}});
    enqueue(callsReply(
        {toolCallJson("c1", "suggest_recurring_block", arguments), toolCallJson("c2", "list_current_blocks")}));
    // Staging ends the run, so this reply stays in the queue and the request count stays at 1.
    enqueue(textReply("never asked for"));
    runDaily();

    EXPECT_EQ(modelRequests().size(), 1);
    ASSERT_TRUE(tracker->pendingAgentBlockSuggestion().has_value());
    const AgentBlockSuggestion suggestion = *tracker->pendingAgentBlockSuggestion();
    EXPECT_EQ(suggestion.source, SuggestionSource::dailyRecommendation);
    ASSERT_EQ(tracker->dailyRecommendationRecords().size(), 1);
    // The record takes the suggestion's ID, which ties a later outcome to it. Its details join
    // message and limit as "Less scrolling; 90 minutes/day", while the event below carries the two
    // in separate fields. Comparing createdAt with now() works because the test clock stands
    // still.
    EXPECT_EQ(tracker->dailyRecommendationRecords().first(),
              (DailyRecommendationRecord{.id = suggestion.id,
                                         .createdAt = tracker->now(),
                                         .category = RecommendationCategory::usageLimit,
                                         .recommendationMessage = "Less scrolling",
                                         .kind = "usage_limit",
                                         .title = "Social",
                                         .details = "Less scrolling; 90 minutes/day",
                                         .outcome = Outcome::suggested}));
    const QList<QJsonObject> announced = events();
    ASSERT_EQ(announced.size(), 1);
    QJsonObject expected{{"source", "ui_action"},
                         {"action", "daily_recommendation_staged"},
                         {"outcome", "pending_review"},
                         {"occurred_at", isoTimestamp(clock.now())},
                         {"recommendation_message", "Less scrolling"},
                         {"recommendation_category", "usage_limit"},
                         {"proposal_type", "usage_limit"},
                         {"group_name", "Social"},
                         {"proposal_details", "90 minutes/day"},
                         {"strict_mode", false}};
    EXPECT_EQ(announced.first(), expected);
    // The suggestion is waiting for review, so no rule may exist yet.
    EXPECT_TRUE(tracker->recurringBlocks().isEmpty());
    EXPECT_EQ(model->activeSuggestionSource(), SuggestionSource::chat);
}

TEST_F(DailyRecommendationTest, AFailedAutomaticRunPrintsOneLineAndGivesItsDayBack)
{
    useRecordingHandlers();
    Reply dropped = textReply("never read");
    dropped.dropConnection = true;
    // Each row gives a reply, the exact line where its wording is fixed, and the number of
    // requests that the run makes. Rows without a line are checked for the prefix and for being a
    // single line.
    const struct
    {
        Reply reply;
        std::optional<std::string> line;
        qsizetype requests;
    } failures[] = {
        {Reply::json(500, {{"error", "upstream down"}}), "Daily recommendation failed: upstream down\n", 1},
        {rawReply(200, R"({"choices":[{"message":{"role":"assi)"), std::nullopt, 1},
        {dropped, std::nullopt, 1},
        // Fails on its second request, which finds no scripted reply.
        {callsReply({toolCallJson("c1", "list_current_groups")}), std::nullopt, 2},
    };
    // A running total, since the service keeps the requests of earlier rounds: 1, 2, 3 and then 5
    // after the four failures.
    qsizetype requests = 0;
    for (const auto& failure : failures) {
        enqueue(failure.reply);
        // The capture must be closed before the next one starts, as GoogleTest allows one stdout
        // capture at a time. It surrounds just the appearance so that nothing else is counted as
        // output.
        testing::internal::CaptureStdout();
        appear();
        const std::string printed = testing::internal::GetCapturedStdout();
        requests += failure.requests;
        EXPECT_EQ(modelRequests().size(), requests);
        EXPECT_TRUE(printed.starts_with("Daily recommendation failed: ")) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_TRUE(printed.ends_with("\n")) << printed;
        if (failure.line) {
            EXPECT_EQ(printed, *failure.line);
        }
        // The day must be free again after a failure. The clock does not move between rounds, so a
        // day that stayed taken would stop the next round from sending its request.
        EXPECT_FALSE(lastRunDay().has_value());
        EXPECT_FALSE(model->isDailyRecommendationRunning());
        EXPECT_EQ(model->activeSuggestionSource(), SuggestionSource::chat);
    }
    EXPECT_TRUE(tracker->dailyRecommendationRecords().isEmpty());

    // The next appearance the same day runs again, and one after it does not.
    enqueue(textReply("No recommendation today."));
    appear();
    EXPECT_EQ(modelRequests().size(), requests + 1);
    EXPECT_EQ(lastRunDay(), recommendationDayKey(clock.now()));
    // No reply is queued for this appearance; a run would raise the request count.
    appear();
    EXPECT_EQ(modelRequests().size(), requests + 1);

    // A manual run keeps the day whatever becomes of it.
    enqueue(Reply::json(500, {{"error", "again"}}));
    testing::internal::CaptureStdout();
    // The day is already taken at this point and the manual run still goes ahead. Its failure must
    // not free the day, or the next appearance would run again.
    await(model->runDailyRecommendation(*tracker, *manager, ManualDailyRecommendationKind::bedtime));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Daily recommendation failed: again\n");
    EXPECT_EQ(lastRunDay(), recommendationDayKey(clock.now()));
}

TEST_F(DailyRecommendationTest, TheTriggerWaitsForCardsAndForAnAccountSession)
{
    useRecordingHandlers();
    // The three obstacles are set up one at a time, and each is removed before the next, so a
    // refusal can be put down to a single cause. None of them may use up the day, because the run
    // should still be possible once the obstacle is gone.
    model->setPendingAgentMutation(PendingAgentMutation{.id = QUuid::createUuid()});
    appear();
    EXPECT_FALSE(lastRunDay().has_value());
    model->setPendingAgentMutation(std::nullopt);
    tracker->setPendingAgentBlockSuggestion(AgentBlockSuggestion{.id = QUuid::createUuid()});
    appear();
    EXPECT_FALSE(lastRunDay().has_value());
    tracker->setPendingAgentBlockSuggestion(std::nullopt);
    model->attach(tracker.get(), nullptr);
    appear();
    EXPECT_FALSE(lastRunDay().has_value());
    EXPECT_TRUE(modelRequests().isEmpty());
}

TEST_F(DailyRecommendationTest, TheRecommendationDayBeginsAtFourWhateverTheUsageDay)
{
    // Four hours behind UTC all year, so that the session's start, 08:00 UTC, is 04:00 on the local clock.
    const vesper::test::ScopedSystemTimeZone zone("America/Santo_Domingo");
    // The usage day is set to begin at midnight, so a recommendation day that followed this
    // setting would change at 00:00 instead of 04:00.
    tracker->setDayBoundaryStartHour(0);
    // Must come after the zone is set, since it takes the zone current at that moment.
    const Calendar calendar = Calendar::current();
    const QDate day(2027, 1, 15);
    ASSERT_EQ(calendar.instantAt(day, 4), clock.now());
    const struct
    {
        int hour;
        int minute;
        QString key;
    } cases[] = {{0, 0, "2027-01-14"}, {3, 59, "2027-01-14"}, {4, 0, "2027-01-15"}, {23, 59, "2027-01-15"}};
    for (const auto& testCase : cases) {
        const Date moment = calendar.instantAt(day, testCase.hour, testCase.minute);
        const QDate startDay = QDate::fromString(testCase.key, "yyyy-MM-dd");
        EXPECT_EQ(recommendationDayKey(moment), testCase.key) << testCase.hour << ":" << testCase.minute;
        EXPECT_EQ(recommendationDayStart(moment, calendar), calendar.instantAt(startDay, 4));
        // The view model's own version works on QDateTime and has to agree with the free function.
        EXPECT_EQ(BlockAgentChatViewModel::recommendationDayStart(moment.toDateTime()),
                  calendar.instantAt(startDay, 4).toDateTime());
    }

    // At 03:59 the run belongs to the day before; at 04:00 a new day runs again; later that day nothing runs.
    useRecordingHandlers();
    // The request counts are totals. The run at 03:59 takes 2027-01-14, the one at 04:00 takes
    // 2027-01-15 and brings the total to 2, and the appearance at 04:30 finds its day taken, so
    // the total stays at 2 and its reply is left over.
    const struct
    {
        int minutesFromFour;
        QString key;
        qsizetype requests;
    } appearances[] = {{-1, "2027-01-14", 1}, {0, "2027-01-15", 2}, {30, "2027-01-15", 2}};
    for (const auto& appearance : appearances) {
        clock.set(calendar.instantAt(day, 4) + appearance.minutesFromFour * 60.0);
        enqueue(textReply("No recommendation today."));
        appear();
        EXPECT_EQ(lastRunDay(), appearance.key) << appearance.minutesFromFour;
        EXPECT_EQ(modelRequests().size(), appearance.requests) << appearance.minutesFromFour;
    }
}

TEST_F(DailyRecommendationTest, OnTheDaysTheClocksChangeTheRecommendationDayStillBeginsAtFourOnTheWallClock)
{
    // Berlin moves its clocks at 02:00/03:00, so midnight and 04:00 lie 3 h apart in spring and 5 h in autumn.
    const vesper::test::ScopedSystemTimeZone zone("Europe/Berlin");
    const Calendar calendar = Calendar::current();
    for (const QDate day : {QDate(2027, 3, 28), QDate(2027, 10, 31)}) {
        // Built with Qt's own time zone rather than the calendar under test, which gives an
        // independent value to compare with. Adding four hours to midnight would give 05:00 in
        // spring and 03:00 in autumn.
        const QDateTime four(day, QTime(4, 0), QTimeZone("Europe/Berlin"));
        const Date fourOClock = Date::fromDateTime(four);
        const Date start = recommendationDayStart(fourOClock, calendar);
        EXPECT_EQ(calendar.localTime(start), QTime(4, 0)) << day.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(start, fourOClock) << day.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(recommendationDayKey(fourOClock), day.toString(Qt::ISODate));
        // One second before four is still the day before: 03:59:59 on 2027-03-28 gives 2027-03-27.
        // That day's start lies 23 hours before the spring boundary and 25 hours before the autumn
        // one, so subtracting a fixed 24 hours would miss it.
        EXPECT_EQ(recommendationDayKey(fourOClock - 1.0), day.addDays(-1).toString(Qt::ISODate));
        EXPECT_EQ(recommendationDayStart(fourOClock - 1.0, calendar), calendar.instantAt(day.addDays(-1), 4));
    }
}

TEST_F(DailyRecommendationTest, StaleDailyItemsExpireWithTheirRecordsAndChatItemsStay)
{
    useRealHandlers();
    const QString arguments = text({{"group_ref", tools::groupRef(*tracker, social)},
                                    {"mode", "always"},
                                    {"recommendation_message", "Rest"},
                                    {"recommendation_category", "other"}});
    enqueue(callsReply({toolCallJson("c1", "suggest_recurring_block", arguments)}));
    runDaily();
    ASSERT_EQ(tracker->dailyRecommendationRecords().size(), 1);
    // The daily suggestion waits in the tracker and this chat change in the view model, so both
    // can be pending together and the expiry has to choose by source.
    const PendingAgentMutation chatChange{.id = QUuid::createUuid(), .source = SuggestionSource::chat};
    model->setPendingAgentMutation(chatChange);

    // Later the same recommendation day nothing expires.
    clock.advance(3600);
    trackerFixture.clock->advance(3600);
    model->expireStaleDailyRecommendations();
    EXPECT_TRUE(tracker->pendingAgentBlockSuggestion().has_value());
    EXPECT_EQ(events().size(), 1);

    // Both clocks move by the same amount so that the view model and the tracker agree on the day.
    // A further 24 hours always passes a 04:00 boundary.
    clock.advance(86400);
    trackerFixture.clock->advance(86400);
    model->expireStaleDailyRecommendations();
    EXPECT_FALSE(tracker->pendingAgentBlockSuggestion().has_value());
    EXPECT_EQ(model->pendingAgentMutation(), chatChange);
    EXPECT_EQ(tracker->dailyRecommendationRecords().first().outcome, Outcome::ignored);
    EXPECT_EQ(events().last().value("action").toString(), "daily_recommendation_expired");
    EXPECT_EQ(events().last().value("outcome").toString(), "ignored");
    // One item expired; the chat change is not counted.
    EXPECT_EQ(events().last().value("expired_count"), QJsonValue(1));
}

TEST_F(DailyRecommendationTest, AChatTurnDuringTheRunKeepsItsOwnSourceAndIsNotTheDaysItem)
{
    useRealHandlers();
    const QString ref = tools::groupRef(*tracker, social);
    // The run's first reply waits; meanwhile the user's turn stages a block suggestion.
    Reply held = callsReply({toolCallJson("d1", "update_group", text({{"group_ref", ref}, {"new_name", "Feeds"}}))});
    // Holding the reply stops the daily run in the middle of its first request, which leaves time
    // for a chat turn to run from start to finish.
    held.hold = true;
    enqueue(held);
    QCoro::Task<> daily = model->runDailyRecommendation(*tracker, *manager);
    // The next reply may be queued only once the held one has been taken, otherwise the two
    // conversations could receive each other's replies.
    ASSERT_TRUE(vesper::test::pollUntil([this] { return service.heldCount() == 1; }));
    EXPECT_EQ(model->activeSuggestionSource(), SuggestionSource::dailyRecommendation);

    enqueue(callsReply({toolCallJson("u1", "suggest_recurring_block",
                                     text({{"group_ref", ref}, {"mode", "usage_limit"}, {"minutes_per_day", 45}}))}));
    await(model->runAgentTurn("Limit Social", *tracker, *manager));
    ASSERT_TRUE(tracker->pendingAgentBlockSuggestion().has_value());
    EXPECT_EQ(tracker->pendingAgentBlockSuggestion()->source, SuggestionSource::chat);

    // A second run does not start beside the first.
    await(model->runDailyRecommendation(*tracker, *manager, ManualDailyRecommendationKind::other));
    EXPECT_TRUE(model->isDailyRecommendationRunning());
    // One request from the daily run and one from the chat turn; the refused second run adds none.
    EXPECT_EQ(modelRequests().size(), 2);

    service.releaseHeldReplies();
    await(std::move(daily));
    // The run ended as staged (the group change asked for approval), but nothing of the daily source waits.
    ASSERT_TRUE(model->pendingAgentMutation().has_value());
    // The chat's suggestion is pending when the daily run ends, and it must not be recorded or
    // announced as the day's recommendation.
    EXPECT_TRUE(tracker->dailyRecommendationRecords().isEmpty());
    EXPECT_TRUE(events().isEmpty());
    // The rename to Feeds is waiting for approval, so the group keeps its name.
    EXPECT_EQ(tracker->appGroups().first().name, "Social");
    EXPECT_EQ(model->activeSuggestionSource(), SuggestionSource::chat);
}

} // namespace
} // namespace vesper::agent
