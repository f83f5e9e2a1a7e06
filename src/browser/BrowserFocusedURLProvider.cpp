/*
 * Answers which URL a browser shows from the report the hub already holds, and returns at once in
 * every case. focusedURL() finds the application's connection, returns its reported URL, or asks
 * for a first report and leaves the answer to a later read. Each read overwrites the failure,
 * browser name or connection that the accessors then give out, so they must be read before the
 * next call.
 */
#include "browser/BrowserFocusedURLProvider.h"

#include "browser/BrowserHub.h"
#include "browser/SupportedBrowsers.h"

namespace vesper {

QString BrowserFocusedURLFailure::message(const QString& browserName) const
{
    // The known numbers come first, so details show up only for other errors.
    if (errorNumber == kTimedOutErrorNumber)
        return QStringLiteral("Reading the active tab in %1 timed out.").arg(browserName);
    if (errorNumber == kNotAllowedErrorNumber)
        return QStringLiteral("Install and turn on the Vesperan browser extension in %1 to enable website tracking "
                              "and blocking.")
            .arg(browserName);
    const QString trimmed = details.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        return QStringLiteral("Reading the active tab in %1 failed: %2").arg(browserName, trimmed);
    return QStringLiteral("Reading the active tab in %1 failed.").arg(browserName);
}

BrowserFocusedURLProvider::BrowserFocusedURLProvider(std::shared_ptr<BrowserHub> hub) : m_hub(std::move(hub)) {}

bool BrowserFocusedURLProvider::isSupportedBrowser(const QString& bundleIdentifier) const
{
    return supportedBrowser(bundleIdentifier) != nullptr;
}

std::optional<QString> BrowserFocusedURLProvider::focusedURL(const platform::RunningApplication& application)
{
    // Cleared before the checks, so a read for an unsupported application leaves no failure or
    // connection of an earlier one behind.
    m_lastFailure.reset();
    m_lastConnection.reset();
    if (!application.bundleIdentifier || !isSupportedBrowser(*application.bundleIdentifier) || !m_hub)
        return std::nullopt;
    // Kept now because lastFailure() builds its text later, when the application is no longer at
    // hand.
    m_lastFailureBrowserName = application.localizedName.value_or(*application.bundleIdentifier);

    const std::optional<quint64> connectionId = m_hub->connectionFor(application);
    const std::optional<BrowserConnection> connection = connectionId ? m_hub->connection(*connectionId) : std::nullopt;
    if (!connection) {
        m_lastFailure = BrowserFocusedURLFailure{BrowserFocusedURLFailure::kNotAllowedErrorNumber, std::nullopt};
        return std::nullopt;
    }
    m_lastConnection = connection->id;
    // A report without a URL gives nothing, yet counts as no failure. The report's age is not
    // looked at.
    if (connection->report)
        return connection->report->url;

    // Connected but not heard from yet: ask, and call it a time-out once the browser has had its second.
    if (connection->reportRequestedAt &&
        m_hub->now().secondsSince(*connection->reportRequestedAt) >= kAnswerTimeoutSeconds) {
        m_lastFailure = BrowserFocusedURLFailure{BrowserFocusedURLFailure::kTimedOutErrorNumber, std::nullopt};
        return std::nullopt;
    }
    m_hub->requestReport(connection->id);
    return std::nullopt;
}

std::optional<QString> BrowserFocusedURLProvider::lastFailure() const
{
    if (!m_lastFailure)
        return std::nullopt;
    return m_lastFailure->message(m_lastFailureBrowserName);
}

} // namespace vesper
