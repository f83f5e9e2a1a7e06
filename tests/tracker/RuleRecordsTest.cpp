/*
 * Checks the records kept beside the blocking rules: outcomes of daily recommendations, the latest
 * agent context event, block suggestions drawn from a week of usage, and usage limit progress
 * after a block starts. Some tests call the rule functions directly with hand-made lists and a
 * fixed instant. Others go through a tracker whose clock starts at 9:00 unless told otherwise,
 * which also brings in loading, saving, the usage database and the open session. Expected
 * durations are in seconds.
 */
#include "tracker/RuleOperationsSupport.h"

#include "blocking/rules/RuleRecords.h"
#include "support/EventWait.h"

#include <algorithm>

using namespace vesper;
using namespace vesper::test;

namespace {

using Outcome = DailyRecommendationRecord::Outcome;

// Only the id and the creation time vary, since lookup goes by id and both order and pruning go by
// age. The outcome is left at its default, which the first test reads back as suggested.
DailyRecommendationRecord recommendation(int id, Date createdAt)
{
    return DailyRecommendationRecord{.id = uuid(id),
                                     .createdAt = createdAt,
                                     .recommendationMessage = QStringLiteral("Block social media after 22:00"),
                                     .kind = QStringLiteral("recurring"),
                                     .title = QStringLiteral("Evening"),
                                     .details = QStringLiteral("details")};
}

AppUsageSession session(const QString& appName, const QString& bundleIdentifier, Date start, double seconds,
                        std::optional<QString> url = std::nullopt)
{
    return AppUsageSession{QUuid::createUuid(), appName, bundleIdentifier, std::move(url), start, start + seconds};
}

// Flattens each suggestion to "kind:title:identifier:seconds", so one list comparison checks
// content, order and count together. The duration goes through its own arg() call because the
// multi-argument form takes only strings.
QStringList describe(const QList<BlockSuggestion>& suggestions)
{
    QStringList lines;
    for (const BlockSuggestion& suggestion : suggestions)
        lines.append(QStringLiteral("%1:%2:%3:%4")
                         .arg(rawValue(suggestion.kind), suggestion.title, suggestion.identifier)
                         .arg(suggestion.duration));
    return lines;
}

} // namespace

// Against a clock at 9:00, the record 400 days old is dropped on load and the one 364 days old
// stays. The seeded order is not the expected one after resolving: today's record 2 must come
// before record 3.
TEST(RuleRecords, ResolvesTheRecordAndKeepsAYearNewestFirst)
{
    PersistedBlockingState state;
    state.dailyRecommendationRecords = {recommendation(1, at(9) - 400 * 86400.0), recommendation(2, at(8)),
                                        recommendation(3, at(9) - 364 * 86400.0)};
    RuleTracker r(at(9), state);
    ASSERT_EQ(r->dailyRecommendationRecords().size(), 2); // the loader already keeps a year

    r.setNow(at(9, 30));
    r->rules().recordRecommendationOutcome(uuid(3), Outcome::accepted);
    ASSERT_EQ(r->dailyRecommendationRecords().size(), 2);
    EXPECT_EQ(r->dailyRecommendationRecords()[0].id, uuid(2));
    const DailyRecommendationRecord& resolved = r->dailyRecommendationRecords()[1];
    EXPECT_EQ(resolved.id, uuid(3));
    EXPECT_EQ(resolved.outcome, Outcome::accepted);
    EXPECT_EQ(resolved.resolvedAt, at(9, 30));
    // Equality with the decoded stored text shows that resolving a record also saved it.
    EXPECT_EQ(r.stored().dailyRecommendationRecords, r->dailyRecommendationRecords());

    // A suggested outcome and an unknown id change and save nothing.
    const std::optional<QString> storedBefore = r.storedText();
    r->rules().recordRecommendationOutcome(uuid(2), Outcome::suggested);
    // No record has id 9, so there is nothing to resolve; the unchanged text below covers both
    // this call and the one before it.
    r->rules().recordRecommendationOutcome(uuid(9), Outcome::rejected);
    EXPECT_EQ(r->dailyRecommendationRecords()[0].outcome, Outcome::suggested);
    EXPECT_EQ(r.storedText(), storedBefore);
}

