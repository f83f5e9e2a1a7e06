#pragma once

#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/ProcessIdentity.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <optional>

class QSocketNotifier;

namespace vesper::platform {

class LogindMonitor;

/// What a desktop says about the owner of one of its windows.
struct WindowOwner
{
    /// The process shown to hold the window; a window-only identifier (isWindowOnly()) for a window whose process
    /// cannot be shown but that is followed by its own name; `kUnknownProcess` for none.
    qint32 processIdentifier = Workspace::kUnknownProcess;
    /// The X11 WM_CLASS instance and class; a Wayland app id stands for both.
    QString instance;
    QString windowClass;

    bool operator==(const WindowOwner&) const = default;
};

/// A window's owner as its desktop names it: a Wayland app id, or the X11 WM_CLASS instance and class.
QString windowOwnerName(const WindowOwner& owner);

/// Whether an application's identifier stands for windows whose process cannot be shown (an X client whose
/// connecting process ended, say) rather than for a process: such an application is named from its windows alone,
/// and is ended by ending its windows, never by a signal. No process has such a number.
constexpr bool isWindowOnly(qint32 processIdentifier)
{
    return processIdentifier < 0;
}

/// The part of a Linux desktop's workspace that does not depend on how its windows are learnt: the windows of one
/// process form one application, named after its desktop entry (else its executable); the front application is
/// the active window's; sleep, wake and the session come from logind. A desktop's own workspace hands its windows
/// to `updateApplications` whenever they change and closes windows its own way.
class WindowedWorkspace : public Workspace
{
    Q_OBJECT

public:
    std::optional<RunningApplication> frontmostApplication() const override;
    QList<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(qint32 processIdentifier) const override;
    KillOutcome sendKillSignal(const RunningApplication& application) override;
    /// The Icon= of the application's desktop entry.
    std::optional<QString> applicationIconName(const QString& bundleIdentifier) override;
    std::optional<QString> blindness() const override { return m_blindness; }
    std::optional<QString> unnamedFrontWindow() const override { return m_unnamedFrontWindow; }

    /// Also follows the launches that GLib announces on this bus, as menus and docks start programs, before the
    /// program shows a window. Any client of the bus may send one: the process it names counts only when it is the
    /// user's and is named by what /proc says of it, never by the entry the announcement names.
    void followLaunchAnnouncements(const QDBusConnection& bus);

    /// How long after a recorded process ended the windows it left are named again: a program's windows go a moment
    /// after it, as its desktop notices.
    static constexpr int kEndedProcessGraceMilliseconds = 2000;

protected:
    explicit WindowedWorkspace(QObject* parent = nullptr);
    ~WindowedWorkspace() override;

    /// Brings the applications up to date with the owners of the desktop's windows, in its order, and the process
    /// of the active window (`kUnknownProcess` for none). New processes are launches; with `announce` the launches
    /// and a new front application are signalled (what runs at start was not launched now).
    void updateApplications(const QList<WindowOwner>& windows, qint32 activeProcess, bool announce);
    /// Forgets every application, announcing that nothing is in front: the desktop is gone.
    void clearApplications();
    /// Says why the desktop's windows cannot be seen (the reason for blindBecause()), or that they are seen again.
    void setBlindness(std::optional<QString> reason);
    /// Says both what setBlindness() says and which application's window is in front without a process to name it.
    void setSight(std::optional<QString> blindnessReason, std::optional<QString> unnamedFrontWindow);
    /// A new window of a known process identifier may belong to a newer process that reuses it: the old record
    /// goes, so that the window counts as a launch.
    void forgetIfReused(qint32 processIdentifier);
    /// Whether the process recorded under this number has ended: the number names another process now, or it is
    /// gone and its windows had the time to go with it (kEndedProcessGraceMilliseconds). What was learnt of it no
    /// longer holds, and a window still named for it is to be followed by itself (a window-only identifier) from now
    /// on.
    bool hasEnded(qint32 processIdentifier);
    /// A new window-only identifier (isWindowOnly()), never given before by this workspace.
    qint32 newWindowOnlyIdentifier() { return --m_lastWindowOnly; }
    /// A process with windows has ended: the desktop's workspace names its windows again (hasEnded()). Called a
    /// moment after the end, once the windows that ended with it are likely gone.
    virtual void recordedProcessEnded() {}
    /// The identity of the process recorded under this number; nothing for none (or a window-only application).
    std::optional<ProcessIdentity> recordedIdentity(qint32 processIdentifier) const;
    /// Whether this process was reported and still has windows.
    bool hasWindows(qint32 processIdentifier) const;
    /// Whether the application is the one reported for its process (its executable, where it names one).
    bool isReported(const RunningApplication& application) const;
    /// Forgets the installed desktop entries, to read them again when next needed.
    void reloadDesktopEntries() { m_desktopEntries.reset(); }
    const DesktopEntryIndex& desktopEntries();

private Q_SLOTS:
    void launchAnnounced(const QDBusMessage& message);

private:
    struct ProcessRecord
    {
        RunningApplication application;
        ProcessIdentity identity;
        /// Windows of the process that the desktop lists; a process without any is kept, unlisted, while it
        /// lives, so that a window it opens later is no launch.
        int windowCount = 0;
        /// Known from a launch announcement and showing no window yet: running while it lives.
        bool announced = false;
    };

    /// Why a window of the desktop is left out of the applications.
    enum class DropReason { noAppId, noProcess, noProcessRecord };
    struct DroppedWindow
    {
        WindowOwner owner;
        DropReason reason;

        bool operator==(const DroppedWindow&) const = default;
    };
    /// Says on the platform's debug lines why each window left out is not followed: once, while it stays left out.
    void sayDropped(const QList<DroppedWindow>& dropped);

    std::optional<ProcessRecord> makeProcessRecord(const WindowOwner& owner);
    /// An application named from its window alone: its desktop entry, else its class.
    std::optional<ProcessRecord> makeWindowOnlyRecord(const WindowOwner& owner);
    /// Watches the end of every recorded process that has windows, and only those.
    void watchRecordedProcesses();
    void watchedProcessEnded(qint32 processIdentifier);
    /// How many times, a millisecond apart, an announced process on its way to its program is looked at again.
    static constexpr int kLaunchHelperLooks = 500;
    /// A launch announced for this process: a launch unless the process is known.
    void recordAnnouncedLaunch(qint32 processIdentifier, int looksLeft);

    LogindMonitor* m_logind = nullptr;
    std::optional<DesktopEntryIndex> m_desktopEntries;
    QHash<qint32, ProcessRecord> m_processes;
    /// The processes with windows, in the order the desktop lists their first windows.
    QList<qint32> m_listed;
    /// The windows the last update left out, and why.
    QList<DroppedWindow> m_dropped;
    qint32 m_frontmost = kUnknownProcess;
    qint32 m_lastWindowOnly = 0;
    /// A process file descriptor of each recorded process with windows, which becomes readable when it ends.
    struct ProcessWatch
    {
        ProcessIdentity identity;
        QSocketNotifier* notifier = nullptr;
    };
    QHash<qint32, ProcessWatch> m_watches;
    /// Since when each recorded process with windows is seen to have ended.
    QHash<qint32, QElapsedTimer> m_endedAt;
    std::optional<QDBusConnection> m_launchBus;
    std::optional<QString> m_blindness;
    std::optional<QString> m_unnamedFrontWindow;
};

} // namespace vesper::platform
