#pragma once

#include "support/ChildProcesses.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace vesper::test {

/// A window as KWin lists it to a script.
struct KWinWindow
{
    /// The desktop file name KWin matched (a Wayland window's app id), else the WM_CLASS instance or executable.
    QString name;
    QString resourceClass;
    /// 0 where KWin knows no process (an X11 window without _NET_WM_PID).
    qint64 processIdentifier = 0;
    bool active = false;
    /// Marked as wanting the user's attention (KWin marks a window it refused the focus to).
    bool demandsAttention = false;
};

/// A session bus that outlives the KWin sessions on it: Qt makes a process's session-bus connection once, so a test
/// program whose own code talks to KWin keeps one bus for all its tests. Its socket is in a private folder of its own.
class KWinBus
{
public:
    /// Starts the bus; false when it did not start.
    bool start();
    const QString& address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    ChildProcesses m_processes;
    QString m_address;
};

/// A real headless KWin of the test's own on a session bus of its own, started as Plasma starts it: through
/// kwin_wayland_wrapper, which keeps the Wayland and X11 sockets and the X authority across restarts of KWin and
/// starts KWin again when it exits to be replaced or crashes. KWin runs Xwayland, so that native Wayland and X11
/// clients share the desktop. Everything the test starts lives in a private runtime folder, which is also the
/// home of KWin and its clients, and ends with the object. It speaks to KWin 5 and 6 alike. VESPER_TEST_KWIN_WRAPPER
/// names another program to start KWin with (one that runs the KWin of another root, whose temporary folder is the
/// test's own, bound at the same path).
class KWinSession
{
public:
    KWinSession();
    ~KWinSession();
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;

    /// The tools a KWin test needs that are not installed; nothing when all are there.
    static std::optional<QString> missingTool();

    /// Starts a session bus of its own; false when it did not start.
    bool startBus();
    /// Uses a bus that outlives this session instead (see KWinBus); false when the runtime folder could not be made.
    bool useBus(const QString& address);
    /// The session bus's address, once started.
    const QString& busAddress() const { return m_busAddress; }
    /// The runtime folder (0700), also the home of KWin and its clients.
    QString runtimeFolder() const { return m_runtime.path(); }

    /// Starts KWin and waits until it answers on /Scripting and its Xwayland runs; false when it did not come up.
    bool start();
    /// Asks KWin to make way for a new one, as `kwin_wayland --replace` does; the wrapper starts the new one. Waits
    /// until a new KWin owns org.kde.KWin and answers on /Scripting.
    bool replace();
    /// Kills KWin with SIGKILL, as a crash ends it; the wrapper starts it again. Waits as replace() does.
    bool crash();
    /// Ends KWin and its wrapper, and waits until org.kde.KWin has no owner.
    bool stop();

    /// The unique name that owns org.kde.KWin; empty while none does.
    QString owner();
    /// Whether KWin runs a script loaded under this name; nothing when KWin could not be asked.
    std::optional<bool> isScriptLoaded(const QString& name);

    /// The environment of a client of this desktop: its Wayland socket, its Xwayland display and authority, the bus.
    QProcessEnvironment clientEnvironment() const;
    /// A native Wayland window (GTK 3) whose app id is this name.
    QProcess* startNativeWindow(const QString& name);
    /// An X11 window on Xwayland (GTK 3) whose WM_CLASS instance is this name; it sets _NET_WM_PID.
    QProcess* startX11Window(const QString& name);
    /// An xmessage window on Xwayland whose WM_CLASS instance is this name; it sets no _NET_WM_PID.
    QProcess* startXmessage(const QString& name);

    /// The windows KWin lists; nothing when it could not be asked.
    std::optional<QList<KWinWindow>> windows();
    /// Waits until KWin lists a window of this name (see KWinWindow::name) and returns it.
    std::optional<KWinWindow> waitForWindow(const QString& name, int timeoutMilliseconds = 15000);
    /// Gives the focus to the window of this name, as a click on it would; true once KWin says it is active.
    bool activate(const QString& name);

    /// What KWin printed so far, for a failure message.
    QByteArray output();

    ChildProcesses& processes() { return m_processes; }

private:
    /// The kwin_wayland to run: Debian's, or a copy of it where the file capability it carries keeps it from running.
    std::optional<QString> kwinExecutable();
    /// Waits until org.kde.KWin is owned by another name than `before` and /Scripting answers, and reads the
    /// Xwayland display and authority KWin was given.
    bool waitForKWin(const QString& before);
    /// The process id of the kwin_wayland the wrapper runs now; 0 when none.
    qint64 kwinProcess() const;
    /// Runs a one-shot KWin script; what it printed with print("<token> ...") after the token, or nothing.
    std::optional<QByteArray> runScript(const QString& body);
    /// Runs qdbus on the session bus; its output, or nothing when it failed.
    std::optional<QByteArray> qdbus(const QStringList& arguments);
    QProcess* startGtkWindow(const QString& name, const char* backend);

    // The processes end before their runtime folder goes.
    QTemporaryDir m_runtime;
    ChildProcesses m_processes;
    QString m_busAddress;
    QProcess* m_wrapper = nullptr;
    QByteArray m_output;
    QString m_waylandDisplay;
    QString m_x11Display;
    QString m_xauthority;
    int m_scripts = 0;
};

} // namespace vesper::test
