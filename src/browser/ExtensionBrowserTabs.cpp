/*
 * Answers what a browser's focused tab shows, and redirects it, from the state the hub holds for
 * that browser's connection. Neither call waits: each looks at the last report or result, sends a
 * request if one is needed, and leaves the outcome to a later call, so callers have to ask
 * repeatedly. Between calls the object remembers the redirect sent on each connection, when a
 * browser process was first seen unconnected, and when manifests were written, all timed by the
 * hub's clock.
 */
#include "browser/ExtensionBrowserTabs.h"

#include "browser/BrowserHub.h"
#include "browser/SupportedBrowsers.h"

namespace vesper {

using platform::BrowserRedirect;
using platform::BrowserTabFailure;

ExtensionBrowserTabs::ExtensionBrowserTabs(std::shared_ptr<BrowserHub> hub) : m_hub(std::move(hub)) {}

ExtensionBrowserTabs::~ExtensionBrowserTabs() = default;

void ExtensionBrowserTabs::setBridgeSetup(const bridge::BrowserBridgeSetup& setup)
{
    // Failures are replaced as a whole, so a browser that now succeeds loses its old one, while
    // the times of written manifests add up over several set-ups.
    m_setupFailures = setup.failures;
    for (const QString& name : setup.manifestsWrittenFor)
        m_manifestsWrittenAt.insert(name, m_hub->now());
}

std::optional<QString> ExtensionBrowserTabs::browserName(const QString& bundleIdentifier) const
{
    const SupportedBrowser* browser = supportedBrowser(bundleIdentifier);
    return browser ? std::optional(browser->appName) : std::nullopt;
}

bool ExtensionBrowserTabs::isReadableBrowser(const platform::RunningApplication& application) const
{
    return m_hub && application.bundleIdentifier && isSupportedBrowser(*application.bundleIdentifier);
}

std::optional<BrowserConnection>
ExtensionBrowserTabs::connectionFor(const platform::RunningApplication& application) const
{
    const std::optional<quint64> connectionId = m_hub->connectionFor(application);
    return connectionId ? m_hub->connection(*connectionId) : std::nullopt;
}

std::optional<QString> ExtensionBrowserTabs::focusedURL(const platform::RunningApplication& application)
{
    // A failure belongs to the latest read only; a read that returns nothing without setting one
    // means that the answer is still open.
    m_lastFailure.reset();
    if (!isReadableBrowser(application))
        return std::nullopt;
    const std::optional<BrowserConnection> connection = connectionFor(application);
    if (!connection) {
        // Both dereferences rest on isReadableBrowser, which has found an identifier and a
        // supported browser behind it.
        const QString name = *browserName(*application.bundleIdentifier);
        m_lastFailure = unconnectedBrowserFailure(unconnectedBrowser(application, name), m_hub->now());
        return std::nullopt;
    }
    // Taken back here, so that a later loss of the connection starts a fresh wait instead of
    // counting from the first one.
    m_unconnectedSince.remove(application.processIdentifier);
    if (connection->report)
        return connection->report->url;

    // Connected but not heard from yet: ask, and call it a time-out once the browser has had its second.
    if (connection->reportRequestedAt &&
        m_hub->now().secondsSince(*connection->reportRequestedAt) >= kAnswerTimeoutSeconds) {
        // With a request made at 10.0 s, a read at 10.6 s goes on to requestReport and sets no
        // failure, while one at 11.0 s ends here.
        m_lastFailure = BrowserTabFailure{BrowserTabFailure::Reason::timedOut, std::nullopt};
        return std::nullopt;
    }
    m_hub->requestReport(connection->id);
    return std::nullopt;
}

BrowserRedirect ExtensionBrowserTabs::redirectFocusedTab(const platform::RunningApplication& application,
                                                         const QString& destination)
{
    if (!isReadableBrowser(application))
        return {BrowserRedirect::State::pending, std::nullopt};
    forgetClosedConnections();
    const std::optional<BrowserConnection> connection = connectionFor(application);
    // The request is addressed to a tab id, which comes only from a report. None is asked for
    // here: focusedURL does that.
    if (!connection || !connection->report || !connection->report->tabId)
        return {BrowserRedirect::State::pending, std::nullopt};
    const BrowserTabReport& report = *connection->report;
    const auto failed = [](BrowserTabFailure::Reason reason, std::optional<QString> details = std::nullopt) {
        return BrowserRedirect{BrowserRedirect::State::failed, BrowserTabFailure{reason, std::move(details)}};
    };

    // One request per reported page: while it is on its way, or after the browser took it, the page's next
    // report (the destination) is what to wait for.
    const auto sent = m_sentRedirects.constFind(connection->id);
    // If request 42 went out for report 7, calls come in here as long as 7 is the latest report;
    // report 8 skips this block and gets a request of its own.
    if (sent != m_sentRedirects.constEnd() && sent->reportSequence == report.sequence) {
        const std::optional<BrowserSetURLResult>& result = connection->lastSetURLResult;
        // The connection's last result may still be that of an earlier redirect, so it counts only
        // when its request id matches.
        if (!result || result->requestId != sent->requestId) {
            if (m_hub->now().secondsSince(sent->sentAt) < kAnswerTimeoutSeconds)
                return {BrowserRedirect::State::pending, std::nullopt};
            // Forgotten along with the time-out, so the next call sends the request anew rather
            // than timing out again.
            m_sentRedirects.remove(connection->id);
            return failed(BrowserTabFailure::Reason::timedOut);
        }
        // The entry stays, so further calls for the same reported page answer done without sending
        // anything.
        if (result->ok)
            return {BrowserRedirect::State::done, std::nullopt};
        // Refused: forgotten, so the next call asks again.
        m_sentRedirects.remove(connection->id);
        return failed(BrowserTabFailure::Reason::failed, result->error);
    }

    // A bridge that cannot take the request is closing: its extension is there, and may connect again at once, so
    // the request waits for the next call and what to say, if anything, for the next read.
    const std::optional<qint64> requestId = m_hub->sendSetURL(connection->id, *report.tabId, destination);
    if (!requestId)
        return {BrowserRedirect::State::pending, std::nullopt};
    // Replaces the connection's entry for an earlier page: one redirect is remembered per
    // connection.
    m_sentRedirects.insert(connection->id, SentRedirect{report.sequence, *requestId, m_hub->now()});
    return {BrowserRedirect::State::pending, std::nullopt};
}

UnconnectedBrowser ExtensionBrowserTabs::unconnectedBrowser(const platform::RunningApplication& application,
                                                            const QString& name)
{
    auto since = m_unconnectedSince.constFind(application.processIdentifier);
    // Only the first call for a process sets the time; later ones keep it, so the wait grows from
    // when the browser was first seen unconnected.
    if (since == m_unconnectedSince.constEnd())
        since = m_unconnectedSince.insert(application.processIdentifier, m_hub->now());
    const auto written = m_manifestsWrittenAt.constFind(name);
    return {.setupFailure = m_setupFailures.reasonFor(name),
            .manifestWrittenAt = written != m_manifestsWrittenAt.constEnd() ? std::optional(*written) : std::nullopt,
            .unconnectedSince = *since};
}

void ExtensionBrowserTabs::forgetClosedConnections()
{
    // Drops the redirects of connections the hub no longer knows, which would otherwise pile up as
    // browsers come and go.
    m_sentRedirects.removeIf([this](const auto& entry) { return !m_hub->connection(entry.key()); });
}

} // namespace vesper
