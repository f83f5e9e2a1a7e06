#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace vesper::platform {

/// Sleep, wake and the state of the user's session as systemd-logind reports them over D-Bus. Without a bus
/// or a logind service it says so once and reports nothing.
class LogindMonitor final : public QObject
{
    Q_OBJECT

public:
    /// Watches logind on the system bus.
    explicit LogindMonitor(QObject* parent = nullptr);
    /// Watches the logind service on this bus. The session watched is the one named by XDG_SESSION_ID, else the
    /// one this process belongs to.
    explicit LogindMonitor(const QDBusConnection& bus, QObject* parent = nullptr);

    /// The object path of the watched session; empty until logind has named it.
    QString sessionPath() const { return m_sessionPath; }

Q_SIGNALS:
    /// The machine is going to sleep, the session was locked or the user switched to another session.
    void sessionDidResignActive();
    /// The machine woke, the session was unlocked or the user switched back to it.
    void sessionDidBecomeActive();
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void sessionLocked();
    void sessionUnlocked();
    void sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    void watchSession(const QString& path);

    QDBusConnection m_bus;
    QString m_sessionPath;
};

} // namespace vesper::platform
