/*
 * Checks how the start hour splits time into usage days, and when a requested change of that hour,
 * a rollover or a selection is announced. The cases build a fresh harness around one usage day
 * object, drive it with explicit instants and then compare its settings, selected date and last
 * observed day start. Announcements are read through fields.take(), which hands over the collected
 * notices and empties the list, so set-up calls are followed by a discarded take() wherever they
 * could leave a notice behind. The selected date and the observed day start are separate values:
 * some calls move one, some both.
 */
#include "tracker/CollaboratorHarness.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vesper;
using namespace vesper::test::collaborators;
using Request = tracker::UsageDay::StartHourRequest;

namespace {

// One day in seconds, because adding a number to a Date in these tests moves it by seconds.
constexpr double kDay = 86400;

// Builds settings in which startHour is still in force and pendingHour replaces it once
// effectiveAt is reached. Until then the day boundaries follow startHour alone.
DayBoundarySettings pendingChange(qint64 startHour, qint64 pendingHour, Date effectiveAt)
{
    return DayBoundarySettings{
        .startHour = startHour, .pendingStartHour = pendingHour, .pendingEffectiveAt = effectiveAt};
}

} // namespace

// One minute before the 04:00 boundary the instant still belongs to the previous day: 03:59 on 11
// June gives the day from 10 June 04:00 to 11 June 04:00. Setting up this state must not count as
// a change, hence no notice.
TEST(UsageDay, StartsOnTheUsageDayOfItsStartUnderTheDefaultHour)
{
    CollaboratorBase base(utc(2024, 6, 11, 3, 59));
    EXPECT_EQ(base.day.startHour(), 4);
    EXPECT_EQ(base.day.selectedDate(), utc(2024, 6, 10, 4));
    EXPECT_EQ(base.day.lastObservedDayStart(), utc(2024, 6, 10, 4));
    EXPECT_EQ(base.day.selectedDayInterval(), (DateInterval{utc(2024, 6, 10, 4), utc(2024, 6, 11, 4)}));
    EXPECT_TRUE(base.fields.take().isEmpty());
}

// A request has three outcomes: refused leaves everything as it was, unchanged means the resulting
// settings equal the old ones, and changed stores new settings and announces them once.
TEST(UsageDay, AnswersAStartHourRequestAndAnnouncesOnlyARealChange)
{
    const Date now = kTestNoon;
    struct Case
    {
        const char* name;
        DayBoundarySettings before;
        int hour;
        Request expected;
        DayBoundarySettings after;
    };
    const DayBoundarySettings plain{.startHour = 4};
    // Whether a request is a change depends on the resulting settings, not on the hour alone.
    // Asking for a pending 8 again moves its instant from now + 3600 to now + 86400 and is a
    // change; if it was already due at now + 86400, the result is identical and nothing is
    // announced. Asking for the hour in force drops the pending one at once, without a wait.
    const Case cases[] = {
        {"an hour that is not offered", plain, 5, Request::refused, plain},
        {"a negative hour", plain, -2, Request::refused, plain},
        {"hour 24", plain, 24, Request::refused, plain},
        {"a refused hour leaves a pending change alone", pendingChange(4, 8, now + 3600), 3, Request::refused,
         pendingChange(4, 8, now + 3600)},
        {"the hour in force with nothing pending", plain, 4, Request::unchanged, plain},
        {"another hour waits a day", plain, 8, Request::changed, pendingChange(4, 8, now + kDay)},
        {"midnight waits a day", plain, 0, Request::changed, pendingChange(4, 0, now + kDay)},
        {"the hour in force withdraws a pending change", pendingChange(4, 8, now + 3600), 4, Request::changed, plain},
        {"another hour replaces the pending one", pendingChange(4, 8, now + 3600), 6, Request::changed,
         pendingChange(4, 6, now + kDay)},
        {"the pending hour again restarts its wait", pendingChange(4, 8, now + 3600), 8, Request::changed,
         pendingChange(4, 8, now + kDay)},
        {"the pending hour again at the instant it was asked", pendingChange(4, 8, now + kDay), 8, Request::unchanged,
         pendingChange(4, 8, now + kDay)},
    };
    for (const Case& testCase : cases) {
        CollaboratorBase base(now);
        base.day.replaceSettings(testCase.before);
        // Replacing the settings announces them when they differ from the default, so that notice
        // is dropped before the request is measured.
        base.fields.take();
        EXPECT_EQ(base.day.requestStartHour(testCase.hour, now), testCase.expected) << testCase.name;
        EXPECT_EQ(base.day.settings(), testCase.after) << testCase.name;
        const QList<Field> expectedNotices =
            testCase.expected == Request::changed ? QList<Field>{Field::DayBoundarySettings} : QList<Field>{};
        EXPECT_EQ(base.fields.take(), expectedNotices) << testCase.name;
        // A request never moves the day in force or the one shown.
        EXPECT_EQ(base.day.startHour(), testCase.before.startHour) << testCase.name;
        EXPECT_EQ(base.day.selectedDate(), utc(2024, 6, 11, 4)) << testCase.name;
    }
}

