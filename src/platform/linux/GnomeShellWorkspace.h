#pragma once

#include "platform/linux/ListedWindowsWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace vesper::platform {

/// The desktop's applications under GNOME Shell, as Vesperan's own Shell extension publishes them on the session
/// bus: it signals each change of the windows or the focus, and the list is then read once. Only the owner of the
/// extension's bus name is listened to. Without the extension it is blind and says how to turn it on, reports
/// nothing and picks up the extension when it appears. It owns Vesperan's own name on the bus, by which the extension
/// tells Vesperan's requests to close windows from anybody else's.
class GnomeShellWorkspace final : public ListedWindowsWorkspace
{
    Q_OBJECT

public:
    static inline const QString kServiceName = QStringLiteral("com.vesper.ShellWindows");
    static inline const QString kObjectPath = QStringLiteral("/com/vesper/ShellWindows");
    static inline const QString kInterfaceName = QStringLiteral("com.vesper.ShellWindows");
    /// Vesperan's own name, which the extension takes close requests from only.
    static inline const QString kApplicationName = QStringLiteral("com.vesper.app");

    explicit GnomeShellWorkspace(const QDBusConnection& sessionBus, QObject* parent = nullptr);
    ~GnomeShellWorkspace() override;

    /// Whether the extension is on the bus and its windows were read.
    bool isConnected() const { return !m_owner.isEmpty() && m_hasRead; }

    /// Asks the extension to close the application's windows, as their close buttons do.
    bool forceTerminate(const RunningApplication& application) override;

private Q_SLOTS:
    void windowsChanged(const QDBusMessage& message);

private:
    void ownerChanged(const QString& owner);
    /// The extension is not on the bus: blind, with what is left to do to turn it on.
    void sayWhyTheExtensionIsMissing();
    void readWindows();

    QDBusConnection m_bus;
    bool m_ownsApplicationName = false;
    /// The unique name that owns the extension's name; empty while there is none.
    QString m_owner;
    bool m_hasRead = false;
    bool m_reading = false;
    bool m_readAgain = false;
};

} // namespace vesper::platform
