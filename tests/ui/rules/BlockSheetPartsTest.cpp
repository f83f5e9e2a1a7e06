// The block sheet's parts as tables, without the sheet or a tracker: a duration row's bounds and "Custom" state,
// the breaks of one kind of block, and the recurring condition's fields to and from a condition.

#include "ui/rules/BlockSheetBreaks.h"
#include "ui/rules/BlockSheetDurationRow.h"
#include "ui/rules/BlockSheetDurations.h"
#include "ui/rules/BlockSheetSchedule.h"

#include "platform/testing/InMemoryKeyValueStore.h"

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

using platform::doubles::InMemoryKeyValueStore;

// What a row shows, in one value, so that each case compares everything at once and a change to a
// field it should have left alone is noticed. The defaulted comparison covers all four members.
struct RowState
{
    qint64 duration;
    qint64 hours;
    qint64 minutes;
    bool customPresented;
    bool operator==(const RowState&) const = default;
};

// GoogleTest finds this by the type's namespace and uses it in failure messages, so it has to stay
// beside RowState. A row of 90 minutes in custom reads {90, 1h30m, custom}.
void PrintTo(const RowState& state, std::ostream* out)
{
    *out << "{" << state.duration << ", " << state.hours << "h" << state.minutes << "m"
         << (state.customPresented ? ", custom}" : "}");
}

RowState stateOf(const BlockSheetDurationRow& row)
{
    return {row.duration(), row.customHours(), row.customMinuteRemainder(), row.isCustomPresented()};
}

/// What the sheet does with the custom fields: writes them, shows their total and takes it.
void commitCustom(BlockSheetDurationRow& row, qint64 hours, qint64 minutes)
{
    // Both fields are written before normalize, so the total is judged as a whole. takeCustomTotal
    // comes last because it makes the normalised total the row's duration; earlier it would take
    // values that are still out of range.
    row.setCustomHours(hours);
    row.setCustomMinuteRemainder(minutes);
    row.normalize();
    row.takeCustomTotal();
}

