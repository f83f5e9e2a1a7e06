/*
 * Builds the widget tree of the unlocked trends page from one snapshot. makeTrendsSections stacks
 * the sections from top to bottom; small builders make the cards, tiles, rows and headers, taking
 * their texts and colours mostly from the TrendsPageContent functions. Widgets are created without
 * a parent and are adopted once their layout belongs to a widget, so the caller only has to take
 * ownership of the returned root. The tree is not updated from later snapshots; after building,
 * ShrinkingLabel and SummaryGrid still adapt to their width.
 */
#include "ui/trends/TrendsSections.h"

#include "ui/trends/TrendsCharts.h"
#include "ui/trends/TrendsPageContent.h"
#include "ui/trends/TrendsPalette.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace vesper::ui {

namespace tp = trendspalette;

namespace {

// The type design shared by this page's text, apart from the section titles, which use serif.
QFont rounded(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    return styledFont(style, weight, FontDesign::rounded);
}

/// A vertical stack with no margins.
QVBoxLayout* column(QWidget* owner, int spacing)
{
    // Passing the owner installs the layout on it, so the owner must not have a layout yet.
    // Callers that need margins set them afterwards.
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* iconLabel(const QString& name, const QColor& color, int size)
{
    auto* label = new QLabel;
    label->setPixmap(tintedIcon(name, color, size));
    // Two pixels larger than the icon, which leaves one on every side once it is centred.
    label->setFixedSize(size + 2, size + 2);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

/// One centred caption line for a part with nothing to show.
QLabel* emptyStateText(const QString& message)
{
    QLabel* label = plainTextLabel(message, rounded(TextStyle::caption), tp::kSecondaryText);
    // More than a label for lookups: chartSection compares this name to decide whether to leave
    // out the legend, so the two strings must stay equal.
    label->setObjectName(QStringLiteral("emptyState"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(54);
    return label;
}

/// A single line that gives up width freely and shrinks its type down to three quarters before it clips.
class ShrinkingLabel : public QLabel
{
public:
    // Keeps the full size, since the label's own font changes as it shrinks. The font has to be
    // given in pixels: QFont reports a pixel size of -1 when it was set in points.
    ShrinkingLabel(const QString& text, const QFont& font, const QColor& color) : m_pixelSize(font.pixelSize())
    {
        showPlainText(this, text, font, color);
        // Ignoring the width hint lets the layout make the label narrower than its text, which is
        // what triggers the shrinking.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Fixed from the full-size font, so that shrinking the type does not change the height of
        // the card.
        setFixedHeight(fontMetrics().height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        QFont fitted = font();
        // Tries 100% down to 75% in steps of 5 and stops at the first size that fits; a 20 pixel
        // font goes through 20, 19, 18, 17, 16 and 15. If none fits, the last one stays and the
        // text is clipped. Starting from the full size each time lets the text grow back when the
        // label widens.
        for (int step = 0; step <= 5; ++step) {
            fitted.setPixelSize(qRound(m_pixelSize * (1.0 - 0.05 * step)));
            if (QFontMetrics(fitted).horizontalAdvance(text()) <= width())
                break;
        }
        // Setting a font makes the label update its geometry, so it is done only when the size
        // really differs.
        if (fitted.pixelSize() != font().pixelSize())
            setFont(fitted);
    }

private:
    int m_pixelSize;
};

// This font and the two after it are used both to build a card and to measure it in
// summaryCardLineWidth. Choosing a font directly in one of those places would make the grid switch
// columns at the wrong width.
QFont summaryTitleFont()
{
    return rounded(TextStyle::caption, QFont::Medium);
}

QFont summaryValueFont()
{
    return rounded(TextStyle::title3, QFont::DemiBold);
}

QFont summaryDetailFont()
{
    return rounded(TextStyle::caption2, QFont::Medium);
}

// Also part of the measured card width, as the spacing below is part of the measured row width;
// both feed the choice of column count in SummaryGrid.
constexpr int kSummaryCardMargin = 12;
constexpr int kSummarySpacing = 10;

/// A caption that wraps at spaces rather than being cut where its column is narrow.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color)
{
    QLabel* label = plainTextLabel(text, font, color);
    label->setWordWrap(true);
    return label;
}

QWidget* summaryCardWidget(const SummaryCard& card)
{
    auto* widget = new RoundedPanel(tp::withOpacity(tp::kCard, 0.72), 12);
    widget->setOutline(tp::withOpacity(tp::kBorder, 0.07));
    widget->setObjectName(QStringLiteral("summaryCard"));
    QVBoxLayout* layout = column(widget, 5);
    layout->setContentsMargins(kSummaryCardMargin, kSummaryCardMargin, kSummaryCardMargin, kSummaryCardMargin);
    // 78 for the content plus 24 for the top and bottom margins of 12. It is a minimum, so a card
    // whose title or detail wraps can grow.
    widget->setMinimumHeight(78 + 24);
    layout->addWidget(wrappingLabel(card.title, summaryTitleFont(), tp::kSecondaryText));
    // The value stays on one line and shrinks, while the title and the detail wrap.
    auto* value = new ShrinkingLabel(card.value, summaryValueFont(), tp::kPrimaryText);
    value->setObjectName(QStringLiteral("summaryValue"));
    layout->addWidget(value);
    QLabel* detail = wrappingLabel(card.detail, summaryDetailFont(), card.detailColor);
    detail->setObjectName(QStringLiteral("summaryDetail"));
    layout->addWidget(detail);
    layout->addStretch();
    return widget;
}

/// The width a card needs to show each of its lines whole on one line, its value shrunk as far as it may go.
int summaryCardLineWidth(const SummaryCard& card)
{
    QFont value = summaryValueFont();
    // The same three quarters at which ShrinkingLabel stops, 1 - 0.05 * 5. The two must change
    // together, or the grid would count on a value fitting that ends up clipped.
    value.setPixelSize(qRound(value.pixelSize() * 0.75));
    const int lines = std::max({QFontMetrics(summaryTitleFont()).horizontalAdvance(card.title),
                                QFontMetrics(value).horizontalAdvance(card.value),
                                QFontMetrics(summaryDetailFont()).horizontalAdvance(card.detail)});
    // The widest of the three lines plus both side margins: a longest line of 100 needs a card of
    // 124.
    return lines + 2 * kSummaryCardMargin;
}

/// The summary cards in four equal columns where each card has room for its lines, else two to a row.
class SummaryGrid : public QWidget
{
public:
    explicit SummaryGrid(const QList<SummaryCard>& cards)
    {
        setObjectName(QStringLiteral("summaryGrid"));
        m_layout = new QGridLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(kSummarySpacing);
        for (const SummaryCard& card : cards) {
            m_cards.append(summaryCardWidget(card));
            // The columns are equally wide, so the neediest card sets the width required of each
            // one.
            m_lineWidth = std::max(m_lineWidth, summaryCardLineWidth(card));
        }
        // The real width is not known before the first resize event, so the cards start out in a
        // single row.
        arrange(int(m_cards.size()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int count = int(m_cards.size());
        // With four cards that need 120 each, one row takes 4 * 120 + 3 * 10 = 510; at 509 the
        // grid falls back to two columns.
        const bool roomForAll = width() >= count * m_lineWidth + (count - 1) * kSummarySpacing;
        arrange(roomForAll ? count : std::min(count, 2));
    }

private:
    void arrange(int columns)
    {
        // Resize events come often, and most leave the column count as it was, so the grid is
        // rebuilt only on a real change. A count of 0 means there are no cards to place.
        if (columns == m_columns || columns == 0)
            return;
        m_columns = columns;
        for (QWidget* card : m_cards)
            m_layout->removeWidget(card);
        for (int i = 0; i < m_cards.size(); ++i) {
            // Fills row by row: with two columns, card 3 goes to row 1, column 1.
            m_layout->addWidget(m_cards[i], i / columns, i % columns);
            // The loop runs past the columns in use on purpose. When four columns become two,
            // columns 2 and 3 are reset to no stretch and no minimum width; otherwise they would
            // go on claiming a share of the width while empty.
            m_layout->setColumnStretch(i, i < columns ? 1 : 0);
            m_layout->setColumnMinimumWidth(i, i < columns ? 10 : 0);
        }
    }

    QGridLayout* m_layout;
    QList<QWidget*> m_cards;
    // The largest summaryCardLineWidth among the cards, fixed at construction.
    int m_lineWidth = 0;
    // The current column count; 0 until the first arrangement, so that the first call is not
    // skipped as unchanged.
    int m_columns = 0;
};

/// A label above its value, with a faint rule along its bottom.
class InsightTileWidget : public QWidget
{
public:
    explicit InsightTileWidget(const InsightTile& tile)
    {
        setObjectName(QStringLiteral("insightTile"));
        QVBoxLayout* layout = column(this, 3);
        layout->setContentsMargins(0, 7, 0, 7);
        // 45 for the content plus the 7 pixel margins above and below.
        setMinimumHeight(45 + 14);
        layout->addWidget(wrappingLabel(tile.label, rounded(TextStyle::caption2), tp::kSecondaryText));
        QLabel* value = plainTextLabel(tile.value, rounded(TextStyle::caption, QFont::DemiBold), tp::kPrimaryText);
        value->setWordWrap(true);
        // Room for two lines and 2 pixels to spare, so a long value wraps once and cannot stretch
        // its row further.
        value->setMaximumHeight(2 * value->fontMetrics().lineSpacing() + 2);
        layout->addWidget(value);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Drawn in the tile's last pixel row, inside the bottom margin and so clear of the value
        // text.
        painter.fillRect(QRect(0, height() - 1, width(), 1), tp::withOpacity(tp::kBorder, 0.22 * 0.45));
    }
};

/// The tiles two to a row, then any odd one across the full width.
QWidget* tileSection(const QString& title, const QString& subtitle, const QList<InsightTile>& tiles, int gridCount)
{
    auto* section = new QWidget;
    QVBoxLayout* layout = column(section, 2);
    layout->addWidget(sectionHeader(title, subtitle));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // Index 3 lands in row 1, column 1. The second condition covers a list shorter than the grid.
    for (int i = 0; i < gridCount && i < tiles.size(); ++i)
        grid->addWidget(new InsightTileWidget(tiles[i]), i / 2, i % 2);
    // Equal stretch keeps both columns the same width whatever their texts are.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    // Tiles from gridCount on go into the outer column layout instead of the grid, which gives
    // them the full width.
    for (int i = gridCount; i < tiles.size(); ++i)
        layout->addWidget(new InsightTileWidget(tiles[i]));
    // Takes up spare height, so that the shorter of two sections side by side stays packed at the
    // top.
    layout->addStretch();
    return section;
}

/// The chart's widget followed by the label legend.
QWidget* chartSection(const QString& name, const QString& title, const QString& subtitle, QWidget* chart)
{
    auto* section = new QWidget;
    section->setObjectName(name);
    QVBoxLayout* layout = column(section, 2);
    layout->addWidget(sectionHeader(title, subtitle));
    layout->addWidget(chart);
    // The part passed in may be the empty message instead of a chart, recognised by the name
    // emptyStateText gives it. A colour legend would then explain nothing.
    if (chart->objectName() != QStringLiteral("emptyState")) {
        layout->addSpacing(8);
        layout->addWidget(new LabelLegend);
    }
    return section;
}

QWidget* movementRow(const ProductivityTargetMovement& movement, bool isIncrease)
{
    const MovementRowLook look = movementRowLook(movement, isIncrease);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("movementRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(iconLabel(look.iconName, tp::kSecondaryText, 10));
    // The title takes the stretch and may be narrower than its text, so a long name gives way and
    // the change text beside it keeps its room.
    QLabel* title = elidedLabel(look.title, rounded(TextStyle::caption, QFont::Medium), tp::kPrimaryText);
    layout->addWidget(title, 1);
    QFont changeFont = rounded(TextStyle::caption2, QFont::DemiBold);
    // A hint for font matching when the family is not available; it does not by itself switch to a
    // fixed-width family.
    changeFont.setStyleHint(QFont::Monospace);
    QLabel* change = plainTextLabel(look.changeText, changeFont, look.changeColor);
    change->setObjectName(QStringLiteral("movementChange"));
    layout->addWidget(change);
    return row;
}

QWidget* movementColumn(const QString& name, const QString& title, const QList<ProductivityTargetMovement>& movements,
                        bool isIncrease)
{
    auto* widget = new QWidget;
    widget->setObjectName(name);
    QVBoxLayout* layout = column(widget, 7);
    layout->addWidget(plainTextLabel(title, rounded(TextStyle::caption, QFont::DemiBold), tp::kSecondaryText));
    // Reached when just one direction has movements; with neither, whatChangedSection shows a
    // single message and builds no columns.
    if (movements.isEmpty()) {
        layout->addWidget(
            plainTextLabel(QStringLiteral("No meaningful change"), rounded(TextStyle::caption), tp::kSecondaryText));
    }
    for (const ProductivityTargetMovement& movement : movements)
        layout->addWidget(movementRow(movement, isIncrease));
    layout->addStretch();
    return widget;
}

QWidget* whatChangedSection(const MovementSplit& split)
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("whatChangedSection"));
    QVBoxLayout* layout = column(section, 2);
    layout->addWidget(
        sectionHeader(QStringLiteral("What changed"), QStringLiteral("Compared with the previous matching period")));
    if (split.increased.isEmpty() && split.decreased.isEmpty()) {
        layout->addWidget(emptyStateText(QStringLiteral("No meaningful app or website changes yet.")));
        // Leaves before the columns are made, so the message stands alone under the header.
        return section;
    }
    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    // Both columns have a stretch of 1 and so stay equally wide even if one of them is empty. The
    // flag has to match the list, since it sets the sign and colour of every row.
    columns->addWidget(
        movementColumn(QStringLiteral("increasedColumn"), QStringLiteral("Increased most"), split.increased, true), 1);
    columns->addWidget(
        movementColumn(QStringLiteral("decreasedColumn"), QStringLiteral("Decreased most"), split.decreased, false), 1);
    layout->addSpacing(6);
    layout->addLayout(columns);
    return section;
}

QWidget* frictionRow(const BlockFrictionInsight& insight)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("frictionRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(10);
    // Aligned to the top so that the icon stays beside the group name when the rule description
    // wraps to a second line.
    layout->addWidget(iconLabel(QStringLiteral("shield-lefthalf-filled"), tp::kDistracting, 14), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(elidedLabel(insight.groupName, rounded(TextStyle::caption, QFont::DemiBold), tp::kPrimaryText));
    QLabel* rule = plainTextLabel(insight.ruleDescription, rounded(TextStyle::caption2), tp::kSecondaryText);
    rule->setWordWrap(true);
    // Limits the description to about two lines, so that one long rule does not dominate the list.
    rule->setMaximumHeight(2 * rule->fontMetrics().lineSpacing() + 2);
    names->addWidget(rule);
    layout->addLayout(names, 1);
    auto* counts = new QVBoxLayout;
    counts->setSpacing(2);
    // May run zero times; the stretch after it then fills the column, and the names keep the
    // width.
    for (const QString& line : frictionCountLines(insight)) {
        QLabel* count = plainTextLabel(line, rounded(TextStyle::caption2, QFont::Medium), tp::kDistracting);
        count->setObjectName(QStringLiteral("frictionCount"));
        count->setAlignment(Qt::AlignRight);
        counts->addWidget(count);
    }
    counts->addStretch();
    layout->addLayout(counts);
    return row;
}

QWidget* rulesUnderPressureSection(const QList<BlockFrictionInsight>& insights)
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("rulesUnderPressureSection"));
    QVBoxLayout* layout = column(section, 2);
    layout->addWidget(
        sectionHeader(QStringLiteral("Rules under pressure"),
                      QStringLiteral("Recurring blocks disabled or deleted while active in the last 30 days")));
    layout->addSpacing(4);
    // Keeps the first rows in the snapshot's order and drops the rest without a note; a list
    // shorter than the limit is taken whole. The caller leaves the section out when there are no
    // insights, so there is no empty message here.
    for (const BlockFrictionInsight& insight : insights.mid(0, kFrictionRowLimit))
        layout->addWidget(frictionRow(insight));
    return section;
}

} // namespace

void showPlainText(QLabel* label, const QString& text, const QFont& font, const QColor& color)
{
    // QLabel otherwise guesses the format and would render text that looks like HTML as markup.
    // Titles and group names come from data, so a name containing <b> has to appear as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColor(label, color);
}

QLabel* elidedLabel(const QString& text, const QFont& font, const QColor& color)
{
    QLabel* label = new ElidingLabel;
    showPlainText(label, text, font, color);
    // With its width hint ignored, a long text does not widen the row. The label therefore depends
    // on its layout for width, which is why the rows here give it, or the column holding it, the
    // stretch.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QWidget* sectionHeader(const QString& title, const QString& subtitle)
{
    auto* header = new QWidget;
    QVBoxLayout* layout = column(header, 2);
    QLabel* titleLabel =
        plainTextLabel(title, styledFont(TextStyle::subheadline, QFont::DemiBold, FontDesign::serif), tp::kPrimaryText);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(titleLabel);
    QLabel* subtitleLabel = plainTextLabel(subtitle, rounded(TextStyle::caption2), tp::kSecondaryText);
    // Lets a long subtitle take more lines in a narrow section instead of forcing the page wider.
    subtitleLabel->setWordWrap(true);
    layout->addWidget(subtitleLabel);
    return header;
}

// Does not check the unlock itself; trendsPageState makes that decision. The returned widget has
// no parent, so the caller must place it in a layout or delete it.
QWidget* makeTrendsSections(const ProductivityTrendsSnapshot& snapshot)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("trendsSections"));
    QVBoxLayout* layout = column(content, 20);
    layout->setContentsMargins(4, 0, 4, 8);

    layout->addWidget(new SummaryGrid(summaryCards(snapshot)));
    layout->addWidget(new Divider(0.55));

    // The cast gives both branches a common type: a chart pointer and a QLabel pointer do not
    // convert to each other. The message carries the name that makes chartSection omit the legend.
    QWidget* daily = hasDailyActivity(snapshot.dailyBuckets)
                         ? static_cast<QWidget*>(new DailyActivityChart(snapshot.dailyBuckets))
                         : emptyStateText(QStringLiteral("No tracked activity in this period."));
    layout->addWidget(chartSection(QStringLiteral("dailyActivitySection"), QStringLiteral("Daily activity"),
                                   QStringLiteral("Each day follows your 4 a.m. day boundary."), daily));
    layout->addWidget(new Divider);

    auto* routineAndFocus = new QHBoxLayout;
    routineAndFocus->setSpacing(20);
    // The count of 4 must match the order of routineTiles, whose fifth tile then gets the full
    // width. The focus tiles number exactly four and fill the grid.
    QWidget* routine = tileSection(QStringLiteral("Routine"), QStringLiteral("Patterns across tracked days"),
                                   routineTiles(snapshot.routineInsights), 4);
    routine->setObjectName(QStringLiteral("routineSection"));
    QWidget* focus =
        tileSection(QStringLiteral("Focus"), QStringLiteral("Sustained productive and distracting sessions"),
                    focusTiles(snapshot.focusInsights), 4);
    focus->setObjectName(QStringLiteral("focusSection"));
    routineAndFocus->addWidget(routine, 1);
    routineAndFocus->addWidget(focus, 1);
    layout->addLayout(routineAndFocus);
    layout->addWidget(new Divider);

    // Taken from the weekday buckets, so the heatmap gets its weekday names in the same order as
    // the rows of the average weekday chart.
    QStringList weekdayLabels;
    for (const ProductivityTimeBucket& bucket : snapshot.weekdayBuckets)
        weekdayLabels.append(bucket.label);
    layout->addWidget(chartSection(QStringLiteral("heatmapSection"), QStringLiteral("When you focus"),
                                   QStringLiteral("Average activity and productivity by weekday and hour"),
                                   new FocusHeatmap(snapshot.heatmapCells, weekdayLabels)));
    layout->addWidget(new Divider);

    layout->addWidget(chartSection(QStringLiteral("averageWeekdaySection"), QStringLiteral("Average weekday"),
                                   QStringLiteral("Average tracked time, rather than cumulative totals"),
                                   new WeekdayChart(snapshot.weekdayBuckets)));

    // Without a previous period the whole section is left out. Its own empty message is for the
    // other case: a period to compare with, but no target that moved.
    if (snapshot.previousPeriodTotals) {
        layout->addWidget(new Divider);
        layout->addWidget(whatChangedSection(splitMovements(snapshot.targetMovements)));
    }
    // The divider is added together with its section, so the page does not end in a stray line
    // when there is nothing to list.
    if (!snapshot.blockFrictionInsights.isEmpty()) {
        layout->addWidget(new Divider);
        layout->addWidget(rulesUnderPressureSection(snapshot.blockFrictionInsights));
    }
    // Spare height collects below the last section instead of spreading the sections apart.
    layout->addStretch();
    return content;
}

} // namespace vesper::ui
