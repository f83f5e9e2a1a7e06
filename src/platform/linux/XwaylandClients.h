#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace vesper::platform {

class X11ClientHolders;

/// The Xwayland server that a Wayland compositor runs for X11 programs, found as the compositor's child process of
/// the user's own, and a connection to it with the authority the compositor gave it. It names the processes of X11
/// windows that name none themselves (no _NET_WM_PID), as X11Workspace does on a plain X server.
class XwaylandClients
{
public:
    ~XwaylandClients();
    XwaylandClients(const XwaylandClients&) = delete;
    XwaylandClients& operator=(const XwaylandClients&) = delete;

    /// Connects to the Xwayland the compositor process runs; nothing, with the reason, when there is none or it
    /// does not answer.
    static std::unique_ptr<XwaylandClients> connectToCompositors(qint32 compositorProcess, QString* problem);

    /// The process of each window's client, for the windows the server names one for (0 and gone windows left out).
    /// False when the connection broke.
    bool processesOf(const QList<quint32>& windows, QHash<quint32, qint32>& processes);
    /// Who holds Xwayland's clients now (X11ClientHolders).
    X11ClientHolders readHolders() const;
    /// The client of the window, as Xwayland numbers its clients (x11ClientOf()).
    quint32 clientOf(quint32 window) const;
    /// Ends the clients of these windows through Xwayland.
    void endClientsOf(const QList<quint32>& windows) const;

    /// The connection, for other questions to the same server while this object lives.
    xcb_connection_t* connection() const { return m_connection; }

private:
    explicit XwaylandClients(xcb_connection_t* connection) : m_connection(connection) {}

    xcb_connection_t* m_connection;
};

/// The display (":1") and the authority file (empty for none) an Xwayland was started with, from its arguments.
struct XwaylandArguments
{
    QString display;
    QString authorityFile;

    bool operator==(const XwaylandArguments&) const = default;
};
std::optional<XwaylandArguments> readXwaylandArguments(const QStringList& arguments);

/// The MIT-MAGIC-COOKIE-1 for this display number in an X authority file; nothing when it holds none.
std::optional<QByteArray> xauthorityCookie(const QString& authorityFile, const QByteArray& displayNumber);

} // namespace vesper::platform
