/*
 * Runs a real KWin with a virtual screen and Xwayland on a message bus of the test's choice, and
 * lets tests restart it, crash it and look at its windows. Control goes through the qdbus tool.
 * Answers that KWin has no call for come from small scripts loaded into it, whose printed lines
 * are picked out of the wrapper's output. startBus() or useBus() comes first, then start(), which
 * learns the display names that clientEnvironment() hands to the test windows. A change in the
 * owner of KWin's bus name is what shows that a new KWin has taken over.
 */
#include "support/KWinSession.h"

#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"
#include "support/TimeScale.h"
#include "support/VirtualDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

#include <signal.h>
#include <sys/stat.h>

namespace vesper::test {

namespace {

constexpr int kStartMilliseconds = 30000;
constexpr int kScriptMilliseconds = 10000;
const QString kKWinService = QStringLiteral("org.kde.KWin");

/// A window of GTK 3, named by the program name it sets before GTK starts: the Wayland app id and the WM_CLASS
/// instance follow it.
const QString kGtkWindow = QStringLiteral("import sys\n"
                                          "from gi.repository import GLib\n"
                                          "GLib.set_prgname(sys.argv[1])\n"
                                          "import gi\n"
                                          "gi.require_version('Gtk', '3.0')\n"
                                          "from gi.repository import Gtk\n"
                                          "window = Gtk.Window(title=sys.argv[1])\n"
                                          "window.connect('destroy', Gtk.main_quit)\n"
                                          "window.show_all()\n"
                                          "Gtk.main()\n");

/// The script text that lists KWin's windows as JSON, in the names of either KWin: Plasma 5 calls them clients,
/// Plasma 6 windows.
const QString kListWindows =
    QStringLiteral("var plasma6 = typeof workspace.windowList === \"function\";\n"
                   "var clients = plasma6 ? workspace.windowList() : workspace.clientList();\n"
                   "var activeNow = plasma6 ? workspace.activeWindow : workspace.activeClient;\n"
                   "var listed = [];\n"
                   "for (var i = 0; i < clients.length; ++i) {\n"
                   "    var c = clients[i];\n"
                   "    listed.push({name: String(c.desktopFileName || c.resourceName),\n"
                   "                 resourceName: String(c.resourceName),\n"
                   "                 resourceClass: String(c.resourceClass),\n"
                   "                 pid: c.pid, active: c === activeNow,\n"
                   "                 demandsAttention: c.demandsAttention});\n"
                   "}\n");

/// The parent's process id of a process, from /proc; 0 when it cannot be read.
qint64 parentProcess(qint64 pid)
{
    // An unreadable entry is ordinary here: a process may end between the listing of /proc and
    // this read.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // After the command name in parentheses: the state, then the parent.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // For "812 (kwin_wayland) S 790 ..." the fields are "S", "790" and so on, so the result is
    // 790.
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// The kernel separates the arguments with NUL bytes and ends the last with one, so the split
// leaves an empty piece at the end, which is dropped. An empty argument in the middle is dropped
// as well, and later ones move up.
QStringList processArguments(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray& argument : file.readAll().split('\0')) {
        if (!argument.isEmpty())
            arguments.append(QString::fromLocal8Bit(argument));
    }
    return arguments;
}

// Finds options whose value is a separate argument: "--socket", "wayland-1" gives "wayland-1",
// while "--socket=wayland-1" is not matched. An option that comes last, with nothing after it,
// gives an empty string.
QString argumentAfter(const QStringList& arguments, const QString& option)
{
    const qsizetype at = arguments.indexOf(option);
    return at >= 0 ? arguments.value(at + 1) : QString();
}

} // namespace

KWinSession::KWinSession() = default;

KWinSession::~KWinSession()
{
    // The wrapper ends KWin when it is asked to end; killed, it would leave KWin behind.
    if (m_wrapper && m_wrapper->state() != QProcess::NotRunning) {
        m_wrapper->terminate();
        // The wait leaves the wrapper time to end KWin before this object's members are destroyed.
        // After a successful stop() the wrapper is no longer running and this block is skipped.
        m_wrapper->waitForFinished(scaledMilliseconds(10000));
    }
}

// Names the first thing found missing, so that a test can say why it does not run; nothing when
// all are there.
std::optional<QString> KWinSession::missingTool()
{
    for (const char* tool : {"kwin_wayland", "kwin_wayland_wrapper", "Xwayland", "qdbus", "xmessage", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    }
    // The GTK binding is no executable to look up, so it is tried with the same interpreter that
    // startGtkWindow() uses. A missing /usr/bin/python3 fails the wait and gives the same answer.
    QProcess gtk;
    gtk.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '3.0')")});
    if (!gtk.waitForFinished(scaledMilliseconds(10000)) || gtk.exitStatus() != QProcess::NormalExit ||
        gtk.exitCode() != 0)
        return QStringLiteral("python3-gi with GTK 3 (gir1.2-gtk-3.0)");
    return std::nullopt;
}

bool KWinSession::startBus()
{
    // The folder also serves as XDG_RUNTIME_DIR, which has to be open to its user alone, hence the
    // mode 0700.
    if (!m_runtime.isValid() || ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700) != 0)
        return false;
    const std::optional<QString> address = startPrivateMessageBus(m_processes, m_runtime.path());
    if (!address)
        return false;
    m_busAddress = *address;
    return true;
}