// Calls the function directly, because a tracker would already have dropped the 400-day-old record
// while loading. The result holds a value although the resolved record itself is gone from it, so
// the id has to be looked up before the list is pruned to a year.
TEST(RuleRecords, ARecordOlderThanAYearIsResolvedThenPruned)
{
    const QList<DailyRecommendationRecord> records{recommendation(1, at(9) - 400 * 86400.0), recommendation(2, at(8))};
    const std::optional<QList<DailyRecommendationRecord>> updated =
        recordingRecommendationOutcome(records, uuid(1), Outcome::accepted, at(9));
    ASSERT_TRUE(updated.has_value());
    ASSERT_EQ(updated->size(), 1);
    EXPECT_EQ((*updated)[0].id, uuid(2));
}

// Messages are trimmed before they are judged and kept. A blank one leaves the earlier event in
// place with the same id, while a real one takes its place under a new id.
TEST(RuleRecords, BlankMessagesAreIgnoredAndANewEventReplacesTheLast)
{
    RuleTracker r;
    r->rules().recordAgentContextEvent(QStringLiteral(" \n\t "));
    EXPECT_FALSE(r->latestAgentContextEvent().has_value());

    r->rules().recordAgentContextEvent(QStringLiteral("  Started a 30-minute block on Social.\n"));
    ASSERT_TRUE(r->latestAgentContextEvent().has_value());
    EXPECT_EQ(r->latestAgentContextEvent()->message, QStringLiteral("Started a 30-minute block on Social."));
    EXPECT_EQ(r->latestAgentContextEvent()->createdAt, at(9));
    const QUuid first = r->latestAgentContextEvent()->id;

    r->rules().recordAgentContextEvent(QStringLiteral("   "));
    EXPECT_EQ(r->latestAgentContextEvent()->id, first);
    r->rules().recordAgentContextEvent(QStringLiteral("Second"));
    EXPECT_EQ(r->latestAgentContextEvent()->message, QStringLiteral("Second"));
    EXPECT_NE(r->latestAgentContextEvent()->id, first);
}

TEST(RuleRecords, TheWeeksLongestUseAboveTheMinimum)
{
    const DateInterval week{at(9) - kWeeklySuggestionPeriod, at(9)};
    const QString chrome = QStringLiteral("com.google.Chrome");
    const QList<AppUsageSession> sessions{
        session(QStringLiteral("Slack"), QStringLiteral("com.slack"), at(8), 899),
        session(QStringLiteral("Zoom"), QStringLiteral("us.zoom"), at(7), 900),
        // Clipped to the week: 1000 s of it fall inside.
        session(QStringLiteral("Mail"), QStringLiteral("com.mail"), week.start - 500, 1500),
        session(QStringLiteral("Chrome"), chrome, at(6), 1200, QStringLiteral("https://www.news.com/a")),
        session(QStringLiteral("Google Chrome"), chrome, at(5), 600, QStringLiteral("https://vesperan.app/x")),
        session(QStringLiteral("Chrome"), chrome, at(4), 600, QStringLiteral("https://docs.vesperan.app/y")),
        session(QStringLiteral("Vesperan"), QStringLiteral("com.vesper.app"), at(3), 5000),
        session(QStringLiteral("Self"), QStringLiteral("org.example.self"), at(3), 5000),
        session(QStringLiteral("loginwindow"), QStringLiteral("com.apple.loginwindow"), at(2), 5000),
        session(QStringLiteral("Unknown App"), QStringLiteral("unknown.bundle"), at(1), 5000),
        session(QStringLiteral("Earlier"), QStringLiteral("org.earlier"), week.start - 2000, 1000),
    };
    // The last argument names the caller's own bundle identifier. It is matched without regard to
    // case, so the upper-case form still excludes org.example.self.
    EXPECT_EQ(describe(weeklyBlockSuggestions(sessions, week, 10, 900, QStringLiteral("ORG.EXAMPLE.SELF"))),
              (QStringList{QStringLiteral("app:Chrome:com.google.Chrome:2400"),
                           QStringLiteral("website:news.com:news.com:1200"), QStringLiteral("app:Mail:com.mail:1000"),
                           QStringLiteral("app:Zoom:us.zoom:900")}));
    // A count of zero gives an empty list even though sessions qualify.
    EXPECT_TRUE(weeklyBlockSuggestions(sessions, week, 0, 900, std::nullopt).isEmpty());
}

