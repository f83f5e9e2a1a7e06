#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

namespace vesper::platform {

/// The user ids that own the TCP sockets listening on the port that would take a connection to the address: those
/// bound to the address itself or to the any-address of a family that reaches it (an IPv6 socket bound to "::"
/// takes IPv4 connections too). Read from /proc/net/tcp and /proc/net/tcp6, where Linux names each socket's owner.
QList<uint> listenerOwners(const QHostAddress& address, quint16 port);

/// The same for the text of one of those files; `ipv6` says which of the two it is.
QList<uint> listenerOwnersInTable(const QByteArray& table, bool ipv6, const QHostAddress& address, quint16 port);

} // namespace vesper::platform