// Takes the place of startBus() when a bus already runs. The address is not tried here: a wrong
// one shows later, when calls over it fail.
bool KWinSession::useBus(const QString& address)
{
    if (!m_runtime.isValid() || ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700) != 0)
        return false;
    m_busAddress = address;
    return true;
}

// The bus lives in this object's own folder and among its own processes, apart from any
// KWinSession, so its address can be given to sessions through useBus().
bool KWinBus::start()
{
    if (!m_folder.isValid() || ::chmod(QFile::encodeName(m_folder.path()).constData(), 0700) != 0)
        return false;
    const std::optional<QString> address = startPrivateMessageBus(m_processes, m_folder.path());
    if (address)
        m_address = *address;
    return address.has_value();
}

std::optional<QString> KWinSession::kwinExecutable()
{
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    // Running --version shows whether the binary can be executed at all; a failed exec makes
    // waitForFinished() return false and leads to the copy below.
    QProcess probe;
    probe.start(installed, {QStringLiteral("--version")});
    if (probe.waitForFinished(scaledMilliseconds(10000)) && probe.exitStatus() == QProcess::NormalExit &&
        probe.exitCode() == 0)
        return installed;
    // Debian gives the binary the file capability cap_sys_resource; where the bounding set lacks it, exec fails
    // with "Operation not permitted". A copy carries no capability.
    const QString copy = m_runtime.path() + QStringLiteral("/bin/kwin_wayland");
    // The copy is made once and used again by later calls, as QFile::copy() does not overwrite. It
    // must keep the name kwin_wayland, which the wrapper looks for in PATH and kwinProcess()
    // compares.
    if (!QFileInfo::exists(copy) &&
        (!QDir().mkpath(m_runtime.path() + QStringLiteral("/bin")) || !QFile::copy(installed, copy)))
        return std::nullopt;
    return copy;
}

