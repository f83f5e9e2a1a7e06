/*
 * Shows a day's blocks on a scrollable canvas and answers hovering and clicks on them. New content
 * passes from the view's setContent to the canvas's, which looks up the icons and lets relayout
 * work out the hour range, labels, frames and colours that painting and hit testing then read. The
 * lists of blocks, frames and colours run in parallel, so an index is good only until the next
 * setContent, and the hovered block is remembered by id instead. Favicons missing during a paint
 * are requested afterwards, and the store's signal brings the repaint that shows them.
 */
#include "ui/main/DayTimelineView.h"

#include "platform/PlainText.h"
#include "ui/main/Alert.h"
#include "ui/main/ApplicationIconCache.h"
#include "ui/main/MainPalette.h"
#include "ui/main/TimelineWebsiteIconStore.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace vesper::ui {

using namespace timeline;

namespace {

const QColor kTimelineBackground = palette::srgb(0.944, 0.917, 0.862);
const QColor kTimelineBorder = palette::srgb(0.734, 0.664, 0.548, 0.55);
const QColor kMinorGrid = palette::srgb(0.392, 0.337, 0.262, 0.16);
const QColor kMinorHourLabel = palette::srgb(0.392, 0.337, 0.262);
const QColor kBlockPrimaryText = palette::srgb(0.172, 0.152, 0.129);
const QColor kBlockSecondaryText = palette::srgb(0.333, 0.286, 0.227);

constexpr double kHour = 3600;
/// How far a block's shadow and a line's mark reach past its frame.
constexpr double kPaintMargin = 6;

QFont titleFont()
{
    return styledFont(TextStyle::caption, QFont::DemiBold);
}

QFont detailFont()
{
    return styledFont(TextStyle::caption2);
}

/// The empty state over the timeline: a calendar with a clock above "No activity for this day".
class EmptyState final : public QWidget
{
public:
    explicit EmptyState(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("timelineEmptyState"));
        // The message lies over the canvas and would otherwise take the mouse events meant for it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const QString& text() const { return m_text; }
    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPixmap icon =
            tintedIcon(QStringLiteral("calendar-badge-clock"), palette::withOpacity(kMinorHourLabel, 0.62), 30);
        const QStringList lines = shownLines();
        const QFontMetrics metrics(textFont());
        const QRect message = messageRect();
        // The icon's 30 points and a gap of 10 make the 40 at which the text starts below;
        // messageRect adds up the same numbers, so they change together.
        const int top = message.top() + kPlatePadding.height();
        // The hours run on beneath: the message stands on a plate of the timeline's own colour, so that no hour
        // label or line shows through its words.
        painter.setPen(Qt::NoPen);
        painter.setBrush(kTimelineBackground);
        painter.drawRoundedRect(message, 12, 12);
        painter.drawPixmap((width() - 30) / 2, top, icon);
        painter.setFont(textFont());
        painter.setPen(kMinorHourLabel);
        // Wrapped, never cut: a narrow column shows the whole sentence on more lines.
        for (qsizetype index = 0; index < lines.size(); ++index)
            painter.drawText(QRect(0, top + 40 + metrics.height() * static_cast<int>(index), width(), metrics.height()),
                             Qt::AlignHCenter | Qt::AlignTop, lines.at(index));
    }

public:
    static QFont textFont() { return styledFont(TextStyle::callout, QFont::Medium); }
    // Leaves 8 points on either side even where the plate is as wide as the widget. Painting and
    // messageRect both wrap through here, so the plate fits the lines drawn on it.
    QStringList shownLines() const { return timeline::wrappedLines(m_text, QFontMetrics(textFont()), width() - 16); }
    /// The icon and the lines of text with a margin around them, centred.
    QRect messageRect() const
    {
        const QStringList lines = shownLines();
        const QFontMetrics metrics(textFont());
        // Starts at the icon's width, so that the plate is never planned narrower than the icon.
        int textWidth = 30;
        for (const QString& line : lines)
            textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
        // Two lines of 18 points give 30 + 10 + 36 = 76, and 92 with the padding; the plate is cut
        // to the widget's size if that is smaller.
        const int contentHeight = 30 + 10 + metrics.height() * static_cast<int>(lines.size());
        const QSize plate(std::min(width(), textWidth + 2 * kPlatePadding.width()),
                          std::min(height(), contentHeight + 2 * kPlatePadding.height()));
        return QRect(QPoint((width() - plate.width()) / 2, (height() - plate.height()) / 2), plate);
    }

private:
    /// Wider than the plate's corners are round, so that the words stand on its flat part.
    static constexpr QSize kPlatePadding{16, 8};

