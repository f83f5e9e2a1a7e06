#include "tracker/TrackerFixture.h"

#include "model/PersistedBlockingState.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

using namespace vesper;
using platform::RunningApplication;
using vesper::test::TrackerFixture;

namespace {

const QString kStateKey = QStringLiteral("vesper.blocking-state.v2");
const QString kGame = QStringLiteral("org.example.game");
const QString kOther = QStringLiteral("org.example.other");
const QString kChromium = QStringLiteral("org.chromium.Chromium");
const QUuid kGames = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
const QUuid kOthers = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
const QUuid kSites = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000003}"));

const RunningApplication kGameApp{
    .processIdentifier = 700, .bundleIdentifier = kGame, .localizedName = QStringLiteral("Game")};
const RunningApplication kBrowser{
    .processIdentifier = 4242, .bundleIdentifier = kChromium, .localizedName = QStringLiteral("Chromium")};

Date at(int hour, int minute = 0, int second = 0)
{
    return TrackerFixture::utc(2024, 6, 11, hour, minute, second);
}

/// The groups: the game, another application, and a site with a keyword.
PersistedBlockingState groups()
{
    PersistedBlockingState state;
    state.appGroups = {
        AppGroup{{.name = QStringLiteral("Games"), .appTargets = {GroupAppTarget{QStringLiteral("Game"), kGame}}},
                 kGames},
        AppGroup{{.name = QStringLiteral("Others"), .appTargets = {GroupAppTarget{QStringLiteral("Other"), kOther}}},
                 kOthers},
        AppGroup{{.name = QStringLiteral("Sites"),
                  .websiteHosts = {QStringLiteral("games.example")},
                  .websiteKeywords = {QStringLiteral("casino")}},
                 kSites},
    };
    state.hardBlockTargets = {HardBlockTarget{QStringLiteral("Game"), kGame, QStringLiteral("/opt/game/bin/game")},
                              HardBlockTarget{QStringLiteral("Other"), kOther, QStringLiteral("/opt/other/bin/other")}};
    return state;
}

RecurringBlock rule(int id, QUuid group, RecurringBlock::Condition condition, bool strict, Date createdAt)
{
    return RecurringBlock::make(
        {.id = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000%1}").arg(id)),
         .groupID = group,
         .strictMode = strict,
         .condition = condition,
         .isEnabled = true,
         .createdAt = createdAt});
}

RecurringBlock::Condition window(int startHour, int startMinute, int endHour, int endMinute)
{
    return RecurringBlock::Condition::scheduled({startHour * 60 + startMinute, endHour * 60 + endMinute});
}

/// A strict one-time block of the group until the end, on a break until breakUntil.
SessionBlock strictBlockOnBreak(QUuid group, Date start, Date end, Date breakUntil)
{
    return SessionBlock::make({.id = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000050}")),
                               .groupID = group,
                               .startedAt = start,
                               .blockedUntil = end,
                               .strictMode = true,
                               .breakDurationMinutes = 10,
                               .breakLimitCount = 2,
                               .breaksUsedCount = 1,
                               .activeBreakUntil = breakUntil});
}

/// A strict rule always in force on the other application: a lock is held, and its timer runs.
RecurringBlock otherLock(Date createdAt)
{
    return rule(60, kOthers, RecurringBlock::Condition::always(), true, createdAt);
}

/// Runs what is queued to run at once, without waiting for any timer that has a wait.
void runEventsDueNow()
{
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

struct Case
{
    const char* name;
    Date start;
    /// The stored rules, for a tracker started at start.
    std::function<PersistedBlockingState(Date start)> rules;
    /// The game in front, else the browser on this page.
    const char* page = nullptr;
    /// The instant the rules' answer changes, and how the clock gets there.
    enum class Move { to, jump, none } move = Move::to;
    Date due{};
    /// What happens instead of a move: the desktop or the user does something.
    std::function<void(TrackerFixture&, AppUsageTracker&)> event{};
    /// The process that the rule ends, when it blocks an application.
    qint32 endedProcess = kGameApp.processIdentifier;
};

} // namespace

