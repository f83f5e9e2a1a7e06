/*
 * Builds the dashboard and trends sections out of cards, split columns and a row of two columns.
 * Data flows down through refresh(): the timeline and summary take theirs from the tracker, and
 * each split column reads its fraction back from the model in relayout(). A handle writes a new
 * fraction through a callback, and the panes follow at the next relayout. The chat-and-rules
 * column can move between rows; a row knows by the column's parent whether it still holds it.
 */
#include "ui/main/DashboardPanes.h"

#include "tracker/AppUsageTracker.h"
#include "ui/main/ContentViewModel.h"
#include "ui/main/DashboardLayout.h"
#include "ui/main/DashboardResizeHandle.h"
#include "ui/main/DayTimelineLayout.h"
#include "ui/main/DayTimelineView.h"
#include "ui/main/MainPalette.h"
#include "ui/main/UsageSummaryPanel.h"
#include "ui/widgets/CardShadow.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace vesper::ui {

namespace {

constexpr double kCardRadius = 20;

// Adding the content to the layout makes the card its parent, so whoever owns the card owns the
// content too. The card may be made without a parent, because the split column adopts it.
QWidget* cardWith(DashboardCard::Shadow shadow, QWidget* content, int padding, QWidget* parent)
{
    auto* card = new DashboardCard(shadow, parent);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
    return card;
}

} // namespace

DashboardCard::DashboardCard(Shadow shadow, QWidget* parent)
    : RoundedPanel(palette::kCard, kCardRadius, parent), m_shadow(shadow)
{
}

void DashboardCard::paintShadow(QPainter& painter, const QRect& geometry) const
{
    // The corner radius is the one the card itself is built with, so the shadow follows the card's
    // outline.
    if (m_shadow == Shadow::soft)
        paintCardShadow(painter, QRectF(geometry), kCardRadius, palette::kMuted, 0.08, 10, QPointF(0, 4));
    else
        paintCardShadow(painter, QRectF(geometry), kCardRadius, palette::kInk, 0.06, 40, QPointF(0, 4));
}

// The fraction getter is copied into the column before the original is moved into the handle,
// since both read it. The column takes ownership of both panes. No geometry is set here; the first
// resize event does that.
SplitColumn::SplitColumn(QWidget* top, QWidget* bottom, std::function<double()> fraction,
                         std::function<void(double)> setFraction, QWidget* parent)
    : QWidget(parent), m_fraction(fraction), m_top(top), m_bottom(bottom)
{
    m_top->setParent(this);
    m_bottom->setParent(this);
    m_handle = new DashboardResizeHandle(std::move(fraction), std::move(setFraction), this);
    // Keyboard order follows the picture: top pane, handle, bottom pane.
    setTabOrder(m_top, m_handle);
    setTabOrder(m_handle, m_bottom);
}

void SplitColumn::relayout()
{
    // The top is rounded to whole pixels and the bottom takes the remainder, so the parts add up
    // to the height exactly. At height 617 and fraction 0.5, free is 601 and top 300.5, which
    // rounds to 301; the handle covers 16 and the bottom gets 300. A column shorter than the
    // handle leaves both panes at 0.
    const dashboard::ColumnSplit split = dashboard::columnSplit(height(), m_fraction());
    const int top = static_cast<int>(std::lround(split.top));
    const int bottom = std::max(0, height() - top - dashboard::kHandleHeight);
    // The content view calls this at every refresh; panes that stay where they are keep their pixels, and with them
    // everything drawn inside them.
    if (m_top->geometry() == QRect(0, 0, width(), top) &&
        m_bottom->geometry() == QRect(0, top + dashboard::kHandleHeight, width(), bottom) &&
        m_handle->geometry() == QRect(0, top, width(), dashboard::kHandleHeight) &&
        m_handle->availableHeight() == split.free)
        return;
    m_top->setGeometry(0, 0, width(), top);
    m_handle->setGeometry(0, top, width(), dashboard::kHandleHeight);
    // The handle gets the unrounded free height, which a drag uses to turn pointer distance into a
    // fraction.
    m_handle->setAvailableHeight(split.free);
    m_bottom->setGeometry(0, top + dashboard::kHandleHeight, width(), bottom);
    // The shadows are drawn by the column itself, so moving the panes is not enough: the column
    // has to repaint as well.
    update();
}

void SplitColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panes are in no layout, so nothing else would fit them to the new size.
    relayout();
}

void SplitColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A parent paints before its children, so the cards then cover the inner part of their
    // shadows. A pane that is not a DashboardCard, or that has no height, gets no shadow.
    for (QWidget* pane : {m_top, m_bottom}) {
        if (const auto* card = qobject_cast<DashboardCard*>(pane); card && pane->height() > 0)
            card->paintShadow(painter, pane->geometry());
    }
}

TwoColumnRow::TwoColumnRow(QWidget* left, QWidget* right, QWidget* parent)
    : QWidget(parent), m_left(left), m_right(right)
{
    m_left->setParent(this);
    if (m_right)
        m_right->setParent(this);
}

QWidget* TwoColumnRow::rightColumn() const
{
    // The pointer alone does not prove possession: another row may have taken the column since,
    // which shows in its parent. If the column was deleted, the QPointer is null and so is the
    // result.
    return m_right && m_right->parentWidget() == this ? m_right.data() : nullptr;
}

void TwoColumnRow::showRight(QWidget* right)
{
    if (rightColumn() == right)
        return;
    m_right = right;
    // Changing the parent takes the column out of its former row, whose rightColumn() then returns
    // null and whose resizes leave it alone. Qt hides a widget when its parent changes, hence the
    // show() that follows.
    right->setParent(this);
    right->show();
    const dashboard::ColumnWidths widths = dashboard::columnWidths(width());
    // A column that arrives between two resizes has to be placed at once, as this row may get no
    // resize event of its own.
    right->setGeometry(widths.left + dashboard::kColumnGap, 0, widths.right, height());
}

void TwoColumnRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const dashboard::ColumnWidths widths = dashboard::columnWidths(width());
    // At width 1000 the free width is 984, so the left column covers 0 to 492 and the right one
    // starts at 508.
    m_left->setGeometry(0, 0, widths.left, height());
    if (QWidget* right = rightColumn())
        right->setGeometry(widths.left + dashboard::kColumnGap, 0, widths.right, height());
}

TimelinePanel::TimelinePanel(ContentViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("timelinePanel"));
    AppUsageTracker& tracker = model.tracker();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* sun = new QLabel(this);
    sun->setPixmap(tintedIcon(QStringLiteral("sun-max-fill"), palette::kAccent, 16));
    sun->setFixedSize(16, 16);
    header->addWidget(sun);
    auto* title = new QLabel(QStringLiteral("Your Day"), this);
    title->setFont(styledFont(TextStyle::title3, QFont::DemiBold, FontDesign::serif));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(palette::kInk.name()));
    header->addWidget(title);
    header->addStretch(1);
    layout->addLayout(header);
    // The clock callback keeps a reference to the tracker, so the tracker must outlive this view.
    m_timeline = new DayTimelineView(
        tracker.calendar(), [&tracker] { return tracker.now(); }, this);
    layout->addWidget(m_timeline, 1);
    // The view must exist by now, as refresh() compares against its canvas.
    refresh();
}

void TimelinePanel::refresh()
{
    const AppUsageTracker& tracker = m_model.tracker();
    const bool granular = m_model.timelineMode() == ContentViewModel::TimelineMode::granular;
    const QList<TimelineDisplayBlock>& blocks = granular ? tracker.granularTimelineBlocks() : tracker.timelineBlocks();
    const DateInterval day = tracker.day().interval(tracker.selectedDate());
    const double zoom = granular ? 3.0 : 1.0;
    const auto mode =
        granular ? timeline::HoverDetailMode::primaryMostUsed : timeline::HoverDetailMode::secondaryMostUsed;
    const DayTimelineCanvas& canvas = *m_timeline->canvas();
    // The tracker publishes often; the timeline is laid out again only when what it shows changed.
    // The Normal view leaves out stretches shorter than ten minutes by design; the Granular list has every session.
    const bool hasLeftOutActivity = !granular && blocks.isEmpty() && !tracker.granularTimelineBlocks().isEmpty();
    // An empty today shows the hours up to now: it is laid out again when that range grows, not at every refresh.
    const bool emptyTodayMoved = blocks.isEmpty() && day.contains(tracker.now()) &&
                                 canvas.hourRange() != timeline::visibleHourRange(blocks, day, tracker.now());
    // isSharedWith compares the lists' storage, not their blocks, so the check stays cheap for
    // long days; a rebuilt list counts as changed even if its blocks are equal. The text is
    // compared too, because a first short session can change the empty message while the Normal
    // list stays empty.
    if (canvas.blocks().isSharedWith(blocks) && canvas.dayInterval() == day && canvas.zoomScale() == zoom &&
        canvas.hoverDetailMode() == mode && !emptyTodayMoved &&
        m_timeline->emptyStateText() == DayTimelineView::emptyText(hasLeftOutActivity))
        return;
    m_timeline->setContent(blocks, day, zoom, mode, hasLeftOutActivity);
}

