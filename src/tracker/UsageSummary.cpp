/*
 * Builds the usage totals of the selected day, keeps the productivity trends fresh, and handles
 * two NSFW actions: renaming the label and deleting the history. A summary refresh merges, labels
 * and totals the sessions, then publishes the result and gives the trends their turn. Both actions
 * then refresh the published results, since the names or data behind them have changed.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/KeyValueStore.h"
#include "tracking/SessionTransforms.h"
#include "tracking/UsageDatabase.h"

namespace vesper {

void AppUsageTracker::refreshUsageSummary(Date now, bool force)
{
    if (!force && now - m_lastUsageSummaryRefreshAt < timelineRefreshInterval)
        return;
    const QList<AppUsageSession> merged = mergingContiguousSessions(sessionsForSelectedDay(), 1);
    QList<AppUsageTotal> rows;
    double total = 0;
    for (const AppUsageTotal& row : usageTotals(labelledForDisplay(merged))) {
        // The total adds up only the rows that are kept, so it matches the published list; a row
        // of exactly the minimum is dropped.
        if (row.duration > usageSummaryRowMinimumDuration) {
            rows.append(row);
            total += row.duration;
        }
    }
    publish(m_usageSummaryTotals, std::move(rows), Field::UsageSummaryTotals);
    publish(m_usageSummaryTotalDuration, total, Field::UsageSummaryTotalDuration);
    m_lastUsageSummaryRefreshAt = now;
    // Not forced even when this refresh was: the trends keep to their own interval.
    refreshProductivityTrendsIfDue(now, false);
}

void AppUsageTracker::refreshProductivityTrendsIfDue(Date now, bool force)
{
    if (!force && now - m_lastTrendsRefreshAt < trendsRefreshInterval)
        return;
    replaceProductivityTrends(now);
}

void AppUsageTracker::replaceProductivityTrends(Date now)
{
    publish(m_productivityTrendsSnapshot, std::optional(makeProductivityTrendsSnapshot(now, m_productivityTrendsRange)),
            Field::ProductivityTrendsSnapshot);
    // Stamped on direct calls too, so the next due check counts from the latest snapshot.
    m_lastTrendsRefreshAt = now;
}

void AppUsageTracker::setNSFWUsageLabel(const QString& label)
{
    const QString normalized = normalizedNSFWUsageLabel(label);
    if (normalized == m_nsfwUsageLabel)
        return;
    publish(m_nsfwUsageLabel, normalized, Field::NsfwUsageLabel);
    if (m_shouldLoadPersistedBlockingState)
        m_keyValueStore->setString(nsfwUsageLabelKey, normalized);
    if (m_database) {
        try {
            // A failure is shown but does not stop the refreshes below, as the new label is
            // already published.
            m_database->clearTimelineCache();
        } catch (const UsageDatabaseError& error) {
            setErrorMessage(QStringLiteral("Clearing timeline cache failed: ") + error.description());
        }
    }
    const Date now = this->now();
    refreshTimeline(now, true);
    refreshUsageSummary(now, true);
}

std::optional<qint64> AppUsageTracker::deleteNSFWHistory()
{
    m_adultSiteBlocklist->loadIfNeeded();
    // An empty list would match no site and look like a history with nothing to delete; nullopt
    // keeps that apart from a count of 0.
    if (m_adultSiteBlocklist->hashCount() < 1) {
        setErrorMessage(m_adultSiteBlocklist->loadFailureMessage().value_or(
            QStringLiteral("Adult site list is unavailable, so NSFW history could not be identified.")));
        return std::nullopt;
    }
    const HostPredicate isAdultHost = adultHostPredicate();
    const auto isAdultPage = [&](const std::optional<QString>& focusedURL) {
        const std::optional<QString> host = websiteHost(focusedURL);
        return host && isAdultHost(*host);
    };
    const Date now = this->now();

    qint64 deleted = 0;
    if (m_database) {
        try {
            deleted = m_database->deleteSessions(isAdultHost);
        } catch (const UsageDatabaseError& error) {
            setErrorMessage(QStringLiteral("Deleting NSFW history failed: ") + error.description());
            // Leaves before the open session is cut and before the refreshes.
            return std::nullopt;
        }
    } else {
        QList<AppUsageSession> kept = m_storedSessions;
        deleted = kept.removeIf([&](const AppUsageSession& session) { return isAdultPage(session.focusedURL); });
        publish(m_storedSessions, std::move(kept), Field::StoredSessions);
    }

    // The open session's time on the site so far is never saved.
    if (m_activeSession && isAdultPage(m_activeSession->focusedURL))
        m_activeSession->start = now;

    if (m_database) {
        reloadUsage(true, true);
    } else {
        publish(m_lastRefresh, now, Field::LastRefresh);
        refreshTimeline(now, true);
        refreshUsageSummary(now, true);
    }
    refreshActiveBlocks(now, true);
    // refreshUsageSummary only renews trends that are due, so they are replaced outright here to
    // drop the deleted time.
    replaceProductivityTrends(now);
    return deleted;
}

} // namespace vesper
