/*
 * Runs a headless compositor and its clients as an unprivileged user while the test talks to them
 * from outside. The compositor, the clients and the message tool are each launched with a command
 * line from asDesktopUser. start has to succeed first: it makes findSockets fill in the two socket
 * members, which environment then passes to clients and to message. Window queries run from
 * message through JSON into collectWindows, and waitForWindow and focus repeat them until the tree
 * shows what they wait for.
 */
#include "support/WaylandDesktop.h"

#include "support/EventWait.h"
#include "support/TimeScale.h"
#include "support/VirtualDesktop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace vesper::test {

namespace {

// Limits a single swaymsg run in message, and separately the wait in focus for the tree to show
// the change.
constexpr int kMessageTimeoutMilliseconds = 10000;

QString executable(const QString& program)
{
    if (program.contains(u'/'))
        return program;
    // Looked up on the test's own PATH, before env replaces it. A name that is not found is
    // returned unchanged, so the failure only shows when the command runs.
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? program : found;
}

/// The arguments of setpriv that run a program as nobody with exactly this environment, in this folder.
QStringList asDesktopUser(const QString& folder, const QProcessEnvironment& environment, const QString& program,
                          const QStringList& arguments)
{
    const QString user = QString::number(WaylandDesktop::kUserId);
    // setpriv changes the ids and then runs env, so the change of folder already happens with the
    // desktop user's rights. Without --clear-groups root's supplementary groups would not be
    // dropped, and -i empties the inherited environment.
    QStringList command{QStringLiteral("--reuid=") + user,
                        QStringLiteral("--regid=") + user,
                        QStringLiteral("--clear-groups"),
                        QStringLiteral("env"),
                        QStringLiteral("-i"),
                        QStringLiteral("-C"),
                        folder};
    // The assignments have to come before the program: env takes the first word without an equals
    // sign as the program and hands it the rest as arguments.
    for (const QString& name : environment.keys())
        command.append(name + u'=' + environment.value(name));
    command.append(executable(program));
    command.append(arguments);
    return command;
}

bool isSocket(const QString& path)
{
    // lstat does not follow links, so a symbolic link to a socket does not count as one.
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

void collectWindows(const QJsonObject& node, QList<WaylandWindow>& windows)
{
    // Only nodes with a pid are taken as windows. Others, such as outputs and workspaces, are not
    // listed, but their children are still walked.
    if (node.contains(QStringLiteral("pid"))) {
        windows.append({.nodeId = node.value(QStringLiteral("id")).toInteger(),
                        .appId = node.value(QStringLiteral("app_id")).toString(),
                        .processIdentifier = node.value(QStringLiteral("pid")).toInteger(),
                        .focused = node.value(QStringLiteral("focused")).toBool()});
    }
    // Floating windows hang in a list of their own. A missing list reads as an empty array, which
    // ends the recursion at the leaves.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QString::fromLatin1(children)).toArray())
            collectWindows(child.toObject(), windows);
    }
}

bool copyRecursively(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    // isDir follows links, so a link to a folder is copied as a real folder. QFile::copy does not
    // overwrite, so a file that already exists at the target makes the whole copy fail.
    if (!info.isDir())
        return QFile::copy(source, target);
    if (!QDir().mkpath(target))
        return false;
    // Without QDir::System, sockets, FIFOs and broken links are left out rather than failing the
    // copy.
    const QStringList names = QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return std::ranges::all_of(
        names, [&](const QString& name) { return copyRecursively(source + u'/' + name, target + u'/' + name); });
}

} // namespace

std::optional<QString> WaylandDesktop::missingTool()
{
    // Reports just the first gap in this order: with both foot and setpriv absent, the result is
    // foot.
    for (const char* tool : {"sway", "swaymsg", "foot", "setpriv"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    }
    return std::nullopt;
}

bool WaylandDesktop::start()
{
    const QString folder = runtimeFolder();
    // Wayland clients refuse a runtime folder that others may enter.
    if (!m_runtime.isValid() || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0 || !giveToDesktopUser(folder))
        return false;
    // Written by root, so the file has to change hands before sway, running as the other user, is
    // started on it.
    const QString configuration = folder + QStringLiteral("/sway.config");
    if (!writeTextFile(configuration, QStringLiteral("output HEADLESS-1 resolution 1280x800\nxwayland disable\n")) ||
        !giveToDesktopUser(configuration))
        return false;

    // Built apart from environment(), whose socket entries are still empty at this point. The
    // headless backend and the pixman software renderer need neither a screen nor a graphics card.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), folder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    // The compositor ends with the test's process, also when that is killed: the signal set as it starts does not
    // outlive the change of user, so setpriv sets it again after that.
    QStringList command =
        asDesktopUser(folder, environment, QStringLiteral("sway"), {QStringLiteral("-c"), configuration});
    // Has to stand in front, where setpriv reads it as its own option; after the program's name it
    // would become an argument of sway.
    command.prepend(QStringLiteral("--pdeathsig=TERM"));
    QProcess* compositor = m_processes.startService(executable(QStringLiteral("setpriv")), command);
    if (!compositor)
        return false;
    // Clients may connect once both sockets are there; a compositor that gives up says why on its error output.
    pollUntil([&] { return compositor->state() != QProcess::Running || findSockets(); }, 20000);
    // The poll also ends when the process stops or time runs out, so both conditions are checked
    // again here.
    if (compositor->state() == QProcess::Running && findSockets())
        return true;
    qWarning("sway did not start: %s", compositor->readAllStandardError().constData());
    return false;
}

bool WaylandDesktop::findSockets()
{
    const QString folder = runtimeFolder();
    // Sockets are listed only because of QDir::System; QDir::Files alone would skip them.
    for (const QString& name : QDir(folder).entryList(QDir::System | QDir::Files)) {
        const QString path = folder + u'/' + name;
        // Accepts wayland-1 but not its companion wayland-1.lock. The bare name is kept because
        // clients look it up in XDG_RUNTIME_DIR, while SWAYSOCK needs the full path.
        if (name.startsWith(QLatin1String("wayland-")) && !name.endsWith(QLatin1String(".lock")) && isSocket(path))
            m_waylandDisplay = name;
        else if (name.startsWith(QLatin1String("sway-ipc.")) && name.endsWith(QLatin1String(".sock")) && isSocket(path))
            m_ipcSocket = path;
    }
    // Finds are kept between calls, so the two sockets may turn up in different polls.
    return !m_waylandDisplay.isEmpty() && !m_ipcSocket.isEmpty();
}

QProcessEnvironment WaylandDesktop::environment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), runtimeFolder());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    environment.insert(QStringLiteral("SWAYSOCK"), m_ipcSocket);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return environment;
}

