#pragma once

#include "model/ProductivityValues.h"
#include "platform/Date.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesper::trends {

// The texts of the trends page's cards and charts, in the current locale. Durations are written as the short
// duration text ("1h 20m"), percentages whole and rounded half away from zero.

/// A fraction as a whole percentage in the locale: 0.254 gives "25%".
QString percentText(double fraction);
/// "Consistent" up to 30 minutes, "Somewhat consistent" to 60, else "Variable", then " · usually within ±<v>m";
/// "Not enough data" without a variation.
QString routineConsistencyText(std::optional<int> variationMinutes);
/// "Increased 25%", "Decreased 10%" or "About the same" (under 1%); nothing against less than 300 s.
std::optional<QString> durationChangeText(double current, std::optional<double> previous);
/// "+5 percentage points", "−5 percentage points" or "About the same"; nothing without a previous share.
std::optional<QString> shareChangeText(double current, std::optional<double> previous);
/// The hour in which the user is most productive: of the hours with at least 3 sample days and 2 hours of time, the
/// largest productive share, then the most productive time, then the earliest.
std::optional<ProductivityTimeBucket> bestTimeBucket(const QList<ProductivityTimeBucket>& buckets);
/// "<date>: <tracked> tracked — <productive> productive, <neutral> neutral, <distracting> distracting".
QString dayBucketSummaryText(const ProductivityDayBucket& bucket);
/// The month's short name and the day, "Mar 5".
QString shortDayText(Date date);
/// The minute of the day as a short time, "9:05 AM"; "Not enough data" without one.
QString minuteOfDayText(std::optional<int> minuteOfDay);
/// "3 of 7 days · 1h 20m", "None after midnight" or "Not enough data".
QString lateNightText(const ProductivityRoutineInsights& insights);
/// "Productive 60%", "Distracting 75%", "Evenly mixed", or "Not enough data" under 3 evaluated mornings.
QString morningStartsText(const ProductivityRoutineInsights& insights);
/// "12a", "1a" ... "11a", "12p", "1p" ... "11p".
QString hourLabel(int hour);
/// "Average 4h tracked · 75% productive · 0% distracting"; "No tracked activity" for no cell or no time.
QString heatmapCellSummaryText(const std::optional<ProductivityHeatmapCell>& cell);

/// A flexible grid column of the page.
struct GridColumn
{
    double minimumWidth = 10;
    double spacing = 10;

    bool operator==(const GridColumn&) const = default;
};

/// The trends page's own state: which sheet is open, the automatic labelling's progress, and its card grids (four
/// summary columns, two insight columns).
struct TrendsViewFrame
{
    bool showingLabelManager = false;
    bool isAutoLabeling = false;
    std::optional<QString> autoLabelingStatus;
    std::optional<QString> lastAutoLabelFingerprint;
    QList<GridColumn> summaryColumns = QList<GridColumn>(4);
    QList<GridColumn> insightColumns = QList<GridColumn>(2);

    void showLabelManager() { showingLabelManager = true; }
    void setShowingLabelManager(bool showing) { showingLabelManager = showing; }
};

} // namespace vesper::trends
