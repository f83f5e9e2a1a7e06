/*
 * Keeps one entry per connected bridge, with its sender and the last state its messages gave.
 * Incoming messages pass through receiveMessage(), which updates the entry; queries copy that
 * state, and commands go out through the entry's sender. A request for a report is marked as
 * pending until receiveReport() clears the mark, which both prevents repeated requests and lets a
 * reader measure the wait. Connection ids, request ids and report sequences come from separate
 * counters.
 */
#include "browser/BrowserHub.h"

#include "browser/SupportedBrowsers.h"
#include "browser/bridge/BridgeProtocol.h"
#include "platform/Json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <tuple>

namespace vesper {

namespace {

/// The message as a JSON object; nothing when it is none.
std::optional<QJsonObject> parsedObject(const QByteArray& message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> nonEmptyTrimmed(const std::optional<QString>& text)
{
    // Text of nothing but white space counts as absent.
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

} // namespace

BrowserHub::BrowserHub(std::shared_ptr<platform::Clock> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

quint64 BrowserHub::openConnection(MessageSender sender)
{
    // Ids are not reused, so one kept after its connection closed cannot address a newer bridge.
    const quint64 id = m_nextConnectionId++;
    Entry& entry = m_entries[id];
    entry.state.id = id;
    entry.state.connectedAt = now();
    entry.sender = std::move(sender);
    // The extension may have reported before the bridge reached us; ask again so the cache fills at once.
    requestReport(id);
    return id;
}

void BrowserHub::closeConnection(quint64 connectionId)
{
    // The entry is gone before the signal, so a slot that asks for this connection gets nothing.
    // Closing an unknown id stays silent.
    if (m_entries.remove(connectionId))
        Q_EMIT connectionClosed(connectionId);
}

void BrowserHub::receiveMessage(quint64 connectionId, const QByteArray& message)
{
    const auto found = m_entries.find(connectionId);
    if (found == m_entries.end())
        return;
    const std::optional<QJsonObject> object = parsedObject(message);
    if (!object)
        return;
    // In each branch the fields are read before the state is assigned. A missing required field
    // throws first, and the entry keeps its old values instead of half of the new ones.
    try {
        const json::ObjectReader reader(*object, QString());
        const QString type = reader.requiredString(QStringLiteral("type"));
        if (type == QLatin1String(bridge::kHelloType)) {
            const qint64 pid = reader.requiredInt(QStringLiteral("browserPid"));
            const std::optional<QString> executable = reader.optionalString(QStringLiteral("browserExecutable"));
            found->state.browserPid = pid > 0 ? std::optional(pid) : std::nullopt;
            const SupportedBrowser* browser = executable ? supportedBrowserForExecutable(*executable) : nullptr;
            // An unknown or absent executable clears the identifier, which leaves connectionFor()
            // to go by the engine in the report.
            found->state.browserBundleIdentifier =
                browser ? std::optional(browser->bundleIdentifier) : std::optional<QString>();
        } else if (type == QLatin1String(bridge::kFocusedURLType)) {
            receiveReport(*found, *object);
        } else if (type == QLatin1String(bridge::kSetURLResultType)) {
            // Only the latest answer is kept, so whoever waits for one has to compare the
            // requestId.
            found->state.lastSetURLResult = BrowserSetURLResult{
                .requestId = reader.requiredInt(QStringLiteral("requestId")),
                .ok = reader.requiredBool(QStringLiteral("ok")),
                .error = reader.optionalString(QStringLiteral("error")),
            };
        }
    } catch (const json::DecodingError&) {
        // A message we cannot read changes nothing; the next report will do.
    }
}

void BrowserHub::receiveReport(Entry& entry, const QJsonObject& message)
{
    const json::ObjectReader reader(message, QString());
    BrowserTabReport report{
        .engine = reader.requiredString(QStringLiteral("browser")),
        .windowFocused = reader.requiredBool(QStringLiteral("windowFocused")),
        .tabId = reader.optionalInt(QStringLiteral("tabId")),
        .url = nonEmptyTrimmed(reader.optionalString(QStringLiteral("url"))),
        .receivedAt = now(),
    };
    // A URL is only of use with the tab that shows it, which a redirect addresses.
    if (!report.tabId)
        report.url.reset();
    // A reference into the entry, not a copy: the comparisons and the sequence must be worked out
    // before the new report is stored over it.
    const std::optional<BrowserTabReport>& previous = entry.state.report;
    const bool samePage =
        previous && previous->engine == report.engine && previous->tabId == report.tabId && previous->url == report.url;
    const bool changed = !samePage || previous->windowFocused != report.windowFocused;
    // If a page with sequence 5 loses focus, the signal is sent but the sequence stays 5; a new
    // URL or tab takes the next number. A report that repeats everything only renews receivedAt.
    report.sequence = samePage ? previous->sequence : m_nextSequence++;
    entry.state.report = report;
    entry.state.reportRequestedAt.reset();
    // Sent after the entry is up to date, so slots read the new report.
    if (changed)
        Q_EMIT reportChanged(entry.state.id);
}

std::optional<BrowserConnection> BrowserHub::connection(quint64 connectionId) const
{
    const auto found = m_entries.constFind(connectionId);
    if (found == m_entries.constEnd())
        return std::nullopt;
    return found->state;
}

QList<BrowserConnection> BrowserHub::connections() const
{
    QList<BrowserConnection> all;
    for (const Entry& entry : m_entries)
        all.append(entry.state);
    // The hash has no fixed order; sorting by id gives the order in which the connections were
    // opened.
    std::ranges::sort(all, {}, &BrowserConnection::id);
    return all;
}

std::optional<quint64> BrowserHub::connectionFor(const platform::RunningApplication& application) const
{
    const SupportedBrowser* browser =
        application.bundleIdentifier ? supportedBrowser(*application.bundleIdentifier) : nullptr;
    if (!browser)
        return std::nullopt;
    const auto rank = [&](const BrowserConnection& connection) {
        if (application.processIdentifier > 0 && connection.browserPid == application.processIdentifier)
            return 3;
        // A bridge known to belong to another browser ranks 0 even when the engine is the same.
        // The engine is consulted only while the bridge's browser is unnamed.
        if (connection.browserBundleIdentifier)
            return *connection.browserBundleIdentifier == browser->bundleIdentifier ? 2 : 0;
        return connection.report && connection.report->engine == browser->engine ? 1 : 0;
    };
    const auto key = [&](const BrowserConnection& connection) {
        const bool focused = connection.report && connection.report->windowFocused;
        const Date reportedAt = connection.report ? connection.report->receivedAt : Date(0);
        // Compared from left to right, so an unfocused bridge of rank 2 beats a focused one of
        // rank 1. The unique id at the end settles ties, which keeps the choice independent of the
        // hash order.
        return std::tuple(rank(connection), focused, reportedAt, connection.id);
    };
    std::optional<quint64> best;
    std::tuple<int, bool, Date, quint64> bestKey;
    for (const Entry& entry : m_entries) {
        const auto candidate = key(entry.state);
        // Rank 0 is refused even when it is the only candidate.
        if (std::get<0>(candidate) > 0 && (!best || candidate > bestKey)) {
            best = entry.state.id;
            bestKey = candidate;
        }
    }
    return best;
}

bool BrowserHub::requestReport(quint64 connectionId)
{
    const auto found = m_entries.find(connectionId);
    if (found == m_entries.end())
        return false;
    // A pending request counts as success, and its time is left alone so that the wait is measured
    // from the first request.
    if (found->state.reportRequestedAt)
        return true;
    if (!send(*found, QJsonObject{{QStringLiteral("type"), QLatin1String(bridge::kGetFocusedURLType)}}))
        return false;
    // Set only after the message was sent. Otherwise a failed send would look like a slow browser
    // and hold back later requests.
    found->state.reportRequestedAt = now();
    return true;
}

std::optional<qint64> BrowserHub::sendSetURL(quint64 connectionId, qint64 tabId, const QString& url)
{
    const auto found = m_entries.find(connectionId);
    if (found == m_entries.end())
        return std::nullopt;
    // Used up even if sending fails, so the numbers can have gaps but do not repeat.
    const qint64 requestId = m_nextRequestId++;
    const QJsonObject message{{QStringLiteral("type"), QLatin1String(bridge::kSetURLType)},
                              {QStringLiteral("requestId"), requestId},
                              {QStringLiteral("tabId"), tabId},
                              {QStringLiteral("url"), url}};
    if (!send(*found, message))
        return std::nullopt;
    // The id says that the request was sent, not that the tab has changed.
    return requestId;
}

bool BrowserHub::send(Entry& entry, const QJsonObject& message)
{
    // A connection opened with an empty sender counts as one that cannot send.
    return entry.sender && entry.sender(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

} // namespace vesper
