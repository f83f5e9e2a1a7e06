/*
 * Checks how a new session is fitted around time that is already stored. One table drives the
 * test: each row gives a session, the stored intervals, the parts that should remain, the seconds
 * left out, and a flag about later stored time. The loop runs every row through placeBesideStored
 * and then balances placed and left-out time against the session's length.
 */
#include "tracking/SessionPlacement.h"

#include <gtest/gtest.h>

using namespace vesper;

namespace {

using Spans = QList<std::pair<double, double>>;

QList<DateInterval> intervals(const Spans& spans)
{
    QList<DateInterval> result;
    for (const auto& [start, end] : spans)
        result.append({Date(start), Date(end)});
    return result;
}

} // namespace

TEST(SessionPlacement, ASessionIsPlacedOnlyWhereNoStoredIntervalLies)
{
    struct Case
    {
        const char* name;
        std::pair<double, double> session;
        Spans stored;
        Spans parts;
        double leftOut;
        // True in the rows where a stored interval ends after the session does; an equal end, as
        // in "exactly one stored interval", does not count.
        bool storedTimeAhead;
    };
    // In the out-of-order row, the stored time covers 100 to 120, 140 to 150 and 190 to 200 of the
    // session, so 20 + 10 + 10 = 40 s are left out. In the overlapping row, the union covers 100
    // to 170, which is 70 s; adding the clipped intervals one by one would give 50 + 30 + 25 =
    // 105.
    const Case cases[] = {
        {"nothing stored", {100, 130}, {}, {{100, 130}}, 0, false},
        {"at the end of the stored time, touching the last", {100, 130}, {{70, 100}}, {{100, 130}}, 0, false},
        {"stored time ends inside it", {100, 130}, {{70, 110}}, {{110, 130}}, 10, false},
        {"stored time begins inside it", {100, 130}, {{120, 200}}, {{100, 120}}, 10, true},
        {"inside one stored interval", {100, 130}, {{0, 1000}}, {}, 30, true},
        {"exactly one stored interval", {100, 130}, {{100, 130}}, {}, 30, false},
        {"across gaps between stored intervals, given out of order",
         {100, 200},
         {{190, 260}, {90, 120}, {140, 150}},
         {{120, 140}, {150, 190}},
         40,
         true},
        {"in a gap, with stored time on both sides", {100, 130}, {{40, 100}, {130, 160}}, {{100, 130}}, 0, true},
        {"stored intervals that overlap each other count once",
         {100, 200},
         {{90, 150}, {110, 140}, {145, 170}},
         {{170, 200}},
         70,
         false},
        {"a session of no length", {100, 100}, {{0, 1000}}, {}, 0, true},
    };
    for (const Case& c : cases) {
        const SessionPlacement placement =
            placeBesideStored({Date(c.session.first), Date(c.session.second)}, intervals(c.stored));
        EXPECT_EQ(placement.parts, intervals(c.parts)) << c.name;
        EXPECT_DOUBLE_EQ(placement.leftOut, c.leftOut) << c.name;
        EXPECT_EQ(placement.storedTimeAhead, c.storedTimeAhead) << c.name;
        // Nothing is lost or counted twice: what is placed and what is left out make the session.
        double placed = 0;
        for (const DateInterval& part : placement.parts)
            placed += part.duration();
        EXPECT_DOUBLE_EQ(placed + placement.leftOut, c.session.second - c.session.first) << c.name;
    }
}
