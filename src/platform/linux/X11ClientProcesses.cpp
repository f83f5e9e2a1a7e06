#include "platform/linux/X11ClientProcesses.h"

#include <sys/stat.h>

namespace vesper::platform {

bool namesClientProcesses(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* resource = xcb_get_extension_data(connection, &xcb_res_id);
    if (!resource || !resource->present)
        return false;
    XcbPointer<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr));
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

xcb_res_query_client_ids_cookie_t askClientProcess(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(connection, 1, &spec);
}

qint32 clientProcessReply(xcb_connection_t* connection, xcb_res_query_client_ids_cookie_t cookie)
{
    XcbPointer<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(connection, cookie, nullptr));
    if (!reply)
        return 0;
    qint32 process = 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) == 1)
            process = static_cast<qint32>(*xcb_res_client_id_value_value(it.data));
    }
    return process;
}

void endClientsOf(xcb_connection_t* connection, const QList<quint32>& windows)
{
    for (const quint32 window : windows)
        xcb_kill_client(connection, window);
    xcb_flush(connection);
}

namespace {

/// An address as both of its forms are written: an abstract name without its leading zero byte.
QByteArray boundAddress(const QByteArray& name)
{
    return name.startsWith('\0') ? name.mid(1) : name;
}

} // namespace

QSet<quint32> serverEndsOf(quint32 ownSocket, const QHash<quint32, ConnectedUnixSocket>& sockets)
{
    const auto own = sockets.constFind(ownSocket);
    if (own == sockets.constEnd())
        return {};
    const auto serverEnd = sockets.constFind(own->peer);
    if (serverEnd == sockets.constEnd() || serverEnd->name.isEmpty())
        return {};
    const QByteArray address = boundAddress(serverEnd->name);
    QSet<quint32> ends;
    for (auto socket = sockets.constBegin(); socket != sockets.constEnd(); ++socket) {
        if (!socket->name.isEmpty() && boundAddress(socket->name) == address)
            ends.insert(socket.key());
    }
    return ends;
}

quint32 x11ClientOf(xcb_connection_t* connection, quint32 window)
{
    return window & ~xcb_get_setup(connection)->resource_id_mask;
}

namespace {

/// How many clients the server names each process for now; nothing when it does not answer.
std::optional<QHash<qint32, int>> readNamedClients(xcb_connection_t* connection)
{
    // Every client's process in one question: the client 0 stands for all of them.
    const xcb_res_client_id_spec_t everyClient{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbPointer<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &everyClient), nullptr));
    if (!reply)
        return std::nullopt;
    QHash<qint32, int> named;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) == 1)
            ++named[static_cast<qint32>(*xcb_res_client_id_value_value(it.data))];
    }
    return named;
}

/// How many times the picture is read when a client came or went while it was read.
constexpr int kPictureReadings = 5;

} // namespace

X11ClientHolders X11ClientHolders::read(xcb_connection_t* connection)
{
    X11ClientHolders holders;
    struct stat own
    {
    };
    if (::fstat(xcb_get_file_descriptor(connection), &own) != 0)
        return holders;
    // The kernel's sockets and their holders are read between two looks at the server's clients: a client that came
    // or went meanwhile (a short-lived tool) would make the picture disagree with itself, and it is read again.
    for (int reading = 0; reading < kPictureReadings; ++reading) {
        const std::optional<QHash<qint32, int>> before = readNamedClients(connection);
        const std::optional<QHash<quint32, ConnectedUnixSocket>> sockets = readConnectedUnixSockets();
        if (!before || !sockets)
            return holders;
        std::optional<ConnectionPicture> picture =
            readConnectionPicture(*before, serverEndsOf(static_cast<quint32>(own.st_ino), *sockets), *sockets);
        if (readNamedClients(connection) == before) {
            holders.m_picture = std::move(picture);
            break;
        }
    }
    return holders;
}

bool X11ClientHolders::holdsItsClients(qint32 process) const
{
    return m_picture && holdsItsConnectionsAlone(*m_picture, process);
}

} // namespace vesper::platform
