#include "app/InProcessHome.h"
#include "app/MainWindow.h"
#include "app/VesperApp.h"
#include "model/PersistedBlockingState.h"
#include "platform/SettingsStore.h"
#include "tracker/AppUsageTracker.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace vesper;

namespace {

/// A started application in a temporary home, with Always On held so that the tracker refuses every terminate
/// request, and a systemctl that agrees, which keeps the user's systemd out of the test and its answer out of the
/// banner.
class AlwaysOnApplication
{
public:
    AlwaysOnApplication()
    {
        PersistedBlockingState state;
        state.hardBlockSettings.alwaysOnEnabled = true;
        platform::SettingsStore().setString(QStringLiteral("vesper.blocking-state.v2"),
                                            QString::fromUtf8(encodePersistedBlockingState(state)));
        claim = application.claimSingleInstance({});
        application.start();
    }

    test::InProcessHome home;
    app::VesperApp application;
    app::SingleInstance::Claim claim = app::SingleInstance::Claim::refused;
};

/// Runs one quit request and answers whatever alert it puts up with its default button ("Quit Vesperan"); what the
/// alerts said, and what the tracker's banner says after.
QStringList quitAnsweringYes(app::VesperApp& application, const std::function<void()>& request)
{
    QStringList said;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&said] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert || !alert->isVisible())
            return;
        said << alert->text() << alert->informativeText();
        if (QAbstractButton* yes = alert->defaultButton())
            yes->click();
        else
            alert->reject();
    });
    answer.start(10);
    application.tracker()->setErrorMessage(std::nullopt);
    request();
    answer.stop();
    said << application.tracker()->errorMessage().value_or(QString());
    return said;
}

} // namespace

/// The status item's menu opens the window and quits through the window's own flow: the same questions, and the
/// same refusal while Always On holds.
TEST(QuitConfirmation, TheStatusItemsMenuOpensTheWindowAndQuitsAsTheWindowDoes)
{
    AlwaysOnApplication started;
    ASSERT_EQ(started.claim, app::SingleInstance::Claim::becameInstance);
    app::VesperApp& application = started.application;
    bool quitRequested = false;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] { quitRequested = true; });

    QMenu* menu = application.statusItemMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QHash<QString, QAction*> actions;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts.append(action->text());
            actions.insert(action->text(), action);
        }
    }
    ASSERT_EQ(texts, (QStringList{QStringLiteral("Open Vesperan"), QStringLiteral("Quit Vesperan")}));

    application.window()->hide();
    actions.value(QStringLiteral("Open Vesperan"))->trigger();
    EXPECT_TRUE(application.window()->isVisible());

    const QStringList fromTheWindow = quitAnsweringYes(application, [&] { application.quitAfterConfirmation(); });
    const QStringList fromTheMenu =
        quitAnsweringYes(application, [&] { actions.value(QStringLiteral("Quit Vesperan"))->trigger(); });
    EXPECT_EQ(fromTheMenu, fromTheWindow);
    ASSERT_FALSE(fromTheMenu.isEmpty());
    EXPECT_EQ(fromTheMenu.last(), QStringLiteral("Always On is enabled. Turn it off to quit Vesperan."));
    EXPECT_FALSE(quitRequested);
}

TEST(QuitConfirmation, ARefusalIsSaidAtOnceWithItsReasonAndOnlyAQuitThatMayGoAheadIsAsked)
{
    // A strict block installs the relaunch agent; a systemctl that agrees keeps the user's systemd out of the test and
    // its answer out of the banner.
    const test::InProcessHome home;
    ASSERT_TRUE(home.hasAgreeingSystemctl());

    app::VesperApp application;
    ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance);
    application.start();

    bool quitRequested = false;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] { quitRequested = true; });

    // The alert is modal: it is answered from inside its own event loop, which runs only while it is shown.
    QStringList asked;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert)
            return;
        asked = {alert->text(), alert->informativeText()};
        for (QAbstractButton* candidate : alert->buttons()) {
            if (candidate->text() == QStringLiteral("Keep Running"))
                candidate->click();
        }
    });
    answer.start();

    // Nothing holds the application: the user is asked, and keeps it running.
    application.quitAfterConfirmation();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Are you sure you want to quit?"),
                                  QStringLiteral("Vesperan will stop tracking app usage. You could instead just "
                                                 "close the window, and the app will stay running in the "
                                                 "background.")}));
    EXPECT_FALSE(application.tracker()->errorMessage().has_value());

    // A strict block holds: no question, the reason at once in the window's banner, and the application stays.
    ASSERT_TRUE(application.tracker()->rules().createAppGroup(
        QStringLiteral("Games"), {{QStringLiteral("Arcade"), QStringLiteral("org.arcade")}}, {}, {}, false));
    ASSERT_TRUE(application.tracker()->rules().startSessionBlock(application.tracker()->appGroups().first().id, 3600,
                                                                 true, 0, 0));
    asked.clear();
    application.quitAfterConfirmation();
    EXPECT_TRUE(asked.isEmpty()) << qPrintable(asked.join(u'|'));
    EXPECT_TRUE(application.tracker()->errorMessage().value_or(QString()).startsWith(
        QStringLiteral("Vesperan must stay open right now: ")))
        << qPrintable(application.tracker()->errorMessage().value_or(QString()));
    EXPECT_TRUE(application.window()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(quitRequested);
}