// At the instant a rule takes effect, whatever else holds, the application it blocks ends and the page it blocks is
// sent away: the wall-clock alarm set to that instant, the wall clock being set, or the desktop's report wakes the
// tracker, which judges at once. Nothing here runs a checkpoint or waits for a timer's interval.
TEST(RuleChangeWake, WhateverStartsTheRuleItIsEnforcedAtTheInstantItTakesEffect)
{
    const Case cases[] = {
        {"a scheduled strict rule begins while no lock is held", at(12, 59, 30),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.recurringBlocks = {rule(10, kGames, window(13, 0, 14, 0), true, start)};
             return state;
         },
         nullptr, Case::Move::to, at(13)},
        {"a scheduled strict rule begins while another lock is held", at(12, 59, 30),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.recurringBlocks = {rule(10, kGames, window(13, 0, 14, 0), true, start), otherLock(start)};
             return state;
         },
         nullptr, Case::Move::to, at(13)},
        {"the pause of a strict rule ends", at(12, 10),
         [](Date start) {
             PersistedBlockingState state = groups();
             RecurringBlock paused = rule(10, kGames, RecurringBlock::Condition::always(), true, start);
             paused.temporaryDisableUntil = at(12, 25, 30);
             state.recurringBlocks = {RecurringBlock::make(paused)};
             return state;
         },
         nullptr, Case::Move::to, at(12, 25, 30)},
        {"local midnight begins a strict rule's window", at(23, 59, 40),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.recurringBlocks = {rule(10, kGames, window(0, 0, 6, 0), true, start)};
             return state;
         },
         nullptr, Case::Move::to, at(23, 59, 40) + 20},
        {"a strict break ends while no other lock is held", at(12, 0),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.sessionBlocks = {strictBlockOnBreak(kGames, start - 600, start + 7200, start + 290)};
             return state;
         },
         nullptr, Case::Move::to, at(12, 4, 50)},
        {"a strict usage limit is used up while the game stays in front", at(12, 0),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.recurringBlocks = {rule(10, kGames, RecurringBlock::Condition::usageLimit(5), true, start)};
             return state;
         },
         nullptr, Case::Move::to, at(12, 5)},
        {"a website rule begins while no website row is in force", at(12, 59, 30),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.recurringBlocks = {rule(10, kSites, window(13, 0, 14, 0), false, start)};
             return state;
         },
         "https://www.games.example/play", Case::Move::to, at(13)},
        {"a keyword rule begins while a website row is in force", at(12, 59, 30),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.appGroups.append(
                 AppGroup{{.name = QStringLiteral("News"), .websiteHosts = {QStringLiteral("news.example")}}, kOthers});
             state.appGroups.removeAt(1);
             state.recurringBlocks = {rule(10, kSites, window(13, 0, 14, 0), false, start),
                                      rule(11, kOthers, RecurringBlock::Condition::always(), false, start)};
             return state;
         },
         "https://search.example/?q=casino", Case::Move::to, at(13)},
        {"the break of a website block ends with no website row in force", at(12, 0),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.sessionBlocks = {strictBlockOnBreak(kSites, start - 600, start + 7200, start + 95)};
             return state;
         },
         "https://games.example/", Case::Move::to, at(12, 1, 35)},
        {"the wall clock jumps forward past a strict break's end", at(12, 0),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.sessionBlocks = {strictBlockOnBreak(kGames, start - 600, start + 7200, start + 290)};
             return state;
         },
         nullptr, Case::Move::jump, at(12, 30)},
        {"the wall clock jumps back into a strict rule's window", at(12, 0, 30),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.recurringBlocks = {rule(10, kGames, window(11, 0, 12, 0), true, start)};
             return state;
         },
         nullptr, Case::Move::jump, at(11, 30)},
        {"a blocked application shows a window again without a launch",
         at(12, 0),
         [](Date start) {
             PersistedBlockingState state = groups();
             state.recurringBlocks = {rule(10, kGames, RecurringBlock::Condition::always(), true, start)};
             return state;
         },
         nullptr,
         Case::Move::none,
         {},
         [](TrackerFixture& fixture, AppUsageTracker&) {
             fixture.workspace->addRunning(
                 {.processIdentifier = 701, .bundleIdentifier = kGame, .localizedName = QStringLiteral("Game")});
         },
         701},
        {"a strict block made while the game runs, with no lock before",
         at(12, 0),
         [](Date) { return groups(); },
         nullptr,
         Case::Move::none,
         {},
         [](TrackerFixture&, AppUsageTracker& tracker) {
             ASSERT_TRUE(tracker.rules().startSessionBlock(kGames, 600, true, 0, 0));
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackerFixture fixture;
        fixture.clock->set(c.start);
        fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(c.rules(c.start))));
        const bool onPage = c.page != nullptr;
        if (onPage) {
            fixture.browser->setURL(kChromium, QString::fromUtf8(c.page));
            fixture.workspace->addRunning(kBrowser);
            fixture.workspace->setFrontmost(kBrowser.processIdentifier);
        } else if (c.move != Case::Move::none || std::string_view(c.name).starts_with("a strict block made")) {
            fixture.workspace->addRunning(kGameApp);
            fixture.workspace->setFrontmost(kGameApp.processIdentifier);
        }
        const auto tracker = fixture.makeTracker(true);
        const auto enforced = [&] {
            return onPage ? !fixture.websiteBlocker->enforcedOn.isEmpty()
                          : !fixture.workspace->killedProcesses.isEmpty();
        };
        ASSERT_FALSE(enforced()) << "blocked before the rule took effect";

        switch (c.move) {
        case Case::Move::to:
            // A moment before, nothing is due yet.
            fixture.clock->set(c.due - 0.25);
            ASSERT_FALSE(enforced()) << "enforced before the instant";
            fixture.clock->set(c.due);
            break;
        case Case::Move::jump:
            fixture.clock->jump(c.due);
            break;
        case Case::Move::none:
            c.event(fixture, *tracker);
            runEventsDueNow();
            break;
        }
        EXPECT_TRUE(enforced()) << "not enforced at the instant";
        if (onPage)
            EXPECT_EQ(fixture.websiteBlocker->enforcedOn.value(0), kBrowser);
        else
            EXPECT_EQ(fixture.workspace->killedProcesses, QList<qint32>{c.endedProcess});
    }
}