    QString m_text = DayTimelineView::kEmptyText;
};

} // namespace

DayTimelineCanvas::DayTimelineCanvas(Calendar calendar, std::function<Date()> now, TimelineWebsiteIconStore& iconStore,
                                     QWidget* parent)
    : QWidget(parent), m_calendar(std::move(calendar)), m_now(std::move(now)), m_iconStore(iconStore)
{
    setObjectName(QStringLiteral("dayTimelineCanvas"));
    // Without tracking, moves arrive only while a button is held, and hovering would not work.
    setMouseTracking(true);
    // paintEvent fills no background, so Qt has to paint what lies behind the canvas first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The empty qOverload picks the update without arguments, which repaints the whole canvas,
    // since any number of blocks may show the icon that arrived.
    connect(&m_iconStore, &TimelineWebsiteIconStore::iconsChanged, this, qOverload<>(&QWidget::update));
    // Gives the range, labels and height valid values before the first setContent.
    relayout();
}

void DayTimelineCanvas::setContent(QList<TimelineDisplayBlock> blocks, DateInterval dayInterval, double zoomScale,
                                   HoverDetailMode mode)
{
    // What is shown now: when only some blocks change (the open stretch grows every minute), only they are painted
    // again, and the card and column behind them only there.
    const QList<TimelineDisplayBlock> shownBlocks = m_blocks;
    // These copies share their data with the members until relayout rebuilds those, so keeping
    // them costs little.
    const QList<BlockGeometry> shownGeometry = m_geometry;
    const QList<QColor> shownColours = m_colours;
    const QHash<QString, TargetIcon> shownIcons = m_targetIcons;
    const DateInterval shownDay = m_dayInterval;
    const HourRange shownRange = m_range;
    const QStringList shownLabels = m_hourLabels;
    const double shownZoom = m_zoomScale;
    const HoverDetailMode shownMode = m_mode;

    m_blocks = std::move(blocks);
    m_dayInterval = dayInterval;
    m_zoomScale = zoomScale;
    m_mode = mode;
    // The texts are kept by block id, and a block can keep its id while its end moves on.
    m_timeRanges.clear();
    // Holds indices into the old list, which may now mean other blocks or none; the next mouse
    // move fills it again.
    m_underPointer.clear();
    // The hover survives new content as long as a block with its id is still there.
    if (m_hoveredBlockID && !indexOf(*m_hoveredBlockID))
        m_hoveredBlockID.reset();

    // Icons are looked up once per target and content, never while painting.
    m_targetIcons.clear();
    for (const TimelineDisplayBlock& block : std::as_const(m_blocks)) {
        const QString& identifier = block.primaryBundleIdentifier;
        if (m_targetIcons.contains(identifier))
            continue;
        TargetIcon icon;
        // One of three cases: no icon at all, a website, whose host is set by the condition itself
        // and whose favicon is looked up while painting, or an application, whose icon is fetched
        // here and may be missing.
        if (identifier == kNSFWIdentifier)
            icon.hasNoIcon = true;
        else if ((icon.host = websiteHost(identifier)); !icon.host)
            icon.appIcon = DayTimelineView::appIcon(identifier);
        m_targetIcons.insert(identifier, icon);
    }
    relayout();

    // Anything that moves or relabels the whole picture asks for a full repaint. So does a hovered
    // block, because its badge lies outside its frame and its text may have changed.
    const bool sameFrame = m_dayInterval == shownDay && m_zoomScale == shownZoom && m_mode == shownMode &&
                           m_range == shownRange && m_hourLabels == shownLabels && !m_hoveredBlockID &&
                           m_blocks.size() == shownBlocks.size() && m_targetIcons == shownIcons;
    if (!sameFrame) {
        update();
        return;
    }
    // Takes in the old frame as well as the new one, so that a block that shrinks or moves leaves
    // no trace. A block growing from 30 to 31 minutes at zoom 1 goes from 36 to 37.2 points and
    // repaints just its surroundings. If nothing changed the region is empty and nothing is
    // painted.
    QRegion changed;
    for (qsizetype index = 0; index < m_blocks.size(); ++index) {
        // The colour is compared too, since it depends on the other blocks' targets.
        if (m_blocks.at(index) == shownBlocks.at(index) && m_geometry.at(index) == shownGeometry.at(index) &&
            m_colours.at(index) == shownColours.at(index))
            continue;
        for (const QRectF& frame : {shownGeometry.at(index).frame, m_geometry.at(index).frame})
            changed += frame.adjusted(-kPaintMargin, -kPaintMargin, kPaintMargin, kPaintMargin).toAlignedRect();
    }
    update(changed);
}

