#include "app/MainWindow.h"
#include "app/VesperApp.h"
#include "model/PersistedBlockingState.h"
#include "platform/SettingsStore.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "tracker/AppUsageTracker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesper;

namespace {

} // namespace

TEST(QuitConfirmation, ARefusalIsSaidAtOnceWithItsReasonAndOnlyAQuitThatMayGoAheadIsAsked)
{
    test::TemporaryHome home;
    test::SavedVariable display("DISPLAY");
    test::SavedVariable runtime("XDG_RUNTIME_DIR");
    qunsetenv("DISPLAY");
    const QString runtimeFolder = home.path() + QStringLiteral("/run");
    ::mkdir(runtimeFolder.toUtf8().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtimeFolder.toUtf8());
    // A strict block installs the relaunch agent; a systemctl that agrees keeps the user's systemd out of the test and
    // its answer out of the banner.
    test::SavedVariable path("PATH");
    const QString tools = home.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(tools));
    QFile systemctl(tools + QStringLiteral("/systemctl"));
    ASSERT_TRUE(systemctl.open(QIODevice::WriteOnly));
    systemctl.write("#!/bin/sh\nexit 0\n");
    systemctl.close();
    systemctl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", (tools + u':').toUtf8() + qgetenv("PATH"));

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
