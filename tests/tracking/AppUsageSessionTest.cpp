/*
 * Cuts sessions to intervals and measures them. A cut takes the later of the two starts and the
 * earlier of the two ends, and gives a copy under a new id when some time is left. The duration
 * agrees with this: a session that ends at or before its start lasts zero seconds, not a negative
 * number.
 */
#include "tracking/AppUsageSession.h"

#include "UsageSessionFixtures.h"

#include <gtest/gtest.h>

using namespace vesper;

namespace {

constexpr double kNine = 9 * 3600.0;

} // namespace

TEST(AppUsageSession, ClippingKeepsThePartInsideWithANewId)
{
    const AppUsageSession session =
        fixtures::browserSession(QStringLiteral("https://example.com"), kNine, kNine + 3600);
    // Taking kNine as 09:00, the session runs to 10:00 and the window from 09:30 to 12:00, so the
    // start comes from the window and the end from the session.
    const std::optional<AppUsageSession> clipped =
        session.clipped(DateInterval{Date(kNine + 1800), Date(kNine + 3 * 3600)});
    ASSERT_TRUE(clipped.has_value());
    EXPECT_NE(clipped->id, session.id);
    EXPECT_EQ(clipped->appName, session.appName);
    EXPECT_EQ(clipped->bundleIdentifier, session.bundleIdentifier);
    EXPECT_EQ(clipped->focusedURL, session.focusedURL);
    EXPECT_EQ(clipped->start, Date(kNine + 1800));
    EXPECT_EQ(clipped->end, Date(kNine + 3600));

    const std::optional<AppUsageSession> inner = session.clipped(DateInterval{Date(kNine + 60), Date(kNine + 120)});
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->start, Date(kNine + 60));
    EXPECT_EQ(inner->end, Date(kNine + 120));
}

TEST(AppUsageSession, ClippingToAnIntervalThatOnlyTouchesGivesNothing)
{
    const AppUsageSession session =
        fixtures::appSession(QStringLiteral("Mail"), QStringLiteral("mail"), kNine, kNine + 3600);
    // One range ends exactly where the other begins. An overlap of zero seconds counts as none,
    // not as an empty session.
    EXPECT_FALSE(session.clipped(DateInterval{Date(kNine + 3600), Date(kNine + 7200)}).has_value());
    EXPECT_FALSE(session.clipped(DateInterval{Date(0), Date(kNine)}).has_value());
    // Ends a minute before it starts, so even a window around both times must give nothing.
    const AppUsageSession reversed =
        fixtures::appSession(QStringLiteral("Mail"), QStringLiteral("mail"), kNine, kNine - 60);
    EXPECT_FALSE(reversed.clipped(DateInterval{Date(0), Date(2 * kNine)}).has_value());
}

TEST(AppUsageSession, DurationOfAnEmptySessionIsZero)
{
    EXPECT_EQ(fixtures::appSession(QStringLiteral("A"), QStringLiteral("a"), 10, 70).duration(), 60);
    EXPECT_EQ(fixtures::appSession(QStringLiteral("A"), QStringLiteral("a"), 10, 10).duration(), 0);
    EXPECT_EQ(fixtures::appSession(QStringLiteral("A"), QStringLiteral("a"), 70, 10).duration(), 0);
}
