/*
 * Brings up an X display for a test and drives windows on it through external programs. start()
 * tries the display numbers in turn until an Xvfb answers on one, then starts the window manager
 * and returns true once that is ready for clients. startClient() and activate() reach the display
 * through environment(), which carries the number start() found, so start() has to succeed first.
 * The server, the window manager and the clients are started through m_processes, while short
 * queries run in local QProcess objects.
 */
#include "support/VirtualDesktop.h"

#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <utility>

#include <signal.h>

namespace vesper::test {

bool VirtualDesktop::isDisplayFree(int number)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
    // Without a lock file, a socket alone still marks the number as taken.
    if (!lock.exists())
        return !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
    // A server that died without cleaning up leaves its lock; Xvfb takes such a display over itself.
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    bool isNumber = false;
    const int owner = lock.readAll().trimmed().toInt(&isNumber);
    // Signal 0 delivers nothing and just asks whether the process exists. ESRCH means the owner is
    // gone, so the display counts as free; a live process of another user fails with EPERM and
    // keeps it taken. Zero and negative numbers are ruled out first because kill() takes them as
    // process groups.
    return isNumber && owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH;
}

std::optional<QString> VirtualDesktop::missingTool()
{
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xmessage"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    }
    return std::nullopt;
}

std::optional<QString> VirtualDesktop::missingTool(WindowManager windowManager)
{
    // Openbox is already on the list of the overload without arguments.
    if (windowManager == WindowManager::openbox)
        return std::nullopt;
    if (!canStartPrivateMessageBus())
        return QStringLiteral("dbus-daemon");
    for (const char* tool : {"kwin_x11", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    }
    return std::nullopt;
}

namespace {

/// Whether a window manager that follows the EWMH manages the display: it names its check window on the root.
bool managesTheDisplay(const QProcessEnvironment& environment)
{
    QProcess check;
    check.setProcessEnvironment(environment);
    check.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    // xprop prints "window id # ..." for a property that holds a window, so the text shows that
    // the property is set.
    return check.waitForFinished(scaledMilliseconds(5000)) && check.exitCode() == 0 &&
           check.readAllStandardOutput().contains("window id");
}

/// The display numbers tests may take: VESPER_TEST_DISPLAYS ("130-139") when it names a range, else :90 to :99.
std::pair<int, int> displayRange()
{
    const QStringList bounds = qEnvironmentVariable("VESPER_TEST_DISPLAYS").split(u'-');
    bool firstRead = false;
    bool lastRead = false;
    const int first = bounds.value(0).toInt(&firstRead);
    const int last = bounds.value(1).toInt(&lastRead);
    // "130-139" gives 130 to 139. An unset variable, "130" alone, "139-130" or text that is no
    // number falls through to the default range.
    if (bounds.size() == 2 && firstRead && lastRead && first >= 0 && first <= last)
        return {first, last};
    return {90, 99};
}

} // namespace

bool VirtualDesktop::start()
{
    const auto [first, last] = displayRange();
    for (int number = first; number <= last && m_display.isEmpty(); ++number) {
        // This is an early filter: another run may still take the number before the server does,
        // which the check of the server's own answer below catches by moving on to the next
        // number.
        if (!isDisplayFree(number))
            continue;
        const QString display = QStringLiteral(":%1").arg(number);
        // Xvfb writes the display number to the given descriptor once it accepts clients.
        QProcess* server = m_processes.startService(
            QStringLiteral("Xvfb"),
            {display, QStringLiteral("-screen"), QStringLiteral("0"),
             QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height()),
             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-displayfd"), QStringLiteral("1")});
        // Descriptor 1 is the server's standard output, so on display 93 the text "93" and a line
        // break is expected here.
        if (server && server->waitForReadyRead(scaledMilliseconds(10000)) &&
            server->readAll().trimmed() == QByteArray::number(number))
            m_display = display;
    }
    if (m_display.isEmpty())
        return false;
    if (m_windowManager == WindowManager::kwinX11) {
        // KWin asks for a session bus as it starts, and names its check window once it manages the display.
        const std::optional<QString> bus = startPrivateMessageBus(m_processes);
        if (!bus)
            return false;
        QProcessEnvironment kwinEnvironment = environment();
        // The address goes into this copy alone; clients started later get environment() without
        // it.
        kwinEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *bus);
        return m_processes.startService(QStringLiteral("kwin_x11"), {}, kwinEnvironment) &&
               pollUntil([&] { return managesTheDisplay(environment()); }, 30000);
    }
    // Openbox runs its start-up command once it manages the display; clients started earlier would race it.
    QProcess* windowManager = m_processes.startService(
        QStringLiteral("openbox"), {QStringLiteral("--startup"), QStringLiteral("echo vesper-ready")}, environment());
    if (!windowManager)
        return false;
    bool ready = false;
    return runEventsUntil([&] {
        // Reading whole lines leaves a half-written one in the buffer for the next round, and
        // other output before the marker is skipped. Once the marker is read, ready stays true.
        while (!ready && windowManager->canReadLine())
            ready = windowManager->readLine().trimmed() == "vesper-ready";
        return ready;
    });
}

QProcessEnvironment VirtualDesktop::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces an inherited DISPLAY, so the programs started with this environment open their
    // windows here and not on the user's screen.
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.remove(QStringLiteral("XDG_DATA_DIRS"));
    return environment;
}

QProcess* VirtualDesktop::startClient(const QString& name)
{
    // The name is passed twice: as the instance name that activate() searches for, and as the
    // message shown.
    return m_processes.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), name, name}, environment());
}

bool VirtualDesktop::activate(const QString& name)
{
    QProcess search;
    search.setProcessEnvironment(environment());
    // The anchors keep "note" from matching "notes", but the name is still read as a regular
    // expression. With --sync the search waits for a window to appear, so a client that was just
    // started is found too, and the time limit below ends a search for one that never comes.
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                             QStringLiteral("--classname"), u'^' + name + u'$'});
    if (!search.waitForFinished(scaledMilliseconds(10000)))
        return false;
    // The search prints one window id a line; the first is used when several match.
    const QByteArray window = search.readAllStandardOutput().split('\n').value(0).trimmed();
    QProcess activation;
    activation.setProcessEnvironment(environment());
    activation.start(QStringLiteral("xdotool"),
                     {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(window)});
    return !window.isEmpty() && activation.waitForFinished(scaledMilliseconds(10000)) && activation.exitCode() == 0;
}

bool writeTextFile(const QString& path, const QString& text)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    // Existing content is replaced. An empty text writes 0 bytes and counts as success, since a
    // failed write returns -1.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

} // namespace vesper::test
