#pragma once

#include "support/TimeScale.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <memory>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace vesper::test {

/// The processes a test starts. They end with the object, newest first, also when the test fails: each is
/// asked to terminate (so that a server removes its socket and lock files) and killed if it does not.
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
            process.terminate();
            if (!process.waitForFinished(scaledMilliseconds(3000))) {
                process.kill();
                process.waitForFinished(scaledMilliseconds(3000));
            }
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
