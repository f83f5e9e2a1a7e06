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

TEST(QuitConfirmation, AsksFirstAndTheTrackersRefusalKeepsTheApplicationRunning)
{
    test::TemporaryHome home;
    test::SavedVariable display("DISPLAY");
    test::SavedVariable runtime("XDG_RUNTIME_DIR");
    qunsetenv("DISPLAY");
    const QString runtimeFolder = home.path() + QStringLiteral("/run");
    ::mkdir(runtimeFolder.toUtf8().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtimeFolder.toUtf8());
    // Always On installs the relaunch agent; a systemctl that agrees keeps the user's systemd out of the test and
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

    // Always On holds: the tracker refuses every terminate request.
    PersistedBlockingState state;
    state.hardBlockSettings.alwaysOnEnabled = true;
    platform::SettingsStore().setString(QStringLiteral("vesper.blocking-state.v2"),
                                        QString::fromUtf8(encodePersistedBlockingState(state)));

    app::VesperApp application;
    ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance);
    application.start();

    bool quitRequested = false;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] { quitRequested = true; });

    // The alert is modal: the answer comes from inside its own event loop.
    {
        QStringList texts;
        QTimer::singleShot(10, [&texts] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(alert);
            texts = {alert->text(), alert->informativeText()};
            for (QAbstractButton* candidate : alert->buttons()) {
                if (candidate->text() == QStringLiteral("Keep Running"))
                    candidate->click();
            }
        });
        application.quitAfterConfirmation();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Are you sure you want to quit?"),
                                      QStringLiteral("Vesperan will stop tracking app usage. You could instead just "
                                                     "close the window, and the app will stay running in the "
                                                     "background.")}));
        EXPECT_FALSE(application.tracker()->errorMessage().has_value());
    }
    {
        QTimer::singleShot(10, [] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(alert);
            for (QAbstractButton* candidate : alert->buttons()) {
                if (candidate->text() == QStringLiteral("Quit Vesperan"))
                    candidate->click();
            }
        });
        application.quitAfterConfirmation();
        EXPECT_FALSE(application.terminateReply());
        // The reason goes to the tracker's message, which the signed-in window's banner shows.
        EXPECT_EQ(application.tracker()->errorMessage().value_or(QString()),
                  QStringLiteral("Always On is enabled. Turn it off to quit Vesperan."));
    }
    EXPECT_FALSE(quitRequested);
}
