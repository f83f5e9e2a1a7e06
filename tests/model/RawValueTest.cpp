/*
 * Checks that enumerations and their stored texts map to each other exactly. A shared helper walks
 * the cases of one enumeration, sends each through the plain and the JSON functions in both
 * directions, and then tries texts that must be refused. The first test runs it over the
 * enumerations of several model headers. The second ties texts to named enumerators, which the
 * helper cannot do, because it compares texts by position.
 */
#include "model/RawValue.h"

#include "ModelTestSupport.h"
#include "model/BlockModel.h"
#include "model/HistoryRecords.h"
#include "model/ProductivityValues.h"
#include "model/Suggestions.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;
using Kind = json::DecodingError::Kind;
using Category = DailyRecommendationRecord::Category;
using Outcome = DailyRecommendationRecord::Outcome;
using Action = BlockRuleEventRecord::Action;
using RuleKind = BlockRuleEventRecord::RuleKind;

namespace {

const QString kPath = QStringLiteral("records.0");

/// Checks one enumeration's table: its texts in declaration order, each case read and written through its text, and
/// any other text refused with the type's name in the error.
template <typename E> void expectRawValueTable(const char* typeName, const QStringList& expectedTexts)
{
    // Puts the type name into each failure message, since the lines below are shared by all the
    // enumerations tested.
    SCOPED_TRACE(typeName);
    QStringList texts;
    for (const E value : allCases<E>()) {
        const QString text = rawValue(value);
        texts.append(text);
        EXPECT_EQ(fromRawValue<E>(text), value) << text.toStdString();
        EXPECT_EQ(readRawValue<E>(QJsonValue(text), kPath), value) << text.toStdString();
        EXPECT_EQ(writeRawValue(value), QJsonValue(text)) << text.toStdString();
        // Matching respects case. This check relies on each text having at least one small letter;
        // a text already in capitals would equal its upper-case form and be read successfully.
        EXPECT_EQ(fromRawValue<E>(text.toUpper()), std::nullopt) << text.toStdString();
    }
    EXPECT_EQ(texts, expectedTexts);
    // A set drops duplicates, so a smaller size means that two cases have the same text and could
    // not be told apart when read.
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), texts.size()) << "two cases share a text";

    // The JSON reader throws where fromRawValue returns nothing, and it reports the path it was
    // given without adding to it.
    const auto failure = decodingFailure([] { readRawValue<E>(QJsonValue(QStringLiteral("unknown")), kPath); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), Kind::DataCorrupted);
    EXPECT_EQ(failure->codingPath(), kPath);
    // The type name is part of the message, which is why the helper takes it as an argument.
    EXPECT_EQ(failure->debugDescription(),
              QStringLiteral("Cannot initialize %1 from invalid String value unknown").arg(QLatin1String(typeName)));
    EXPECT_EQ(fromRawValue<E>(QString()), std::nullopt);
}

} // namespace

TEST(RawValue, EveryEnumerationReadsAndWritesOnlyItsOwnTexts)
{
    expectRawValueTable<BlockStrength>("BlockStrength", {"soft", "hard"});
    // These texts start with a capital, unlike those of the other enumerations here. A nested type
    // appears in errors by its short name, so this Source and the one of AgentBlockSuggestion give
    // the same name, as do the two Kind types.
    expectRawValueTable<ActiveBlockEntry::Source>("Source", {"Session", "Recurring"});
    expectRawValueTable<BlockSuggestion::Kind>("Kind", {"app", "website"});
    expectRawValueTable<AgentBlockSuggestion::Source>("Source", {"chat", "dailyRecommendation"});
    expectRawValueTable<Category>(
        "Category", {"bedtime", "morning_focus", "usage_limit", "strict_upgrade", "restore_deleted_rule", "other"});
    expectRawValueTable<Outcome>("Outcome", {"suggested", "accepted", "rejected", "ignored"});
    expectRawValueTable<Action>("Action", {"temporarilyDisabled", "disabled", "deletedWhileActive"});
    expectRawValueTable<RuleKind>("RuleKind", {"oneTime", "recurring"});
    expectRawValueTable<ProductivityLabel>("ProductivityLabel", {"distracting", "neutral", "productive"});
    expectRawValueTable<ProductivityTrendsRange>("ProductivityTrendsRange",
                                                 {"sevenDays", "thirtyDays", "ninetyDays", "allTime"});
    expectRawValueTable<ProductivityTarget::Kind>("Kind", {"app", "website"});
}

TEST(RawValue, EveryEnumerationMapsBothWays)
{
    // Fixes the declaration order by enumerator. The begin and end iterators come from separate
    // calls, so allCases must hand out the same underlying sequence each time and not a fresh
    // copy.
    EXPECT_EQ(QList<Category>(allCases<Category>().begin(), allCases<Category>().end()),
              (QList<Category>{Category::bedtime, Category::morningFocus, Category::usageLimit, Category::strictUpgrade,
                               Category::restoreDeletedRule, Category::other}));
    QStringList categoryTexts;
    for (const Category category : allCases<Category>())
        categoryTexts.append(rawValue(category));
    // Together with the order checked above, this ties each text to its enumerator: the second is
    // morningFocus and morning_focus.
    EXPECT_EQ(categoryTexts, (QStringList{"bedtime", "morning_focus", "usage_limit", "strict_upgrade",
                                          "restore_deleted_rule", "other"}));

    QStringList labelTexts;
    for (const ProductivityLabel label : allCases<ProductivityLabel>())
        labelTexts.append(rawValue(label));
    EXPECT_EQ(labelTexts, (QStringList{"distracting", "neutral", "productive"}));

    QStringList rangeTexts;
    for (const ProductivityTrendsRange range : allCases<ProductivityTrendsRange>())
        rangeTexts.append(rawValue(range));
    EXPECT_EQ(rangeTexts, (QStringList{"sevenDays", "thirtyDays", "ninetyDays", "allTime"}));

    QStringList outcomeTexts;
    for (const Outcome outcome : allCases<Outcome>())
        outcomeTexts.append(rawValue(outcome));
    EXPECT_EQ(outcomeTexts, (QStringList{"suggested", "accepted", "rejected", "ignored"}));

    EXPECT_EQ(rawValue(Action::temporarilyDisabled), QStringLiteral("temporarilyDisabled"));
    EXPECT_EQ(rawValue(RuleKind::oneTime), QStringLiteral("oneTime"));
    EXPECT_EQ(rawValue(ProductivityTarget::Kind::website), QStringLiteral("website"));

    EXPECT_EQ(fromRawValue<Category>(QStringLiteral("restore_deleted_rule")), Category::restoreDeletedRule);
    // The enumerator's own spelling is not a stored text and must be refused.
    EXPECT_EQ(fromRawValue<Category>(QStringLiteral("restoreDeletedRule")), std::nullopt);
    EXPECT_EQ(fromRawValue<ProductivityLabel>(QStringLiteral("Productive")), std::nullopt);
    // The general fromJson and toJson functions must use the same texts as the raw value
    // functions.
    EXPECT_EQ(fromJson<ProductivityLabel>(parseJson("\"neutral\""), kPath), ProductivityLabel::neutral);
    EXPECT_EQ(toJson<ProductivityLabel>(ProductivityLabel::productive), QJsonValue(QStringLiteral("productive")));
    const auto failure = decodingFailure([] { fromJson<ProductivityLabel>(parseJson("\"great\""), kPath); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), Kind::DataCorrupted);
}
