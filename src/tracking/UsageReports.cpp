/*
 * Turns a list of sessions into per-application and per-website totals for one period. Each
 * session is filtered, clipped to the period and added to its application's row, then to a website
 * row if its URL yields a host. The rows are sorted and cut to the limit at the end, while the
 * total duration is summed separately and so covers the rows that were cut.
 */
#include "tracking/UsageReports.h"

#include "model/DayBoundary.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/SessionOrders.h"

#include <QHash>

#include <algorithm>

namespace vesper {

namespace {

// Fixed spans of 24-hour days (7 * 86400 seconds), so these periods start at the current time of
// day, not at a day boundary.
constexpr double kSevenDays = 604800;
constexpr double kThirtyDays = 2592000;

/// One row per key, kept in the order in which the keys were first met, so that totals which tie in the sort come
/// out the same on every run.
template <typename Row> class OrderedTotals
{
public:
    // The index holds positions, not pointers, because appending may move the rows. The returned
    // reference is therefore good only until the next call that adds a row.
    Row& rowFor(const QString& key, const auto& makeRow)
    {
        auto found = m_indexByKey.constFind(key);
        if (found == m_indexByKey.constEnd()) {
            found = m_indexByKey.insert(key, m_rows.size());
            m_rows.append(makeRow());
        }
        return m_rows[found.value()];
    }

    // Moves the rows out but leaves the index filled, so no rowFor may follow.
    QList<Row> takeRows() { return std::move(m_rows); }

private:
    QHash<QString, qsizetype> m_indexByKey;
    QList<Row> m_rows;
};

} // namespace

UsageStatsReport makeUsageStatsReport(const QList<AppUsageSession>& sessionsIncludingActive, const DateInterval& period,
                                      const QString& key, qint64 rowLimit, const HostPredicate& isAdultHost)
{
    OrderedTotals<AppUsageTotal> appTotals;
    OrderedTotals<WebsiteUsageTotal> websiteTotals;
    // Remembers the answer per host, so the predicate runs once for a host however many sessions
    // show it.
    QHash<QString, bool> adultVerdicts;
    double totalDuration = 0;

    for (const AppUsageSession& session : sessionsIncludingActive) {
        if (isIgnoredApplication(session.bundleIdentifier, session.appName))
            continue;
        const std::optional<AppUsageSession> clipped = session.clipped(period);
        if (!clipped)
            continue;
        const double length = clipped->duration();
        totalDuration += length;

        const auto newAppTotal = [&] {
            return AppUsageTotal{clipped->bundleIdentifier, clipped->appName, clipped->bundleIdentifier};
        };
        appTotals.rowFor(clipped->bundleIdentifier, newAppTotal).duration += length;

        const std::optional<QString> host = websiteHost(clipped->focusedURL);
        if (!host)
            continue;
        auto verdict = adultVerdicts.constFind(*host);
        // An empty predicate counts as "not listed" and is never called.
        if (verdict == adultVerdicts.constEnd())
            verdict = adultVerdicts.insert(*host, isAdultHost && isAdultHost(*host));
        const QString websiteKey = verdict.value() ? QString::fromLatin1(kNSFWWebsitesName) : *host;
        websiteTotals.rowFor(websiteKey, [&] { return WebsiteUsageTotal{websiteKey}; }).duration += length;
    }

    // A negative limit becomes 0, which empties both lists but leaves the total.
    const qsizetype limit = static_cast<qsizetype>(std::max<qint64>(rowLimit, 0));
    UsageStatsReport report;
    report.key = key;
    report.start = period.start;
    report.end = period.end;
    report.appTotals = appTotals.takeRows();
    report.websiteTotals = websiteTotals.takeRows();
    report.totalDuration = totalDuration;
    // Sorting must come before the cut, or the rows first met would survive instead of the
    // longest.
    sortUsageTotals(report.appTotals);
    sortWebsiteTotals(report.websiteTotals);
    if (report.appTotals.size() > limit)
        report.appTotals.resize(limit);
    if (report.websiteTotals.size() > limit)
        report.websiteTotals.resize(limit);
    return report;
}

QList<ReportPeriod> standardReportPeriods(Date now, int startHour, const Calendar& calendar)
{
    return {
        {QStringLiteral("today"), {dayStart(now, startHour, calendar), now}},
        {QStringLiteral("past_7_days"), {now - kSevenDays, now}},
        {QStringLiteral("past_30_days"), {now - kThirtyDays, now}},
    };
}

} // namespace vesper
