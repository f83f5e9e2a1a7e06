// The tests' waits give back what they saw: a condition that held once and no longer does still ends the wait as met.

#include "support/EventWait.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace vesper::test {
namespace {

/// Holds at its second check only, as a window does that shows and closes again between two looks.
struct HoldsOnce
{
    int checks = 0;
    bool operator()() { return ++checks == 2; }
};

TEST(EventWait, AWaitThatSawItsConditionHoldSaysSoWhenItNoLongerHolds)
{
    const struct
    {
        const char* name;
        std::function<bool(HoldsOnce&)> wait;
    } waits[] = {
        {"runEventsUntil", [](HoldsOnce& condition) { return runEventsUntil(condition, 5000); }},
        {"runEventsUntilUnstretched", [](HoldsOnce& condition) { return runEventsUntilUnstretched(condition, 5000); }},
        {"pollUntil", [](HoldsOnce& condition) { return pollUntil(condition, 5000); }},
    };
    for (const auto& wait : waits) {
        HoldsOnce condition;
        // An event wakes the waits that wait for events.
        QTimer::singleShot(0, [] {});
        EXPECT_TRUE(wait.wait(condition)) << wait.name;
        EXPECT_EQ(condition.checks, 2) << wait.name << ": checked again after it held";
    }
}

TEST(EventWait, AWaitGivesBackTheValueItSawAndNothingWhenTheTimeRanOut)
{
    std::optional<QString> shown;
    QTimer::singleShot(10, [&] { shown = QStringLiteral("first window"); });
    QTimer::singleShot(10, [&] { QTimer::singleShot(0, [&] { shown.reset(); }); });
    const std::optional<QString> seen = runEventsUntil([&] { return shown; }, 5000);
    EXPECT_EQ(seen, QStringLiteral("first window"));

    int answers = 0;
    const QString* const pointer = pollUntil(
        [&]() -> const QString* {
            static const QString found = QStringLiteral("found");
            return ++answers == 3 ? &found : nullptr;
        },
        5000);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(*pointer, QStringLiteral("found"));

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(runEventsUntilUnstretched([] { return std::optional<int>(); }, 50), std::nullopt);
    EXPECT_GE(elapsed.elapsed(), 50) << "gave up before its time";
    EXPECT_FALSE(pollUntil([] { return false; }, 50));
}

} // namespace
} // namespace vesper::test
