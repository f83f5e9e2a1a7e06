#pragma once

#include "platform/linux/ConnectionHolders.h"
#include "platform/linux/UnixSocketPeers.h"
#include "platform/linux/XcbPointer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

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
/// The client a window belongs to, as the X server numbers its clients: the bits of the window's identifier that the
/// server gives each client, the same for all of a client's windows. A freed client's number is given out again.
quint32 x11ClientOf(xcb_connection_t* connection, quint32 window);

/// Which processes can be shown to hold the X clients the server names them for. The server names a client by the
/// process that connected, as it was when it connected; that process may have ended since (a program that forks
/// once it opened the display, a launcher that connected for it) or handed the connection on, and its number gone to
/// another program. A process is shown to hold its clients only by the whole server's picture agreeing
/// (holdsItsConnectionsAlone()).
class X11ClientHolders
{
public:
    /// What the server and the kernel say now; nobody is shown when either cannot be asked.
    static X11ClientHolders read(xcb_connection_t* connection);
    bool holdsItsClients(qint32 process) const;

private:
    std::optional<ConnectionPicture> m_picture;
};

} // namespace vesper::platform
