#pragma once

#include "platform/linux/UnixSocketPeers.h"
#include "platform/linux/XcbPointer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

#include <xcb/res.h>
#include <xcb/xcb.h>

namespace vesper::platform {

/// Whether the X server names the local process of each client (X-Resource 1.2).
bool namesClientProcesses(xcb_connection_t* connection);
/// Asks the X server which local process made the window; the answer is read with clientProcessReply().
xcb_res_query_client_ids_cookie_t askClientProcess(xcb_connection_t* connection, xcb_window_t window);
/// The process the X server named for the window's client; 0 when it named none.
qint32 clientProcessReply(xcb_connection_t* connection, xcb_res_query_client_ids_cookie_t cookie);

/// Ends the clients of these windows through the X server, which closes their connections whoever holds them.
void endClientsOf(xcb_connection_t* connection, const QList<quint32>& windows);

/// The server's ends of the connections to the X server that `ownSocket` (a connection of this process) reaches:
/// the sockets bound to the address its end is bound to, by its abstract name or its path alike.
QSet<quint32> serverEndsOf(quint32 ownSocket, const QHash<quint32, ConnectedUnixSocket>& sockets);
/// How many of these sockets are connected to one of the server's ends.
int connectionsTo(const QSet<quint32>& serverEnds, const QList<quint32>& held,
                  const QHash<quint32, ConnectedUnixSocket>& sockets);

/// Which processes can be shown to hold the X clients the server names them for. The server names a client by the
/// process that connected, as it was when it connected; that process may have ended since (a program that forks
/// once it opened the display, a launcher that connected for it) and its number gone to another program. A process
/// is trusted when it holds at least as many connections to this server as the server names it for, and one at the
/// least: a program that took the number of an ended one holds its own connections only, never those named for
/// the one before it.
class X11ClientHolders
{
public:
    /// What the server and the kernel say now; nobody is trusted when either cannot be asked.
    static X11ClientHolders read(xcb_connection_t* connection);
    bool holdsItsClients(qint32 process) const;

private:
    /// How many clients the server names each process for.
    QHash<qint32, int> m_named;
    QHash<quint32, ConnectedUnixSocket> m_sockets;
    QSet<quint32> m_serverEnds;
};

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
    /// Whether the process can be shown to hold the clients Xwayland names it for now (X11ClientHolders).
    bool holdsItsClients(qint32 process) const;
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
