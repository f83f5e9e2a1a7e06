#pragma once

#include <QMap>
#include <QString>

namespace vesper::app {

/// What whoever started a launch gave it so that its window may take the focus: a desktop lets a window come to the
/// front only with that. Neither is a secret, but neither says anything worth logging either.
struct LaunchActivation
{
    /// Wayland's activation token (XDG_ACTIVATION_TOKEN, xdg-activation-v1).
    QString activationToken;
    /// The X11 startup notification id (DESKTOP_STARTUP_ID), which carries the time of the user's action.
    QString startupId;

    /// This process's, as its launcher gave it. Read before Qt's X11 connection is made: it takes DESKTOP_STARTUP_ID
    /// out of the environment.
    static LaunchActivation ofThisProcess();

    /// As it goes over the single-instance socket: named fields, so that a field added later is passed over by a
    /// Vesperan that does not know it.
    QMap<QString, QString> toFields() const;
    static LaunchActivation fromFields(const QMap<QString, QString>& fields);

    bool isEmpty() const { return activationToken.isEmpty() && startupId.isEmpty(); }
    bool operator==(const LaunchActivation&) const = default;
};

} // namespace vesper::app