// A pending change whose instant has passed is applied before the request is judged. The answer
// describes the request alone, so it can be unchanged although applying the due change has already
// produced a notice.
TEST(UsageDay, ARequestFirstPutsADueChangeInForce)
{
    CollaboratorBase base;
    base.day.replaceSettings(pendingChange(4, 8, kTestNoon - 1));
    base.fields.take();
    // The due change brings hour 8; asking for it then changes nothing more, but the settings were announced.
    EXPECT_EQ(base.day.requestStartHour(8, kTestNoon), Request::unchanged);
    EXPECT_EQ(base.day.settings(), (DayBoundarySettings{.startHour = 8}));
    EXPECT_EQ(base.fields.take(), QList<Field>{Field::DayBoundarySettings});

    base.day.replaceSettings(pendingChange(4, 8, kTestNoon - 1));
    base.fields.take();
    // After the due change the hour in force is 8, so 4 is a different hour again and must wait a
    // day from the request. Two notices follow: one for applying 8, one for storing the pending 4.
    EXPECT_EQ(base.day.requestStartHour(4, kTestNoon), Request::changed);
    EXPECT_EQ(base.day.settings(), pendingChange(8, 4, kTestNoon + kDay));
    EXPECT_EQ(base.fields.take(), (QList<Field>{Field::DayBoundarySettings, Field::DayBoundarySettings}));
}

TEST(UsageDay, ANewStartHourTakesEffectADayAfterItWasAskedFor)
{
    CollaboratorBase base;
    // 07:00 lies between the old boundary at 04:00 and the new one at 08:00, so its day start
    // reveals which hour is used: 12 June 04:00 under hour 4, 11 June 08:00 under hour 8.
    const Date nextMorning = utc(2024, 6, 12, 7);
    ASSERT_EQ(base.day.requestStartHour(8, kTestNoon), Request::changed);
    base.fields.take();

    struct Step
    {
        const char* name;
        Date now;
        bool applied;
        int startHourAfter;
        Date dayStartOfTheNextMorning;
    };
    // The steps share one object and must run in this order. The change is due at exactly one day,
    // not after it, and applying it clears the pending part, which is why the third step returns
    // false.
    const Step steps[] = {
        {"a second before the day has passed", kTestNoon + kDay - 1, false, 4, utc(2024, 6, 12, 4)},
        {"the day has passed", kTestNoon + kDay, true, 8, utc(2024, 6, 11, 8)},
        {"nothing is pending any more", kTestNoon + kDay + 1, false, 8, utc(2024, 6, 11, 8)},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(base.day.applyPendingChange(step.now), step.applied) << step.name;
        EXPECT_EQ(base.day.startHour(), step.startHourAfter) << step.name;
        // Every usage day is computed with the hour in force.
        EXPECT_EQ(base.day.dayStart(nextMorning), step.dayStartOfTheNextMorning) << step.name;
        EXPECT_EQ(base.fields.take(), step.applied ? QList<Field>{Field::DayBoundarySettings} : QList<Field>{})
            << step.name;
    }
    EXPECT_EQ(base.day.settings(), (DayBoundarySettings{.startHour = 8}));
    // With hour 8 in force the same morning belongs to the interval that began the day before and
    // ends an hour after it.
    EXPECT_EQ(base.day.interval(nextMorning), (DateInterval{utc(2024, 6, 11, 8), utc(2024, 6, 12, 8)}));
    // Putting the change in force observes and selects nothing: that is left to the caller.
    EXPECT_EQ(base.day.selectedDate(), utc(2024, 6, 11, 4));
    EXPECT_EQ(base.day.lastObservedDayStart(), utc(2024, 6, 11, 4));
}