// A plain rule ends a running application only when it is launched or brought to the front: its beginning while
// the application is in front leaves it running, though the tracker wakes and publishes the rule.
TEST(RuleChangeWake, APlainRuleThatBeginsLeavesTheApplicationInFrontRunning)
{
    TrackerFixture fixture;
    fixture.clock->set(at(12, 59, 30));
    PersistedBlockingState state = groups();
    state.recurringBlocks = {rule(10, kGames, window(13, 0, 14, 0), false, at(12))};
    fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
    fixture.workspace->addRunning(kGameApp);
    fixture.workspace->setFrontmost(kGameApp.processIdentifier);
    const auto tracker = fixture.makeTracker(true);
    fixture.clock->set(at(13));
    EXPECT_EQ(tracker->activeBlockEntries().size(), 1);
    EXPECT_TRUE(fixture.workspace->killedProcesses.isEmpty());
    fixture.workspace->activate(kGameApp);
    EXPECT_EQ(fixture.workspace->killedProcesses, QList<qint32>{700});
}

// The alarm is set to the next change of the rules' answer, not sooner: rules that exist but do not change for hours
// do not wake the tracker every minute.
TEST(RuleChangeWake, TheAlarmWaitsForTheNextChangeOfTheRules)
{
    TrackerFixture fixture;
    fixture.clock->set(at(9, 0, 10));
    PersistedBlockingState state = groups();
    state.recurringBlocks = {rule(10, kGames, window(13, 0, 14, 0), true, at(9)),
                             rule(11, kOthers, window(22, 0, 6, 30), false, at(9))};
    fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
    const auto tracker = fixture.makeTracker(true);
    EXPECT_EQ(fixture.clock->alarm(), at(13));
    fixture.clock->set(at(13));
    EXPECT_EQ(fixture.clock->alarm(), at(14));
    fixture.clock->set(at(14, 0, 1));
    EXPECT_EQ(fixture.clock->alarm(), at(22));
}
