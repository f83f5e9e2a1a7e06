/*
 * Drives the tracking loop by hand and checks which stretches of time end up as stored sessions. A
 * test moves the manual clock, changes what the scripted workspace or browser reports, and then
 * calls the checkpoint or lets a workspace signal reach the loop. The outcome is read from the
 * usage database as offsets from the first instant, or from the open session. The order matters
 * throughout: the clock is moved first, because the loop dates what it is told by the clock's
 * reading at that moment.
 */
#include "tracker/LoopHarness.h"
#include "tracker/TrackerFixture.h"

#include "tracking/UsageDatabase.h"

#include <gtest/gtest.h>

using namespace vesper;
using platform::RunningApplication;
using vesper::test::TrackerFixture;

namespace {

// Builds an application as the workspace reports it. The process ids of the constants below
// differ, so that setFrontmost, which takes an id, picks out exactly one of them.
RunningApplication app(qint32 pid, const char* bundleIdentifier, const char* name)
{
    return {.processIdentifier = pid,
            .bundleIdentifier = QString::fromUtf8(bundleIdentifier),
            .localizedName = QString::fromUtf8(name)};
}

const RunningApplication kEditor = app(101, "org.editor", "Editor");
const RunningApplication kMail = app(102, "org.mail", "Mail");
const RunningApplication kBrowser = app(103, "org.chromium.Chromium", "Chromium");
// This one is on the tracker's list of ignored applications, so it ends a session without starting
// its own.
const RunningApplication kLoginWindow = app(104, "com.apple.loginwindow", "loginwindow");

// Reads the stored sessions as pairs of seconds from origin, in the order the database returns
// them. The window reaches a day to either side, so a row that begins before origin after the
// clock was set back is found too, with a negative offset. The tracker must have been built with
// its database.
QList<std::pair<double, double>> storedRows(AppUsageTracker& tracker, Date origin)
{
    QList<std::pair<double, double>> rows;
    for (const AppUsageSession& session : tracker.database()->fetchSessions({origin - 86400, origin + 86400}))
        rows.append({session.start - origin, session.end - origin});
    return rows;
}

} // namespace

TEST(TrackingLoop, CheckpointsSaveLongSessionsInPiecesAndASwitchEndsThem)
{
    TrackerFixture fixture;
    // The editor is running and in front before the tracker exists, so the start itself has to
    // find it; no activation signal is sent.
    fixture.workspace->addRunning(kEditor);
    fixture.workspace->setFrontmost(kEditor.processIdentifier);
    const Date origin = fixture.clock->now();
    const auto tracker = fixture.makeTracker(true);
    EXPECT_EQ(tracker->activeApplicationName(), QStringLiteral("Editor"));
    // Follows one session in steps of 15 s. At 15 it is too short to be saved, at 30 the piece
    // 0-30 is stored and a new one begins, at 45 that one is again 15 s long, and at 60 the piece
    // 30-60 follows. The switch at 70 then stores the remaining ten seconds, although a checkpoint
    // would not have saved so short a piece.
    for (int t = 15; t <= 60; t += 15) {
        fixture.clock->set(origin + t);
        tracker->loop().performCheckpoint();
    }
    fixture.clock->set(origin + 70);
    fixture.workspace->activate(kMail);
    EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 30}, {30, 60}, {60, 70}}));
    EXPECT_EQ(tracker->activeSession()->bundleIdentifier, QStringLiteral("org.mail"));
    EXPECT_EQ(tracker->activeApplicationName(), QStringLiteral("Mail"));
}

TEST(TrackingLoop, AnIgnoredApplicationEndsTheSessionAndStartsNone)
{
    TrackerFixture fixture;
    const Date origin = fixture.clock->now();
    const auto tracker = fixture.makeTracker(true);
    fixture.workspace->activate(kEditor);
    fixture.clock->set(origin + 20);
    // The ignored application ends the editor's session at 20. The new one begins at 30, when the
    // editor returns, so the ten seconds between belong to nobody.
    fixture.workspace->activate(kLoginWindow);
    EXPECT_FALSE(tracker->activeSession().has_value());
    EXPECT_EQ(tracker->activeApplicationName(), QStringLiteral("Session inactive"));
    EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 20}}));
    fixture.clock->set(origin + 30);
    fixture.workspace->activate(kEditor);
    EXPECT_EQ(tracker->activeSession()->start, origin + 30);
}