// Rebuilds all that follows from the blocks, the day, the zoom and the width. The order matters:
// the range gives the first mark, and the frames need the mark, the hour height and the column
// width.
void DayTimelineCanvas::relayout()
{
    // The present time matters only for a day without blocks; without a clock a default Date
    // stands in.
    m_range = visibleHourRange(m_blocks, m_dayInterval, m_now ? m_now() : Date());
    m_hourHeight = timeline::hourHeight(m_zoomScale);
    m_firstMark = m_dayInterval.start + m_range.lowerHour * kHour;
    m_blockColumnWidth = timeline::blockColumnWidth(width() - 2 * kHorizontalInset);
    m_hourLabels.clear();
    for (int hour = m_range.lowerHour; hour <= m_range.upperHour; ++hour)
        m_hourLabels.append(hourLabel(m_calendar, m_dayInterval.start, hour));
    m_geometry.clear();
    m_geometry.reserve(m_blocks.size());
    for (const TimelineDisplayBlock& block : std::as_const(m_blocks)) {
        BlockGeometry geometry = timeline::blockGeometry(block, m_firstMark, m_hourHeight, m_blockColumnWidth);
        // blockGeometry counts from inside the insets; from here on frames are in the canvas's own
        // coordinates, as are mouse positions and the hour lines.
        geometry.frame.translate(kHorizontalInset, kVerticalInset);
        m_geometry.append(geometry);
    }
    m_colours = blockColours(m_blocks);
    // The scroll area then cannot squeeze the hours together. The resize this may cause runs
    // relayout again, which arrives at the same height and so ends there.
    setMinimumHeight(contentHeight());
}

int DayTimelineCanvas::contentHeight() const
{
    // Five hours at 72 points give 360 + 16 = 376; fractions are rounded up so that the bottom
    // inset is not cut.
    return static_cast<int>(std::ceil(m_hourHeight * m_range.hourCount() + 2 * kVerticalInset));
}

QRectF DayTimelineCanvas::blockFrame(qsizetype index) const
{
    return m_geometry.at(index).frame;
}

QString DayTimelineCanvas::hoverText(qsizetype index) const
{
    return hoverDetailText(m_blocks.at(index), m_mode);
}

QString DayTimelineCanvas::timeRangeText(qsizetype index) const
{
    const TimelineDisplayBlock& block = m_blocks.at(index);
    // Formatted on first use and then kept until setContent clears the texts, as each repaint of a
    // card asks for its range.
    auto cached = m_timeRanges.constFind(block.id);
    if (cached == m_timeRanges.constEnd())
        cached = m_timeRanges.insert(block.id, timeline::timeRangeText(m_calendar, block.start, block.end));
    return *cached;
}

std::optional<qsizetype> DayTimelineCanvas::blockAt(const QPointF& point) const
{
    // The hovered block lies above the others; then later blocks above earlier ones.
    if (m_hoveredBlockID) {
        const std::optional<qsizetype> hovered = indexOf(*m_hoveredBlockID);
        if (hovered && m_geometry.at(*hovered).frame.contains(point))
            return hovered;
    }
    // Runs backwards because later blocks are painted over earlier ones. QRectF counts its edges
    // as inside, so on the edge shared by two touching blocks the later one is found.
    for (qsizetype index = m_geometry.size() - 1; index >= 0; --index) {
        if (m_geometry.at(index).frame.contains(point))
            return index;
    }
    return std::nullopt;
}

std::optional<qsizetype> DayTimelineCanvas::indexOf(const QUuid& id) const
{
    for (qsizetype index = 0; index < m_blocks.size(); ++index) {
        if (m_blocks.at(index).id == id)
            return index;
    }
    return std::nullopt;
}

void DayTimelineCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The block column follows the width, so each frame has to be worked out again.
    relayout();
}

// Hover: entering a block makes it the hovered one; leaving one clears the hover only when it is still that block,
// so moving straight onto another block keeps the newer one.
void DayTimelineCanvas::updatePointer(const std::optional<QPointF>& point)
{
    // Blocks can overlap, so this holds each block under the pointer, not just the top one.
    QSet<qsizetype> now;
    if (point) {
        for (qsizetype index = 0; index < m_geometry.size(); ++index) {
            if (m_geometry.at(index).frame.contains(*point))
                now.insert(index);
        }
    }
    const std::optional<QUuid> before = m_hoveredBlockID;
    // Blocks left are handled before blocks entered, so that a new hover set below is not cleared
    // again.
    for (const qsizetype index : std::as_const(m_underPointer)) {
        if (!now.contains(index) && m_hoveredBlockID == m_blocks.at(index).id)
            m_hoveredBlockID.reset();
    }
    // Of several blocks entered in one move the last in the list wins, the one painted on top.
    // Moving from block 3 into its overlap with block 4 enters only 4, which becomes the hovered
    // one.
    std::optional<qsizetype> entered;
    for (const qsizetype index : std::as_const(now)) {
        if (!m_underPointer.contains(index) && (!entered || index > *entered))
            entered = index;
    }
    if (entered)
        m_hoveredBlockID = m_blocks.at(*entered).id;
    m_underPointer = std::move(now);
    // Both blocks are repainted: the old one loses its badge and stronger colours, the new one
    // gains them.
    if (before != m_hoveredBlockID) {
        updateBlockArea(before);
        updateBlockArea(m_hoveredBlockID);
    }
}

QRectF DayTimelineCanvas::hoverBadgeRect(qsizetype index) const
{
    const QFontMetricsF metrics(detailFont());
    // Leaves 8 points beside the text and 5 above and below it. A font height of 14 gives a badge
    // 24 high, which ends 2 points above the block, as it starts 26 above.
    const QSizeF size(metrics.horizontalAdvance(hoverText(index)) + 16, metrics.height() + 10);
    return QRectF(blockFrame(index).topLeft() + QPointF(6, -26), size);
}

void DayTimelineCanvas::updateBlockArea(const std::optional<QUuid>& id)
{
    if (!id)
        return;
    if (const std::optional<qsizetype> index = indexOf(*id)) {
        const QRectF area = blockFrame(*index).adjusted(-kPaintMargin, -kPaintMargin, kPaintMargin, kPaintMargin);
        // The badge reaches beyond the block's frame, so both areas are joined. Its lower margin
        // is 6 instead of 4 because its shadow is drawn 2 points down.
        update(area.united(hoverBadgeRect(*index).adjusted(-4, -4, 4, 6)).toAlignedRect());
    }
}

void DayTimelineCanvas::mouseMoveEvent(QMouseEvent* event)
{
    updatePointer(event->position());
    QWidget::mouseMoveEvent(event);
}

void DayTimelineCanvas::leaveEvent(QEvent* event)
{
    updatePointer(std::nullopt);
    QWidget::leaveEvent(event);
}

void DayTimelineCanvas::mousePressEvent(QMouseEvent* event)
{
    // Only a left press is remembered; a press with another button drops an earlier one.
    m_pressedBlock = event->button() == Qt::LeftButton ? blockAt(event->position()) : std::nullopt;
    QWidget::mousePressEvent(event);
}

void DayTimelineCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    const std::optional<qsizetype> pressed = std::exchange(m_pressedBlock, std::nullopt);
    // The click counts only if it ends on the block where it began. blockAt is compared before
    // m_blocks is read, so the remembered index is known to be within the present list.
    if (event->button() == Qt::LeftButton && pressed && blockAt(event->position()) == pressed &&
        m_blocks.at(*pressed).primaryBundleIdentifier == kNSFWIdentifier)
        emit nsfwBlockTapped();
    QWidget::mouseReleaseEvent(event);
}