// The rollover compares the day of the given instant with the last observed one. The observed
// start follows to the new day in any case, but the selection follows only if it lay in the day
// that was observed before.
TEST(UsageDay, ARolloverMovesTheSelectionOnlyWhenItShowedTheDayThatEnded)
{
    struct Case
    {
        const char* name;
        std::optional<Date> shown; // nothing: the day of the start stays shown
        Date now;
        bool moved;
        Date selectedAfter;
        Date observedAfter;
    };
    // A moved selection becomes the given instant itself, not the start of its day: at 06:00 the
    // selection is 06:00 while the observed start is 04:00. The last row selects 12 June 10:00,
    // which lies in the new day but not in the one that ended, so it stays put.
    const Case cases[] = {
        {"still the same usage day", std::nullopt, utc(2024, 6, 12, 3, 59, 59), false, utc(2024, 6, 11, 4),
         utc(2024, 6, 11, 4)},
        {"the current day shown, at the boundary", std::nullopt, utc(2024, 6, 12, 4), true, utc(2024, 6, 12, 4),
         utc(2024, 6, 12, 4)},
        {"another instant of the current day shown", utc(2024, 6, 11, 23), utc(2024, 6, 12, 6), true,
         utc(2024, 6, 12, 6), utc(2024, 6, 12, 4)},
        {"days slept through", std::nullopt, utc(2024, 6, 15, 9), true, utc(2024, 6, 15, 9), utc(2024, 6, 15, 4)},
        {"an older day shown", utc(2024, 6, 9, 10), utc(2024, 6, 12, 5), false, utc(2024, 6, 9, 10),
         utc(2024, 6, 12, 4)},
        {"a later day shown", utc(2024, 6, 12, 10), utc(2024, 6, 12, 5), false, utc(2024, 6, 12, 10),
         utc(2024, 6, 12, 4)},
    };
    for (const Case& testCase : cases) {
        CollaboratorBase base;
        if (testCase.shown)
            base.day.select(*testCase.shown);
        base.fields.take();
        EXPECT_EQ(base.day.followRollover(testCase.now), testCase.moved) << testCase.name;
        EXPECT_EQ(base.day.selectedDate(), testCase.selectedAfter) << testCase.name;
        EXPECT_EQ(base.day.lastObservedDayStart(), testCase.observedAfter) << testCase.name;
        EXPECT_EQ(base.fields.take(), testCase.moved ? QList<Field>{Field::SelectedDate} : QList<Field>{})
            << testCase.name;
        // The rollover is noted once: the same instant again moves nothing.
        EXPECT_FALSE(base.day.followRollover(testCase.now)) << testCase.name;
    }
}

// Unlike a rollover, this selects the day whatever was shown before, and it stores the start of
// the day rather than the instant passed in.
TEST(UsageDay, SelectingTheDayOfAnInstantObservesAndShowsItsStart)
{
    struct Case
    {
        const char* name;
        qint64 startHour;
        Date now;
        Date expected;
    };
    const Case cases[] = {
        {"after the boundary", 4, utc(2024, 6, 13, 9), utc(2024, 6, 13, 4)},
        {"before the boundary: the previous calendar day", 4, utc(2024, 6, 13, 3), utc(2024, 6, 12, 4)},
        {"at the boundary", 8, utc(2024, 6, 13, 8), utc(2024, 6, 13, 8)},
        {"midnight as the boundary", 0, utc(2024, 6, 13, 0, 30), utc(2024, 6, 13, 0)},
    };
    for (const Case& testCase : cases) {
        CollaboratorBase base;
        base.day.replaceSettings({.startHour = testCase.startHour});
        // A selection far from the expected days makes sure that the call under test really
        // changes the value and so owes exactly one notice.
        base.day.select(utc(2024, 6, 1, 12));
        base.fields.take();
        base.day.selectDayOf(testCase.now);
        EXPECT_EQ(base.day.selectedDate(), testCase.expected) << testCase.name;
        EXPECT_EQ(base.day.lastObservedDayStart(), testCase.expected) << testCase.name;
        EXPECT_EQ(base.fields.take(), QList<Field>{Field::SelectedDate}) << testCase.name;
        // Again within the same day: nothing to announce.
        base.day.selectDayOf(testCase.now + 60);
        EXPECT_TRUE(base.fields.take().isEmpty()) << testCase.name;
    }
}

TEST(UsageDay, AnnouncesSettingsAndSelectionOnlyWhenTheyChange)
{
    CollaboratorBase base;
    base.day.replaceSettings({.startHour = 4});
    base.day.select(base.day.selectedDate());
    // Observing 14 June moves the last observed day start without a notice, since only settings
    // and selection are announced here.
    base.day.observeDayOf(utc(2024, 6, 14, 12));
    EXPECT_TRUE(base.fields.take().isEmpty());
    EXPECT_EQ(base.day.lastObservedDayStart(), utc(2024, 6, 14, 4));
    EXPECT_EQ(base.day.selectedDate(), utc(2024, 6, 11, 4)); // observing leaves the selection alone

    base.day.replaceSettings({.startHour = 6});
    base.day.replaceSettings({.startHour = 6});
    base.day.select(utc(2024, 6, 9, 10));
    base.day.select(utc(2024, 6, 9, 10));
    base.day.select(utc(2024, 6, 9, 11)); // another instant of the same day is still a new value
    // Five calls leave three notices: the repeated hour 6 and the repeated 10:00 add none. Notices
    // keep the order of the changes.
    EXPECT_EQ(base.fields.take(), (QList<Field>{Field::DayBoundarySettings, Field::SelectedDate, Field::SelectedDate}));
    // The interval is derived from the selected instant and the hour in force now, so 9 June 11:00
    // under hour 6 runs from 06:00 to 06:00.
    EXPECT_EQ(base.day.selectedDayInterval(), (DateInterval{utc(2024, 6, 9, 6), utc(2024, 6, 10, 6)}));
}
