/*
 * Starts helper programs that keep X connections or windows open, and steers and ends them through
 * process handles (pidfds) instead of bare numbers, which the kernel may give to another process.
 * HandedOverXClient runs a program that forks, reads the child's number from the line it prints
 * and opens a handle on that child. ProgramHolding runs a program under a requested number or
 * whatever number it gets, and follows its progress through the words it writes to a ready file.
 * Both constructors report failure through their state, so a caller asks isReady() or isStarted()
 * before using the rest.
 */
#include "support/HandedOverXClient.h"

#include "support/EventWait.h"
#include "support/ReusedProcessIdentifier.h"
#include "support/TimeScale.h"

#include <QFile>
#include <QProcess>

#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesper::test {

namespace {

/// waitid's kind of identifier for a process handle (P_PIDFD), which older C libraries do not name.
constexpr auto kByHandle = static_cast<idtype_t>(3);

// Gives -1 when the process does not exist or the kernel refuses, so callers test for a negative
// handle.
int openProcessHandle(pid_t process)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
}

// A process handle turns readable once its process has ended, and the timeout of 0 makes this a
// look, not a wait. Poll passes over a negative descriptor and returns 0, so a handle that was
// never opened reads as not ended.
bool handleEnded(int handle)
{
    pollfd ended{handle, POLLIN, 0};
    return ::poll(&ended, 1, 0) == 1;
}

/// The parent of a process, from /proc; 0 when it cannot be read.
pid_t parentOf(pid_t process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The command name may hold spaces and parentheses: the fields after it follow its last ')'.
    const QByteArray text = stat.readAll();
    // For "42 (a b) S 7 ..." the part after ") " splits into "S", "7" and so on, so fields[1] is
    // the parent, 7.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toInt()) : 0;
}

} // namespace

HandedOverXClient::HandedOverXClient(ChildProcesses& processes, const QString& program,
                                     const QProcessEnvironment& environment, const QString& instance,
                                     bool declareHolder)
    : HandedOverXClient(processes, program, environment, instance,
                        Options{.declares = declareHolder ? Options::Declares::holder : Options::Declares::nothing})
{
}

HandedOverXClient::HandedOverXClient(ChildProcesses& processes, const QString& program,
                                     const QProcessEnvironment& environment, const QString& instance,
                                     const Options& options)
{
    QStringList arguments{instance};
    switch (options.declares) {
    case Options::Declares::nothing:
        break;
    case Options::Declares::holder:
        arguments.append(QStringLiteral("--declare-holder"));
        break;
    case Options::Declares::connectingProcess:
        arguments.append(QStringLiteral("--declare-connecting"));
        break;
    case Options::Declares::another:
        arguments.append(QStringLiteral("--declare=%1").arg(options.declared));
        break;
    }
    if (options.bothStay)
        arguments.append(QStringLiteral("--both-stay"));
    if (options.mapOnSignal)
        arguments.append(QStringLiteral("--map-on-signal"));
    QProcess* first = processes.start(program, arguments, environment);
    if (!first || !first->waitForStarted()) {
        m_problem = "it did not start";
        return;
    }
    const auto connected = static_cast<pid_t>(first->processId());
    if (options.bothStay) {
        // The first process prints the child's number and stays.
        while (!first->canReadLine() && first->waitForReadyRead(scaledMilliseconds(10000))) {
        }
        // Opened while the first process still runs. When it does not stay, m_connectedHandle
        // keeps its -1, which holdersEnded() and the destructor pass over.
        m_connectedHandle = openProcessHandle(connected);
    } else if (!first->waitForFinished(scaledMilliseconds(10000)) || first->exitCode() != 0) {
        m_problem = "its first process did not end well: " + first->readAllStandardError().toStdString();
        return;
    }
    bool isNumber = false;
    // An empty line, as when the wait above ran out, fails the conversion and leaves isNumber
    // false.
    m_holder = first->readLine().trimmed().toInt(&isNumber);
    if (!isNumber || (options.bothStay && m_connectedHandle < 0)) {
        m_problem = "it printed no number";
        return;
    }
    // The child is not the test's: it is reached through a handle that never names another process.
    m_holderHandle = openProcessHandle(m_holder);
    // Set last: the early returns above leave it 0, so isReady() stays false after them.
    m_connected = connected;
}

HandedOverXClient::~HandedOverXClient()
{
    // The child is not this process's to reap, so it is signalled and its handle closed, no more.
    // Signalling a process that has already ended merely fails, which is why the result is not
    // looked at.
    for (const int handle : {m_holderHandle, m_connectedHandle}) {
        if (handle < 0)
            continue;
        ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
        ::close(handle);
    }
}

bool HandedOverXClient::holderEnded() const
{
    return handleEnded(m_holderHandle);
}

