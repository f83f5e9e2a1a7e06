/*
 * Finds the Xwayland among a compositor's child processes, reads its display and authority file
 * from its command line and opens an xcb connection to it. connectToCompositors() hands out an
 * object only once the server has answered and names client processes; each earlier exit sets the
 * reason and closes a connection already opened. From then on the object owns the connection, and
 * its queries all run over it until the destructor disconnects.
 */
#include "platform/linux/XwaylandClients.h"

#include "platform/linux/ProcessIdentity.h"
#include "platform/linux/X11ClientProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <X11/Xauth.h>

#include <cstdio>

#include <unistd.h>

namespace vesper::platform {

namespace {

/// The children of a process, as the kernel lists them for each of its threads.
QList<qint32> childProcesses(qint32 processIdentifier)
{
    QList<qint32> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(processIdentifier);
    // A child is listed under the thread that started it, so reading the main thread's list alone
    // would miss a server started from another thread.
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + u'/' + task + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The list ends with a space, so the last piece is empty and fails toInt(): "812 907 "
        // gives 812 and 907.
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

std::optional<XwaylandArguments> readXwaylandArguments(const QStringList& arguments)
{
    if (arguments.isEmpty() || QFileInfo(arguments.first()).fileName() != QStringLiteral("Xwayland"))
        return std::nullopt;
    XwaylandArguments read;
    // The first argument with a colon and something after it is the display. The value after -auth
    // is consumed with it, so it is never taken for a display.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.size() > 1 && argument.startsWith(u':') && read.display.isEmpty())
            read.display = argument;
        else if (argument == QStringLiteral("-auth") && i + 1 < arguments.size())
            read.authorityFile = arguments[++i];
    }
    // ":1" leaves "1" and passes. Without a display argument the rest is empty, toUInt() fails and
    // nothing is returned.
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
    // XauReadAuth() allocates each entry, so each is disposed of, also after the cookie is found.
    // The first match wins, and an entry with an empty number fits every display.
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
    // Without an -auth argument xcb finds the authority by itself; otherwise the cookie comes from
    // the file the server was started with, looked up under "1" for display ":1".
    if (server->authorityFile.isEmpty()) {
        connection = xcb_connect(display.constData(), nullptr);
    } else {
        const std::optional<QByteArray> cookie = xauthorityCookie(server->authorityFile, display.mid(1));
        if (!cookie) {
            *problem = QStringLiteral("no authority for Xwayland's display %1 in %2")
                           .arg(server->display, server->authorityFile);
            return nullptr;
        }
        // The authority structure only points at these bytes and wants them writable, so both
        // arrays must be locals that outlive the connect call.
        QByteArray name = QByteArrayLiteral("MIT-MAGIC-COOKIE-1");
        QByteArray data = *cookie;
        xcb_auth_info_t authority{static_cast<int>(name.size()), name.data(), static_cast<int>(data.size()),
                                  data.data()};
        connection = xcb_connect_to_display_with_auth_info(display.constData(), &authority, nullptr);
    }
    // xcb returns a connection object even on failure, never null, and it must still be
    // disconnected.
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
    // cookies[i] belongs to windows[i]. A window without a process adds no entry, which is no
    // failure: only a broken connection makes the result false.
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const qint32 process = clientProcessReply(m_connection, cookies[i]);
        if (process > 0)
            processes.insert(windows[i], process);
    }
    return !xcb_connection_has_error(m_connection);
}

X11ClientHolders XwaylandClients::readHolders() const
{
    return X11ClientHolders::read(m_connection);
}

quint32 XwaylandClients::clientOf(quint32 window) const
{
    return x11ClientOf(m_connection, window);
}

void XwaylandClients::endClientsOf(const QList<quint32>& windows) const
{
    // Without the qualification the name would find this member, which hides the free function.
    platform::endClientsOf(m_connection, windows);
}

} // namespace vesper::platform
