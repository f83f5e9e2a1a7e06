#include "app/VesperApp.h"
#include "platform/ServiceManager.h"
#include "platform/linux/HeapSettings.h"
#include "platform/linux/ProcessLimits.h"
#include "ui/main/CaretBlinkRest.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Before anything is allocated that the settings should cover.
    vesper::platform::configureHeapForLongRuns();
    // The account service inside takes connections from anyone on this computer; a burst of them must leave files
    // for the application's own sockets and databases.
    vesper::platform::raiseOpenFileLimit();
    QApplication application(argc, argv);
    vesper::app::VesperApp::configureProcess();

    using vesper::app::SingleInstance;
    const QStringList arguments = QApplication::arguments();
    // The relaunch agent starts us every few seconds: it must neither disturb the running instance nor put a window
    // in front of the user.
    const bool fromRelaunchAgent = arguments.mid(1).contains(QLatin1String(vesper::platform::kRelaunchAgentArgument));

    vesper::app::VesperApp app;
    switch (app.claimSingleInstance(arguments, fromRelaunchAgent ? SingleInstance::HandOver::nothing
                                                                 : SingleInstance::HandOver::arguments)) {
    case SingleInstance::Claim::becameInstance:
        break;
    case SingleInstance::Claim::anotherInstanceRuns:
        return 0;
    case SingleInstance::Claim::refused:
        return 1;
    }
    // A window left with a focused field sleeps: its caret stops blinking until the next input.
    const vesper::ui::CaretBlinkRest caretRest;
    app.start(!fromRelaunchAgent);
    // Started by the desktop with a sign-in callback and no instance running: it is handled after start-up, behind
    // the restore of a stored session that showing the window began.
    if (!fromRelaunchAgent)
        QMetaObject::invokeMethod(
            &app, [&app, arguments] { app.openLaunchURLs(arguments); }, Qt::QueuedConnection);
    return QApplication::exec();
}
