#pragma once

#include "support/AttackingProcess.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesper::test {

/// Connections that another user of the computer (nobody) makes to 127.0.0.1:port from sockets bound to the loopback
/// device (SO_BINDTODEVICE, which every user may set), each from a port of 127.0.0.1 that this process listens on
/// too: the other user took each port first, its address reused, and this process came to listen there after, as the
/// user's own model server does on its usual port once it starts.
class LoopbackDeviceClients
{
public:
    /// What each connection does once it has sent its request.
    enum class Ending {
        /// Reads the answer until the server ends the connection.
        readsTheAnswer,
        /// Is closed at once: the request goes out with the close, so that the other user's end is no open socket
        /// by the time the server reads it, only an entry waiting out its closing.
        closesAtOnce,
    };

    /// One connection per request, made before the constructor returns (they may still wait to be accepted).
    LoopbackDeviceClients(quint16 port, std::vector<std::string> requests, Ending ending);
    ~LoopbackDeviceClients();
    LoopbackDeviceClients(const LoopbackDeviceClients&) = delete;
    LoopbackDeviceClients& operator=(const LoopbackDeviceClients&) = delete;

    /// Whether every connection came from a port that this process listens on, as planned.
    bool fromPortsListenedOn() const { return m_listening && !m_clientPorts.empty(); }
    /// Waits for the other user to be done: the answers, one per request in order, each as it came (empty for a
    /// connection closed at once); nothing when it could not make them.
    std::optional<QList<QByteArray>> answers();
    /// Whether the server at the port has let go of every one of these connections: the kernel lists its end no more.
    bool serverLetGoOfThem() const;

private:
    quint16 m_port = 0;
    std::vector<quint16> m_clientPorts;
    std::vector<int> m_listeners;
    bool m_listening = false;
    int m_answers = -1;
    std::unique_ptr<AttackingProcess> m_attacker;
};

} // namespace vesper::test
