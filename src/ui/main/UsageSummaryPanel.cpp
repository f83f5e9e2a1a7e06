/*
 * Shows the tracker's usage totals as a list of coloured rows under a header with the total, or a
 * message when there are no rows. UsageSummaryPanel::refresh() pulls the figures from the tracker,
 * returns early if they are the ones already shown, and otherwise passes the result of
 * usageSummaryRows() to the list. The list has no child widgets: it paints each row itself, from a
 * row height that setRows() and paintEvent() both take from rowHeight(). Row colours are derived
 * from the identifiers alone, so the same set of targets looks the same in every run.
 */
#include "ui/main/UsageSummaryPanel.h"

#include "tracker/AppUsageTracker.h"
#include "tracking/DurationFormat.h"
#include "ui/main/MainPalette.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHashFunctions>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace vesper::ui {

namespace {

constexpr int kRowSpacing = 6;
constexpr int kRowVerticalPadding = 4;
constexpr int kRowHorizontalPadding = 8;
constexpr int kLineSpacing = 5;
constexpr int kBarHeight = 5;
constexpr int kDotSize = 12;
// A fixed width, so that the durations to its left end at the same x in every row, whether the
// percentage has one digit or three.
constexpr int kPercentWidth = 32;

// Measuring and painting must use the same font: the row height and the cut of long names are both
// computed from this one.
QFont nameFont()
{
    return styledFont(TextStyle::callout, QFont::Medium, FontDesign::rounded);
}

QFont durationFont()
{
    return styledFont(TextStyle::caption);
}

QFont percentFont()
{
    return styledFont(TextStyle::caption, QFont::Medium);
}

QLabel* iconLabel(const QString& name, const QColor& colour, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(tintedIcon(name, colour, size));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

// Colours are worked out for the whole list at once, because each hue depends on the others
// present; totals with the same bundle identifier share a colour. A total duration of zero gives
// every row a share of 0 instead of a division by zero.
QList<UsageSummaryRow> usageSummaryRows(const QList<AppUsageTotal>& totals, double totalDuration)
{
    QList<UsageSummaryRow> rows;
    rows.reserve(totals.size());
    QStringList identifiers;
    for (const AppUsageTotal& total : totals)
        identifiers.append(total.bundleIdentifier);
    const QHash<QString, QColor> colours = usageSummaryRowColours(identifiers);
    for (const AppUsageTotal& total : totals) {
        const double share = totalDuration > 0 ? total.duration / totalDuration : 0;
        // Cut, not rounded, so the percentages may add up to less than 100: three equal rows show
        // 33% each. The bar uses the uncut share.
        const auto percent = static_cast<long long>(std::trunc(share * 100));
        rows.append({total.id, total.appName, formatDurationText(total.duration), QString::number(percent) + u'%',
                     share, colours.value(total.bundleIdentifier)});
    }
    return rows;
}

QString usageSummaryTotalText(double totalDuration)
{
    return formatDurationText(totalDuration) + QStringLiteral(" Total");
}

namespace {

/// Two rows' hues lie at least this many degrees apart where the number of rows allows it.
constexpr int kLeastHueGap = 24;

/// FNV-1a over the UTF-8 bytes: the same number in every process and with every Qt, unlike qHash's seeded hash.
quint32 stableHash(const QString& text)
{
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        // Plain char may be signed; without the cast a byte above 127 would be sign-extended and
        // change the upper bits of the hash too.
        hash ^= static_cast<unsigned char>(byte);
        // The product wraps modulo 2^32, which unsigned arithmetic defines and the hash relies on.
        hash *= 16777619u;
    }
    return hash;
}

int baseHue(const QString& bundleIdentifier)
{
    return static_cast<int>(stableHash(bundleIdentifier) % 360);
}

// Saturation and brightness are the same for every row, so only the hue tells rows apart.
QColor hueColour(int hue)
{
    return QColor::fromHsvF(static_cast<float>(hue) / 360.0f, 0.56f, 0.82f);
}

// The shorter way round the colour circle, from 0 to 180: for 350 and 10 the difference is 340,
// the distance 20.
int hueDistance(int a, int b)
{
    const int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

} // namespace

// The colour of an identifier on its own. In a list it may get another one, when its hue lies too
// close to one already taken.
QColor usageSummaryRowColour(const QString& bundleIdentifier)
{
    return hueColour(baseHue(bundleIdentifier));
}

// Each identifier starts at its hashed hue and moves up a degree at a time until it is far enough
// from all hues taken before it. With 100 taken and a gap of 24, a base of 110 ends at 124.
QHash<QString, QColor> usageSummaryRowColours(const QStringList& bundleIdentifiers)
{
    // Resolved in the identifiers' own order, so the colours depend on which targets are listed, not on their
    // order in the list.
    QStringList distinct = bundleIdentifiers;
    distinct.sort();
    distinct.removeDuplicates();
    // Up to 15 identifiers keep the full 24 degrees; 20 get 360 / 20 = 18. Beyond 360 the gap is 0
    // and every base hue is accepted. The lower bound of 1 avoids dividing by zero for an empty
    // list.
    const int gap = std::min(kLeastHueGap, 360 / static_cast<int>(std::max<qsizetype>(distinct.size(), 1)));
    QList<int> taken;
    QHash<QString, QColor> colours;
    for (const QString& identifier : distinct) {
        const int base = baseHue(identifier);
        int best = base;
        int bestDistance = -1;
        for (int step = 0; step < 360; ++step) {
            const int hue = (base + step) % 360;
            // More than any real distance, so the first identifier, with nothing taken yet, keeps
            // its base hue.
            int nearest = 360;
            for (const int other : taken)
                nearest = std::min(nearest, hueDistance(hue, other));
            // Remembers the best hue so far in case none reaches the gap. That can happen from the
            // ninth identifier on: at 24 degrees each taken hue rules out 47, and eight of them
            // may cover the circle. On a tie the hue met first stays.
            if (nearest > bestDistance) {
                best = hue;
                bestDistance = nearest;
            }
            if (nearest >= gap)
                break;
        }
        taken.append(best);
        colours.insert(identifier, hueColour(best));
    }
    return colours;
}

UsageSummaryList::UsageSummaryList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("usageSummaryList"));
}

