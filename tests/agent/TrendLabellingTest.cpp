/*
 * Follows the labelling of usage targets from the request to the finished labels. Durations become
 * whole minutes, the targets go into a system and a user message, the answer is parsed into
 * entries, and the entries are matched back to the targets. The first tests take each of these
 * steps alone; the last sends a request through classifyTrendTargets with queued replies and
 * checks the body that went out.
 */
#include "AgentServiceFixture.h"

#include "agent/OpenAIResponsesClient.h"

#include <cmath>
#include <limits>

namespace vesper::agent {
namespace {

using Label = ProductivityLabel;

// The default of 600 seconds appears as 10 minutes in the message. The title is derived from the
// identifier, so the expected JSON can be written out by hand.
ProductivityTarget target(const QString& identifier, double duration = 600,
                          ProductivityTarget::Kind kind = ProductivityTarget::Kind::app)
{
    return {.identifier = identifier, .kind = kind, .title = identifier + " title", .duration = duration};
}

// 89 seconds are 1.48 minutes and give 1, while 90 are 1.5 and give 2. Negative and non-finite
// durations give 0, but a finite one too large for the type gives its maximum. Both need handling
// before the conversion, since casting a double that is out of range to an integer is undefined in
// C++.
TEST(TrendLabelling, DurationsBecomeWholeMinutesRoundedHalfAwayFromZero)
{
    const struct
    {
        double seconds;
        qint64 minutes;
    } cases[] = {{29, 0},
                 {30, 1},
                 {89, 1},
                 {90, 2},
                 {0, 0},
                 {-90, 0},
                 {std::numeric_limits<double>::infinity(), 0},
                 {std::nan(""), 0},
                 {1e300, std::numeric_limits<qint64>::max()}};
    for (const auto& testCase : cases)
        EXPECT_EQ(wholeMinutes(testCase.seconds), testCase.minutes) << testCase.seconds;
}

TEST(TrendLabelling, TheTwoMessagesHoldTheInstructionsAndTheSortedList)
{
    const QList<OpenAIChatMessage> messages =
        trendLabellingMessages({target("com.x/y", 600), target("news.site", 30, ProductivityTarget::Kind::website)});
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0],
              systemMessage("You are the Vesperan productivity labeling agent.\n"
                            "Classify every target as exactly one of: distracting, neutral, or "
                            "productive.\n"
                            "Prefer productive for work, development, documentation, email, and "
                            "productivity tools.\n"
                            "Prefer distracting for social, streaming, entertainment, gaming, and "
                            "doomscroll patterns.\n"
                            "Use neutral when ambiguous.\n"
                            "Return JSON only with this shape:\n"
                            R"({"labels":[{"identifier":"...","label":"distracting|neutral|productive"}]})"));
    EXPECT_EQ(messages[1].role, "user");
    EXPECT_FALSE(messages[1].name || messages[1].toolCallID || messages[1].toolCalls || messages[1].responseOutputJSON);
    const QString content = *messages[1].content;
    ASSERT_TRUE(content.startsWith("Label these targets:\n"));
    // The heading with its line break is 21 characters long; the rest must be the JSON list alone,
    // or the parsing below fails.
    const QByteArray list = content.mid(21).toUtf8();
    // The keys of every object appear sorted.
    EXPECT_TRUE(list.startsWith(R"([{"identifier":"com.x)")) << list.constData();
    // Both text checks stop before the slash of com.x/y, so they hold whether it is written plain
    // or escaped.
    EXPECT_TRUE(list.contains(R"(","kind":"app","minutes":10,"title":"com.x)")) << list.constData();
    // Parsing drops the key order, which is why the text is checked first; the order of the
    // targets in the array still counts.
    EXPECT_EQ(
        QJsonDocument::fromJson(list).array(),
        (QJsonArray{
            QJsonObject{{"identifier", "com.x/y"}, {"kind", "app"}, {"minutes", 10}, {"title", "com.x/y title"}},
            QJsonObject{
                {"identifier", "news.site"}, {"kind", "website"}, {"minutes", 1}, {"title", "news.site title"}}}));
}

TEST(TrendLabelling, TheAnswerIsReadWholeOrBetweenItsOuterBraces)
{
    const QList<TrendLabelEntry> one{{"a", "productive"}};
    EXPECT_EQ(OpenAIResponsesClient::parseTrendLabels(R"({"labels":[{"identifier":"a","label":"productive"}]})"), one);
    // Neither the sentence and code fence around the object nor the extra key "x" gets in the way.
    EXPECT_EQ(OpenAIResponsesClient::parseTrendLabels(
                  "Here you go:\n```json\n{\"labels\":[{\"identifier\":\"a\",\"label\":\"productive\",\"x\":1}]}\n```"),
              one);

    // Tells the two failures apart: "client" when no object can be cut out of the text, "reader"
    // when there is one but its content does not have the expected shape.
    const auto failure = [](const QString& text) -> QString {
        try {
            OpenAIResponsesClient::parseTrendLabels(text);
        } catch (const OpenAIClientError& error) {
            return "client: " + error.description();
        } catch (const json::DecodingError&) {
            return "reader";
        }
        return "none";
    };
    EXPECT_EQ(failure("no braces at all"), "client: Failed to parse AI trend labels.");
    // Both braces are there, but the last closing one stands before the first opening one, so
    // there is nothing between them to read.
    EXPECT_EQ(failure("} before {"), "client: Failed to parse AI trend labels.");
    EXPECT_EQ(failure(R"(text {"other":[]} text)"), "reader");
    // A label of the wrong type fails the whole answer, whereas an unknown word is a valid string
    // here and is only dropped when labels are matched to targets.
    EXPECT_EQ(failure(R"({"labels":[{"identifier":"a","label":3}]})"), "reader");
}

TEST(TrendLabelling, LabelsMatchTargetsByTrimmedLowerCasedIdentifier)
{
    const QList<ProductivityTarget> targets{target("Com.App"), target(" spaced"), target("site.org")};
    // "  COM.app\n" is trimmed and lower-cased to "com.app", which equals the lower-cased
    // "Com.App", and "Productive" is accepted in spite of its capital. The result is keyed by the
    // lower-cased identifier, and an entry that fits no target is left out.
    const QHash<QString, Label> labels = labelsForTargets(targets, {
                                                                       {"  COM.app\n", "Productive"},
                                                                       {"spaced", "neutral"},
                                                                       {"unknown", "neutral"},
                                                                       {"site.org", "distracting"},
                                                                       {"site.org", " neutral"},
                                                                       {"site.org", "fun"},
                                                                   });
    // " spaced" is lower-cased but not trimmed on the input side, so "spaced" never matches it; the later valid
    // label of site.org would win, but " neutral" and "fun" are no labels.
    EXPECT_EQ(labels, (QHash<QString, Label>{{"com.app", Label::productive}, {"site.org", Label::distracting}}));
    // Of two valid labels for one target the later wins, and targets without a label are absent
    // from the result instead of being neutral.
    EXPECT_EQ(labelsForTargets(targets, {{"site.org", "neutral"}, {"site.org", "productive"}}),
              (QHash<QString, Label>{{"site.org", Label::productive}}));
}

class TrendLabellingRequestTest : public AgentServiceFixture
{
};

TEST_F(TrendLabellingRequestTest, TheRequestAsksForAJsonObjectWithoutTools)
{
    // The reply has to be queued before the request goes out. The word before the JSON sends it
    // through the cutting at the outer braces.
    enqueue(textReply(R"(Sure: {"labels":[{"identifier":"com.app","label":"Distracting"}]})"));
    const auto labels = await(OpenAIResponsesClient().classifyTrendTargets({target("Com.App")}, *manager));
    EXPECT_EQ(labels, (QHash<QString, Label>{{"com.app", Label::distracting}}));
    const QList<QJsonObject> bodies = modelRequests();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].value("response_format").toObject(), (QJsonObject{{"type", "json_object"}}));
    EXPECT_FALSE(bodies[0].contains("tools"));
    EXPECT_EQ(bodies[0].value("messages").toArray().size(), 2);
    EXPECT_EQ(bodies[0].value("responses_protocol_version"), QJsonValue(1));

    // An empty list of targets gives an empty result without asking the model: the count of
    // requests below stays at 1.
    EXPECT_TRUE(await(OpenAIResponsesClient().classifyTrendTargets({}, *manager)).isEmpty());
    EXPECT_EQ(modelRequests().size(), 1);

    enqueue(textReply("no labels here"));
    // The parser's error comes out of the task with its text unchanged, and not as an empty set of
    // labels.
    EXPECT_EQ(failureOf(OpenAIResponsesClient().classifyTrendTargets({target("a")}, *manager)),
              QString("Failed to parse AI trend labels."));
}

} // namespace
} // namespace vesper::agent
