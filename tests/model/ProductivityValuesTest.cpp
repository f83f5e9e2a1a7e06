/*
 * Checks the derived identities, totals, equality and defaults of the productivity value types.
 */
#include "model/ProductivityValues.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

TEST(ProductivityValues, IdentitiesAndTotals)
{
    EXPECT_EQ((ProductivityHeatmapCell{.weekdayIndex = 3, .hour = 14}).id(), QStringLiteral("3-14"));
    EXPECT_EQ((ProductivityHeatmapCell{.weekdayIndex = 0, .hour = 9}).id(), QStringLiteral("0-9"));
    EXPECT_DOUBLE_EQ((ProductivityDayBucket{.productiveDuration = 1.5, .neutralDuration = 2, .distractingDuration = 4})
                         .totalDuration(),
                     7.5);
    EXPECT_EQ((ProductivityTarget{.identifier = QStringLiteral("web:x.com")}).id(), QStringLiteral("web:x.com"));
    // Negative zero must equal zero, so the comparison has to go by number and not by the stored
    // bits.
    EXPECT_EQ((ProductivityTimeBucket{.productiveDuration = 0.0}),
              (ProductivityTimeBucket{.productiveDuration = -0.0}));

    ProductivityTrendsSnapshot snapshot;
    EXPECT_EQ(snapshot.range, ProductivityTrendsRange::thirtyDays);
    ProductivityTrendsSnapshot withPrevious = snapshot;
    // Present totals, even with default values, must differ from absent ones: no previous period
    // is not the same as an empty one.
    withPrevious.previousPeriodTotals = ProductivityPeriodTotals{};
    EXPECT_NE(snapshot, withPrevious);
}
