#pragma once

#include "support/ChildProcesses.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <string>

#include <sys/types.h>

namespace vesper::test {

/// An X11 program that forked once it had opened the display (vesper-handed-over-x-client): its first process ended
/// (or stays beside the child, as after a fork without exec) and its child holds the connection, and the window of the
/// given instance name, on. The child ends with the object.
class HandedOverXClient
{
public:
    struct Options
    {
        /// What the window names as its process (_NET_WM_PID).
        enum class Declares {
            nothing,
            /// The child, which holds the connection: the truth.
            holder,
            /// The first process, which connected and (unless it stays) ended.
            connectingProcess,
            /// The process `declared`.
            another,
        };
        Declares declares = Declares::nothing;
        pid_t declared = 0;
        /// The first process stays and keeps the connection too.
        bool bothStay = false;
        /// The window is mapped only by mapWindow().
        bool mapOnSignal = false;
    };

    HandedOverXClient(ChildProcesses& processes, const QString& program, const QProcessEnvironment& environment,
                      const QString& instance, bool declareHolder);
    HandedOverXClient(ChildProcesses& processes, const QString& program, const QProcessEnvironment& environment,
                      const QString& instance, const Options& options);
    ~HandedOverXClient();
    HandedOverXClient(const HandedOverXClient&) = delete;
    HandedOverXClient& operator=(const HandedOverXClient&) = delete;

    /// The child holds the window, and the first process has ended unless it stays.
    bool isReady() const { return m_connected > 0 && m_holderHandle >= 0; }
    /// The process that connected, which has ended unless it stays.
    pid_t connected() const { return m_connected; }
    /// The child that holds the connection.
    pid_t holder() const { return m_holder; }
    bool holderEnded() const;
    /// Every process that held the connection has ended.
    bool holdersEnded() const;
    /// Has the child map its window (Options::mapOnSignal); false when it could not be told.
    bool mapWindow() const;
    /// How the first process ended, for a failure message.
    const std::string& problem() const { return m_problem; }

private:
    pid_t m_connected = 0;
    pid_t m_holder = 0;
    int m_holderHandle = -1;
    /// The first process, while it stays.
    int m_connectedHandle = -1;
    std::string m_problem;
};

/// A program of the user's that is not blocked (vesper-handed-over-x-client --hold=...), holding nothing, a window of
/// its own, or an X connection that it did not make itself, under the process identifier of a process that ended (as
/// a program started when the kernel's count came round to it would get it) or under any. Its processes end with
/// the object.
class ProgramHolding
{
public:
    enum class Holds {
        nothing,
        window,
        /// A window made when showWindow() asks for it.
        windowOnSignal,
        /// A connection of its own, under two descriptors.
        duplicated,
        /// A connection another process made, received over a unix socket.
        received,
        /// A connection its parent made: it is a forked worker, the program that keeps it.
        inherited,
    };

    /// With `number` 0 the program takes whatever number it gets. The window's instance name is `instance`.
    ProgramHolding(ChildProcesses& processes, const QString& program, const QProcessEnvironment& environment,
                   Holds holds, pid_t number, const QString& folder, const QString& instance);
    ~ProgramHolding();
    ProgramHolding(const ProgramHolding&) = delete;
    ProgramHolding& operator=(const ProgramHolding&) = delete;

    /// Whether it got the number it was to have.
    bool isStarted() const { return m_pid > 0; }
    /// Waits until it holds what it is to hold (a window-on-signal: until it waits for the signal).
    bool waitUntilHolding();
    /// Has it make its window and waits until it is mapped (Holds::windowOnSignal).
    bool showWindow();
    bool isAlive() const;
    /// How it ended (a signal, or an exit, as when the X server closed its connection), where that can still be read;
    /// for a failure message.
    std::string howItEnded() const;
    pid_t processIdentifier() const { return m_pid; }

private:
    bool waitForWord(const QByteArray& word);

    QString m_readyFile;
    pid_t m_pid = 0;
    int m_handle = -1;
    /// Whether the program is this process's own child, to be reaped.
    bool m_isChild = false;
    Holds m_holds;
};

} // namespace vesper::test