TEST(TrackingLoop, WhenNothingIsInFrontTheOpenSessionEndsThenAndNoneBeginsUntilAnApplicationComesToTheFront)
{
    TrackerFixture fixture;
    const Date origin = fixture.clock->now();
    const auto tracker = fixture.makeTracker(true);
    fixture.workspace->activate(kEditor);
    // The editor's window closes and no other window takes the focus.
    fixture.clock->set(origin + 12);
    // The shown text differs from that for an ignored application: "No active app" here, "Session
    // inactive" there.
    fixture.workspace->activateNothing();
    EXPECT_FALSE(tracker->activeSession().has_value());
    EXPECT_EQ(tracker->activeApplicationName(), QStringLiteral("No active app"));
    EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 12}}));

    // The checkpoints meanwhile credit nobody, and the day shows no time running on.
    for (int t = 15; t <= 45; t += 15) {
        fixture.clock->set(origin + t);
        tracker->loop().performCheckpoint();
    }
    EXPECT_FALSE(tracker->activeSession().has_value());
    EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 12}}));

    // Mail comes to the front between two checkpoints. Its session must begin at that moment, 52,
    // and not at the last checkpoint, 45.
    fixture.clock->set(origin + 52);
    fixture.workspace->activate(kMail);
    EXPECT_EQ(tracker->activeSession()->start, origin + 52);
    fixture.clock->set(origin + 60);
    // Asked again with nothing in front, as when the session becomes active again.
    fixture.workspace->setFrontmost(platform::Workspace::kUnknownProcess);
    // The loop is asked directly, with the time to use, because setting the front process stands
    // here for a state and not for a signal. Mail's session ends at 60.
    tracker->loop().handleFrontmostApplication(fixture.clock->now());
    EXPECT_FALSE(tracker->activeSession().has_value());
    EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 12}, {52, 60}}));
}

TEST(TrackingLoop, ABrowserTabChangeIsCaughtAtTheNextCheckpoint)
{
    TrackerFixture fixture;
    const Date origin = fixture.clock->now();
    const auto tracker = fixture.makeTracker(true);
    fixture.browser->setURL(QStringLiteral("org.chromium.Chromium"), QStringLiteral("https://www.news.example/a"));
    fixture.workspace->activate(kBrowser);
    EXPECT_EQ(tracker->activeApplicationName(), QStringLiteral("Chromium (news.example)"));
    fixture.browser->setURL(QStringLiteral("org.chromium.Chromium"), QStringLiteral("https://docs.example/b"));
    // Ten seconds are too few for a checkpoint to save a session for its length, so the stored row
    // must come from the change of site.
    fixture.clock->set(origin + 10);
    tracker->loop().performCheckpoint();
    EXPECT_EQ(tracker->activeSession()->focusedURL, QStringLiteral("https://docs.example/b"));
    const QList<AppUsageSession> stored = tracker->database()->fetchSessions({origin, origin + 60});
    // The second site's session has just begun and is not stored yet, hence a single row. The size
    // is asserted because the next line reads the first element.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].focusedURL, QStringLiteral("https://news.example"));
}

TEST(TrackingLoop, SleepIsNotCountedAsUse)
{
    TrackerFixture fixture;
    const Date origin = fixture.clock->now();
    const auto tracker = fixture.makeTracker(true);
    fixture.workspace->activate(kEditor);
    fixture.clock->set(origin + 20);
    // The announcement closes the session at 20. The clock is then set three hours on in the
    // ordinary way, so what keeps the sleep out of the stored time is this signal.
    Q_EMIT fixture.workspace->sessionDidResignActive(); // the machine goes to sleep
    fixture.clock->set(origin + 3 * 3600);
    // Waking comes before the session becomes active, as it would on a machine. The new session
    // must begin at three hours, and forty seconds are enough for the checkpoint to store it.
    Q_EMIT fixture.workspace->didWake();
    Q_EMIT fixture.workspace->sessionDidBecomeActive();
    fixture.clock->set(origin + 3 * 3600 + 40);
    tracker->loop().performCheckpoint();
    EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 20}, {3 * 3600, 3 * 3600 + 40}}));
}