bool DayTimelineCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The tooltip carries the same text as the hover badge. Given the block's rectangle, Qt
        // hides it once the pointer leaves the block.
        if (const std::optional<qsizetype> index = blockAt(help->pos()))
            QToolTip::showText(help->globalPos(), platform::plainTextToolTip(hoverText(*index)), this,
                               blockFrame(*index).toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void DayTimelineCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = QRectF(event->rect());

    // Only the hour marks and blocks that reach into the exposed area are drawn.
    const double labelReach = 20;
    // A label reaches 7 points above and below its mark, so marks slightly outside the exposed
    // area are included.
    const double top = exposed.top() - kVerticalInset - labelReach;
    const double bottom = exposed.bottom() - kVerticalInset + labelReach;
    // With lowerHour 8, 72 points an hour and an exposed strip from 152 to 224, top is 124 and
    // bottom 236, which gives the marks 9...12. Marks beyond the strip do no harm, as painting is
    // clipped to it.
    const int firstMark = std::max(m_range.lowerHour, m_range.lowerHour + int(std::floor(top / m_hourHeight)));
    const int lastMark = std::min(m_range.upperHour, m_range.lowerHour + int(std::ceil(bottom / m_hourHeight)));
    painter.setFont(detailFont());
    for (int hour = firstMark; hour <= lastMark; ++hour)
        paintHourMark(painter, hour, exposed);

    // A set, so that several blocks of one website ask for its favicon once.
    QSet<QString> missingFavicons;
    // Widened because a shadow or mark can reach into the exposed area while its block's frame
    // does not.
    const QRectF reach = exposed.adjusted(-kPaintMargin, -kPaintMargin, kPaintMargin, kPaintMargin);
    std::optional<qsizetype> hovered;
    for (qsizetype index = 0; index < m_blocks.size(); ++index) {
        if (!m_geometry.at(index).frame.intersects(reach))
            continue;
        // Left for last, so that the hovered block and its badge lie above the neighbours.
        if (m_hoveredBlockID == m_blocks.at(index).id) {
            hovered = index;
            continue;
        }
        paintBlock(painter, index, false, missingFavicons);
    }
    // The hovered block may lie outside the exposed area while its badge reaches into it, so it is
    // looked up again.
    if (!hovered && m_hoveredBlockID)
        hovered = indexOf(*m_hoveredBlockID);
    if (hovered) {
        if (m_geometry.at(*hovered).frame.intersects(reach))
            paintBlock(painter, *hovered, true, missingFavicons);
        if (hoverBadgeRect(*hovered).intersects(reach))
            paintHoverBadge(painter, *hovered);
    }

    // The favicons still missing are asked for once the paint is done; the store lets one fetch per host run.
    if (!missingFavicons.isEmpty()) {
        // Queued so that loading, which may report changed icons, does not start in the middle of
        // painting. With the canvas as its context, the call is dropped if the canvas is destroyed
        // first.
        QMetaObject::invokeMethod(
            this,
            [this, hosts = std::move(missingFavicons)] {
                for (const QString& host : hosts)
                    m_iconStore.loadIcon(host);
            },
            Qt::QueuedConnection);
    }
}

void DayTimelineCanvas::paintHourMark(QPainter& painter, int hourIndex, const QRectF& exposed) const
{
    const double y = kVerticalInset + (hourIndex - m_range.lowerHour) * m_hourHeight;
    painter.setPen(QPen(kMinorGrid, 0.5));
    painter.drawLine(QPointF(kHorizontalInset + kTimeColumnWidth, y),
                     QPointF(kHorizontalInset + kTimeColumnWidth + m_blockColumnWidth, y));
    // Shaping the label costs more than all the rest; a block repainted beside it leaves it as it is.
    const QRectF label(kHorizontalInset, y - 7, kTimeColumnWidth - 8, 14);
    // The extra point on each side allows for the soft edges of the letters.
    if (!label.adjusted(-1, -1, 1, 1).intersects(exposed))
        return;
    painter.setPen(kMinorHourLabel);
    // The list starts at lowerHour, not at midnight, hence the subtraction.
    painter.drawText(label, Qt::AlignRight | Qt::AlignTop, m_hourLabels.at(hourIndex - m_range.lowerHour));
}

void DayTimelineCanvas::paintBlock(QPainter& painter, qsizetype index, bool hovered, QSet<QString>& missingFavicons)
{
    if (m_geometry.at(index).isLine)
        paintLine(painter, m_geometry.at(index).frame, m_colours.at(index));
    else
        paintCard(painter, index, hovered, missingFavicons);
}

