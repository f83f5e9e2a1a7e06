#include "app/WindowActivation.h"

#include "platform/linux/X11StartupNotification.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vesper::app {

ActivationRequest activationRequestFor(const QString& platformName, const LaunchActivation& activation)
{
    if (platformName.startsWith(QLatin1String("wayland"))) {
        return {.waylandToken = activation.activationToken.isEmpty() ? kLaunchWithoutToken : activation.activationToken,
                .x11StartupId = std::nullopt};
    }
    if (platformName == QLatin1String("xcb") && !activation.startupId.isEmpty())
        return {.waylandToken = std::nullopt, .x11StartupId = activation.startupId};
    return {};
}

void activateForLaunch(QWidget& window, const LaunchActivation& activation)
{
    const ActivationRequest request = activationRequestFor(QGuiApplication::platformName(), activation);
    // Qt's Wayland client (6.4) hands the compositor the token of this variable when a window asks for the focus,
    // and takes it out of the environment then.
    if (request.waylandToken)
        qputenv("XDG_ACTIVATION_TOKEN", request.waylandToken->toUtf8());
    if (request.x11StartupId)
        platform::completeX11Startup(static_cast<std::uint32_t>(window.winId()), request.x11StartupId->toUtf8());
    window.activateWindow();
    // Left over where Qt did not use it, the token must not reach the programs this one starts.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    // Qt marks the window on X11; its Wayland client has no such mark, where the compositor marks a window it
    // refused a token instead.
    QTimer::singleShot(kAttentionAfterMilliseconds, &window, [shown = QPointer<QWidget>(&window)] {
        if (shown && shown->isVisible() && !shown->isActiveWindow())
            QApplication::alert(shown);
    });
}

} // namespace vesper::app
