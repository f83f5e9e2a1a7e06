#include "app/MainWindow.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "platform/testing/ManualClock.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>

#include <gtest/gtest.h>

using namespace vesper;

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
