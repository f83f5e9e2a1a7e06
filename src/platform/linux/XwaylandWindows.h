#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

class QSocketNotifier;

namespace vesper::platform {

/// A client window as an X server's window manager lists it.
struct X11ClientWindow
{
    quint32 id = 0;
    /// WM_CLASS: the instance and the class.
    QString instance;
    QString windowClass;
    /// Its title as KWin shows it (kwinTitle()).
    QString title;
    /// Its client area in the root window's coordinates.
    QRect geometry;

    bool operator==(const X11ClientWindow&) const = default;
};

/// What the root window of an X server says of its clients: the windows its window manager lists and the active
/// one (0 for none).
struct X11ClientList
{
    QList<X11ClientWindow> windows;
    quint32 activeWindow = 0;

    bool operator==(const X11ClientList&) const = default;
};

/// What a desktop's shell says of an X11 window whose X id it does not give (KWin 6): WM_CLASS, the title it shows
/// and, where it gives one, the client area.
struct X11WindowTraits
{
    QString instance;
    QString windowClass;
    QString title;
    std::optional<QRect> geometry;

    bool operator==(const X11WindowTraits&) const = default;
};

/// The title as KWin shows it: white space simplified, and any character that cannot be printed a space.
QString kwinTitle(const QString& title);

/// The X window that each of the shell's windows is, by the shell's id. A window is named only when it is certain:
/// it agrees on instance, class and title with exactly one X window (the shell's active window with the root's
/// active one; among several others, with the one of its client area) and no other of the shell's windows agrees
/// with that X window as well.
QHash<QString, quint32> identifyX11Windows(const QHash<QString, X11WindowTraits>& described,
                                           const QString& activeWindow, const X11ClientList& clients);

/// The windows an Xwayland's window manager lists on its root window, read over a connection the caller keeps open
/// while this object lives; it says when the list or the active window changes.
class XwaylandWindowList : public QObject
{
    Q_OBJECT

public:
    /// Follows the root window of the connection's first screen; nothing when the server does not answer.
    static std::unique_ptr<XwaylandWindowList> follow(xcb_connection_t* connection);
    ~XwaylandWindowList() override;

    /// The client list and the active window as they are now; nothing when the connection broke.
    std::optional<X11ClientList> read();

Q_SIGNALS:
    /// The root window's client list or active window changed.
    void changed();

private:
    explicit XwaylandWindowList(xcb_connection_t* connection);
    void readEvents();

    xcb_connection_t* m_connection;
    xcb_ewmh_connection_t m_ewmh{};
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vesper::platform