// Sixteen applications pass the minimum and ten are returned. App 13 has 1000 + 100 * 13 = 2300 s,
// level with the two added after the loop. Those three fill places 0 to 2, then App 12 down to App
// 06 fill places 3 to 9, so App 06 with 1600 s is the last one in.
TEST(RuleRecords, AtMostTheCountLongestFirstTiesByTitle)
{
    const DateInterval week{at(9) - kWeeklySuggestionPeriod, at(9)};
    QList<AppUsageSession> sessions;
    // The number is padded to two digits in the title but not in the bundle identifier.
    for (int i = 0; i < 14; ++i)
        sessions.append(session(QStringLiteral("App %1").arg(i, 2, 10, QLatin1Char('0')),
                                QStringLiteral("org.app%1").arg(i), at(1), 1000 + 100 * i));
    sessions.append(session(QStringLiteral("beta"), QStringLiteral("org.beta"), at(1), 2300));
    // Appended last yet expected first, so the order among ties cannot come from the order of the
    // input.
    sessions.append(session(QStringLiteral("Alpha"), QStringLiteral("org.alpha"), at(1), 2300));
    const QList<BlockSuggestion> suggestions = weeklyBlockSuggestions(sessions, week, 10, 900, std::nullopt);
    ASSERT_EQ(suggestions.size(), 10);
    EXPECT_EQ(suggestions[0].title, QStringLiteral("Alpha"));
    // Three tie at 2300 s and come in localized order ignoring case.
    EXPECT_EQ(suggestions[1].title, QStringLiteral("App 13"));
    EXPECT_EQ(suggestions[2].title, QStringLiteral("beta"));
    EXPECT_EQ(suggestions[9].title, QStringLiteral("App 06"));
}

// The database holds 600 s and the open session adds 300 s, from 8:55 to the clock's 9:00.
// Together they reach the 900 s minimum exactly; either part alone would give no suggestion. The
// hour stored under unknown.bundle is skipped here as well.
TEST(RuleRecords, TheTrackerReadsTheWeekFromTheStoreAndAddsTheOpenSession)
{
    RuleTracker r;
    r->database()->insertSession(session(QStringLiteral("Slack"), QStringLiteral("com.slack"), at(7), 600));
    r->database()->insertSession(session(QStringLiteral("Unknown App"), QStringLiteral("unknown.bundle"), at(6), 3600));
    r->beginActiveSession({QStringLiteral("Slack"), QStringLiteral("com.slack"), std::nullopt, at(8, 55)});
    const QList<BlockSuggestion> suggestions = r->rules().weeklyBlockSuggestions(10, 900);
    EXPECT_EQ(describe(suggestions), QStringList{QStringLiteral("app:Slack:com.slack:900")});
}

// Starting a block only requests the usage evaluation; the work runs later from the event loop.
// Progress therefore stays at 0.0 right after the three starts and changes once events are
// processed.
TEST(RuleRecords, StartingABlockEvaluatesUsageLimitsOnceAfterTheLastRequest)
{
    RuleTracker r;
    const QUuid work = r.createGroup(QStringLiteral("Work"), {app(QStringLiteral("com.slack"))});
    ASSERT_TRUE(r->rules().createRecurringBlock(work, RecurringBlock::Condition::usageLimit(60), false, 0, 0));
    const QUuid limit = r.lastRecurringBlockID();
    // value() also yields 0.0 for an id without an entry, so this does not tell zero progress from
    // none recorded.
    EXPECT_EQ(r->usageLimitProgressByRecurringBlockID().value(limit), 0.0);

    // Fifteen minutes of Slack so far; the blocks' own refreshes do not look at usage.
    r->beginActiveSession({QStringLiteral("Slack"), QStringLiteral("com.slack"), std::nullopt, at(8, 45)});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(r->rules().startSessionBlock(work, 600, false, 0, 0));
    EXPECT_EQ(r->usageLimitProgressByRecurringBlockID().value(limit), 0.0);
    // The session open since 8:45 gives 15 minutes of the 60-minute limit at 9:00, which is 0.25.
    EXPECT_TRUE(runEventsUntil([&] { return r->usageLimitProgressByRecurringBlockID().value(limit) == 0.25; }));
}
