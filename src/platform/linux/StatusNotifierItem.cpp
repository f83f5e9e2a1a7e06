/*
 * Shows a tray icon with a menu by serving two D-Bus objects, the item and its menu, under a
 * service name of its own and announcing that name to the desktop's status notifier watcher. Hosts
 * then read properties and call slots on these objects; a click comes back as the activated
 * signal, a menu choice as a trigger of the matching QAction. StatusNotifierItem owns both objects
 * and follows the watcher coming and going, registering again when it returns. The types at the
 * top fix the wire format, so they must be registered with Qt before the objects are exported.
 */
#include "platform/linux/StatusNotifierItem.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QTimer>

#include <unistd.h>

namespace vesper::platform::statusitem {

/// One drawing of the icon: width, height and ARGB32 pixels in network byte order.
struct Pixmap
{
    int width = 0;
    int height = 0;
    // Four bytes for each pixel, row after row without padding, so a 16 by 16 drawing takes 1024
    // bytes.
    QByteArray pixels;
};

// Travels as (sa(iiay)ss), with the members in the order declared here.
struct ToolTip
{
    QString iconName;
    QList<Pixmap> pixmaps;
    QString title;
    QString text;
};

/// A menu entry with its properties and, to the depth asked for, its children.
struct MenuLayout
{
    // 0 is the root of the menu; an entry has the place of its action plus one.
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

// One entry of a GetGroupProperties answer, sent as (ia{sv}).
struct MenuProperties
{
    int id = 0;
    QVariantMap properties;
};

// Names the properties an entry no longer has, sent as (ias).
struct MenuRemovedProperties
{
    int id = 0;
    QStringList names;
};

// One element of an EventGroup call, sent as (isvu): the entry, what happened to it, extra data
// and the time.
struct MenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

// Writes (iiay). The order of the stream operators is the protocol's, so it must not follow a
// reordering of the struct.
QDBusArgument& operator<<(QDBusArgument& argument, const Pixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

// Reads the members in the order they are written. qDBusRegisterMetaType needs both operators for
// a type, even for one that is mostly sent.
const QDBusArgument& operator>>(const QDBusArgument& argument, Pixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

// Sends (ia{sv}av). A D-Bus signature cannot refer to itself, so children cannot be an array of
// the same structure; each one is wrapped in a variant, and writing it calls this operator again.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& layout)
{
    argument.beginStructure();
    argument << layout.id << layout.properties;
    // The element type is given up front, so that an entry without children still sends a
    // correctly typed empty array.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const MenuLayout& child : layout.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& layout)
{
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    argument.beginArray();
    // The target may already hold children; without this the ones read would be added to them.
    layout.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The variant holds an unread structure; the cast runs this operator on it, one level
        // deeper for each level of the menu.
        layout.children.append(qdbus_cast<MenuLayout>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuProperties& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuProperties& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuRemovedProperties& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuRemovedProperties& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.names;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace vesper::platform::statusitem

// These have to stand at global scope with full names, which is why the namespace is closed and
// reopened around them, and ahead of the first use of the types in registerTypes.
Q_DECLARE_METATYPE(vesper::platform::statusitem::Pixmap)
Q_DECLARE_METATYPE(vesper::platform::statusitem::ToolTip)
Q_DECLARE_METATYPE(vesper::platform::statusitem::MenuLayout)
Q_DECLARE_METATYPE(vesper::platform::statusitem::MenuProperties)
Q_DECLARE_METATYPE(vesper::platform::statusitem::MenuRemovedProperties)
Q_DECLARE_METATYPE(vesper::platform::statusitem::MenuEvent)

namespace vesper::platform {

using statusitem::MenuEvent;
using statusitem::MenuLayout;
using statusitem::MenuProperties;
using statusitem::MenuRemovedProperties;
using statusitem::Pixmap;
using statusitem::ToolTip;
using PixmapList = QList<Pixmap>;
using MenuLayoutList = QList<MenuLayout>;
using MenuPropertiesList = QList<MenuProperties>;
using MenuRemovedPropertiesList = QList<MenuRemovedProperties>;
using MenuEventList = QList<MenuEvent>;

namespace {

// Also serves as the interface name in the calls to the watcher below.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
// The item's Menu property hands this path to hosts, so the menu object must be exported at the
// same one.
const QString kMenuPath = QStringLiteral("/MenuBar");

void registerTypes()
{
    // A static's initialiser runs once per process, so further items skip the work. The lists are
    // registered beside their elements because properties and slots use them as types of their
    // own.
    static const bool registered = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<PixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuLayoutList>();
        qDBusRegisterMetaType<MenuProperties>();
        qDBusRegisterMetaType<MenuPropertiesList>();
        qDBusRegisterMetaType<MenuRemovedProperties>();
        qDBusRegisterMetaType<MenuRemovedPropertiesList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEventList>();
        return true;
    }();
    Q_UNUSED(registered);
}

/// The icon drawn at the sizes trays use, for hosts that do not find the icon's name in their theme.
PixmapList pixmapsOf(const QIcon& icon)
{
    PixmapList pixmaps;
    // With no drawings, hosts are left with the icon's name alone.
    if (icon.isNull())
        return pixmaps;
    for (const int side : {16, 22, 32, 48}) {
        // Gives plain, not premultiplied, colour values, which the byte copying below relies on.
        const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // The image's own size is sent, not the one asked for: an icon may come back smaller, or
        // larger on a scaled screen.
        Pixmap pixmap{image.width(), image.height(), {}};
        pixmap.pixels.reserve(image.width() * image.height() * 4);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = line[x];
                // Taking the channels out one by one gives the same byte order on any machine: a
                // pixel of 0x80FF0000 becomes 80 FF 00 00.
                pixmap.pixels.append(static_cast<char>(qAlpha(pixel)));
                pixmap.pixels.append(static_cast<char>(qRed(pixel)));
                pixmap.pixels.append(static_cast<char>(qGreen(pixel)));
                pixmap.pixels.append(static_cast<char>(qBlue(pixel)));
            }
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

QString nextServiceName()
{
    // Numbered apart from any item Qt itself might serve from this process.
    static int serial = 100;
    // The number goes up before use, so the first item of process 4242 ends in -4242-101 and the
    // second in -4242-102.
    return QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++serial);
}

} // namespace

/// The item's own interface as hosts read it.
class StatusNotifierItemObject final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyText)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QList<vesper::platform::statusitem::Pixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(QList<vesper::platform::statusitem::Pixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(QList<vesper::platform::statusitem::Pixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(vesper::platform::statusitem::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // The icon is drawn once here, and the property reads then hand out the stored drawings. The
    // owner is the parent too, so it outlives this object's use of it.
    StatusNotifierItemObject(StatusItemLook look, StatusNotifierItem* owner)
        : QObject(owner), m_look(std::move(look)), m_pixmaps(pixmapsOf(m_look.icon)), m_owner(owner)
    {
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_look.id; }
    QString title() const { return m_look.title; }
    QString status() const { return QStringLiteral("Active"); }
    // 0 tells hosts that no window belongs to the item.
    int windowId() const { return 0; }
    QString emptyText() const { return {}; }
    QString iconName() const { return m_look.iconName; }
    PixmapList iconPixmap() const { return m_pixmaps; }
    PixmapList noPixmaps() const { return {}; }
    // Uses the same name and drawings as the icon, with the title above the tool tip's text.
    ToolTip toolTip() const { return {m_look.iconName, m_pixmaps, m_look.title, m_look.toolTip}; }
    // A click opens the window; the menu comes on the context click.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }

public Q_SLOTS:
    // Deferred, so that the host has its reply before the window's work runs.
    void Activate(int, int) { QTimer::singleShot(0, m_owner, &StatusNotifierItem::activated); }
    // Does nothing, but being exported it gives the host's call an ordinary reply instead of an
    // unknown-method error.
    void SecondaryActivate(int, int) {}
    // The host shows the exported menu itself.
    void ContextMenu(int, int) {}
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    // Exported along with the object, so hosts that look at the interface find the signals listed.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    // Must stay declared before m_pixmaps: members are set up in this order, and the drawings are
    // made from the icon in here.
    StatusItemLook m_look;
    PixmapList m_pixmaps;
    StatusNotifierItem* m_owner;
};

/// The item's menu, made of the actions, in the menu interface that trays read.
class StatusNotifierMenuObject final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // Ids come from the order of the actions, which is fixed from here on. A change to an action
    // announces a new revision for parent 0, the root, which tells the host to read the whole menu
    // again.
    StatusNotifierMenuObject(QList<QAction*> actions, QObject* parent) : QObject(parent)
    {
        for (QAction* action : actions) {
            m_actions.append(action);
            connect(action, &QAction::changed, this, [this] { Q_EMIT LayoutUpdated(++m_revision, 0); });
        }
    }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // Qt sends the return value first and the non-const reference after it, so the host receives
    // the revision and then the layout. The menu has one level: the root holds the entries and an
    // entry holds no children.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   vesper::platform::statusitem::MenuLayout& layout)
    {
        layout = {};
        if (parentId == 0) {
            layout.id = 0;
            layout.properties =
                filtered({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, propertyNames);
            // Depth 0 asks for the root alone. With a single level, 1, a larger number and -1 for
            // no limit give the same answer.
            if (recursionDepth != 0) {
                for (int index = 0; index < m_actions.size(); ++index) {
                    // A deleted action is left out without moving the others: if the second of
                    // three is gone, the children have the ids 1 and 3.
                    if (m_actions.at(index))
                        layout.children.append({index + 1, filtered(propertiesOf(index + 1), propertyNames), {}});
                }
            }
        } else if (action(parentId)) {
            layout = {parentId, filtered(propertiesOf(parentId), propertyNames), {}};
        } else {
            // The error takes the place of the normal reply, so the revision returned below does
            // not reach the host in this case.
            sendError(QStringLiteral("No menu entry has the id %1").arg(parentId));
        }
        return m_revision;
    }

    // Unknown ids are left out of the answer without an error, and the root counts as known. Types
    // in slots and properties carry their full names because moc records them as text and Qt looks
    // the types up by it.
    QList<vesper::platform::statusitem::MenuProperties> GetGroupProperties(const QList<int>& ids,
                                                                           const QStringList& propertyNames)
    {
        MenuPropertiesList found;
        for (const int entry : ids) {
            if (entry == 0 || action(entry))
                found.append({entry, filtered(propertiesOf(entry), propertyNames)});
        }
        return found;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        const QVariantMap properties = propertiesOf(id);
        // An unknown id has no properties at all, so this one test covers both a wrong id and a
        // wrong name.
        if (!properties.contains(name)) {
            sendError(QStringLiteral("The menu entry %1 has no property %2").arg(id).arg(name));
            // Returned to fill the signature; a D-Bus caller gets the error instead.
            return QDBusVariant(QVariant(QString()));
        }
        return QDBusVariant(properties.value(name));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint)
    {
        // Other events, such as hovering or opening, need no work. A click on an unknown or
        // disabled entry is dropped quietly, and as the action is the timer's context, one deleted
        // in the meantime is not triggered.
        if (eventId != QStringLiteral("clicked"))
            return;
        // Deferred, so that the host has its reply before the action runs: quitting asks in a modal alert.
        if (QAction* chosen = action(id); chosen && chosen->isEnabled())
            QTimer::singleShot(0, chosen, &QAction::trigger);
    }

    // Passes the events for known entries on in their order and returns the ids that match no
    // action, so one stale id does not stop the rest.
    QList<int> EventGroup(const QList<vesper::platform::statusitem::MenuEvent>& events)
    {
        QList<int> unknown;
        for (const MenuEvent& event : events) {
            if (action(event.id))
                Event(event.id, event.eventId, event.data, event.timestamp);
            else
                unknown.append(event.id);
        }
        return unknown;
    }

    // The entries are always current: nothing to update before the menu opens.
    bool AboutToShow(int) { return false; }

    // Two lists go back: the entries that need a fresh layout, which is empty here, and through
    // the reference the ids that do not exist. The root is accepted as known.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& unknown)
    {
        unknown.clear();
        for (const int entry : ids) {
            if (entry != 0 && !action(entry))
                unknown.append(entry);
        }
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<vesper::platform::statusitem::MenuProperties>& updated,
                                const QList<vesper::platform::statusitem::MenuRemovedProperties>& removed);
    // Parent names the entry whose children changed; the constructor's handler sends 0, for the
    // whole menu.
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Maps id 1 to index 0 and so on. Null covers the root, an id out of range and an action that
    // has been deleted, so callers need just one test.
    QAction* action(int id) const { return id >= 1 && id <= m_actions.size() ? m_actions.at(id - 1).data() : nullptr; }

    // Reads the action's state at the time of the call, so nothing has to be copied when an action
    // changes. An unknown id gives an empty map.
    QVariantMap propertiesOf(int id) const
    {
        if (id == 0)
            return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
        QAction* entry = action(id);
        if (!entry)
            return {};
        // A separator has neither label nor enabled state to send.
        if (entry->isSeparator())
            return {{QStringLiteral("type"), QStringLiteral("separator")},
                    {QStringLiteral("visible"), entry->isVisible()}};
        // The menu's mnemonic mark is an underscore; a literal one is doubled.
        QString label = entry->text();
        // The order matters. Underscores are doubled before mnemonics turn into underscores, and
        // "&&" is set aside as a control character so that the next step does not take it for two
        // marks. "Save_As && &Quit" becomes "Save__As && &Quit", then has its pair set aside, then
        // gets "_Quit", and ends as "Save__As & _Quit".
        label.replace(u'_', QStringLiteral("__"));
        label.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        label.replace(u'&', u'_');
        label.replace(u'\x01', u'&');
        return {{QStringLiteral("label"), label},
                {QStringLiteral("enabled"), entry->isEnabled()},
                {QStringLiteral("visible"), entry->isVisible()}};
    }

    static QVariantMap filtered(const QVariantMap& properties, const QStringList& names)
    {
        // An empty list of names asks for everything. Names the entry does not have are passed
        // over.
        if (names.isEmpty())
            return properties;
        QVariantMap kept;
        for (const QString& name : names) {
            if (properties.contains(name))
                kept.insert(name, properties.value(name));
        }
        return kept;
    }

    void sendError(const QString& text)
    {
        // Called directly from C++, there is no message to answer, so the error is sent just for
        // D-Bus calls.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, text);
    }

    // Guarded pointers turn null when an action is deleted elsewhere. The list itself does not
    // shrink, which keeps the ids of the remaining entries the same.
    QList<QPointer<QAction>> m_actions;
    // Raised before each LayoutUpdated, so the first change announces 2 and a GetLayout that
    // follows returns the same number.
    uint m_revision = 1;
};

StatusNotifierItem::StatusNotifierItem(const QDBusConnection& bus, StatusItemLook look, QList<QAction*> menuActions,
                                       QObject* parent)
    : QObject(parent), m_bus(bus), m_serviceName(nextServiceName())
{
    // Must come before the objects are exported, since Qt needs the registered types to describe
    // and send their properties.
    registerTypes();
    m_item = new StatusNotifierItemObject(std::move(look), this);
    m_menu = new StatusNotifierMenuObject(std::move(menuActions), this);
    const auto exported =
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals;
    m_bus.registerObject(kItemPath, m_item, exported);
    m_bus.registerObject(kMenuPath, m_menu, exported);
    // The name is claimed after both objects are in place, so that whoever sees it appear finds
    // them there.
    m_bus.registerService(m_serviceName);

    // A watcher that restarts has forgotten the item: its return registers the item again, and its
    // loss is reported through setRegistered.
    m_watcher = new QDBusServiceWatcher(
        kWatcherService, m_bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setRegistered(false); });
    // The service watcher tells just of later changes, so one already running is looked for here.
    // The interface is null without a bus connection.
    if (m_bus.interface() && m_bus.interface()->isServiceRegistered(kWatcherService).value())
        registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    m_bus.unregisterObject(kItemPath);
    m_bus.unregisterObject(kMenuPath);
    // Giving up the name is what lets others on the bus see that the item is gone.
    m_bus.unregisterService(m_serviceName);
}

// Asks the watcher for a property through the standard properties interface. The calling thread
// waits up to one second, and a missing watcher, a time-out or an error counts as no host.
bool StatusNotifierItem::isHostRegistered(const QDBusConnection& bus)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // The first argument is the interface that holds the property, which has the same name as the
    // service.
    ask.setArguments({kWatcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Get wraps its value in a variant, so that has to be opened before the bool can be read.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

void StatusNotifierItem::registerWithWatcher()
{
    // Asked without waiting: the watcher may be slow, or served from this very thread.
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    // With a service name and no path, the watcher expects the item at the usual path, the one in
    // kItemPath.
    call.setArguments({m_serviceName});
    // A child of the item, so an answer that comes after the item is destroyed reaches nobody.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // An error answer leaves the item unregistered until the watcher next appears on the bus.
        setRegistered(!finished->isError());
    });
}

void StatusNotifierItem::setRegistered(bool registered)
{
    // Registering again with the same outcome stays silent, so listeners hear of real changes. The
    // state is stored before the signal, and a listener that asks for it gets the new value.
    if (registered == m_registered)
        return;
    m_registered = registered;
    Q_EMIT registeredChanged(registered);
}

} // namespace vesper::platform

#include "StatusNotifierItem.moc"