TEST(TrackingLoop, ASleepThatTheMonotonicClockStoodStillThroughIsNotCountedWhetherAnnouncedOrNot)
{
    // Both runs must give the same rows. Without an announcement, the checkpoint after waking has
    // to notice that the wall clock ran ahead of the monotonic one, close the session at 20 and
    // open another at the present time.
    for (const bool announced : {true, false}) {
        TrackerFixture fixture;
        const Date origin = fixture.clock->now();
        const auto tracker = fixture.makeTracker(true);
        fixture.workspace->activate(kEditor);
        fixture.clock->set(origin + 20);
        if (announced)
            Q_EMIT fixture.workspace->sessionDidResignActive();
        // The machine sleeps three hours: the wall clock goes on, the monotonic clock does not.
        fixture.clock->jumpUnannounced(origin + 3 * 3600);
        if (announced) {
            Q_EMIT fixture.workspace->didWake();
            Q_EMIT fixture.workspace->sessionDidBecomeActive();
        } else {
            tracker->loop().performCheckpoint();
        }
        fixture.clock->set(origin + 3 * 3600 + 40);
        fixture.workspace->activate(kMail);
        EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 20}, {3 * 3600, 3 * 3600 + 40}}))
            << "announced " << announced;
    }
}

// Sets the wall clock while the editor stays in front. The case begins with 70 s of use, changes
// the clock, and adds 40 s. Stored time must neither include the jump nor overlap, and the result
// must not depend on whether the change was announced.
TEST(TrackingLoop, AWallClockThatWasSetCountsOnlyTheTimeThatPassed)
{
    struct Case
    {
        const char* name;
        /// Where the wall clock is set 70 s after the editor came in front, from then.
        double setTo;
        /// The kernel says so; otherwise the next checkpoint finds it.
        bool announced;
        /// The stored rows once the editor was in front 40 s more, from the editor's first instant.
        QList<std::pair<double, double>> rows;
        /// The use shown for the day that is then selected.
        double dayTotal;
    };
    const Date origin = TrackerFixture::utc(2024, 6, 11, 12);
    // Offsets from noon in seconds: 10870 for three hours forward, 61200 for 5:00 the next
    // morning, and -7130 for two hours back. As the usage day begins at 4:00, the second lies in a
    // new day, whose total is just the last 40 s; the other two stay in the same day and give 70 +
    // 40 = 110.
    const double later = 70 + 3 * 3600;
    const double nextDay = TrackerFixture::utc(2024, 6, 12, 5) - origin;
    const double back = 70 - 2 * 3600;
    // Set back by 30 s, the clock goes from 70 to 40 and reaches 80 after the last stretch. The
    // span 40-70 is already stored, so only 70-80 is added and the day shows 80. Two hours back,
    // the last stretch meets no stored row and is kept whole. In the last case the clock is just
    // 1.5 s ahead, which passes for a late checkpoint: the session goes on from 60 to 111.5.
    const Case cases[] = {
        {"forward within the day", later, true, {{0, 30}, {30, 60}, {60, 70}, {later, later + 40}}, 110},
        {"forward within the day, unannounced", later, false, {{0, 30}, {30, 60}, {60, 70}, {later, later + 40}}, 110},
        {"forward across midnight", nextDay, true, {{0, 30}, {30, 60}, {60, 70}, {nextDay, nextDay + 40}}, 40},
        {"forward across midnight, unannounced",
         nextDay,
         false,
         {{0, 30}, {30, 60}, {60, 70}, {nextDay, nextDay + 40}},
         40},
        // Stored time stays; what the clock reads again is recorded only past it.
        {"back by 30 s", 40, true, {{0, 30}, {30, 60}, {60, 70}, {70, 80}}, 80},
        {"back by 30 s, unannounced", 40, false, {{0, 30}, {30, 60}, {60, 70}, {70, 80}}, 80},
        {"back by 2 hours", back, true, {{back, back + 40}, {0, 30}, {30, 60}, {60, 70}}, 110},
        {"back by 2 hours, unannounced", back, false, {{back, back + 40}, {0, 30}, {30, 60}, {60, 70}}, 110},
        {"a checkpoint a second and a half late", 71.5, false, {{0, 30}, {30, 60}, {60, 111.5}}, 111.5},
    };
    for (const Case& c : cases) {
        TrackerFixture fixture;
        fixture.clock->set(origin);
        fixture.workspace->addRunning(kEditor);
        fixture.workspace->setFrontmost(kEditor.processIdentifier);
        const auto tracker = fixture.makeTracker(true);
        // Leaves the pieces 0-30 and 30-60 stored and a session open since 60, which is the common
        // beginning of the expected rows.
        for (int t = 15; t <= 60; t += 15) {
            fixture.clock->set(origin + t);
            tracker->loop().performCheckpoint();
        }
        fixture.clock->set(origin + 70);
        if (c.announced) {
            fixture.clock->jump(origin + c.setTo);
        } else {
            fixture.clock->jumpUnannounced(origin + c.setTo);
            // Nothing told the loop about the change, so this checkpoint is its first chance to
            // notice it.
            tracker->loop().performCheckpoint();
        }
        // Moves on from wherever the clock was set, so the last stretch is 40 s long in each case.
        // Activating Mail then closes the editor's session.
        fixture.clock->advance(40);
        fixture.workspace->activate(kMail);

        const QList<std::pair<double, double>> rows = storedRows(*tracker, origin);
        EXPECT_EQ(rows, c.rows) << c.name;
        // Checks the rows against each other and not against the table: each must have a positive
        // length and begin no earlier than the one before it ends. Touching ends, as in 0-30 and
        // 30-60, are allowed.
        for (qsizetype row = 0; row < rows.size(); ++row) {
            EXPECT_LT(rows[row].first, rows[row].second) << c.name << ": row " << row << " ends before it begins";
            if (row > 0) {
                EXPECT_LE(rows[row - 1].second, rows[row].first) << c.name << ": rows " << row << " overlap";
            }
        }
        // Sums the editor's rows alone, because Mail is in front by now. The expected totals are
        // whole or half seconds, which a double holds exactly, so they can be compared without a
        // tolerance.
        double dayTotal = 0;
        for (const AppUsageSession& session : tracker->sessions().sessionsForSelectedDay(fixture.clock->now())) {
            if (session.bundleIdentifier == kEditor.bundleIdentifier)
                dayTotal += session.end - session.start;
        }
        EXPECT_EQ(dayTotal, c.dayTotal) << c.name;
    }
}