QProcess* WaylandDesktop::startAsUser(const QString& program, const QStringList& arguments,
                                      const QProcessEnvironment& environment)
{
    // setpriv and env each replace themselves with the next program, so the process identifier of
    // the returned process ends up being the program's own.
    return m_processes.start(executable(QStringLiteral("setpriv")),
                             asDesktopUser(runtimeFolder(), environment, program, arguments));
}

QProcess* WaylandDesktop::startClient(const QString& appId)
{
    // The client's command keeps it open: nobody's login shell would end it at once.
    return startAsUser(QStringLiteral("foot"),
                       {QStringLiteral("-a"), appId, QStringLiteral("sleep"), QStringLiteral("100000")}, environment());
}

std::optional<QByteArray> WaylandDesktop::message(const QStringList& arguments)
{
    QProcess process;
    process.start(executable(QStringLiteral("setpriv")),
                  asDesktopUser(runtimeFolder(), environment(), QStringLiteral("swaymsg"), arguments));
    // waitForFinished is also false when the program could not start. On a timeout, the local
    // QProcess kills the program as it goes out of scope.
    if (!process.waitForFinished(scaledMilliseconds(kMessageTimeoutMilliseconds)) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

std::optional<QList<WaylandWindow>> WaylandDesktop::windows()
{
    const std::optional<QByteArray> tree = message({QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!tree)
        return std::nullopt;
    // Text that does not parse gives a null document, which is no object. An empty list therefore
    // means that the compositor answered and has no windows.
    const QJsonDocument document = QJsonDocument::fromJson(*tree);
    if (!document.isObject())
        return std::nullopt;
    QList<WaylandWindow> windows;
    collectWindows(document.object(), windows);
    return windows;
}

std::optional<WaylandWindow> WaylandDesktop::waitForWindow(const QString& appId, int timeoutMilliseconds)
{
    std::optional<WaylandWindow> found;
    pollUntil(
        [&] {
            // A failed query counts as no windows yet, so polling goes on. If several windows
            // share the app id, the last one in tree order is returned.
            for (const WaylandWindow& window : windows().value_or(QList<WaylandWindow>())) {
                if (window.appId == appId)
                    found = window;
            }
            return found.has_value();
        },
        timeoutMilliseconds);
    return found;
}

bool WaylandDesktop::focus(const QString& appId)
{
    const std::optional<WaylandWindow> window = waitForWindow(appId);
    // The window's node id names it exactly, where app id criteria are patterns.
    if (!window || !message({QStringLiteral("[con_id=%1] focus").arg(window->nodeId)}))
        return false;
    // A successful command is not yet proof, so the tree is read until this very node is focused;
    // another window with the same app id does not count.
    return pollUntil(
        [&] {
            const QList<WaylandWindow> listed = windows().value_or(QList<WaylandWindow>());
            return std::ranges::any_of(listed, [&](const WaylandWindow& candidate) {
                return candidate.nodeId == window->nodeId && candidate.focused;
            });
        },
        kMessageTimeoutMilliseconds);
}

bool WaylandDesktop::showWorkspace(const QString& name)
{
    // Sway reads words such as next and prev here as directions, so they cannot serve as workspace
    // names.
    return message({QStringLiteral("workspace"), name}).has_value();
}

std::optional<QString> WaylandDesktop::copyForUser(const QStringList& paths)
{
    const QString folder = runtimeFolder() + QStringLiteral("/programs");
    if (!QDir().mkpath(folder))
        return std::nullopt;
    for (const QString& path : paths) {
        // Only the last part of each path is kept: /build/bin/tool becomes programs/tool. Two
        // files with the same last part collide, and the second copy fails.
        if (!copyRecursively(path, folder + u'/' + QFileInfo(path).fileName()))
            return std::nullopt;
    }
    // Done after all copying, since the copies are made by the test's user and would otherwise
    // stay its own.
    if (!giveToDesktopUser(folder))
        return std::nullopt;
    return folder;
}

bool giveToDesktopUser(const QString& path)
{
    const auto give = [](const QString& file) {
        // lchown changes a link itself, so a file outside the folder that a link points to keeps
        // its owner.
        return ::lchown(QFile::encodeName(file).constData(), WaylandDesktop::kUserId, WaylandDesktop::kUserId) == 0;
    };
    if (!give(path))
        return false;
    if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
        return true;
    // The iterator does not enter linked folders unless told to, which keeps the change of owner
    // within this tree.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (!give(it.next()))
            return false;
    }
    return true;
}

} // namespace vesper::test
