#pragma once

#include "ui/widgets/RoundedPanel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace vesper {
class AppUsageTracker;
}

namespace vesper::ui {

class ContentViewModel;
class DashboardResizeHandle;
class DayTimelineView;
class UsageSummaryPanel;

/// A rounded card that fills its pane; its soft shadow is painted by the column it stands in, since it falls
/// outside the card.
class DashboardCard : public RoundedPanel
{
    Q_OBJECT

public:
    enum class Shadow { soft, wide };

    DashboardCard(Shadow shadow, QWidget* parent = nullptr);

    /// The card's shadow under a card of this geometry.
    void paintShadow(QPainter& painter, const QRect& geometry) const;

private:
    Shadow m_shadow;
};

/// A column cut into a top and a bottom pane by a handle, at the column's stored fraction.
class SplitColumn : public QWidget
{
    Q_OBJECT

public:
    SplitColumn(QWidget* top, QWidget* bottom, std::function<double()> fraction,
                std::function<void(double)> setFraction, QWidget* parent = nullptr);

    QWidget* topPane() const { return m_top; }
    QWidget* bottomPane() const { return m_bottom; }
    DashboardResizeHandle* handle() const { return m_handle; }

    /// Lays the panes out again at the current fraction.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<double()> m_fraction;
    QWidget* m_top;
    DashboardResizeHandle* m_handle;
    QWidget* m_bottom;
};

/// Two columns sharing the width equally, 16 points apart.
class TwoColumnRow : public QWidget
{
    Q_OBJECT

public:
    /// The right column may come later, or be lent by another row (`showRight`).
    TwoColumnRow(QWidget* left, QWidget* right, QWidget* parent = nullptr);

    QWidget* leftColumn() const { return m_left; }
    /// The right column, while this row shows it.
    QWidget* rightColumn() const;
    /// Shows this column on the right, taking it from the row that showed it before.
    void showRight(QWidget* right);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_left;
    QPointer<QWidget> m_right;
};

/// "Your Day" over the day timeline of the selected day, in the mode the header chose.
class TimelinePanel : public QWidget
{
    Q_OBJECT

public:
    TimelinePanel(ContentViewModel& model, QWidget* parent = nullptr);

    /// Hands the timeline the tracker's current blocks and day in the current mode, when they changed.
    void refresh();
    DayTimelineView* timeline() const { return m_timeline; }

private:
    ContentViewModel& m_model;
    DayTimelineView* m_timeline;
};

/// The right column of the dashboard and the trends page: the Block Agent chat over the block rules. Their screens
/// come with their own work; until then the panes stay empty.
class AgentAndRulesColumn : public SplitColumn
{
    Q_OBJECT

public:
    AgentAndRulesColumn(ContentViewModel& model, QWidget* parent = nullptr);

    QWidget* blockAgentPane() const { return topPane(); }
    QScrollArea* blockRulesScrollArea() const { return m_rulesScrollArea; }

private:
    QScrollArea* m_rulesScrollArea;
};

/// The dashboard section: timeline over usage summary on the left, chat over rules on the right.
class DashboardSection : public QWidget
{
    Q_OBJECT

public:
    DashboardSection(ContentViewModel& model, QWidget* parent = nullptr);

    void refresh();

    TwoColumnRow* columns() const { return m_columns; }
    SplitColumn* leftColumn() const { return m_left; }
    AgentAndRulesColumn* rightColumn() const { return m_right; }
    TimelinePanel* timelinePanel() const { return m_timeline; }
    UsageSummaryPanel* usageSummary() const { return m_summary; }

private:
    TwoColumnRow* m_columns;
    SplitColumn* m_left;
    AgentAndRulesColumn* m_right;
    TimelinePanel* m_timeline;
    UsageSummaryPanel* m_summary;
};

/// The trends section's frame: the trends page's column on the left beside the dashboard's own chat-and-rules
/// column, which the section shows while it is the one in view (one conversation, one rules panel).
class TrendsSection : public QWidget
{
    Q_OBJECT

public:
    explicit TrendsSection(QWidget* parent = nullptr);

    void refresh();

    TwoColumnRow* columns() const { return m_columns; }
    QWidget* trendsPane() const { return m_columns->leftColumn(); }
    /// The dashboard's column, while this section shows it.
    AgentAndRulesColumn* rightColumn() const;

private:
    TwoColumnRow* m_columns;
};

} // namespace vesper::ui