// A usage limit has to count time in use, not the difference of two clock readings. The limit is
// five minutes, the editor is used for 20 s, and the clock then jumps three hours, with and
// without an announcement.
TEST(TrackingLoop, AWallClockSetForwardUsesUpNoUsageLimit)
{
    for (const bool announced : {true, false}) {
        TrackerFixture fixture;
        const Date origin = fixture.clock->now();
        const auto tracker = fixture.makeTracker(true);
        ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Writing"),
                                                    {{QStringLiteral("Editor"), "org.editor"}}, {}, {}, false));
        ASSERT_TRUE(tracker->rules().createRecurringBlock(tracker->appGroups().last().id,
                                                          RecurringBlock::Condition::usageLimit(5), false, 0, 0));
        const QUuid limit = tracker->recurringBlocks().last().id;
        // The editor is listed as running, so a limit wrongly taken as reached would have a
        // process to end, and the check of killed processes below has something to find.
        fixture.workspace->addRunning(kEditor);
        fixture.workspace->activate(kEditor);
        fixture.clock->set(origin + 20);
        tracker->loop().performCheckpoint();

        // Three hours on the wall clock, 20 s of use; an unannounced change rings the alarm set for the limit.
        const Date resumed = origin + 3 * 3600;
        if (announced) {
            fixture.clock->jump(resumed);
        } else {
            fixture.clock->jumpUnannounced(resumed);
            tracker->loop().performCheckpoint();
        }
        // Asks for enforcement right after the jump, when a limit that had counted the three hours
        // would block the editor and end it.
        tracker->loop().performHardEnforcementTick();
        EXPECT_FALSE(tracker->activeRecurringBlockIDs().contains(limit)) << "announced " << announced;
        EXPECT_TRUE(tracker->blockedApps().isEmpty()) << "announced " << announced;
        EXPECT_TRUE(fixture.workspace->killedProcesses.isEmpty()) << "announced " << announced;

        // The limit is reached when five minutes of use have really passed.
        fixture.clock->set(resumed + 5 * 60 - 20 - 5);
        tracker->loop().performCheckpoint();
        EXPECT_FALSE(tracker->activeRecurringBlockIDs().contains(limit)) << "announced " << announced;
        // Now 281 s have passed since the jump, 301 in all. No checkpoint is called, so the limit
        // must take hold from the clock reaching that moment.
        fixture.clock->set(resumed + 5 * 60 - 20 + 1);
        EXPECT_TRUE(tracker->activeRecurringBlockIDs().contains(limit)) << "announced " << announced;
    }
}

