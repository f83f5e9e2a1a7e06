/*
 * Creates a child process under a chosen number with clone3, then runs a program in it.
 * ProgramUnderReusedNumber keeps such a child running sleep, and kills and reaps it on
 * destruction.
 */
#include "support/ReusedProcessIdentifier.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStandardPaths>

#include <linux/sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <signal.h>
#include <vector>

namespace vesper::test {

std::optional<pid_t> startUnderProcessIdentifier(pid_t wanted, const QStringList& command,
                                                 const QProcessEnvironment& environment)
{
    if (command.isEmpty())
        return std::nullopt;
    // Everything the child needs is made before it exists: it runs nothing but the exec.
    std::vector<QByteArray> arguments;
    for (const QString& argument : command)
        arguments.push_back(argument.toLocal8Bit());
    // These pointers refer into the byte arrays above, which must stay unchanged until the exec;
    // the null ends the list.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (const QString& variable : environment.toStringList())
        variables.push_back(variable.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t tid = wanted;
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<__u64>(&tid);
    args.set_tid_size = 1;
    // Returns twice, as fork does: 0 in the child, the new number in the parent, or -1 when the
    // number is taken or the right to choose it is lacking.
    const long child = ::syscall(SYS_clone3, &args, sizeof(args));
    if (child == 0) {
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (child != wanted)
        return std::nullopt;
    return static_cast<pid_t>(child);
}

ProgramUnderReusedNumber::ProgramUnderReusedNumber(pid_t number)
    : m_pid(startUnderProcessIdentifier(number, {QStringLiteral("sleep"), QStringLiteral("600")}))
{
}

ProgramUnderReusedNumber::~ProgramUnderReusedNumber()
{
    // Without a child there is nothing to end, and no number to signal.
    if (!m_pid)
        return;
    ::kill(*m_pid, SIGKILL);
    ::waitpid(*m_pid, nullptr, 0);
}

bool ProgramUnderReusedNumber::isRunningItsProgram() const
{
    // Compares resolved paths, since sleep may be found through a symbolic link while /proc names
    // the real file.
    return m_pid && QFileInfo(QStringLiteral("/proc/%1/exe").arg(*m_pid)).canonicalFilePath() ==
                        QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath();
}

bool ProgramUnderReusedNumber::isAlive() const
{
    // With WNOHANG, 0 means that the child exists and has not ended.
    return m_pid && ::waitpid(*m_pid, nullptr, WNOHANG) == 0;
}

} // namespace vesper::test
