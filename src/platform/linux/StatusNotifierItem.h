#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QDBusServiceWatcher;

namespace vesper::platform {

class StatusNotifierItemObject;
class StatusNotifierMenuObject;

/// What a status item shows: its names, its icon (by theme name, and drawn for hosts that cannot find the name) and
/// its tool tip.
struct StatusItemLook
{
    QString id;
    QString title;
    QString iconName;
    QIcon icon;
    QString toolTip;
};

/// A status item served over D-Bus by this process itself, with its menu. It waits for a status item host's
/// watcher to appear on the bus and registers with it then, and again whenever a watcher comes back, so that a
/// tray that starts after the application still shows the item.
class StatusNotifierItem final : public QObject
{
    Q_OBJECT

public:
    /// Exports the item and the menu made of these actions (kept as the actions change) on this bus, and watches
    /// for a watcher. The actions must outlive the item.
    StatusNotifierItem(const QDBusConnection& bus, StatusItemLook look, QList<QAction*> menuActions,
                       QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    /// Whether a watcher on the bus reports a host that shows status items served over D-Bus, asked at once.
    static bool isHostRegistered(const QDBusConnection& bus);

    /// The bus name the item is served under.
    QString serviceName() const { return m_serviceName; }
    /// Whether the present watcher has accepted the item.
    bool isRegistered() const { return m_registered; }

Q_SIGNALS:
    /// The user clicked the item itself.
    void activated();
    /// A watcher accepted the item, or the watcher went away.
    void registeredChanged(bool registered);

private:
    void registerWithWatcher();
    void setRegistered(bool registered);

    QDBusConnection m_bus;
    QString m_serviceName;
    StatusNotifierItemObject* m_item = nullptr;
    StatusNotifierMenuObject* m_menu = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_registered = false;
};

} // namespace vesper::platform