// The usage day begins at 4:00, not at midnight, so 23:00 belongs to the day that began that
// morning and ten seconds past four is already the next one.
TEST(TrackingLoop, RolloverMovesTheViewOnlyWhenItShowedTheDayThatEnded)
{
    TrackerFixture fixture;
    fixture.clock->set(TrackerFixture::utc(2024, 6, 11, 23));
    const auto tracker = fixture.makeTracker(true);
    const Date nextDay = TrackerFixture::utc(2024, 6, 12, 4, 0, 10);
    fixture.clock->set(nextDay);
    tracker->loop().performCheckpoint();
    // After a rollover the selected date is the instant at which the change was noticed, while the
    // observed day start is the exact four o'clock. A tracker that has seen no rollover still
    // shows the start of its day, as the second half checks.
    EXPECT_EQ(tracker->selectedDate(), nextDay);
    EXPECT_EQ(tracker->day().lastObservedDayStart(), TrackerFixture::utc(2024, 6, 12, 4));

    TrackerFixture older;
    older.clock->set(TrackerFixture::utc(2024, 6, 11, 23));
    const auto viewer = older.makeTracker(true);
    viewer->loop().handleDayRolloverIfNeeded(TrackerFixture::utc(2024, 6, 11, 23)); // nothing changes
    EXPECT_EQ(viewer->selectedDate(), TrackerFixture::utc(2024, 6, 11, 4));
}

// Covers three starts: a registration that fails, an item that is already enabled, and a
// configuration that leaves the login item alone. The doubles are prepared before the tracker is
// made, because the registration happens as tracking starts.
TEST(TrackingLoop, RegistersTheLoginItemAtStartAndReportsAFailure)
{
    TrackerFixture fixture;
    fixture.loginItem->failure = QStringLiteral("read-only folder");
    const auto tracker = fixture.makeTracker(true);
    // The attempt is counted although it failed.
    EXPECT_EQ(fixture.loginItem->registrationCount, 1);
    EXPECT_EQ(tracker->errorMessage(), QStringLiteral("Start at login update failed: read-only folder"));

    TrackerFixture enabled;
    enabled.loginItem->setStatus(platform::LoginItem::Status::enabled);
    // The tracker is dropped at once; the start has already happened by the time it is returned.
    enabled.makeTracker(true);
    EXPECT_EQ(enabled.loginItem->registrationCount, 0);

    TrackerFixture unmanaged;
    AppUsageTracker::Configuration configuration = unmanaged.configuration(true);
    configuration.shouldManageSystemLoginItem = false;
    // Built directly, since makeTracker would use its own configuration and lose the changed flag.
    AppUsageTracker tracker2(std::move(configuration));
    EXPECT_EQ(unmanaged.loginItem->registrationCount, 0);
}

TEST(TrackingLoop, StartsOnce)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker(true);
    // makeTracker has already started the loop, so this is the second start and must not register
    // the login item again.
    tracker->loop().startTracking();
    EXPECT_EQ(fixture.loginItem->registrationCount, 1);
}

