#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vesper::platform {

/// A window in sway's layout tree.
struct SwayWindow
{
    /// The Wayland app id; for an X11 window through Xwayland, its WM_CLASS class.
    QString appId;
    QString title;
    qint32 processIdentifier = 0;
    bool focused = false;

    bool operator==(const SwayWindow&) const = default;
};

/// The message types of sway's IPC that Vesperan sends.
enum class SwayMessageType : quint32 { getTree = 4 };

/// A request to sway's IPC socket: the "i3-ipc" magic, the payload's length and the type in the machine's byte
/// order, then the payload.
QByteArray encodeSwayMessage(SwayMessageType type, const QByteArray& payload = {});
/// The payload length and type of a reply header, when the header is well formed.
std::optional<std::pair<quint32, quint32>> decodeSwayHeader(const QByteArray& header);
/// The windows of a GET_TREE reply, tiled and floating, in the tree's order. Nodes without an app id or a
/// process are left out; nothing when the text is no tree.
std::optional<QList<SwayWindow>> parseSwayTreeWindows(const QByteArray& json);

/// Asks the sway behind this IPC socket for its windows. Blocks for at most `timeoutMilliseconds` in all;
/// nothing when sway does not answer in time or answers nonsense.
std::optional<QList<SwayWindow>> querySwayWindows(const QString& socketPath, int timeoutMilliseconds = 1000);

} // namespace vesper::platform