// Both cards are created without a parent and adopted by the SplitColumn constructor. The
// callbacks hold the model by reference, so it must outlive the column, whichever section shows
// it.
AgentAndRulesColumn::AgentAndRulesColumn(ContentViewModel& model, QWidget* parent)
    : SplitColumn(
          new DashboardCard(DashboardCard::Shadow::wide), new DashboardCard(DashboardCard::Shadow::wide),
          [&model] { return model.dashboardRightTopFraction(); },
          [&model](double fraction) { model.setDashboardRightTopFraction(fraction); }, parent)
{
    blockAgentPane()->setObjectName(QStringLiteral("blockAgentPane"));
    // The pane is reached through the base class, which is fully built before this body runs.
    auto* rulesCard = bottomPane();
    rulesCard->setObjectName(QStringLiteral("blockRulesCard"));
    auto* layout = new QVBoxLayout(rulesCard);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rulesScrollArea = transparentScrollArea(rulesCard);
    m_rulesScrollArea->setObjectName(QStringLiteral("blockRulesPane"));
    // A screen reader names the region the rules' controls lie in.
    m_rulesScrollArea->setAccessibleName(QStringLiteral("Rules"));
    m_rulesScrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_rulesScrollArea);
}

DashboardSection::DashboardSection(ContentViewModel& model, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardSection"));
    // The panel and the summary start without a parent and are handed upwards: card, split column,
    // row, section. Deleting the section therefore deletes them.
    m_timeline = new TimelinePanel(model);
    m_summary = new UsageSummaryPanel(model.tracker());
    m_left = new SplitColumn(
        cardWith(DashboardCard::Shadow::soft, m_timeline, 18, nullptr),
        cardWith(DashboardCard::Shadow::soft, m_summary, 16, nullptr),
        [&model] { return model.dashboardLeftTopFraction(); },
        [&model](double fraction) { model.setDashboardLeftTopFraction(fraction); });
    m_left->setObjectName(QStringLiteral("timelineAndSummaryPanes"));
    m_right = new AgentAndRulesColumn(model);
    m_right->setObjectName(QStringLiteral("agentAndRulesPanes"));
    // The row adopts both columns. The section keeps its own pointer to the right one, which stays
    // usable while another row shows that column.
    m_columns = new TwoColumnRow(m_left, m_right, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 20);
    layout->addWidget(m_columns);
}

void DashboardSection::refresh()
{
    // Contents come first, then the splits. Relaying out the right column works even while it is
    // lent, because it uses only its own size and the model's fraction.
    m_timeline->refresh();
    m_summary->refresh();
    m_left->relayout();
    m_right->relayout();
}

TrendsSection::TrendsSection(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trendsSection"));
    auto* trendsPane = new QWidget;
    trendsPane->setObjectName(QStringLiteral("trendsPane"));
    // The right side starts empty, and the left column still takes just its half of the width.
    m_columns = new TwoColumnRow(trendsPane, nullptr, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 20);
    layout->addWidget(m_columns);
}

AgentAndRulesColumn* TrendsSection::rightColumn() const
{
    // The cast passes null on, so the result is null before a column is lent and after it has been
    // taken back.
    return qobject_cast<AgentAndRulesColumn*>(m_columns->rightColumn());
}

void TrendsSection::refresh()
{
    if (AgentAndRulesColumn* right = rightColumn())
        right->relayout();
}

} // namespace vesper::ui