// Three layers: a pale shadow half a point lower, the line itself and the mark at its left end. A
// radius of half the height rounds the ends fully. The mark is higher than the line, which is why
// repaints allow a margin around the frame.
void DayTimelineCanvas::paintLine(QPainter& painter, const QRectF& frame, const QColor& colour) const
{
    const double radius = frame.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::withOpacity(colour, 0.3));
    painter.drawRoundedRect(frame.translated(0, 0.5), radius, radius);
    painter.setBrush(palette::withOpacity(colour, 0.85));
    painter.drawRoundedRect(frame, radius, radius);
    const double markHeight = lineMarkHeight(frame.height());
    painter.setBrush(palette::withOpacity(colour, 0.95));
    painter.drawRoundedRect(QRectF(frame.left() + 3, frame.center().y() - markHeight / 2, 3, markHeight), 1.5, 1.5);
}

void DayTimelineCanvas::paintCard(QPainter& painter, qsizetype index, bool hovered, QSet<QString>& missingFavicons)
{
    const TimelineDisplayBlock& block = m_blocks.at(index);
    const BlockGeometry& geometry = m_geometry.at(index);
    const QRectF frame = geometry.frame;
    const QColor colour = m_colours.at(index);
    const CardMetrics metrics = cardMetrics(geometry);

    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::withOpacity(colour, hovered ? 0.15 : 0.06));
    // Grown by 1 and moved down by 2, the shadow reaches 3 points below the frame and stays within
    // kPaintMargin; a larger one would leave remains after partial repaints.
    painter.drawRoundedRect(frame.translated(0, 2).adjusted(-1, -1, 1, 1), 11, 11);
    QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
    fill.setColorAt(0, palette::withOpacity(colour, 0.22));
    fill.setColorAt(1, palette::withOpacity(colour, 0.14));
    painter.setBrush(fill);
    painter.setPen(QPen(palette::withOpacity(colour, hovered ? 0.7 : 0.4), 1));
    // Half a point inwards, so that the 1-point border lies wholly inside the frame.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const double centreY = frame.center().y();
    // Runs from left to right: accent, icon, text. Without an icon the text starts right after the
    // accent's gap.
    double x = frame.left() + 6;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::withOpacity(colour, 0.7));
    painter.drawRoundedRect(QRectF(x, centreY - metrics.accentHeight / 2, 3, metrics.accentHeight), 2, 2);
    x += 3 + 6;
    if (block.primaryBundleIdentifier != kNSFWIdentifier) {
        const QRectF iconBox = cardIconRect(geometry);
        paintIcon(painter, iconBox, block, missingFavicons);
        x = iconBox.right() + 6;
    }

    // In a frame 256 wide with a 24.5-point icon the text starts at 45.5 and gets 256 - 6 - 45.5 =
    // 204.5. The floor of 0 keeps the width passed to eliding from going negative.
    const double textWidth = std::max(frame.right() - 6 - x, 0.0);
    const QFont title = titleFont();
    const QFontMetricsF titleMetrics(title);
    double textHeight = titleMetrics.height();
    std::optional<QString> range;
    QFontMetricsF rangeMetrics(detailFont());
    if (metrics.showsTimeRange) {
        range = timeRangeText(index);
        textHeight += 2 + rangeMetrics.height();
    }
    // The title and, if shown, the range below it are centred as one block of text.
    double y = centreY - textHeight / 2;
    painter.setFont(title);
    painter.setPen(kBlockPrimaryText);
    painter.save();
    // A title can be higher than a low card, where a height of 12 leaves 8 points between the
    // insets. The clip cuts it there, and the restore below lifts the clip before the next block
    // is drawn.
    painter.setClipRect(frame.adjusted(0, metrics.inset, 0, -metrics.inset), Qt::IntersectClip);
    painter.drawText(QRectF(x, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                     titleMetrics.elidedText(block.primaryAppName, Qt::ElideRight, textWidth));
    if (range) {
        y += titleMetrics.height() + 2;
        painter.setFont(detailFont());
        painter.setPen(kBlockSecondaryText);
        painter.drawText(QRectF(x, y, textWidth, rangeMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                         rangeMetrics.elidedText(*range, Qt::ElideRight, textWidth));
    }
    painter.restore();
}

void DayTimelineCanvas::paintIcon(QPainter& painter, const QRectF& box, const TimelineDisplayBlock& block,
                                  QSet<QString>& missingFavicons)
{
    // setContent has entered each block's target, so the lookup finds an entry and does not add
    // one.
    const TargetIcon& icon = m_targetIcons[block.primaryBundleIdentifier];
    const qreal ratio = devicePixelRatioF();
    // Pixmaps are made in device pixels and drawn into a square measured in points, which keeps
    // them sharp on scaled screens.
    const auto drawCentred = [&](const QPixmap& pixmap, double side) {
        painter.drawPixmap(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), pixmap,
                           QRectF(pixmap.rect()));
    };
    const auto placeholder = [&](const QString& name) {
        // A 24.5-point box gets a symbol of about 13.5 points; small boxes stop at 8.
        const double side = std::max(0.55 * box.width(), 8.0);
        drawCentred(symbol(name, qRound(side * ratio)), side);
    };
    if (icon.host) {
        const auto favicon = m_iconStore.iconsByHost().constFind(*icon.host);
        if (favicon != m_iconStore.iconsByHost().constEnd()) {
            const double side = box.width() * kWebsiteIconScale;
            drawCentred(roundedIcon(QStringLiteral("web:") + *icon.host, *favicon, qRound(side * ratio)), side);
        } else {
            placeholder(QStringLiteral("globe"));
            // The globe stands in for now; paintEvent passes the host on to the store once all
            // blocks are drawn.
            missingFavicons.insert(*icon.host);
        }
        return;
    }
    if (icon.appIcon) {
        drawCentred(roundedIcon(block.primaryBundleIdentifier, *icon.appIcon, qRound(box.width() * ratio)),
                    box.width());
        return;
    }
    // Reached by an application for which no icon was found.
    placeholder(QStringLiteral("app-fill"));
}

