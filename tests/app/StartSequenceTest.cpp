#include "app/StartSequence.h"

#include "app/InProcessHome.h"
#include "app/MainWindow.h"
#include "app/TableOfStartHolds.h"
#include "app/VesperApp.h"
#include "support/EventWait.h"
#include "tracker/AppUsageTracker.h"

#include <QStringList>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace vesper;
using app::StartMoment;

namespace {

/// Holds a piece that notes its name in the order pieces go.
std::function<void()> noting(QStringList& gone, const QString& name)
{
    return [&gone, name] { gone.append(name); };
}

} // namespace

TEST(StartSequence, EachMomentLetsItsPiecesGoInTheOrderTheyWereHeldAfterThoseOfTheMomentsBefore)
{
    app::StartSequence sequence;
    QStringList gone;
    // Held out of the moments' order: each goes with its own moment, in the order held within it.
    sequence.hold(StartMoment::firstPage, QStringLiteral("trends"), noting(gone, QStringLiteral("trends")));
    sequence.hold(StartMoment::firstFrame, QStringLiteral("tracking"), noting(gone, QStringLiteral("tracking")));
    sequence.hold(StartMoment::firstPage, QStringLiteral("save"), noting(gone, QStringLiteral("save")));
    sequence.hold(StartMoment::windowShown, QStringLiteral("watch"), noting(gone, QStringLiteral("watch")));
    sequence.hold(StartMoment::firstFrame, QStringLiteral("tray"), noting(gone, QStringLiteral("tray")));
    EXPECT_TRUE(gone.isEmpty());
    EXPECT_FALSE(sequence.hasReached(StartMoment::windowShown));

    sequence.reach(StartMoment::windowShown);
    EXPECT_EQ(gone, QStringList{QStringLiteral("watch")});

    // A page painted before any frame was said to be out: the frame's pieces go first all the same.
    sequence.reach(StartMoment::firstPage);
    EXPECT_EQ(gone, (QStringList{QStringLiteral("watch"), QStringLiteral("tracking"), QStringLiteral("tray"),
                                 QStringLiteral("trends"), QStringLiteral("save")}));
    EXPECT_TRUE(sequence.hasReached(StartMoment::firstFrame));
    EXPECT_TRUE(sequence.hasReached(StartMoment::firstPage));
}

TEST(StartSequence, EarlyArrivalsWaitForTheMomentLateOnesGoAtOnceAndEachGoesOnce)
{
    app::StartSequence sequence;
    QStringList gone;
    sequence.hold(StartMoment::firstFrame, QStringLiteral("early"), noting(gone, QStringLiteral("early")));
    sequence.reach(StartMoment::windowShown);
    EXPECT_TRUE(gone.isEmpty());

    sequence.reach(StartMoment::firstFrame);
    EXPECT_EQ(gone, QStringList{QStringLiteral("early")});
    // After its moment, a piece is not held at all; one for a moment still to come still is.
    sequence.hold(StartMoment::firstFrame, QStringLiteral("late"), noting(gone, QStringLiteral("late")));
    sequence.hold(StartMoment::windowShown, QStringLiteral("later"), noting(gone, QStringLiteral("later")));
    sequence.hold(StartMoment::firstPage, QStringLiteral("page"), noting(gone, QStringLiteral("page")));
    EXPECT_EQ(gone, (QStringList{QStringLiteral("early"), QStringLiteral("late"), QStringLiteral("later")}));

    // A moment reached again (the window hidden and shown, painted again) lets nothing go twice.
    sequence.reach(StartMoment::firstPage);
    sequence.reach(StartMoment::firstFrame);
    sequence.reach(StartMoment::firstPage);
    EXPECT_EQ(gone, (QStringList{QStringLiteral("early"), QStringLiteral("late"), QStringLiteral("later"),
                                 QStringLiteral("page")}));
}

TEST(StartSequence, WhatAPieceHoldsOrReachesAsItGoesWaitsBehindThePiecesHeldBeforeIt)
{
    app::StartSequence sequence;
    QStringList gone;
    sequence.hold(StartMoment::firstFrame, QStringLiteral("first"), [&] {
        gone.append(QStringLiteral("first"));
        // Held while its moment lets pieces go: after those held before it, not ahead of them.
        sequence.hold(StartMoment::firstFrame, QStringLiteral("held meanwhile"),
                      noting(gone, QStringLiteral("held meanwhile")));
        // A later moment reached meanwhile comes once this one's pieces have all gone.
        sequence.reach(StartMoment::firstPage);
        gone.append(QStringLiteral("first done"));
    });
    sequence.hold(StartMoment::firstFrame, QStringLiteral("second"), noting(gone, QStringLiteral("second")));
    sequence.hold(StartMoment::firstPage, QStringLiteral("page"), noting(gone, QStringLiteral("page")));

    sequence.reach(StartMoment::firstFrame);
    EXPECT_EQ(gone, (QStringList{QStringLiteral("first"), QStringLiteral("first done"), QStringLiteral("second"),
                                 QStringLiteral("held meanwhile"), QStringLiteral("page")}));
    EXPECT_TRUE(sequence.hasReached(StartMoment::firstPage));

    // Once all has gone, a piece goes at once again.
    sequence.hold(StartMoment::firstPage, QStringLiteral("after"), noting(gone, QStringLiteral("after")));
    EXPECT_EQ(gone.last(), QStringLiteral("after"));
}

/// The real application's start, in a temporary home with no display: shown, the tracker holds each row of the start's
/// table until its moment, the status item waits for the window's first frame, and nothing of the tracker's is still
/// held after its first page; not shown, nothing waits.
TEST(StartSequence, AStartThatDoesNotShowTheWindowHoldsNothingAndOneThatShowsItNothingAfterItsFirstPage)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        const test::InProcessHome home;
        ASSERT_TRUE(home.hasAgreeingSystemctl());

        app::VesperApp application;
        ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance);
        application.start(shown);
        // Before the loop has run once: what is held is still held.
        app::StartSequence& sequence = application.window()->startSequence();
        EXPECT_EQ(sequence.hasReached(StartMoment::firstPage), !shown);
        EXPECT_EQ(application.tracker()->heldStartWork(), test::holdsBeforeTheirMoment(sequence));
        EXPECT_EQ(application.tracker()->loop().didStartTracking(), !shown);
        EXPECT_EQ(application.findChild<QSystemTrayIcon*>() != nullptr, !shown);
        QStringList gone;
        sequence.hold(StartMoment::firstFrame, QStringLiteral("late"), noting(gone, QStringLiteral("late")));
        EXPECT_EQ(gone.isEmpty(), shown);

        // Shown, the first frame lets the tracking and the status item go, then what came late.
        ASSERT_TRUE(test::runEventsUntil([&] { return !gone.isEmpty(); }));
        EXPECT_EQ(application.tracker()->heldStartWork(), test::holdsBeforeTheirMoment(sequence));
        EXPECT_TRUE(application.tracker()->loop().didStartTracking());
        EXPECT_NE(application.findChild<QSystemTrayIcon*>(), nullptr);
        ASSERT_TRUE(test::runEventsUntil([&] { return sequence.hasReached(StartMoment::firstPage); }));
        EXPECT_EQ(application.tracker()->heldStartWork(), QList<AppUsageTracker::StartHold>{});
    }
}
