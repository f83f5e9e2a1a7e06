#pragma once

#include "tracking/AppUsageSession.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace vesper {
class AppUsageTracker;
}

namespace vesper::ui {

/// One line of the usage summary, as drawn.
struct UsageSummaryRow
{
    QString id;
    QString title;
    /// "1h 35m".
    QString durationText;
    /// "66%": the share in whole percent, truncated.
    QString percentText;
    /// Of the listed total; 0 when the total is 0.
    double share = 0;
    QColor colour;

    bool operator==(const UsageSummaryRow&) const = default;
};

/// The rows of the tracker's summary totals, in their order.
QList<UsageSummaryRow> usageSummaryRows(const QList<AppUsageTotal>& totals, double totalDuration);
/// "1h 30m Total".
QString usageSummaryTotalText(double totalDuration);
/// The colour of a target's row: a hue from a fixed hash of the identifier, so a target keeps its colour across
/// launches.
QColor usageSummaryRowColour(const QString& bundleIdentifier);
/// The colours of the rows of these targets: each its own colour, unless its hue lies too near one taken already,
/// then the nearest hue along the wheel that is far enough from the others.
QHash<QString, QColor> usageSummaryRowColours(const QStringList& bundleIdentifiers);

/// The painted list of summary rows: name, duration and percentage over a share bar, each on its own card.
class UsageSummaryList : public QWidget
{
    Q_OBJECT

public:
    explicit UsageSummaryList(QWidget* parent = nullptr);

    void setRows(QList<UsageSummaryRow> rows);
    const QList<UsageSummaryRow>& rows() const { return m_rows; }
    /// The width of a row's share bar: at least 2 points.
    static double barWidth(double rowWidth, double share);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int rowHeight() const;

    QList<UsageSummaryRow> m_rows;
};

/// The bottom pane of the dashboard's left column: "Usage Summary" with the total badge, over the day's rows or
/// "No usage for this day.". The rows leave out targets used a minute or less; the badge counts them too, and the
/// pane says so where it leaves some out, so that it never reads as no use on a day that had some.
class UsageSummaryPanel : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kEmptyText = QStringLiteral("No usage for this day.");
    static inline const QString kOnlyShortUseText = QStringLiteral("Under a minute of use per app or site this day.");
    static inline const QString kLeftOutNote = QStringLiteral("Apps and sites used under a minute are not listed.");

    explicit UsageSummaryPanel(AppUsageTracker& tracker, QWidget* parent = nullptr);

    /// Shows the tracker's current totals.
    void refresh();

    QString totalBadgeText() const;
    bool isEmptyStateShown() const;
    /// What the empty state says.
    QString emptyStateText() const;
    /// The note under the rows that some targets are left out; empty while it is hidden.
    QString leftOutNoteText() const;
    UsageSummaryList* list() const { return m_list; }

private:
    AppUsageTracker& m_tracker;
    QWidget* m_badge;
    QLabel* m_badgeText;
    QStackedWidget* m_body;
    QLabel* m_emptyText;
    QLabel* m_leftOutNote;
    QScrollArea* m_scrollArea;
    UsageSummaryList* m_list;
    /// The totals shown (shared with the tracker's while they are unchanged) and their sum.
    std::optional<QList<AppUsageTotal>> m_shownTotals;
    double m_shownTotal = 0;
    double m_shownLeftOut = 0;
};

} // namespace vesper::ui