bool HandedOverXClient::holdersEnded() const
{
    return holderEnded() && (m_connectedHandle < 0 || handleEnded(m_connectedHandle));
}

bool HandedOverXClient::mapWindow() const
{
    // Success means that the signal was sent, not that the window is mapped yet.
    return ::syscall(SYS_pidfd_send_signal, m_holderHandle, SIGUSR1, nullptr, 0) == 0;
}

// There are three ways to the process: a launcher whose forked worker gets the number, a plain
// start when the number is 0, or a start under the given number. A failure in any of them leaves
// m_pid at 0, which isStarted() reports.
ProgramHolding::ProgramHolding(ChildProcesses& processes, const QString& program,
                               const QProcessEnvironment& environment, Holds holds, pid_t number, const QString& folder,
                               const QString& instance)
    : m_holds(holds)
{
    // Counts across all objects of this test process, so two programs in one folder write to
    // different files: holding-1, holding-2.
    static int made = 0;
    m_readyFile = folder + QStringLiteral("/holding-%1").arg(++made);
    // Indexed by the value of Holds, so the order must follow the enum: windowOnSignal is 2 and
    // gives "window-on-signal".
    static constexpr const char* kWhat[] = {"nothing",    "window",   "window-on-signal",
                                            "duplicated", "received", "inherited"};
    QStringList command{program, QStringLiteral("--hold=") + QLatin1StringView(kWhat[static_cast<int>(holds)]),
                        QStringLiteral("--ready=") + m_readyFile, QStringLiteral("--instance=") + instance};
    if (holds == Holds::inherited) {
        // The parent connects and is any process; its forked worker gets the number.
        command.append(QStringLiteral("--worker=%1").arg(number));
        QProcess* launcher = processes.start(command.takeFirst(), command, environment);
        // The worker exists once the word is there. Its parent must then be the launcher;
        // otherwise the number belongs to some other process.
        if (!launcher || !waitForWord("holding") || parentOf(number) != static_cast<pid_t>(launcher->processId()))
            return;
        m_pid = number;
    } else if (number == 0) {
        QProcess* started = processes.start(command.takeFirst(), command, environment);
        if (!started)
            return;
        m_pid = static_cast<pid_t>(started->processId());
    } else {
        const std::optional<pid_t> started = startUnderProcessIdentifier(number, command, environment);
        if (!started)
            return;
        m_pid = *started;
        // No QProcess stands behind a program started this way, so the destructor has to reap it.
        m_isChild = true;
    }
    m_handle = openProcessHandle(m_pid);
    if (m_handle < 0)
        m_pid = 0;
}

ProgramHolding::~ProgramHolding()
{
    // The kill comes before waitpid, which would otherwise block for as long as the program runs.
    if (m_handle >= 0) {
        ::syscall(SYS_pidfd_send_signal, m_handle, SIGKILL, nullptr, 0);
        ::close(m_handle);
    }
    if (m_isChild)
        ::waitpid(m_pid, nullptr, 0);
}

bool ProgramHolding::waitForWord(const QByteArray& word)
{
    // A missing or half-written file just means another round. The whole content must equal the
    // word, so a later word has to replace the earlier one, not follow it.
    return pollUntil([&] {
        QFile file(m_readyFile);
        return file.open(QIODevice::ReadOnly) && file.readAll() == word;
    });
}

bool ProgramHolding::waitUntilHolding()
{
    return isStarted() && waitForWord(m_holds == Holds::windowOnSignal ? "waiting" : "holding");
}

bool ProgramHolding::showWindow()
{
    return ::syscall(SYS_pidfd_send_signal, m_handle, SIGUSR1, nullptr, 0) == 0 && waitForWord("shown");
}

bool ProgramHolding::isAlive() const
{
    // The sign is tested first because handleEnded() calls a negative handle not ended, which
    // would read as alive here.
    return m_handle >= 0 && !handleEnded(m_handle);
}

std::string ProgramHolding::howItEnded() const
{
    // Read without reaping it; only a child of this process can be read so (the inherited worker is not).
    siginfo_t ended{};
    // With WNOHANG a child that still runs also makes waitid return 0, but si_pid is then 0.
    // WNOWAIT leaves the exit status for whoever reaps the child later.
    if (m_handle < 0 || ::waitid(kByHandle, static_cast<id_t>(m_handle), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        ended.si_pid == 0)
        return "how it ended cannot be read";
    // The meaning of si_status depends on si_code: the exit code after a normal exit, else the
    // signal's number, such as 9 for SIGKILL.
    if (ended.si_code == CLD_EXITED)
        return "it exited with " + std::to_string(ended.si_status) + " (0: the X server closed its connection)";
    return "it was killed by signal " + std::to_string(ended.si_status);
}

} // namespace vesper::test
