#include "app/LaunchActivation.h"
#include "app/StartPreload.h"
#include "app/VesperApp.h"
#include "platform/BuildInfo.h"
#include "platform/ServiceManager.h"
#include "platform/SettingsStore.h"
#include "platform/linux/HeapSettings.h"
#include "platform/linux/ProcessLimits.h"
#include "ui/main/CaretBlinkRest.h"

#include <QApplication>
#include <QRegularExpression>
#include <QThread>

#include <optional>
#include <string_view>

int main(int argc, char* argv[])
{
    // Before anything is allocated that the settings should cover.
    vesper::platform::configureHeapForLongRuns();
    // The few patterns matched here run on short texts, now and then: PCRE2's interpreter does that in microseconds,
    // while its JIT compiler would take half a megabyte of code and executable memory into the process for good.
    // Qt reads the switch once, at its first match; the programs this one starts keep their own choice.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    (void)QRegularExpression(QStringLiteral("^$")).match(QString());
    qunsetenv("QT_ENABLE_REGEXP_JIT");
    // The account service inside takes connections from anyone on this computer; a burst of them must leave files
    // for the application's own sockets and databases.
    vesper::platform::raiseOpenFileLimit();
    // The settings file is read and the rules decoded beside Qt's own start. The relaunch agent's starts find the
    // instance running and end at once: they read nothing.
    bool relaunchAgentStart = false;
    for (int index = 1; index < argc; ++index)
        relaunchAgentStart =
            relaunchAgentStart || std::string_view(argv[index]) == vesper::platform::kRelaunchAgentArgument;
    std::optional<vesper::app::StartPreload> preload;
    if (!relaunchAgentStart) {
        // Qt's main thread is the first that asks Qt which thread it is on: this one, before the preload's thread
        // makes its first Qt objects.
        QThread::currentThread();
        preload.emplace(vesper::platform::SettingsStore::userFilePath(),
                        vesper::app::StartRuleSources{.appBundleIdentifier = QString::fromLatin1(vesper::build::kAppId),
                                                      .usageDatabasePath = std::nullopt});
    }
    // What the launcher gave this start to take the focus with, for the instance that may run already: Qt's X11
    // connection takes DESKTOP_STARTUP_ID out of the environment.
    const vesper::app::LaunchActivation activation = vesper::app::LaunchActivation::ofThisProcess();
    // Qt's Wayland client (6.8) keeps the windows across a restart of the compositor at the same socket (KWin's
    // `--replace`, a crash under kwin_wayland_wrapper) when this is set as it starts, as Plasma 6 sets it; without it,
    // and on Qt 6.4, which ignores it, the process ends with the connection. The programs this one starts keep their
    // own choice, and a user's own setting holds.
    const bool reconnectChosen = qEnvironmentVariableIsSet("QT_WAYLAND_RECONNECT");
    if (!reconnectChosen)
        qputenv("QT_WAYLAND_RECONNECT", "1");
    QApplication application(argc, argv);
    if (!reconnectChosen)
        qunsetenv("QT_WAYLAND_RECONNECT");
    vesper::app::VesperApp::configureProcess();
    // Qt's list of fonts, and the workspace's bus and display connections, are made beside the single-instance claim
    // and the start's first work.
    if (preload) {
        preload->prepareFonts();
        preload->prepareDesktop();
    }

    using vesper::app::SingleInstance;
    const QStringList arguments = QApplication::arguments();
    // The relaunch agent starts us every few seconds: it must neither disturb the running instance nor put a window
    // in front of the user.
    const bool fromRelaunchAgent = arguments.mid(1).contains(QLatin1String(vesper::platform::kRelaunchAgentArgument));

    vesper::app::VesperApp app;
    const SingleInstance::Claim claim = app.claimSingleInstance(
        arguments, fromRelaunchAgent ? SingleInstance::HandOver::nothing : SingleInstance::HandOver::arguments,
        activation);
    // Refused the socket that keeps one instance, the user's own start still runs and says why in its window; the
    // relaunch agent's, which comes every few seconds, does not.
    if (claim == SingleInstance::Claim::anotherInstanceRuns ||
        (claim == SingleInstance::Claim::refused && fromRelaunchAgent)) {
        // The preload's thread, still reading perhaps, ends before Qt's application does.
        preload.reset();
        return claim == SingleInstance::Claim::anotherInstanceRuns ? 0 : 1;
    }
    // A window left with a focused field sleeps: its caret stops blinking until the next input.
    const vesper::ui::CaretBlinkRest caretRest;
    app.start(!fromRelaunchAgent, preload ? &*preload : nullptr);
    // Started by the desktop with a sign-in callback and no instance running: it is handled after start-up, behind
    // the restore of a stored session that showing the window began.
    if (!fromRelaunchAgent)
        QMetaObject::invokeMethod(
            &app, [&app, arguments] { app.openLaunchURLs(arguments); }, Qt::QueuedConnection);
    const int exitCode = QApplication::exec();
    // Its threads use Qt's fonts: done before Qt's application is.
    preload.reset();
    return exitCode;
}