const QPixmap& DayTimelineCanvas::roundedIcon(const QString& key, const QPixmap& source, int pixels)
{
    // The size is part of the key, so cards of different heights and screens of different scale
    // get their own copy. The reference returned points into the cache; use it before another icon
    // is added.
    const QString cacheKey = key + u'@' + QString::number(pixels);
    auto cached = m_iconCache.find(cacheKey);
    if (cached != m_iconCache.end())
        return *cached;
    QPixmap rounded(pixels, pixels);
    // A new pixmap's content is undefined, and the corners outside the clip are never painted.
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplied by the screen's ratio because the pixmap is in device pixels; drawn, the corner
    // is 3 points.
    const double radius = 3 * devicePixelRatioF();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, pixels, pixels), radius, radius);
    painter.setClipPath(clip);
    painter.drawPixmap(QRectF(0, 0, pixels, pixels), source, QRectF(source.rect()));
    // The painter has to let go of the pixmap before it is copied into the cache.
    painter.end();
    return *m_iconCache.insert(cacheKey, rounded);
}

const QPixmap& DayTimelineCanvas::symbol(const QString& name, int pixels)
{
    // Symbols share the cache with the rounded icons; the prefix keeps their keys apart.
    const QString cacheKey = QStringLiteral("symbol:") + name + u'@' + QString::number(pixels);
    auto cached = m_iconCache.find(cacheKey);
    if (cached != m_iconCache.end())
        return *cached;
    return *m_iconCache.insert(cacheKey, tintedIcon(name, palette::kSecondaryText, pixels));
}

void DayTimelineCanvas::paintHoverBadge(QPainter& painter, qsizetype index) const
{
    // The same rectangle that updateBlockArea invalidates, so that the badge disappears completely
    // when the hover ends.
    const QRectF badge = hoverBadgeRect(index);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 20));
    painter.drawRoundedRect(badge.translated(0, 2), 8, 8);
    painter.setBrush(QColor(255, 255, 255, 215));
    painter.drawRoundedRect(badge, 8, 8);
    painter.setFont(detailFont());
    painter.setPen(kBlockPrimaryText);
    painter.drawText(badge, Qt::AlignCenter, hoverText(index));
}

