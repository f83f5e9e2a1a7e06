#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "platform/testing/ManualClock.h"
#include "support/EventWait.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

using namespace vesper;

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst)
{
    QTemporaryDir folder;
    app::SingleInstance first(folder.filePath(QStringLiteral("instance")));
    ASSERT_TRUE(first.claim({QStringLiteral("vesperan")}));
    QList<QStringList> activations;
    QObject::connect(&first, &app::SingleInstance::activationRequested,
                     [&](const QStringList& arguments) { activations.append(arguments); });

    // The second runs in a thread of its own, as another process would, so that the first can answer it.
    bool secondBecameTheInstance = true;
    std::thread secondLaunch([&] {
        app::SingleInstance second(folder.filePath(QStringLiteral("instance")));
        secondBecameTheInstance = second.claim({QStringLiteral("vesperan"), QStringLiteral("vesper://auth-callback")});
    });
    ASSERT_TRUE(test::runEventsUntil([&] { return !activations.isEmpty(); }));
    secondLaunch.join();
    EXPECT_FALSE(secondBecameTheInstance);
    EXPECT_EQ(activations.first(),
              (QStringList{QStringLiteral("vesperan"), QStringLiteral("vesper://auth-callback")}));
    // The socket folder is the owner's alone.
    EXPECT_EQ(QFile::permissions(folder.filePath(QStringLiteral("instance"))) & 0x0077, 0);
}

TEST(SingleInstance, ASocketLeftByADeadInstanceIsTakenOver)
{
    QTemporaryDir folder;
    const QString socketFolder = folder.filePath(QStringLiteral("instance"));
    QDir().mkpath(socketFolder);
    QFile stale(socketFolder + QStringLiteral("/instance.sock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    app::SingleInstance instance(socketFolder);
    EXPECT_TRUE(instance.claim({}));
}

TEST(MainWindow, ClosingHidesAndShowingBringsTheSameWindowBack)
{
    AppUsageTracker::Configuration configuration;
    configuration.calendar = Calendar(QTimeZone::utc());
    configuration.startTracking = false;
    configuration.shouldLoadPersistedBlockingState = false;
    configuration.platform.clock = std::make_shared<platform::doubles::ManualClock>(Date(1.7e9));
    configuration.platform.keyValueStore = std::make_shared<platform::doubles::InMemoryKeyValueStore>();
    AppUsageTracker tracker(std::move(configuration));

    int quitRequests = 0;
    app::MainWindow window(tracker, [&] { ++quitRequests; });
    window.showMainWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vesperan"));
    EXPECT_GE(window.minimumWidth(), 972);
    EXPECT_GE(window.minimumHeight(), 620);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("statusLine"))->text(),
              QStringLiteral("Waiting for app focus..."));

    const QList<QAction*> actions = window.menuBar()->actions().first()->menu()->actions();
    QAction* closeWindow = actions.value(0);
    ASSERT_TRUE(closeWindow);
    EXPECT_EQ(closeWindow->text(), QStringLiteral("Close Window"));
    EXPECT_EQ(closeWindow->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    closeWindow->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quitRequests, 0);

    window.showMainWindow();
    EXPECT_TRUE(window.isVisible());

    QAction* quit = actions.value(2);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->text(), QStringLiteral("Quit Vesperan"));
    quit->trigger();
    EXPECT_EQ(quitRequests, 1);

    // The tracker's refusals show in the window.
    tracker.setErrorMessage(QStringLiteral("Always On is enabled. Turn it off to quit Vesperan."));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("errorBanner"))->text(),
              QStringLiteral("Always On is enabled. Turn it off to quit Vesperan."));
}
