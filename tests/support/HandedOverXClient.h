#pragma once

#include "support/ChildProcesses.h"

#include <QProcessEnvironment>
#include <QString>

#include <sys/types.h>

namespace vesper::test {

/// An X11 program that forked once it had opened the display (vesper-handed-over-x-client): its first process ended
/// and its child holds the connection, and the window of the given instance name, on. The child ends with the object.
class HandedOverXClient
{
public:
    HandedOverXClient(ChildProcesses& processes, const QString& program, const QProcessEnvironment& environment,
                      const QString& instance, bool declareHolder);
    ~HandedOverXClient();
    HandedOverXClient(const HandedOverXClient&) = delete;
    HandedOverXClient& operator=(const HandedOverXClient&) = delete;

    /// The first process has ended and the child holds the window.
    bool isReady() const { return m_connected > 0 && m_holderHandle >= 0; }
    /// The process that connected, which has ended.
    pid_t connected() const { return m_connected; }
    /// The child that holds the connection.
    pid_t holder() const { return m_holder; }
    bool holderEnded() const;

private:
    pid_t m_connected = 0;
    pid_t m_holder = 0;
    int m_holderHandle = -1;
};

} // namespace vesper::test
