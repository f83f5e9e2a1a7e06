// vesperan-browser-bridge: the native-messaging host that browsers start for the Vesperan extension. It relays
// the extension's messages to the running application and the application's commands back to the extension.

#include "browser/bridge/BridgeSocket.h"
#include "browser/bridge/BrowserBridge.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // A closed browser end must show up as a failed write, not end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    const std::optional<QString> folder = vesper::bridge::bridgeRuntimeFolder();
    if (!folder) {
        std::fputs("vesperan-browser-bridge: the user has no runtime folder (XDG_RUNTIME_DIR)\n", stderr);
        return 1;
    }
    vesper::bridge::BrowserBridge bridge(STDIN_FILENO, STDOUT_FILENO, vesper::bridge::bridgeSocketPath(*folder));
    QObject::connect(&bridge, &vesper::bridge::BrowserBridge::finished, &application, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    bridge.start();
    return application.exec();
}