// Needs the bus address set by startBus() or useBus(). For the X socket folder, chmod follows
// mkdir because the umask cuts mkdir's mode: with 022, 01777 would become 01755 and other users
// could make no sockets there.
bool KWinSession::start()
{
    // Xwayland's sockets live in the system's folder for X sockets, which an X server makes when it is missing.
    if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix")) &&
        (::mkdir("/tmp/.X11-unix", 01777) != 0 || ::chmod("/tmp/.X11-unix", 01777) != 0))
        return false;
    // A wrapper the environment names (one that runs another root's KWin, say) brings its own KWin.
    const QString namedWrapper = qEnvironmentVariable("VESPER_TEST_KWIN_WRAPPER");
    const QString wrapper =
        namedWrapper.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("kwin_wayland_wrapper")) : namedWrapper;
    // With a named wrapper this path is not probed or copied; it just puts /usr/bin at the front
    // of PATH below.
    const std::optional<QString> kwin =
        namedWrapper.isEmpty() ? kwinExecutable() : std::optional<QString>(QStringLiteral("/usr/bin/kwin_wayland"));
    if (!kwin)
        return false;
    // Starts empty instead of from the system's environment, so that a DISPLAY, WAYLAND_DISPLAY or
    // bus address of the surrounding session does not reach KWin.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), runtimeFolder());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // The wrapper starts "kwin_wayland" from PATH.
    environment.insert(QStringLiteral("PATH"),
                       QFileInfo(*kwin).absolutePath() + QStringLiteral(":/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // Read before the wrapper starts: on a shared bus another KWin may still own the name, and
    // waitForKWin() must not take it for the new one.
    const QString before = owner();
    m_wrapper =
        m_processes.startService(wrapper,
                                 {QStringLiteral("--virtual"), QStringLiteral("--width"), QStringLiteral("1366"),
                                  QStringLiteral("--height"), QStringLiteral("768"), QStringLiteral("--xwayland")},
                                 environment);
    return m_wrapper && waitForKWin(before);
}

// Waits for a KWin whose bus owner differs from the given one. If the name belonged to ":1.4", an
// answer of ":1.4" or none keeps it waiting, and ":1.9" lets it go on. The display names are read
// afresh after each such start.
bool KWinSession::waitForKWin(const QString& before)
{
    const bool answered = pollUntil(
        [&] {
            // Ends the wait early when the wrapper is gone, since no KWin can come up then. The
            // check after the poll turns this into a failure.
            if (!m_wrapper || m_wrapper->state() == QProcess::NotRunning)
                return true;
            const QString now = owner();
            // Owning the name is not enough, as runScript() needs the scripting object. Any answer
            // about the script "none" will do, even "false": what counts is that the call
            // succeeds.
            return !now.isEmpty() && now != before &&
                   qdbus({kKWinService, QStringLiteral("/Scripting"),
                          QStringLiteral("org.kde.kwin.Scripting.isScriptLoaded"), QStringLiteral("none")})
                       .has_value();
        },
        kStartMilliseconds);
    if (!answered || m_wrapper->state() == QProcess::NotRunning) {
        qWarning("KWin did not come up: %s", output().right(3000).constData());
        return false;
    }
    // The wrapper hands KWin the sockets it keeps: its own Wayland socket and Xwayland's display and authority.
    const QStringList arguments = processArguments(kwinProcess());
    m_waylandDisplay = argumentAfter(arguments, QStringLiteral("--socket"));
    m_x11Display = argumentAfter(arguments, QStringLiteral("--xwayland-display"));
    m_xauthority = argumentAfter(arguments, QStringLiteral("--xwayland-xauthority"));
    // The authority file may be missing, and clientEnvironment() then leaves it out; without
    // either display the session is of no use.
    return !m_waylandDisplay.isEmpty() && !m_x11Display.isEmpty();
}

qint64 KWinSession::kwinProcess() const
{
    if (!m_wrapper)
        return 0;
    const qint64 wrapper = m_wrapper->processId();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        // Compares the file name alone, because KWin may run from the copy in the runtime folder.
        // The parent check keeps out a KWin that belongs to another session on the same machine.
        if (isNumber && parentProcess(pid) == wrapper &&
            QFileInfo(processArguments(pid).value(0)).fileName() == QStringLiteral("kwin_wayland"))
            return pid;
    }
    return 0;
}

