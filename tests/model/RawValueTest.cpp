#include "model/RawValue.h"

#include "ModelTestSupport.h"
#include "model/BlockModel.h"
#include "model/HistoryRecords.h"
#include "model/ProductivityValues.h"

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

} // namespace

TEST(RawTexts, EveryEnumerationMapsBothWays)
{
    EXPECT_EQ(QList<Category>(allCases<Category>().begin(), allCases<Category>().end()),
              (QList<Category>{Category::bedtime, Category::morningFocus, Category::usageLimit, Category::strictUpgrade,
                               Category::restoreDeletedRule, Category::other}));
    QStringList categoryTexts;
    for (const Category category : allCases<Category>())
        categoryTexts.append(rawValue(category));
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
    EXPECT_EQ(fromRawValue<Category>(QStringLiteral("restoreDeletedRule")), std::nullopt);
    EXPECT_EQ(fromRawValue<ProductivityLabel>(QStringLiteral("Productive")), std::nullopt);
    EXPECT_EQ(readProductivityLabel(parseJson("\"neutral\""), kPath), ProductivityLabel::neutral);
    EXPECT_EQ(writeProductivityLabel(ProductivityLabel::productive), QJsonValue(QStringLiteral("productive")));
    const auto failure = decodingFailure([] { readProductivityLabel(parseJson("\"great\""), kPath); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), Kind::DataCorrupted);
}
