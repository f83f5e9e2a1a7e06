#pragma once

#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Workspace.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesper {

/// What a browser's extension last said about its focused window.
struct BrowserTabReport
{
    /// Which build of the extension spoke: "chromium" or "firefox".
    QString engine;
    bool windowFocused = false;
    /// The active tab of the last focused window; absent when that window has no tab.
    std::optional<qint64> tabId;
    /// That tab's URL, trimmed; absent when it has none.
    std::optional<QString> url;
    Date receivedAt;
    /// Changes only when the tab or its URL does, so a page reported again is still the same report.
    quint64 sequence = 0;

    bool operator==(const BrowserTabReport&) const = default;
};

/// The extension's answer to a request to set a tab's URL.
struct BrowserSetURLResult
{
    qint64 requestId = 0;
    bool ok = false;
    /// The browser's reason when it refused.
    std::optional<QString> error;

    bool operator==(const BrowserSetURLResult&) const = default;
};

/// One running bridge, that is one browser (profile) with the extension connected.
struct BrowserConnection
{
    quint64 id = 0;
    Date connectedAt;
    /// The browser's process, as the bridge (its child) reports it.
    std::optional<qint64> browserPid;
    /// The supported browser whose program started the bridge, when it is one.
    std::optional<QString> browserBundleIdentifier;
    std::optional<BrowserTabReport> report;
    /// When a report was asked for that has not come yet.
    std::optional<Date> reportRequestedAt;
    std::optional<BrowserSetURLResult> lastSetURLResult;

    bool operator==(const BrowserConnection&) const = default;
};

/// The application's side of the browser bridges: one connection per running bridge, each keeping the last thing
/// its browser reported, so a question about a browser's focused tab is answered at once, without waiting on the
/// browser. Commands go the other way. The transport (the bridges' local socket) feeds it through
/// openConnection(), receiveMessage() and closeConnection(). Main thread only.
class BrowserHub : public QObject
{
    Q_OBJECT

public:
    /// Sends one message to a bridge; false when it can no longer be sent.
    using MessageSender = std::function<bool(const QByteArray& message)>;

    explicit BrowserHub(std::shared_ptr<platform::Clock> clock, QObject* parent = nullptr);

    /// A bridge connected; its browser is asked for a report at once. Returns the connection's id.
    quint64 openConnection(MessageSender sender);
    void closeConnection(quint64 connectionId);
    /// One message from the bridge or its extension. Messages that do not read as the protocol's are ignored.
    void receiveMessage(quint64 connectionId, const QByteArray& message);

    std::optional<BrowserConnection> connection(quint64 connectionId) const;
    QList<BrowserConnection> connections() const;

    /// The connection that speaks for this running application, when it is a supported browser: the bridge
    /// started by that very process first, then bridges of the same browser, then bridges of a browser of the
    /// same engine that could not be named; among equals a focused window, then the latest report.
    std::optional<quint64> connectionFor(const platform::RunningApplication& application) const;

    /// Asks the browser for a fresh report, unless an earlier request is still unanswered. False when the
    /// connection is gone.
    bool requestReport(quint64 connectionId);
    /// Asks the browser to show the URL in the tab. Returns the request's id, or nothing when the connection is
    /// gone. The answer arrives later as the connection's lastSetURLResult.
    std::optional<qint64> sendSetURL(quint64 connectionId, qint64 tabId, const QString& url);

    Date now() const { return m_clock->now(); }

Q_SIGNALS:
    /// A browser reported another page or focus state.
    void reportChanged(quint64 connectionId);
    void connectionClosed(quint64 connectionId);

private:
    struct Entry
    {
        BrowserConnection state;
        MessageSender sender;
    };

    bool send(Entry& entry, const QJsonObject& message);
    void receiveReport(Entry& entry, const QJsonObject& message);

    std::shared_ptr<platform::Clock> m_clock;
    QHash<quint64, Entry> m_entries;
    quint64 m_nextConnectionId = 1;
    quint64 m_nextSequence = 1;
    qint64 m_nextRequestId = 1;
};

} // namespace vesper
