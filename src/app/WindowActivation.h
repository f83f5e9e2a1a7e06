#pragma once

#include "app/LaunchActivation.h"

#include <QString>

#include <optional>

class QWidget;

namespace vesper::app {

/// What a window asks the desktop with when a launch brings it forward.
struct ActivationRequest
{
    /// The token handed to the Wayland compositor with the request for the focus.
    std::optional<QString> waylandToken;
    /// The startup notification id set on the X11 window.
    std::optional<QString> x11StartupId;

    bool operator==(const ActivationRequest&) const = default;
};

/// Not a token any compositor gave. Asked with it, a compositor that keeps a window from taking the focus marks it
/// as wanting the user's attention instead (KWin does), which is all a launch without a token can still have.
inline const QString kLaunchWithoutToken = QStringLiteral("vesperan-launch-without-token");

/// The request for Qt's platform of this name ("wayland", "xcb", ...) and what the launch's launcher gave it.
ActivationRequest activationRequestFor(const QString& platformName, const LaunchActivation& activation);

/// Asks the desktop to give the window the focus for another launch of the application, with what that launch's
/// launcher gave it: a desktop lets a window come to the front only with that. Where the window does not get the
/// focus, it asks for the user's attention.
void activateForLaunch(QWidget& window, const LaunchActivation& activation);

/// How long a window brought forward for a launch waits for the focus before it asks for attention instead.
constexpr int kAttentionAfterMilliseconds = 1000;

} // namespace vesper::app