void UsageSummaryList::setRows(QList<UsageSummaryRow> rows)
{
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    const int count = static_cast<int>(m_rows.size());
    // The minimum height is what makes the surrounding area scroll. Three rows of 36 need 3 * 36 +
    // 2 * 6 = 120; no rows are handled apart, since the formula would give -6.
    setMinimumHeight(count == 0 ? 0 : count * rowHeight() + (count - 1) * kRowSpacing);
    updateGeometry();
    update();
}

// At least 2 pixels, so that a tiny share still leaves a visible mark: 0.005 of 200 would be only
// 1.
double UsageSummaryList::barWidth(double rowWidth, double share)
{
    return std::max(2.0, rowWidth * share);
}

QSize UsageSummaryList::sizeHint() const
{
    return QSize(200, minimumHeight());
}

// With a name font 18 pixels high this is 8 + 18 + 5 + 5 = 36. paintEvent() subtracts the same
// parts to get the text line back, so a part added here must be taken off there.
int UsageSummaryList::rowHeight() const
{
    const int line = std::max(kDotSize, QFontMetrics(nameFont()).height());
    return kRowVerticalPadding * 2 + line + kLineSpacing + kBarHeight;
}

void UsageSummaryList::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int height = rowHeight();
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF durationMetrics(durationFont());
    const int line = height - kRowVerticalPadding * 2 - kLineSpacing - kBarHeight;
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        const QRectF card(0, index * (height + kRowSpacing), width(), height);
        // Only rows touching the area to repaint are drawn, which keeps scrolling a long list
        // cheap.
        if (!card.intersects(QRectF(event->rect())))
            continue;
        const UsageSummaryRow& row = m_rows.at(index);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(palette::kSelectedFill, 0.5));
        painter.drawRoundedRect(card, 10, 10);

        const QRectF content =
            card.adjusted(kRowHorizontalPadding, kRowVerticalPadding, -kRowHorizontalPadding, -kRowVerticalPadding);
        const QRectF top(content.left(), content.top(), content.width(), line);
        painter.setBrush(row.colour);
        painter.drawEllipse(QRectF(top.left(), top.center().y() - kDotSize / 2.0, kDotSize, kDotSize));

        // From the trailing edge: the percentage in its fixed box, the duration, then the name in what is left.
        const QRectF percentBox(top.right() - kPercentWidth, top.top(), kPercentWidth, top.height());
        painter.setFont(percentFont());
        painter.setPen(palette::kSecondaryText);
        painter.drawText(percentBox, Qt::AlignRight | Qt::AlignVCenter, row.percentText);
        const double durationWidth = durationMetrics.horizontalAdvance(row.durationText);
        const QRectF durationBox(percentBox.left() - 10 - durationWidth, top.top(), durationWidth, top.height());
        painter.setFont(durationFont());
        painter.drawText(durationBox, Qt::AlignRight | Qt::AlignVCenter, row.durationText);
        const double nameLeft = top.left() + kDotSize + 10;
        // In a list 300 wide the content runs from 8 to 292 and the percentage starts at 260. A
        // duration 40 wide then starts at 210, and the name gets 210 - 10 - 30 = 170.
        const double nameWidth = std::max(0.0, durationBox.left() - 10 - nameLeft);
        painter.setFont(nameFont());
        painter.setPen(palette::kInk);
        painter.drawText(QRectF(nameLeft, top.top(), nameWidth, top.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(row.title, Qt::ElideRight, nameWidth));

        const QRectF track(content.left(), top.bottom() + kLineSpacing, content.width(), kBarHeight);
        const double radius = kBarHeight / 2.0;
        // The text above set a pen, which would otherwise outline the track and the bar.
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::kSelectedFill);
        painter.drawRoundedRect(track, radius, radius);
        painter.setBrush(palette::withOpacity(row.colour, 0.55));
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(barWidth(track.width(), row.share), kBarHeight)), radius,
                                radius);
    }
}

