#include "platform/linux/X11ClientProcesses.h"

#include "platform/linux/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

/// A 16-bit big-endian length and that many bytes, as an X authority entry stores each of its fields.
std::optional<QByteArray> readCountedField(const QByteArray& data, qsizetype& at)
{
    if (at + 2 > data.size())
        return std::nullopt;
    const qsizetype length = (static_cast<uchar>(data[at]) << 8) | static_cast<uchar>(data[at + 1]);
    at += 2;
    if (at + length > data.size())
        return std::nullopt;
    const QByteArray field = data.mid(at, length);
    at += length;
    return field;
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

std::optional<QByteArray> xauthorityCookie(const QByteArray& authority, const QByteArray& displayNumber)
{
    static const QByteArray kCookieName = QByteArrayLiteral("MIT-MAGIC-COOKIE-1");
    qsizetype at = 0;
    // Each entry: a 16-bit family, then the address, the display number, the name and the data, each counted.
    while (at + 2 <= authority.size()) {
        at += 2;
        const std::optional<QByteArray> address = readCountedField(authority, at);
        const std::optional<QByteArray> number = readCountedField(authority, at);
        const std::optional<QByteArray> name = readCountedField(authority, at);
        const std::optional<QByteArray> data = readCountedField(authority, at);
        if (!address || !number || !name || !data)
            return std::nullopt;
        if (*name == kCookieName && (number->isEmpty() || *number == displayNumber))
            return *data;
    }
    return std::nullopt;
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
        QFile file(server->authorityFile);
        // A cookie is a few bytes: a bigger file is no X authority.
        const std::optional<QByteArray> cookie =
            file.open(QIODevice::ReadOnly) ? xauthorityCookie(file.read(64 * 1024), display.mid(1)) : std::nullopt;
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

} // namespace vesper::platform