bool KWinSession::replace()
{
    // The old owner has to be read before the call, because the name may change hands as soon as
    // KWin gets it.
    const QString before = owner();
    // What `kwin_wayland --replace` sends: KWin exits, and the wrapper starts a new one.
    return qdbus({kKWinService, QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin.replace")}).has_value() &&
           waitForKWin(before);
}

// SIGKILL leaves KWin no chance to clean up, unlike replace(). The wrapper is untouched and is
// expected to start another KWin, which waitForKWin() waits for.
bool KWinSession::crash()
{
    const QString before = owner();
    const qint64 kwin = kwinProcess();
    // The test for more than 0 matters: kill() with 0 would signal the test's own process group.
    return kwin > 0 && ::kill(static_cast<pid_t>(kwin), SIGKILL) == 0 && waitForKWin(before);
}

// Gives false when no wrapper was started, when it does not end in time, and also when it had
// already ended, since waitForFinished() is false for a process that is not running.
bool KWinSession::stop()
{
    if (!m_wrapper)
        return false;
    m_wrapper->terminate();
    if (!m_wrapper->waitForFinished(scaledMilliseconds(15000)))
        return false;
    m_output += m_wrapper->readAllStandardError() + m_wrapper->readAllStandardOutput();
    // The bus may notice the closed connection a little after the process ends, so the name is
    // polled until nobody owns it.
    return pollUntil([&] { return owner().isEmpty(); }, 10000);
}

// The unique bus name of the running KWin, such as ":1.9". The bus answers with an error when
// nobody owns the name, so an empty string stands for that as well as for a call that failed.
QString KWinSession::owner()
{
    const std::optional<QByteArray> answer = qdbus({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                                    QStringLiteral("org.freedesktop.DBus.GetNameOwner"), kKWinService});
    return answer ? QString::fromUtf8(answer->trimmed()) : QString();
}

std::optional<bool> KWinSession::isScriptLoaded(const QString& name)
{
    const std::optional<QByteArray> answer = qdbus(
        {kKWinService, QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting.isScriptLoaded"), name});
    // A failed call stays apart from the answer "not loaded".
    if (!answer)
        return std::nullopt;
    return answer->trimmed() == "true";
}

// Runs one call and returns what it printed, with the line break at its end, which callers trim. A
// timeout, a crash and an exit code other than 0 all give nothing, and that is how a D-Bus error
// reaches the callers.
std::optional<QByteArray> KWinSession::qdbus(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces the bus of the surrounding session, so that the call reaches the test's KWin and
    // not one on the user's desktop.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("qdbus"), arguments);
    if (!process.waitForFinished(scaledMilliseconds(10000)) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Reading empties the process's buffers, so the text is gathered in m_output and later calls
// return the whole of it. Standard error is added before standard output in each call, so the
// order between the two streams is not kept.
QByteArray KWinSession::output()
{
    if (m_wrapper)
        m_output += m_wrapper->readAllStandardError() + m_wrapper->readAllStandardOutput();
    return m_output;
}

// The body must leave its answer in a variable named result, which the added last line prints as
// JSON behind a token. Gives nothing when the script cannot be written or loaded, or when its line
// does not appear in time.
std::optional<QByteArray> KWinSession::runScript(const QString& body)
{
    const QString name = QStringLiteral("vesper-test-%1").arg(++m_scripts);
    // The counter makes name and token differ for each script: the first is "vesper-test-1" with
    // the token "VESPERTEST-vesper-test-1:", so a late line from an earlier script is not taken
    // for this one's.
    const QString token = QStringLiteral("VESPERTEST-%1:").arg(name);
    const QString path = runtimeFolder() + u'/' + name + QStringLiteral(".js");
    // The arg() applies to the added line alone, not to the body, so a percent sign in the body is
    // left as it is.
    if (!writeTextFile(path, body + QStringLiteral("\nprint(\"%1\" + JSON.stringify(result));\n").arg(token)))
        return std::nullopt;
    const std::optional<QByteArray> id = qdbus(
        {kKWinService, QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting.loadScript"), path, name});
    if (!id)
        return std::nullopt;
    // KWin 6 names a loaded script /Scripting/Script<id>, KWin 5 by its number alone.
    const QString number = QString::fromUtf8(id->trimmed());
    // Taken before the script runs, so that the search below covers just what is printed from here
    // on.
    const qsizetype seen = output().size();
    std::optional<QByteArray> printed;
    // The second path is tried only when the first call fails, so the script runs once under
    // either version.
    if (qdbus(
            {kKWinService, QStringLiteral("/Scripting/Script") + number, QStringLiteral("org.kde.kwin.Script.run")}) ||
        qdbus({kKWinService, u'/' + number, QStringLiteral("org.kde.kwin.Script.run")})) {
        pollUntil(
            [&] {
                const QByteArray text = output().mid(seen);
                const qsizetype at = text.indexOf(token.toUtf8());
                // The line may arrive in pieces, so nothing is taken before its line break is
                // there. With 4 characters before the 25 of the token and "[]" after it, the break
                // is at 31, and the result is the 2 bytes from 29 on.
                const qsizetype end = at >= 0 ? text.indexOf('\n', at) : -1;
                if (end >= 0)
                    printed = text.mid(at + token.size(), end - at - token.size());
                return printed.has_value();
            },
            kScriptMilliseconds);
    }
    // Done whether or not the line appeared, so that scripts do not pile up in KWin.
    qdbus({kKWinService, QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting.unloadScript"), name});
    return printed;
}

// An empty list means that KWin has no windows; nothing means that it could not be asked or its
// answer was no JSON array.
std::optional<QList<KWinWindow>> KWinSession::windows()
{
    const std::optional<QByteArray> printed = runScript(kListWindows + QStringLiteral("var result = listed;\n"));
    if (!printed)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*printed);
    if (!document.isArray())
        return std::nullopt;
    QList<KWinWindow> windows;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject window = value.toObject();
        windows.append({.name = window.value(QStringLiteral("name")).toString(),
                        .resourceClass = window.value(QStringLiteral("resourceClass")).toString(),
                        .processIdentifier = window.value(QStringLiteral("pid")).toInteger(),
                        .active = window.value(QStringLiteral("active")).toBool(),
                        .demandsAttention = window.value(QStringLiteral("demandsAttention")).toBool()});
    }
    return windows;
}

std::optional<KWinWindow> KWinSession::waitForWindow(const QString& name, int timeoutMilliseconds)
{
    return pollUntil(
        [&]() -> std::optional<KWinWindow> {
            // A listing that failed counts as one without windows and is tried again in the next
            // round. Of several windows with the same name, the first listed is returned.
            for (const KWinWindow& window : windows().value_or(QList<KWinWindow>())) {
                if (window.name == name)
                    return window;
            }
            return std::nullopt;
        },
        timeoutMilliseconds);
}

bool KWinSession::activate(const QString& name)
{
    if (!waitForWindow(name))
        return false;
    // JSON escapes the name for use as script text: a"b becomes ["a\"b"], and the script takes
    // element 0. The array is there because QJsonDocument holds an array or an object, not a bare
    // string.
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact));
    // An X11 window becomes active once Xwayland confirms the focus, after the script has run.
    const std::optional<QByteArray> printed =
        runScript(kListWindows + QStringLiteral("var wanted = %1[0];\n"
                                                "var result = false;\n"
                                                "for (var j = 0; j < clients.length; ++j) {\n"
                                                "    if (listed[j].name === wanted) {\n"
                                                "        if (plasma6)\n"
                                                "            workspace.activeWindow = clients[j];\n"
                                                "        else\n"
                                                "            workspace.activeClient = clients[j];\n"
                                                "        result = true;\n"
                                                "    }\n"
                                                "}\n")
                                     .arg(quoted));
    // The script prints "false" when the window went away between the wait above and its own
    // listing.
    if (!printed || printed->trimmed() != "true")
        return false;
    return pollUntil(
        [&] {
            // Asks KWin anew in each round, and a listing that failed counts as not active yet.
            const QList<KWinWindow> listed = windows().value_or(QList<KWinWindow>());
            return std::ranges::any_of(listed,
                                       [&](const KWinWindow& window) { return window.name == name && window.active; });
        },
        kScriptMilliseconds);
}

// Useful once start() has succeeded, since the display names come from the running KWin. It is
// built from nothing, so a test window cannot end up on the desktop of whoever runs the tests.
QProcessEnvironment KWinSession::clientEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), runtimeFolder());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    environment.insert(QStringLiteral("DISPLAY"), m_x11Display);
    // Left unset rather than empty, so that X clients fall back to their default authority file.
    if (!m_xauthority.isEmpty())
        environment.insert(QStringLiteral("XAUTHORITY"), m_xauthority);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // The windows need no accessibility bus, which GTK would start on the test's bus.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return environment;
}

// GDK_BACKEND decides whether the same program becomes a Wayland or an X11 window. Python sets
// sys.argv[0] to "-c", so the name arrives as sys.argv[1]. The window appears some time after this
// returns; waitForWindow() waits for it.
QProcess* KWinSession::startGtkWindow(const QString& name, const char* backend)
{
    QProcessEnvironment environment = clientEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"), QString::fromLatin1(backend));
    return m_processes.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), kGtkWindow, name}, environment);
}

QProcess* KWinSession::startNativeWindow(const QString& name)
{
    return startGtkWindow(name, "wayland");
}

QProcess* KWinSession::startX11Window(const QString& name)
{
    return startGtkWindow(name, "x11");
}

// An X11 window without GTK. The first name sets the WM_CLASS instance, by which the listing can
// find it, and the second is the message shown.
QProcess* KWinSession::startXmessage(const QString& name)
{
    return m_processes.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), name, name}, clientEnvironment());
}

} // namespace vesper::test
