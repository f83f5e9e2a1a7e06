/*
 * Pins down how suggestions are told apart: the text of their identity, equality between kinds,
 * and which fields feed the hash. The first test works on single values. The second copies one
 * base suggestion, alters one field in each copy and looks for a different hash, then puts
 * suggestions into a QSet, which relies on hash and equality together.
 */
#include "model/Suggestions.h"

#include "ModelTestSupport.h"

#include <QList>
#include <QSet>

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;
using Category = DailyRecommendationRecord::Category;

TEST(Suggestions, IdentitiesAndKinds)
{
    EXPECT_EQ((BlockSuggestion{BlockSuggestion::Kind::website, QStringLiteral("youtube.com"),
                               QStringLiteral("youtube.com"), 30})
                  .id(),
              QStringLiteral("website:youtube.com"));
    // The two texts differ here, unlike in the website case, so this shows that the identity is
    // built from the second one, com.slack.Slack, and not from the first.
    EXPECT_EQ(
        (BlockSuggestion{BlockSuggestion::Kind::app, QStringLiteral("Slack"), QStringLiteral("com.slack.Slack"), 0})
            .id(),
        QStringLiteral("app:com.slack.Slack"));
    EXPECT_EQ(rawValue(AgentBlockSuggestion::Source::dailyRecommendation), QStringLiteral("dailyRecommendation"));

    using SuggestionKind = AgentBlockSuggestion::Kind;
    EXPECT_EQ(SuggestionKind::oneTime(30), SuggestionKind::oneTime(30));
    EXPECT_NE(SuggestionKind::oneTime(30), SuggestionKind::oneTime(45));
    // Both kinds carry 30, so the case itself has to take part in equality, not only the number.
    EXPECT_NE(SuggestionKind::oneTime(30), SuggestionKind::recurringUsageLimit(30));
    // The schedule runs from minute 1380 (23:00) to minute 420 (07:00), so an end smaller than the
    // start is kept as given. One minute's difference at the end is enough to make two schedules
    // unequal.
    EXPECT_NE(SuggestionKind::recurringScheduled(1380, 420), SuggestionKind::recurringScheduled(1380, 421));
    EXPECT_EQ(SuggestionKind::recurringAlways().which(), SuggestionKind::Case::recurringAlways);
    EXPECT_EQ(SuggestionKind::recurringScheduled(1380, 420).endMinuteOfDay(), 420);
    EXPECT_EQ(qHash(SuggestionKind::recurringUsageLimit(60)), qHash(SuggestionKind::recurringUsageLimit(60)));

    AgentBlockSuggestion suggestion{.id = uuidNumber(1), .kind = SuggestionKind::oneTime(30)};
    AgentBlockSuggestion categorised = suggestion;
    categorised.recommendationCategory = Category::other;
    EXPECT_NE(suggestion, categorised);
}

TEST(Suggestions, EnumerationFieldsTakePartInTheHash)
{
    const AgentBlockSuggestion suggestion{.id = uuidNumber(1), .kind = AgentBlockSuggestion::Kind::recurringAlways()};
    // A fixed seed keeps the hashes comparable with each other within the test.
    const auto hashOf = [](const AgentBlockSuggestion& value) { return qHash(value, 7); };

    AgentBlockSuggestion fromRecommendation = suggestion;
    fromRecommendation.source = AgentBlockSuggestion::Source::dailyRecommendation;
    AgentBlockSuggestion bedtime = suggestion;
    bedtime.recommendationCategory = Category::bedtime;
    AgentBlockSuggestion morning = suggestion;
    morning.recommendationCategory = Category::morningFocus;
    AgentBlockSuggestion scheduled = suggestion;
    // Zero minutes leave the case as the plain difference from recurringAlways, so a hash of the
    // minutes alone could miss it.
    scheduled.kind = AgentBlockSuggestion::Kind::recurringScheduled(0, 0);

    const QList<AgentBlockSuggestion> differing{fromRecommendation, bedtime, morning, scheduled};
    // The set starts with the unaltered suggestion's hash. Equal hashes collapse into one entry,
    // so the size reaches 4 + 1 = 5 only if no two of the five values collide.
    QSet<size_t> hashes{hashOf(suggestion)};
    for (const AgentBlockSuggestion& value : differing)
        hashes.insert(hashOf(value));
    EXPECT_EQ(hashes.size(), differing.size() + 1);

    AgentBlockSuggestion bedtimeAgain = suggestion;
    bedtimeAgain.recommendationCategory = Category::bedtime;
    EXPECT_EQ(hashOf(bedtimeAgain), hashOf(bedtime));
    EXPECT_EQ(QSet<AgentBlockSuggestion>({suggestion, bedtime, morning}).size(), 3);
}
