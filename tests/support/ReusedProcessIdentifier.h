#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace vesper::test {

/// Starts a program under a process identifier that is free now (its process ended and was reaped), as a program
/// started when the kernel's count came round to that number would get it: clone3 with set_tid, which takes root.
/// The program is the caller's child, in this environment; nothing when the identifier could not be had.
std::optional<pid_t>
startUnderProcessIdentifier(pid_t wanted, const QStringList& command,
                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

/// A program of the test's own (`sleep`) under the number of a process that ended; it ends with the object.
class ProgramUnderReusedNumber
{
public:
    explicit ProgramUnderReusedNumber(pid_t number);
    ~ProgramUnderReusedNumber();
    ProgramUnderReusedNumber(const ProgramUnderReusedNumber&) = delete;
    ProgramUnderReusedNumber& operator=(const ProgramUnderReusedNumber&) = delete;

    /// Whether it got the number.
    bool isStarted() const { return m_pid.has_value(); }
    /// Whether it has become its program (before that it is a copy of the test's process).
    bool isRunningItsProgram() const;
    bool isAlive() const;

private:
    std::optional<pid_t> m_pid;
};

} // namespace vesper::test
