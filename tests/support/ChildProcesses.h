#pragma once

#include "support/TimeScale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesper::test {

/// The processes a test starts. They end with the object, newest first, also when the test fails: each is
/// asked to terminate (so that a server removes its socket and lock files) and killed if it does not. What a
/// process started in turn and still runs when it ends (the services a message bus activated) ends with it: left to
/// itself it would outlive the bus and the test, one more at every test.
class ChildProcesses
{
public:
    ChildProcesses() = default;
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;
    ~ChildProcesses() { stopAll(); }

    /// Ends every process started so far, newest first.
    void stopAll()
    {
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            QProcess& process = **it;
            if (process.state() == QProcess::NotRunning)
                continue;
            // Taken before the parent ends, while their numbers are still theirs: signalled through these
            // handles, a number given to another program since reaches nobody.
            const std::vector<int> children = childHandles(static_cast<pid_t>(process.processId()));
            process.terminate();
            if (!process.waitForFinished(scaledMilliseconds(3000))) {
                process.kill();
                process.waitForFinished(scaledMilliseconds(3000));
            }
            endAll(children);
        }
        m_processes.clear();
    }

    /// Starts a program; nothing when it cannot be started.
    QProcess* start(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        return launch(program, arguments, environment, false);
    }

    /// Starts a server that holds a place other tests need (a display, a bus): it also ends when the test's process
    /// dies without ending it (a time-out, a crash), so that the place is free again. Not for programs a test
    /// launches as a user would: what they start in turn could inherit the signal.
    QProcess* startService(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        return launch(program, arguments, environment, true);
    }

private:
    /// Process handles (pidfds) of the process's descendants now: a message bus starts each service through a
    /// process of its own in between.
    static std::vector<int> childHandles(pid_t parent)
    {
        std::vector<int> handles;
        std::vector<pid_t> parents{parent};
        while (!parents.empty()) {
            const pid_t next = parents.back();
            parents.pop_back();
            const QString tasks = QStringLiteral("/proc/%1/task").arg(next);
            for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile file(tasks + u'/' + task + QStringLiteral("/children"));
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                for (const QByteArray& child : file.readAll().split(' ')) {
                    bool isNumber = false;
                    const pid_t pid = child.trimmed().toInt(&isNumber);
                    const int handle = isNumber && pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
                    if (handle < 0)
                        continue;
                    handles.push_back(handle);
                    parents.push_back(pid);
                }
            }
        }
        return handles;
    }

    /// Asks each to terminate, and kills those that have not ended by the deadline.
    static void endAll(const std::vector<int>& handles)
    {
        for (const int handle : handles)
            ::syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0);
        for (const int handle : handles) {
            // A process handle becomes readable when its process ends.
            pollfd ended{handle, POLLIN, 0};
            if (::poll(&ended, 1, scaledMilliseconds(3000)) != 1)
                ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
            ::close(handle);
        }
    }

    QProcess* launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                     bool endsWithTheTest)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        if (endsWithTheTest) {
            // A test that died before the signal was set has already left the child to another parent.
            process->setChildProcessModifier([parent = ::getpid()] {
                if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
                    ::_exit(127);
            });
        }
        process->start(program, arguments);
        if (!process->waitForStarted(scaledMilliseconds(5000)))
            return nullptr;
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace vesper::test