// The tracker is held by reference and must outlive the panel.
UsageSummaryPanel::UsageSummaryPanel(AppUsageTracker& tracker, QWidget* parent) : QWidget(parent), m_tracker(tracker)
{
    setObjectName(QStringLiteral("usageSummaryPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(plainTextLabel(QStringLiteral("Usage Summary"),
                                     styledFont(TextStyle::title3, QFont::DemiBold, FontDesign::serif), palette::kInk,
                                     this, LabelColoring::styleSheet));
    header->addStretch(1);
    // The capsule behind the total.
    m_badge = new RoundedPanel(palette::kSelectedFill, RoundedPanel::kCapsule, this);
    m_badge->setObjectName(QStringLiteral("usageTotalBadge"));
    auto* badge = new QHBoxLayout(m_badge);
    badge->setContentsMargins(12, 5, 12, 5);
    badge->setSpacing(5);
    badge->addWidget(iconLabel(QStringLiteral("clock"), palette::kSoftAccent, 12, m_badge));
    m_badgeText = plainTextLabel(QString(), styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded),
                                 palette::kSecondaryText, m_badge, LabelColoring::styleSheet);
    badge->addWidget(m_badgeText);
    header->addWidget(m_badge);
    layout->addLayout(header);

    m_body = new QStackedWidget(this);
    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("usageSummaryEmptyState"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(
        iconLabel(QStringLiteral("moon-zzz-fill"), palette::withOpacity(palette::kSecondaryText, 0.5), 22, empty), 0,
        Qt::AlignHCenter);
    m_emptyText = plainTextLabel(kEmptyText, styledFont(TextStyle::callout, QFont::Normal, FontDesign::rounded),
                                 palette::kSecondaryText, empty, LabelColoring::styleSheet);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(1);
    // The empty state has to be added before the scroll area: refresh() and isEmptyStateShown()
    // count on it being page 0 and the list page 1.
    m_body->addWidget(empty);

    m_scrollArea = transparentScrollArea(m_body);
    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    m_list = new UsageSummaryList;
    m_list->setAutoFillBackground(false);
    m_scrollArea->setWidget(m_list);
    m_body->addWidget(m_scrollArea);
    layout->addWidget(m_body, 1);
    m_leftOutNote = plainTextLabel(kLeftOutNote, styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded),
                                   palette::kSecondaryText, this, LabelColoring::styleSheet);
    m_leftOutNote->setWordWrap(true);
    m_leftOutNote->hide();
    layout->addWidget(m_leftOutNote);
    // Comes last because it writes to the badge, the list, the pages and the note, which must all
    // exist by then.
    refresh();
}

void UsageSummaryPanel::refresh()
{
    const QList<AppUsageTotal>& totals = m_tracker.usageSummaryTotals();
    // The window refreshes at every switch; the summary changes at most once a minute.
    const double leftOut = m_tracker.usageSummaryLeftOutDuration();
    // Comparing the shared data is enough and costs no walk through the rows: the copy kept in
    // m_shownTotals makes a change to the tracker's list detach it into a new block. The durations
    // are compared separately because they are not part of the list.
    if (m_shownTotals && m_shownTotals->isSharedWith(totals) && m_shownTotal == m_tracker.usageSummaryTotalDuration() &&
        m_shownLeftOut == leftOut)
        return;
    m_shownTotals = totals;
    m_shownTotal = m_tracker.usageSummaryTotalDuration();
    m_shownLeftOut = leftOut;
    // The badge is the day's whole use, the short targets included, as the timeline and the export count them.
    m_badgeText->setText(usageSummaryTotalText(m_shownTotal + leftOut));
    // Shares refer to the total without the left-out time. With 3000 in the summary and 600 left
    // out, the badge shows 3600 while a row of 1500 reads 50%.
    m_list->setRows(usageSummaryRows(totals, m_tracker.usageSummaryTotalDuration()));
    m_body->setCurrentIndex(totals.isEmpty() ? 0 : 1);
    m_emptyText->setText(leftOut > 0 ? kOnlyShortUseText : kEmptyText);
    // The note only accompanies rows; without any, the empty state's text covers the left-out
    // time.
    m_leftOutNote->setVisible(!totals.isEmpty() && leftOut > 0);
}

QString UsageSummaryPanel::emptyStateText() const
{
    return m_emptyText->text();
}

QString UsageSummaryPanel::leftOutNoteText() const
{
    // Asks whether the note would show if the panel did, so the answer is right even before the
    // window is on screen.
    return m_leftOutNote->isVisibleTo(this) ? m_leftOutNote->text() : QString();
}

QString UsageSummaryPanel::totalBadgeText() const
{
    return m_badgeText->text();
}

bool UsageSummaryPanel::isEmptyStateShown() const
{
    return m_body->currentIndex() == 0;
}

} // namespace vesper::ui