// Runs the loop on its harness without a tracker, so that the requests it makes to its owner can
// be read as text: what is to be read again, and in what order. These strings fix the contract
// between the loop and whoever owns it.
TEST(TrackingLoop, OverItsOwnPartsItFollowsTheDesktopAndHasItsOwnerReadTheDayAgain)
{
    const Date evening = TrackerFixture::utc(2024, 6, 11, 23);
    test::collaborators::LoopHarness parts(evening);
    parts.workspace->addRunning(kEditor);
    parts.workspace->setFrontmost(kEditor.processIdentifier);
    parts.loop.startTracking();
    EXPECT_EQ(parts.loop.activeApplicationName(), QStringLiteral("Editor"));
    // The session that began within the shown day has the day read again, then the start reads it anyway.
    EXPECT_EQ(parts.reloads.join(u','), QStringLiteral("after save,reload 0 0"));

    // The checkpoint saves the long session through the recorder and asks only for the summary.
    parts.clock().set(evening + 45);
    // The requests pile up in one list, so it is emptied before each step and the expected text
    // shows that step alone.
    parts.reloads.clear();
    parts.loop.performCheckpoint();
    EXPECT_EQ(parts.reloads.join(u','), QStringLiteral("summary 0"));
    // At 45 s the session is long enough to be saved, and it is saved whole up to the checkpoint's
    // time, not cut at 30.
    ASSERT_EQ(parts.recorder.savedSessions().size(), 1);
    EXPECT_EQ(parts.recorder.savedSessions()[0].end, evening + 45);

    // The usage day that was shown ends: the view moves on and the owner reads the new day, forced.
    parts.reloads.clear();
    const Date nextDay = TrackerFixture::utc(2024, 6, 12, 4, 0, 10);
    parts.clock().set(nextDay);
    parts.loop.performCheckpoint();
    EXPECT_EQ(parts.recorder.base.day.selectedDate(), nextDay);
    EXPECT_EQ(parts.reloads.join(u','), QStringLiteral("reload 1 1,summary 0"));

    // Another application in front: the session saved within the shown day has the owner read it again.
    parts.reloads.clear();
    parts.clock().set(nextDay + 5);
    parts.workspace->activate(kMail);
    EXPECT_EQ(parts.loop.activeApplicationName(), QStringLiteral("Mail"));
    EXPECT_EQ(parts.reloads.join(u','), QStringLiteral("after save"));
}

// Losing sight of the windows is treated like having nothing in front, with the reason added as a
// notice. The time between losing sight at 20 and Mail coming to the front at 60 must appear in no
// row.
TEST(TrackingLoop, WhileTheWindowsCannotBeSeenNoApplicationCollectsTimeAndTheBannerSaysWhy)
{
    TrackerFixture fixture;
    const Date origin = fixture.clock->now();
    const auto tracker = fixture.makeTracker(true);
    fixture.workspace->activate(kEditor);
    const QString blind = QStringLiteral("Applications are neither followed nor blocked: the desktop is gone.");

    fixture.clock->set(origin + 20);
    // The front process is cleared before the loss is reported, so the loop finds nobody in front
    // when it reacts to that report.
    fixture.workspace->setFrontmost(platform::Workspace::kUnknownProcess);
    fixture.workspace->setSight(blind);
    EXPECT_FALSE(tracker->activeSession().has_value());
    EXPECT_EQ(tracker->activeApplicationName(), QStringLiteral("No active app"));
    EXPECT_EQ(tracker->errorNotices(), QStringList{blind});
    EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 20}}));

    // A checkpoint while blind counts nothing.
    fixture.clock->set(origin + 50);
    tracker->loop().performCheckpoint();
    EXPECT_FALSE(tracker->activeSession().has_value());

    fixture.clock->set(origin + 60);
    // An empty reason says that the windows can be seen again, and the notice has to go with it.
    // Collecting resumes with the application that is then activated, at 60.
    fixture.workspace->setSight(std::nullopt);
    fixture.workspace->activate(kMail);
    EXPECT_TRUE(tracker->errorNotices().isEmpty());
    EXPECT_EQ(tracker->activeSession()->start, origin + 60);
    fixture.clock->set(origin + 70);
    fixture.workspace->activate(kEditor);
    EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 20}, {60, 70}}));
}

TEST(TrackingLoop, AnUnnamedWindowInFrontTakesNoApplicationsTimeAndIsNotMentionedWithoutABlock)
{
    TrackerFixture fixture;
    const Date origin = fixture.clock->now();
    const auto tracker = fixture.makeTracker(true);
    fixture.workspace->activate(kEditor);
    fixture.clock->set(origin + 15);
    fixture.workspace->setFrontmost(platform::Workspace::kUnknownProcess);
    // The windows can be seen here, but the one in front is known only by the given description
    // and belongs to no application. The editor's session still ends at 15, and as no block is set
    // there is nothing to warn about.
    fixture.workspace->setSight(std::nullopt, QStringLiteral("xmessage (Xmessage)"));
    EXPECT_FALSE(tracker->activeSession().has_value());
    EXPECT_TRUE(tracker->errorNotices().isEmpty());
    EXPECT_EQ(storedRows(*tracker, origin), (QList<std::pair<double, double>>{{0, 15}}));
}
