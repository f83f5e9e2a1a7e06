#include "platform/linux/X11ClientProcesses.h"

#include "platform/linux/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <X11/Xauth.h>

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace vesper::platform {

namespace {

/// The children of a process, as the kernel lists them for each of its threads.
QList<qint32> childProcesses(qint32 processIdentifier)
{
    QList<qint32> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(processIdentifier);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + u'/' + task + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : file.readAll().split(' ')) {
            bool isNumber = false;
            const qint32 pid = child.trimmed().toInt(&isNumber);
            if (isNumber && pid > 0)
                children.append(pid);
        }
    }
    return children;
}

} // namespace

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

std::optional<XwaylandArguments> readXwaylandArguments(const QStringList& arguments)
{
    if (arguments.isEmpty() || QFileInfo(arguments.first()).fileName() != QStringLiteral("Xwayland"))
        return std::nullopt;
    XwaylandArguments read;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.size() > 1 && argument.startsWith(u':') && read.display.isEmpty())
            read.display = argument;
        else if (argument == QStringLiteral("-auth") && i + 1 < arguments.size())
            read.authorityFile = arguments[++i];
    }
    bool isNumber = false;
    read.display.mid(1).toUInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return read;
}

std::optional<QByteArray> xauthorityCookie(const QString& authorityFile, const QByteArray& displayNumber)
{
    static const QByteArray kCookieName = QByteArrayLiteral("MIT-MAGIC-COOKIE-1");
    std::FILE* file = std::fopen(QFile::encodeName(authorityFile).constData(), "rbe");
    if (!file)
        return std::nullopt;
    std::optional<QByteArray> cookie;
    while (Xauth* entry = XauReadAuth(file)) {
        const QByteArray number(entry->number, entry->number_length);
        const QByteArray name(entry->name, entry->name_length);
        if (!cookie && name == kCookieName && (number.isEmpty() || number == displayNumber))
            cookie = QByteArray(entry->data, entry->data_length);
        XauDisposeAuth(entry);
    }
    std::fclose(file);
    return cookie;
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

int connectionsTo(const QSet<quint32>& serverEnds, const QList<quint32>& held,
                  const QHash<quint32, ConnectedUnixSocket>& sockets)
{
    return static_cast<int>(std::ranges::count_if(held, [&](quint32 inode) {
        const auto socket = sockets.constFind(inode);
        return socket != sockets.constEnd() && !serverEnds.contains(inode) && serverEnds.contains(socket->peer);
    }));
}

X11ClientHolders X11ClientHolders::read(xcb_connection_t* connection)
{
    X11ClientHolders holders;
    // Every client's process in one question: the client 0 stands for all of them.
    const xcb_res_client_id_spec_t everyClient{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbPointer<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &everyClient), nullptr));
    std::optional<QHash<quint32, ConnectedUnixSocket>> sockets = readConnectedUnixSockets();
    struct stat own
    {
    };
    if (!reply || !sockets || ::fstat(xcb_get_file_descriptor(connection), &own) != 0)
        return holders;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) == 1)
            ++holders.m_named[static_cast<qint32>(*xcb_res_client_id_value_value(it.data))];
    }
    holders.m_serverEnds = serverEndsOf(static_cast<quint32>(own.st_ino), *sockets);
    holders.m_sockets = std::move(*sockets);
    return holders;
}

bool X11ClientHolders::holdsItsClients(qint32 process) const
{
    if (m_serverEnds.isEmpty())
        return false;
    const std::optional<QList<quint32>> held = readHeldSockets(process);
    return held && connectionsTo(m_serverEnds, *held, m_sockets) >= std::max(m_named.value(process), 1);
}

XwaylandClients::~XwaylandClients()
{
    xcb_disconnect(m_connection);
}

std::unique_ptr<XwaylandClients> XwaylandClients::connectToCompositors(qint32 compositorProcess, QString* problem)
{
    std::optional<XwaylandArguments> server;
    for (const qint32 child : childProcesses(compositorProcess)) {
        // Only the user's own server is asked, with the authority the user's compositor gave it.
        if (readRealUserId(child) != ::getuid())
            continue;
        server = readXwaylandArguments(readProcessArguments(child));
        if (server)
            break;
    }
    if (!server) {
        *problem = QStringLiteral("the compositor runs no Xwayland");
        return nullptr;
    }
    const QByteArray display = server->display.toLocal8Bit();
    xcb_connection_t* connection = nullptr;
    if (server->authorityFile.isEmpty()) {
        connection = xcb_connect(display.constData(), nullptr);
    } else {
        const std::optional<QByteArray> cookie = xauthorityCookie(server->authorityFile, display.mid(1));
        if (!cookie) {
            *problem = QStringLiteral("no authority for Xwayland's display %1 in %2")
                           .arg(server->display, server->authorityFile);
            return nullptr;
        }
        QByteArray name = QByteArrayLiteral("MIT-MAGIC-COOKIE-1");
        QByteArray data = *cookie;
        xcb_auth_info_t authority{static_cast<int>(name.size()), name.data(), static_cast<int>(data.size()),
                                  data.data()};
        connection = xcb_connect_to_display_with_auth_info(display.constData(), &authority, nullptr);
    }
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        *problem = QStringLiteral("Xwayland's display %1 does not answer").arg(server->display);
        return nullptr;
    }
    if (!namesClientProcesses(connection)) {
        xcb_disconnect(connection);
        *problem = QStringLiteral("Xwayland's display %1 names no client processes").arg(server->display);
        return nullptr;
    }
    return std::unique_ptr<XwaylandClients>(new XwaylandClients(connection));
}

bool XwaylandClients::processesOf(const QList<quint32>& windows, QHash<quint32, qint32>& processes)
{
    // Every question goes out before the first answer is awaited: one round trip for all windows.
    QList<xcb_res_query_client_ids_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const quint32 window : windows)
        cookies.append(askClientProcess(m_connection, window));
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const qint32 process = clientProcessReply(m_connection, cookies[i]);
        if (process > 0)
            processes.insert(windows[i], process);
    }
    return !xcb_connection_has_error(m_connection);
}

bool XwaylandClients::holdsItsClients(qint32 process) const
{
    return X11ClientHolders::read(m_connection).holdsItsClients(process);
}

void XwaylandClients::endClientsOf(const QList<quint32>& windows) const
{
    platform::endClientsOf(m_connection, windows);
}

} // namespace vesper::platform