DayTimelineView::DayTimelineView(Calendar calendar, std::function<Date()> now, QWidget* parent)
    : QWidget(parent), m_iconStore(new TimelineWebsiteIconStore(now, this))
{
    setObjectName(QStringLiteral("dayTimelineView"));
    auto* layout = new QVBoxLayout(this);
    // Leaves room for the border that paintEvent draws around the scroll area.
    layout->setContentsMargins(1, 1, 1, 1);
    m_scrollArea = transparentScrollArea(this);
    // The store has already taken its copy of the clock, so it can be moved here. The canvas needs
    // no parent, as the scroll area takes ownership of it in setWidget.
    m_canvas = new DayTimelineCanvas(std::move(calendar), std::move(now), *m_iconStore);
    m_canvas->setAutoFillBackground(false);
    m_scrollArea->setWidget(m_canvas);
    layout->addWidget(m_scrollArea);
    m_emptyState = new EmptyState(this);
    // It is a sibling of the scroll area and must lie above it to be seen.
    m_emptyState->raise();
    // The scroll bar coming or going narrows or widens the viewport, and the empty state with it.
    m_scrollArea->viewport()->installEventFilter(this);
    connect(m_canvas, &DayTimelineCanvas::nsfwBlockTapped, this, &DayTimelineView::showNSFWHistoryInfo);
}

DayTimelineView::~DayTimelineView() = default;

void DayTimelineView::setContent(QList<TimelineDisplayBlock> blocks, DateInterval dayInterval, double zoomScale,
                                 HoverDetailMode mode, bool hasLeftOutActivity)
{
    static_cast<EmptyState*>(m_emptyState)->setText(emptyText(hasLeftOutActivity));
    // Has to read the list before the next line moves it into the canvas.
    m_emptyState->setVisible(blocks.isEmpty());
    m_canvas->setContent(std::move(blocks), dayInterval, zoomScale, mode);
}

std::optional<QPixmap> DayTimelineView::appIcon(const QString& bundleIdentifier)
{
    return ApplicationIconCache::shared().icon(bundleIdentifier);
}

bool DayTimelineView::isEmptyStateShown() const
{
    // Asks for the widget's own flag; isVisible would be false as long as the window is not shown.
    return !m_emptyState->isHidden();
}

QStringList DayTimelineView::emptyStateLines() const
{
    return static_cast<const EmptyState*>(m_emptyState)->shownLines();
}

QRect DayTimelineView::emptyStateMessageRect() const
{
    // Moved from the empty state's coordinates into the view's.
    return static_cast<const EmptyState*>(m_emptyState)->messageRect().translated(m_emptyState->pos());
}

QString DayTimelineView::emptyStateText() const
{
    return static_cast<const EmptyState*>(m_emptyState)->text();
}

void DayTimelineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kTimelineBackground);
    painter.setPen(QPen(kTimelineBorder, 1));
    // Half a point inwards, so that the border is not cut at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

void DayTimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeEmptyState();
}

bool DayTimelineView::eventFilter(QObject* watched, QEvent* event)
{
    // Only looks at the event; the base class's result lets the viewport handle it as usual.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        placeEmptyState();
    return QWidget::eventFilter(watched, event);
}

void DayTimelineView::placeEmptyState()
{
    // Over the hours' column only: right of the hour labels, left of the scroll bar, and off the frame's rounded
    // corners, so that however narrow the window the message covers no label and leaves the frame.
    const QRect viewport = m_scrollArea->viewport()->geometry().translated(m_scrollArea->pos());
    const int labels = static_cast<int>(std::ceil(kHorizontalInset + kTimeColumnWidth));
    const int inset = static_cast<int>(kVerticalInset);
    // A viewport of 400 by 300 leaves 400 - 68 - 4 = 328 by 300 - 16 = 284; the message is centred
    // in that area, not in the whole view.
    m_emptyState->setGeometry(viewport.adjusted(labels, inset, -inset / 2, -inset));
}

void DayTimelineView::showNSFWHistoryInfo()
{
    // While the message is open, further clicks on such blocks do nothing.
    if (m_alert)
        return;
    m_showsNSFWHistoryInfo = true;
    m_alert = makeAlert(QMessageBox::NoIcon, QStringLiteral("NSFW history"),
                        QStringLiteral("You can delete all past NSFW history in Settings \u2192 Privacy \u2192 "
                                       "Delete NSFW history."),
                        this);
    m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // The alert deletes itself on closing, so the pointer is cleared here; this also lets the next
    // click open a new one.
    connect(m_alert, &QDialog::finished, this, [this] {
        m_showsNSFWHistoryInfo = false;
        m_alert = nullptr;
    });
    // Returns at once instead of waiting for an answer, which is why the clearing up sits in the
    // handler above.
    m_alert->open();
}

} // namespace vesper::ui