TEST(BlockSheetParts, EachChangeHoldsTheRowToItsBoundsAndSaysWhetherItIsCustom)
{
    InMemoryKeyValueStore store;
    // Two cases are easy to misread. takeOverStored keeps the stored 2 as the duration while the
    // fields show the least of 5, whereas takeOver raises both. And commitCustom leaves
    // customPresented false, since writing the fields does not by itself switch the row to custom.
    const struct
    {
        const char* name;
        qint64 lowerBound;
        std::function<void(BlockSheetDurationRow&)> change;
        RowState expected;
    } cases[] = {
        {"a preset", 1, [](auto& row) { row.selectOption(45); }, {45, 0, 30, false}},
        {"a suggestion below the least", 5, [&](auto& row) { row.takeOver(2, &store); }, {5, 0, 5, true}},
        {"a suggestion beyond a day", 1, [&](auto& row) { row.takeOver(5000, &store); }, {1440, 24, 0, true}},
        {"a suggestion among the presets", 1, [&](auto& row) { row.takeOver(120, &store); }, {120, 2, 0, false}},
        {"a stored limit kept as stored", 5, [&](auto& row) { row.takeOverStored(2, &store); }, {2, 0, 5, true}},
        {"custom over a preset keeps the fields", 1, [&](auto& row) { row.selectCustom(&store); }, {30, 0, 30, true}},
        {"hours held to a day", 1, [](auto& row) { commitCustom(row, 99, 30); }, {1440, 24, 0, false}},
        {"minutes held below an hour", 1, [](auto& row) { commitCustom(row, 0, 75); }, {59, 0, 59, false}},
        {"an empty total held to the least", 5, [](auto& row) { commitCustom(row, 0, 0); }, {5, 0, 5, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new row at 30 minutes. Nothing is remembered in the store, so
        // only the presets decide whether a taken-over duration counts as custom.
        BlockSheetDurationRow row(30, c.lowerBound, kRecentOneTimeDurationsKey);
        c.change(row);
        EXPECT_EQ(stateOf(row), c.expected);
    }
}

TEST(BlockSheetParts, TheOptionsAreThePresetsThenTheRowsOwnRememberedDurations)
{
    InMemoryKeyValueStore store;
    // The same duration remembered five times still gives a single extra option below.
    for (int time = 0; time < 5; ++time)
        rememberCustomDuration(&store, 33, kRecentUsageLimitDurationsKey);
    BlockSheetDurationRow usage(60, 5, kRecentUsageLimitDurationsKey);
    // Both rows read the same store but under different keys, so the 33 saved for usage limits
    // does not appear among the session's options.
    BlockSheetDurationRow session(60, 1, kRecentOneTimeDurationsKey);
    EXPECT_EQ(usage.options(&store), (QList<qint64>{15, 30, 45, 60, 120, 33}));
    EXPECT_EQ(session.options(&store), (QList<qint64>{15, 30, 45, 60, 120}));

    // The same 33 minutes is an option in one row and custom in the other, depending on which list
    // knows it.
    usage.takeOver(33, &store);
    session.takeOver(33, &store);
    EXPECT_FALSE(usage.isCustomSelected(&store));
    EXPECT_TRUE(usage.isOptionSelected(33));
    EXPECT_TRUE(session.isCustomSelected(&store));
    EXPECT_FALSE(session.isOptionSelected(33));
}

// Leaves strictMode at its default, and the table below does not compare it.
BlockBreakSettings breaksOf(qint64 count, BreakDurationOption option, qint64 minutes)
{
    return {.breakLimitCount = count, .breakDurationOption = option, .breakDurationMinutes = minutes};
}

TEST(BlockSheetParts, TheControlsKeepTheBreaksWithinTheirBounds)
{
    using Option = BreakDurationOption;
    const struct
    {
        const char* name;
        BlockBreakSettings start;
        std::function<void(BlockBreakSettings&)> change;
        BlockBreakSettings expected;
    } cases[] = {
        {"allowed: one break of ten minutes", breaksOf(4, Option::oneHour, 60),
         [](auto& breaks) { breaks.setBreaksAllowed(true); }, breaksOf(1, Option::tenMinutes, 10)},
        {"not allowed keeps the length", breaksOf(2, Option::oneHour, 60),
         [](auto& breaks) { breaks.setBreaksAllowed(false); }, breaksOf(0, Option::oneHour, 60)},
        {"custom keeps the minutes", breaksOf(1, Option::oneHour, 60),
         [](auto& breaks) { breaks.selectDurationOption(Option::custom); }, breaksOf(1, Option::custom, 60)},
        {"an option brings its minutes", breaksOf(1, Option::custom, 7),
         [](auto& breaks) { breaks.selectDurationOption(Option::twoHours); }, breaksOf(1, Option::twoHours, 120)},
        {"a custom length held to the most", breaksOf(1, Option::custom, 60),
         [](auto& breaks) { breaks.setCustomMinutes(5000); },
         breaksOf(1, Option::custom, kMaximumBreakDurationMinutes)},
        {"a custom length held to a minute", breaksOf(1, Option::custom, 60),
         [](auto& breaks) { breaks.setCustomMinutes(0); }, breaksOf(1, Option::custom, 1)},
        {"a stored length names its option", breaksOf(0, Option::tenMinutes, 10),
         [](auto& breaks) { breaks.takeOver(false, 30, 3); }, breaksOf(3, Option::thirtyMinutes, 30)},
        {"a stored odd length is custom", breaksOf(0, Option::tenMinutes, 10),
         [](auto& breaks) { breaks.takeOver(false, 7, 1); }, breaksOf(1, Option::custom, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the table is const and the change works on the settings in place.
        BlockBreakSettings breaks = c.start;
        c.change(breaks);
        EXPECT_EQ(breaks.breakLimitCount, c.expected.breakLimitCount);
        EXPECT_EQ(breaks.breakDurationOption, c.expected.breakDurationOption);
        EXPECT_EQ(breaks.breakDurationMinutes, c.expected.breakDurationMinutes);
    }
}

TEST(BlockSheetParts, TheStepperStopsAtOneAndAtTheMostAndSaysSo)
{
    BlockBreakSettings breaks = breaksOf(2, BreakDurationOption::tenMinutes, 10);
    // Both steppers return whether the count moved. From 2 the first step down reaches 1 and
    // returns true; the second changes nothing and returns false.
    EXPECT_TRUE(breaks.decrementCount());
    EXPECT_FALSE(breaks.decrementCount());
    EXPECT_EQ(breaks.breakLimitCount, 1);
    // Set directly to one below the most, so that one step reaches the bound and the next is
    // refused.
    breaks.breakLimitCount = kMaximumBreakLimitCount - 1;
    EXPECT_TRUE(breaks.incrementCount());
    EXPECT_FALSE(breaks.incrementCount());
    EXPECT_EQ(breaks.breakLimitCount, kMaximumBreakLimitCount);
    // The strict flag follows the same rule: setting it to the value it already has returns false.
    EXPECT_TRUE(breaks.setStrictMode(true));
    EXPECT_FALSE(breaks.setStrictMode(true));
}

TEST(BlockSheetParts, AConditionTakenOverComesBackAsItWas)
{
    const RecurringBlock::Condition conditions[] = {
        RecurringBlock::Condition::always(),
        RecurringBlock::Condition::scheduled({.startMinuteOfDay = 22 * 60 + 15, .endMinuteOfDay = 7 * 60}),
        RecurringBlock::Condition::usageLimit(45),
    };
    for (const RecurringBlock::Condition& condition : conditions) {
        // New fields for each condition, so that nothing from the one before can make up for a
        // value that was not taken over.
        RecurringConditionFields fields;
        fields.takeOver(condition);
        // A limit's minutes live in the usage limit row, handed back in.
        const qint64 limit = condition.kind() == RecurringBlock::Condition::Kind::usageLimit ? 45 : 60;
        // The other kinds are handed 60, which must not show up in their condition.
        EXPECT_EQ(fields.condition(limit), condition) << static_cast<int>(condition.kind());
    }

    RecurringConditionFields fields;
    EXPECT_EQ(fields.mode, RecurringConditionFields::Mode::always);
    fields.mode = RecurringConditionFields::Mode::scheduled;
    // Fields that took nothing over hold 9:00 to 17:00, which is 540 to 1020 minutes. The 60
    // passed in plays no part in scheduled mode.
    EXPECT_EQ(fields.condition(60),
              RecurringBlock::Condition::scheduled({.startMinuteOfDay = 9 * 60, .endMinuteOfDay = 17 * 60}));
}

} // namespace
} // namespace vesper::ui
