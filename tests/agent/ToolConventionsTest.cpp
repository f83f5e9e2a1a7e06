/*
 * Checks the shared helpers with which tools read a model's loose input and write their results:
 * short references, clock times and dates, cleaned-up texts, JSON results and the lookup of groups
 * and blocks. Parsers answer with an optional, so input they can't read stays distinct from a
 * valid zero or empty value. The lookup tests build a real tracker through the fixture, create
 * groups with its rules, and then resolve ids, references and names against that state.
 */
#include "agent/tools/NameMatching.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "agent/tools/ToolValues.h"

#include "model/Calendar.h"
#include "tracker/TrackerFixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace vesper;
using namespace vesper::agent::tools;
using vesper::test::TrackerFixture;

namespace {

QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

// QJsonObject keeps its keys sorted, so the expected texts below list them alphabetically rather
// than in the order of insertion.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

TEST(ToolConventions, UseEightDigitsAndGrowOnlyWhereTwoIdsShareThem)
{
    const QUuid lone = uuid("1a2b3c4d-0000-0000-0000-000000000001");
    const QUuid twinA = uuid("abcdef01-1111-0000-0000-000000000000");
    const QUuid twinB = uuid("abcdef01-2222-0000-0000-000000000000");
    const QUuid deep = uuid("abcdef01-1111-0000-0000-000000000009");
    const QHash<QUuid, QString> refs = makeShortRefs({lone, twinA, twinB, lone}, QStringLiteral("grp"));
    // Four ids go in but lone is given twice, so three references come out.
    EXPECT_EQ(refs.size(), 3);
    EXPECT_EQ(refs.value(lone), QStringLiteral("grp_1A2B3C4D"));
    // The twins share their first eight digits and differ at the ninth, yet their references have
    // twelve: the length grows in steps, not digit by digit. The id called lone clashes with
    // nothing and stays at eight.
    EXPECT_EQ(refs.value(twinA), QStringLiteral("grp_ABCDEF011111"));
    EXPECT_EQ(refs.value(twinB), QStringLiteral("grp_ABCDEF012222"));

    // Sharing 28 digits forces the full 32.
    const QHash<QUuid, QString> deepRefs = makeShortRefs({twinA, deep}, QStringLiteral("blk"));
    // twinA had twelve digits in the table above and has 32 here. A reference depends on the set
    // it was made from, so it must be matched against a table of the same ids.
    EXPECT_EQ(deepRefs.value(twinA), QStringLiteral("blk_ABCDEF01111100000000000000000000"));
    EXPECT_EQ(deepRefs.value(deep), QStringLiteral("blk_ABCDEF01111100000000000000000009"));
    // Takes one id with no others to compare, so it stays at eight digits even where a table would
    // need more.
    EXPECT_EQ(fallbackRef(twinA, QStringLiteral("grp")), QStringLiteral("grp_ABCDEF01"));
}

// Results are minutes since midnight: 21:30 is 21 * 60 + 30 = 1290. With am or pm, hour 12 counts
// as 0 and pm adds 720, so 12am is 0 and 12:30 PM is 750. An hour of 13 with pm is refused, and
// minutes need two digits below 60. Midnight is a valid 0, so callers must test the optional and
// not the number.
TEST(ToolConventions, AcceptTheSixFormsAndRefuseTheRest)
{
    const struct
    {
        const char* text;
        std::optional<int> minutes;
    } cases[] = {
        {"21:30", 1290},         {"9:30", 570},           {"09:30", 570},     {" 9:30 PM ", 1290},
        {"9:30pm", 1290},        {"9pm", 1260},           {"9 pm", 1260},     {"12am", 0},
        {"12:30 PM", 750},       {"12pm", 720},           {"0:00", 0},        {"23:59", 1439},
        {"25:00", std::nullopt}, {"noon", std::nullopt},  {"", std::nullopt}, {"13pm", std::nullopt},
        {"9:5", std::nullopt},   {"21:60", std::nullopt},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(timeOfDayMinutes(QString::fromUtf8(testCase.text)), testCase.minutes) << testCase.text;
}

TEST(ToolConventions, CsvKeywordsAndMessagesAreCleanedAsTheModelCannotBeTrusted)
{
    // Commas, semicolons and line breaks all separate. Items are trimmed and empty ones dropped,
    // but case and duplicates are kept.
    EXPECT_EQ(csvItems(QStringLiteral(" a.com ,, B.com;\n c.com ; a.com")),
              (QStringList{"a.com", "B.com", "c.com", "a.com"}));
    // Both spellings of "videos" are dropped as too general and do not use up the limit of 2,
    // which the next two keywords fill. Those kept are lower-cased with inner spaces collapsed.
    EXPECT_EQ(meaningfulKeywords({"Videos", "  videos ", "YouTube   Shorts", "reddit", "extra"}, 2),
              (QStringList{"youtube shorts", "reddit"}));
    // The limit of 5 leaves room, so what is missing was rejected: the repeat that differs in
    // case, and the URL.
    EXPECT_EQ(meaningfulKeywords({"poker", "POKER", "https://x.com", "casino"}, 5), (QStringList{"poker", "casino"}));
    EXPECT_TRUE(meaningfulKeywords({"poker"}, 0).isEmpty());

    EXPECT_EQ(normalizedRecommendationMessage(QStringLiteral("  Go\n to \t bed ")), QStringLiteral("Go to bed"));
    EXPECT_EQ(normalizedRecommendationMessage(QStringLiteral(" \n ")), std::nullopt);
    // Any Unicode white space is white space: a message of only such characters is no message.
    const struct
    {
        const char16_t* text;
        std::optional<QString> normalized;
    } spaces[] = {
        {u"\u00A0\u00A0", std::nullopt},
        {u"\u3000\u3000\u3000", std::nullopt},
        {u"\u2003\u2028\u2029\u0085\u1680", std::nullopt},
        {u"\u00A0Go\u3000to\u2009bed\u00A0", QStringLiteral("Go to bed")},
    };
    for (const auto& testCase : spaces)
        EXPECT_EQ(normalizedRecommendationMessage(QString::fromUtf16(testCase.text)), testCase.normalized)
            << QString::fromUtf16(testCase.text).toStdString();
    EXPECT_EQ(normalizedRecommendationMessage(std::nullopt), std::nullopt);
    // Longer messages are cut at 240 characters, not refused.
    EXPECT_EQ(normalizedRecommendationMessage(QString(300, u'x'))->size(), 240);
    // A flag is two code points of one user-perceived character each time.
    const QString flags = QString(QStringLiteral("\U0001F1EB\U0001F1F7")).repeated(250);
    // One flag is four UTF-16 units, as each of its two code points takes a surrogate pair. The
    // cut keeps 240 whole flags of the 250, so size() gives 960; counting units or code points
    // would give a smaller size.
    EXPECT_EQ(normalizedRecommendationMessage(flags)->size(), 240 * 4);

    // Surrounding spaces, letter case and the hyphen in place of the underscore are all forgiven,
    // while an unknown word gives no category.
    EXPECT_EQ(recommendationCategory(QStringLiteral(" Morning-Focus ")),
              DailyRecommendationRecord::Category::morningFocus);
    EXPECT_EQ(recommendationCategory(QStringLiteral("weekend")), std::nullopt);
}

// A full instant carries its own offset, so 10:30+02:00 equals 08:30Z. A bare day starts at
// midnight in the calendar's zone: Berlin is at UTC+2 in April, hence 22:00 UTC on the 13th. April
// 31 is refused rather than rolled into May, and a leading space is refused too, unlike in the
// clock time parser.
TEST(ToolConventions, ReadInstantsWithOrWithoutFractionsAndLocalDays)
{
    const Calendar berlin(QTimeZone("Europe/Berlin"));
    const struct
    {
        const char* text;
        std::optional<Date> date;
    } cases[] = {
        {"2026-04-14T08:30:00Z", TrackerFixture::utc(2026, 4, 14, 8, 30)},
        {"2026-04-14T10:30:00+02:00", TrackerFixture::utc(2026, 4, 14, 8, 30)},
        {"2026-04-14T00:00:00.250Z", TrackerFixture::utc(2026, 4, 14, 0).addingSeconds(0.25)},
        {"2026-04-14", TrackerFixture::utc(2026, 4, 13, 22)},
        {"2026-04-31", std::nullopt},
        {"14.04.2026", std::nullopt},
        {" 2026-04-14", std::nullopt},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(parseAgentDate(QString::fromUtf8(testCase.text), berlin), testCase.date) << testCase.text;
}

TEST(ToolConventions, AreWrittenWithHeldClockTimes)
{
    // Minute 1440 is the end of the day and has no clock time of its own, so it is held at 23:59
    // instead of becoming 24:00 or wrapping to 00:00.
    EXPECT_EQ(compact(conditionJSON(RecurringBlock::Condition::scheduled({0, 1440}))),
              QStringLiteral(R"({"end_time":"23:59","start_time":"00:00","type":"scheduled"})"));
    EXPECT_EQ(compact(conditionJSON(RecurringBlock::Condition::usageLimit(45))),
              QStringLiteral(R"({"minutes_per_day":45,"type":"usage_limit"})"));
    EXPECT_EQ(compact(conditionJSON(RecurringBlock::Condition::always())), QStringLiteral(R"({"type":"always"})"));
    EXPECT_EQ(failureResult(QStringLiteral("No.")), QStringLiteral(R"({"error":"No.","success":false})"));
    // JSON has no infinity, and Qt would write null in its place. The helper reports a failure
    // instead, with a fixed text whose keys are not in sorted order.
    EXPECT_EQ(toolResult({{QStringLiteral("x"), std::numeric_limits<double>::infinity()}}),
              QStringLiteral(R"({"success":false,"error":"Serialization failed"})"));
}

// The callback stands for the change of state. It runs once when the result can be written as
// JSON, and not at all when it can't, so no proposal waits that the model was told had failed.
TEST(ToolConventions, AProposalIsStagedOnlyWhenItsResultCanBeReported)
{
    int staged = 0;
    EXPECT_EQ(
        stagedResult({{QStringLiteral("success"), true}, {QStringLiteral("minutes"), qQNaN()}}, [&] { ++staged; }),
        QStringLiteral(R"({"success":false,"error":"Serialization failed"})"));
    EXPECT_EQ(staged, 0);
    EXPECT_EQ(stagedResult({{QStringLiteral("success"), true}}, [&] { ++staged; }),
              QStringLiteral(R"({"success":true})"));
    EXPECT_EQ(staged, 1);
}

TEST(ToolConventions, FindGroupsByIdReferenceAndNameInThatOrder)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    // The order of creation matters: "Social Media" and "A Media Group" both contain "Media" and
    // come before it, which sets up the exact-name case below.
    for (const char* name : {"Social Media", "Café", "A Media Group", "Media", "Games"})
        ASSERT_TRUE(
            tracker->rules().createAppGroup(QString::fromUtf8(name), {}, {QStringLiteral("example.com")}, {}, false));
    QHash<QString, QUuid> idOf;
    for (const AppGroup& group : tracker->appGroups())
        idOf.insert(group.name, group.id);
    // Made after all the groups exist, since the length of a reference depends on the other ids.
    const QHash<QUuid, QString> refs = groupRefs(*tracker);
    // The dash stands for no group, so each row can compare plain names.
    const auto nameOf = [&](const std::optional<AppGroup>& group) { return group ? group->name : QStringLiteral("-"); };
    const QString gamesRef = refs.value(idOf.value(QStringLiteral("Games")));
    const QString missingID = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // Each row fills id, reference and name so that one rule decides. An id that matches wins over
    // the rest; one that doesn't falls through to the reference, and then to the name. References
    // match after trimming and in either case. A name is tried for equality before containment, so
    // " MEDIA " finds "Media". The blank name must find nothing, although an empty text is
    // contained in every name.
    const struct
    {
        const char* name;
        std::optional<QString> id, ref, groupName;
        QString expected;
    } cases[] = {
        {"id wins", idOf.value(QString::fromUtf8("Café")).toString(), gamesRef, QStringLiteral("Media"),
         QStringLiteral("Café")},
        {"unknown id falls to the reference", missingID, gamesRef.toLower(), std::nullopt, QStringLiteral("Games")},
        {"padded reference", std::nullopt, QStringLiteral("  ") + gamesRef + QStringLiteral("\n"), std::nullopt,
         QStringLiteral("Games")},
        {"unknown reference falls to the name", std::nullopt, QStringLiteral("grp_00000000"), QStringLiteral("games"),
         QStringLiteral("Games")},
        {"exact name beats an earlier containing one", std::nullopt, std::nullopt, QStringLiteral(" MEDIA "),
         QStringLiteral("Media")},
        {"containment ignores case", std::nullopt, std::nullopt, QStringLiteral("CIAL med"),
         QStringLiteral("Social Media")},
        {"containment ignores diacritics", std::nullopt, std::nullopt, QStringLiteral("cafe"), QStringLiteral("Café")},
        {"nothing", std::nullopt, std::nullopt, QStringLiteral("  "), QStringLiteral("-")},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(nameOf(resolveGroup(testCase.id, testCase.ref, testCase.groupName, *tracker)), testCase.expected)
            << testCase.name;

    // A block id is taken as it stands; a block reference must match.
    EXPECT_EQ(resolveBlockID(missingID, std::nullopt, *tracker), QUuid::fromString(missingID));
    EXPECT_EQ(resolveBlockID(std::nullopt, QStringLiteral("blk_00000000"), *tracker), std::nullopt);
    // The fixture starts without blocks, so one is created here to have a reference that can
    // match.
    ASSERT_TRUE(tracker->rules().startSessionBlock(idOf.value(QStringLiteral("Games")), 600, false, 0, 0));
    const QUuid blockID = tracker->sessionBlocks().first().id;
    EXPECT_EQ(resolveBlockID(std::nullopt, blockRefs(*tracker).value(blockID).toLower(), *tracker), blockID);
}

// Names are compared by their words, with case and punctuation ignored, so "Social Apps!" equals
// "social apps". That group is left out of the result because an exact match is for the caller to
// handle.
TEST(ToolConventions, ScoreNameOverlapAndLeaveExactMatchesToTheCaller)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    for (const char* name : {"News", "Social", "Apps for Social", "social apps", "Social Stuff"})
        ASSERT_TRUE(
            tracker->rules().createAppGroup(QString::fromUtf8(name), {}, {QStringLiteral("example.com")}, {}, false));
    QStringList names;
    for (const AppGroup& group : fuzzyMatchingGroups(QStringLiteral("Social Apps!"), *tracker, 3))
        names.append(group.name);
    // Social 168; Apps for Social 30+30+10 = 70; Social Stuff 30+10 = 40; News 0; "social apps" is the same name.
    EXPECT_EQ(names, (QStringList{"Social", "Apps for Social", "Social Stuff"}));
    // The last argument caps the number of results: three groups match, one comes back.
    EXPECT_EQ(fuzzyMatchingGroups(QStringLiteral("Social Apps"), *tracker, 1).size(), 1);
    // Single letters count for nothing, even though "Apps for Social" contains an a; otherwise
    // almost any group would match.
    EXPECT_TRUE(fuzzyMatchingGroups(QStringLiteral("a b c"), *tracker, 3).isEmpty());
    // Nothing is left of this name once punctuation is removed, and an empty name matches no
    // group.
    EXPECT_TRUE(fuzzyMatchingGroups(QStringLiteral("!!"), *tracker, 3).isEmpty());
}
