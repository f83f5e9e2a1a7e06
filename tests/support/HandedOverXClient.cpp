#include "support/HandedOverXClient.h"

#include "support/TimeScale.h"

#include <QProcess>

#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesper::test {

HandedOverXClient::HandedOverXClient(ChildProcesses& processes, const QString& program,
                                     const QProcessEnvironment& environment, const QString& instance,
                                     bool declareHolder)
{
    QStringList arguments{instance};
    if (declareHolder)
        arguments.append(QStringLiteral("--declare-holder"));
    QProcess* first = processes.start(program, arguments, environment);
    if (!first || !first->waitForStarted())
        return;
    const auto connected = static_cast<pid_t>(first->processId());
    if (!first->waitForFinished(scaledMilliseconds(10000)) || first->exitCode() != 0)
        return;
    bool isNumber = false;
    m_holder = first->readAllStandardOutput().trimmed().toInt(&isNumber);
    if (!isNumber)
        return;
    // The child is not the test's: it is reached through a handle that never names another process.
    m_holderHandle = static_cast<int>(::syscall(SYS_pidfd_open, m_holder, 0));
    m_connected = connected;
}

HandedOverXClient::~HandedOverXClient()
{
    if (m_holderHandle < 0)
        return;
    ::syscall(SYS_pidfd_send_signal, m_holderHandle, SIGKILL, nullptr, 0);
    ::close(m_holderHandle);
}

bool HandedOverXClient::holderEnded() const
{
    pollfd ended{m_holderHandle, POLLIN, 0};
    return ::poll(&ended, 1, 0) == 1;
}

} // namespace vesper::test
