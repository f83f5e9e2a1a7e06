/*
 * Shows the chat transcript as a list of bubbles, event lines and a pulsing thinking bubble. A
 * change in the view model calls the model's sync, which inserts or removes rows and then signals,
 * and the list answers by gliding to the bottom and starting or stopping the pulse. The delegate
 * measures and paints the rows with the same fonts and wrapping code, so what is painted fits the
 * height that was measured. The list hands the delegate its viewport width on each resize, and
 * that width decides the wrapping and how long cached sizes stay valid.
 */
#include "ui/agent/ChatMessageList.h"

#include "model/TimeTexts.h"
#include "ui/agent/ChatCards.h"
#include "ui/agent/ChatPalette.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextLayout>
#include <QVariantAnimation>

namespace vesper::ui::chat {

using namespace Qt::Literals::StringLiterals;
using Role = agent::BlockAgentChatViewModel::ChatMessage::Role;

namespace {

// Bubble geometry: the text's insets, the gap to the time, the least free space beside a bubble, the corner.
constexpr int kBubbleHorizontalInset = 12;
constexpr int kBubbleVerticalInset = 9;
constexpr int kTimeGap = 4;
constexpr int kSideSpace = 26;
// Part of each row's height: sizeHint adds it below the content and paint takes it off again, so
// the two have to change together.
constexpr int kRowSpacing = 8;
// Kept free at the right end of a row, beside the scroll bar.
constexpr int kTrailingInset = 2;
constexpr double kBubbleRadius = 14;
constexpr int kEventIconSize = 13;
constexpr int kEventSpacing = 6;
constexpr int kLeastEventGap = 8;
// The thinking text fades to a quarter and back, each way taking 0.85 s.
constexpr int kPulseHalfMilliseconds = 850;
constexpr double kDimmedOpacity = 0.25;

const QString kThinkingText = u"Thinking..."_s;

// Measuring and painting both take their font from here; a different font in one of them would
// make the text outgrow its bubble.
QFont messageFont()
{
    return styledFont(TextStyle::callout, QFont::Normal, FontDesign::rounded);
}

QFont timeFont()
{
    // The digits of the usual sans fonts share one width already.
    return styledFont(TextStyle::caption2);
}

QFont eventFont()
{
    return styledFont(TextStyle::caption, QFont::Medium, FontDesign::rounded);
}

// The timestamp is shown in the local time zone of the computer.
QString timeText(Date timestamp)
{
    return shortTimeText(timestamp.toDateTime().toLocalTime().time());
}

/// Lays the text out in lines of the width. Qt's wrap flags for drawText either break only at blanks or break
/// anywhere; a bubble wants words whole unless one is wider than the bubble.
void layOutWrapped(QTextLayout& layout, int width, Qt::Alignment horizontal)
{
    QTextOption option(horizontal);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Lines can only be created between beginLayout and endLayout. createLine returns an invalid
    // line once the text is used up, which ends the loop.
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the height is read, because setting it decides which
        // characters fall on the line.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// QTextLayout breaks a line at the Unicode line separator but not at a newline character. One
// character replaces one, so positions in the text stay the same.
QString withLineSeparators(QString text)
{
    return text.replace(u'\n', QChar::LineSeparator);
}

} // namespace

WrappedText wrapText(const QString& text, const QFont& font, int width)
{
    const QString laidOut = withLineSeparators(text);
    QTextLayout layout(laidOut, font);
    layOutWrapped(layout, width, Qt::AlignLeft);
    WrappedText wrapped;
    qreal widest = 0;
    qreal height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The line positions count in the converted text, so the pieces are cut from laidOut and
        // not from text.
        QString lineText = laidOut.mid(line.textStart(), line.textLength());
        // A line's range can take in the blank or separator it was broken at. Chopping those
        // leaves an empty string for a blank line, so the number of lines is kept.
        while (!lineText.isEmpty() && (lineText.back().isSpace() || lineText.back() == QChar::LineSeparator))
            lineText.chop(1);
        wrapped.lines.append(lineText);
        widest = std::max(widest, line.naturalTextWidth());
        height += line.height();
    }
    // Rounded up so the text still fits when it is laid out again at this width: a widest line of
    // 100.2 gives 101, where 100 could push its last word onto a new line.
    wrapped.size = QSize(int(std::ceil(widest)), int(std::ceil(height)));
    return wrapped;
}

// The painter's font is used for the layout, so it has to be set before the call. Only the top
// left corner and width of the rectangle count; text taller than the rectangle is not cut off.
void drawWrappedText(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment horizontal)
{
    QTextLayout layout(withLineSeparators(text), painter.font(), painter.device());
    layOutWrapped(layout, rect.width(), horizontal);
    layout.draw(&painter, rect.topLeft());
}

// The model.

ChatMessageModel::ChatMessageModel(const agent::BlockAgentChatViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent), m_viewModel(viewModel), m_messageCount(int(viewModel.messages().size())),
      m_thinkingShown(viewModel.isSending())
{
}

// With three messages and a turn running there are four rows, and the thinking row is row 3, the
// same number as m_messageCount. A valid parent has no children, as the list is flat.
int ChatMessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_messageCount + (m_thinkingShown ? 1 : 0);
}

QVariant ChatMessageModel::data(const QModelIndex& index, int role) const
{
    // The limit is the count taken at the last sync, not the view model's present one, so a
    // message added since then stays hidden until its row has been announced.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The thinking row has no message behind it, so it is answered before the lookup below, which
    // would run past the end.
    if (index.row() == m_messageCount) {
        switch (role) {
        case Qt::DisplayRole:
        case TextRole:
            return kThinkingText;
        case IsThinkingRole:
            return true;
        // This identifier is a string while a message's is a UUID, so a caller has to ask for
        // IsThinkingRole before reading it.
        case MessageIdRole:
            return kThinkingRowID;
        default:
            return {};
        }
    }
    const auto& message = m_viewModel.messages().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return message.text;
    case MessageRoleRole:
        return static_cast<int>(message.role);
    case TimeTextRole:
        return timeText(message.timestamp);
    case IsThinkingRole:
        return false;
    case MessageIdRole:
        return message.id;
    default:
        return {};
    }
}

// The thinking row is past the last message and, like an event line, cannot be selected.
Qt::ItemFlags ChatMessageModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_messageCount)
        return Qt::ItemIsEnabled;
    // A bubble can be picked and copied; event lines cannot.
    const Role role = m_viewModel.messages().at(index.row()).role;
    return role == Role::event ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Compares the counts only, so it relies on shown messages keeping their place and text. Messages
// go in before the thinking row is handled: with three messages and the thinking row at row 3, a
// reply that ends the turn is inserted at row 3, the thinking row moves to row 4, and row 4 is
// then removed.
void ChatMessageModel::sync()
{
    const int count = int(m_viewModel.messages().size());
    const bool thinking = m_viewModel.isSending();
    const bool appended = count > m_messageCount;
    if (appended) {
        // Both ends of the range are included: going from three messages to five inserts rows 3
        // and 4. The count changes between the begin and end calls, as Qt expects of a model.
        beginInsertRows(QModelIndex(), m_messageCount, count - 1);
        m_messageCount = count;
        endInsertRows();
    }
    const bool thinkingStarts = thinking && !m_thinkingShown;
    if (thinkingStarts) {
        beginInsertRows(QModelIndex(), m_messageCount, m_messageCount);
        m_thinkingShown = true;
        endInsertRows();
    } else if (!thinking && m_thinkingShown) {
        beginRemoveRows(QModelIndex(), m_messageCount, m_messageCount);
        m_thinkingShown = false;
        endRemoveRows();
    }
    // The signals wait until all rows are in place, because the list lays them out and scrolls
    // straight away. Both can be sent by one sync.
    if (appended)
        emit messagesAppended();
    if (thinkingStarts)
        emit thinkingStarted();
}

// The delegate.

ChatMessageDelegate::ChatMessageDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Shared by sizeHint and paint. sizeHint passes a row of height 0, which works because the height
// comes from the text and only the row's position and width are read.
ChatMessageDelegate::BubbleLayout ChatMessageDelegate::bubbleLayout(const QRect& row, const QModelIndex& index) const
{
    const QString text = index.data(ChatMessageModel::TextRole).toString();
    const QString time = index.data(ChatMessageModel::TimeTextRole).toString();
    const bool thinking = index.data(ChatMessageModel::IsThinkingRole).toBool();
    const bool user = !thinking && index.data(ChatMessageModel::MessageRoleRole).toInt() == int(Role::user);
    // For a row 320 wide this leaves 320 - 2 - 26 - 24 = 268 for the text.
    const int available = row.width() - kTrailingInset - kSideSpace - 2 * kBubbleHorizontalInset;

    const QFontMetrics textMetrics(messageFont());
    // The thinking text is one short line and is not wrapped. For messages, 40 is the least
    // wrapping width, so a very narrow row never yields zero or less.
    const QSize textBounds =
        thinking ? textMetrics.boundingRect(text).size() : wrapText(text, messageFont(), std::max(available, 40)).size;
    int contentWidth = textBounds.width();
    int contentHeight = std::max(textBounds.height(), textMetrics.height());
    QRect timeRect;
    if (!thinking) {
        const QFontMetrics timeMetrics(timeFont());
        timeRect = QRect(0, 0, timeMetrics.horizontalAdvance(time), timeMetrics.height());
        // A text shorter than its time, such as a single letter, gets a bubble wide enough for the
        // time.
        contentWidth = std::max(contentWidth, timeRect.width());
        contentHeight += kTimeGap + timeRect.height();
    }
    const QSize bubbleSize(contentWidth + 2 * kBubbleHorizontalInset, contentHeight + 2 * kBubbleVerticalInset);
    // QRect's right() is the last pixel inside, hence the + 1. In a row 320 wide, a user bubble of
    // 100 starts at 319 - 2 - 100 + 1 = 218 and ends at 317, leaving the two trailing pixels free.
    const int left = user ? row.right() - kTrailingInset - bubbleSize.width() + 1 : row.left();
    const QRect bubble(QPoint(left, row.top()), bubbleSize);
    const QRect textRect(bubble.left() + kBubbleHorizontalInset, bubble.top() + kBubbleVerticalInset, contentWidth,
                         std::max(textBounds.height(), textMetrics.height()));
    if (!thinking) {
        // The time lines up with the side the text is aligned to: right for the user, left
        // otherwise.
        const int timeLeft = user ? textRect.right() - timeRect.width() + 1 : textRect.left();
        timeRect.moveTopLeft(QPoint(timeLeft, textRect.bottom() + 1 + kTimeGap));
    }
    return {bubble, textRect, timeRect};
}

// Sizes are cached by message id, which is sound only while a message's text and role stay as they
// were. The width comes from setRowWidth and not from the option.
QSize ChatMessageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    const int width = std::max(m_rowWidth, 120);
    // The cached heights hold for one width only, so another width drops them all.
    if (width != m_measuredWidth) {
        m_sizes.clear();
        m_measuredWidth = width;
    }
    const bool thinking = index.data(ChatMessageModel::IsThinkingRole).toBool();
    // The thinking row's identifier is no UUID, and its size is not cached.
    const QUuid id = thinking ? QUuid() : index.data(ChatMessageModel::MessageIdRole).toUuid();
    if (!thinking) {
        if (const auto cached = m_sizes.constFind(id); cached != m_sizes.cend())
            return *cached;
    }
    QSize size;
    if (!thinking && index.data(ChatMessageModel::MessageRoleRole).toInt() == int(Role::event)) {
        // The 8 is the pair of 4-point side insets that paint uses. With the spacing counted
        // twice, the text is measured 5 narrower than it is painted beside a time as wide as the
        // sample, so painting does not need more lines than were measured.
        const int textWidth = width - kTrailingInset - 8 - kEventIconSize - 2 * kEventSpacing - kLeastEventGap -
                              QFontMetrics(timeFont()).horizontalAdvance(u"00:00 PM"_s);
        const QSize bounds =
            wrapText(index.data(ChatMessageModel::TextRole).toString(), eventFont(), std::max(textWidth, 40)).size;
        // The 4 makes up for the 2 points paint keeps free at the top and at the bottom.
        size = QSize(width, std::max(bounds.height(), kEventIconSize) + 4);
    } else {
        size = QSize(width, bubbleLayout(QRect(0, 0, width, 0), index).bubble.height());
    }
    // The gap goes into the cached size too, so a cached row and a fresh one have the same height.
    size.rheight() += kRowSpacing;
    if (!thinking)
        m_sizes.insert(id, size);
    return size;
}

void ChatMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(0, 0, 0, -kRowSpacing);
    const QString text = index.data(ChatMessageModel::TextRole).toString();
    const bool thinking = index.data(ChatMessageModel::IsThinkingRole).toBool();
    // The thinking row gives no role value, so the assistant's is set here instead of converting
    // an empty one.
    const Role role = thinking ? Role::assistant : Role(index.data(ChatMessageModel::MessageRoleRole).toInt());

    if (!thinking && role == Role::event) {
        // Icon, text, a flexible gap, the time; 4 points in from the sides and 2 from top and bottom.
        const QRect line = row.adjusted(4, 2, -4 - kTrailingInset, -2);
        const bool negative = isNegativeEventText(text);
        const QPixmap icon = tintedIcon(negative ? u"minus-circle-fill"_s : u"checkmark-circle-fill"_s,
                                        negative ? palette::kMuted : palette::kAccentGreen, kEventIconSize);
        painter->drawPixmap(
            QRect(line.left(), line.top() + (line.height() - kEventIconSize) / 2, kEventIconSize, kEventIconSize),
            icon);
        const QString time = index.data(ChatMessageModel::TimeTextRole).toString();
        painter->setFont(timeFont());
        // The time is measured first because the text gets whatever width is left beside it.
        const int timeWidth = painter->fontMetrics().horizontalAdvance(time);
        painter->setPen(palette::withOpacity(palette::kMuted, 0.8));
        painter->drawText(QRect(line.right() - timeWidth + 1, line.top(), timeWidth, line.height()),
                          Qt::AlignRight | Qt::AlignVCenter, time);
        const int textLeft = line.left() + kEventIconSize + kEventSpacing;
        const QRect textRect(textLeft, line.top(), line.right() - timeWidth - kLeastEventGap - textLeft, line.height());
        painter->setFont(eventFont());
        painter->setPen(palette::kMuted);
        // Wrapped once more just for the height, so that the text can be centred on the line;
        // drawWrappedText itself starts at the top of its rectangle.
        const int textHeight = wrapText(text, eventFont(), textRect.width()).size.height();
        drawWrappedText(*painter, textRect.adjusted(0, (textRect.height() - textHeight) / 2, 0, 0), text,
                        Qt::AlignLeft);
        painter->restore();
        return;
    }

    const BubbleLayout layout = bubbleLayout(row, index);
    painter->setPen(Qt::NoPen);
    painter->setBrush(thinking             ? palette::withOpacity(palette::kCardBackground, 0.8)
                      : role == Role::user ? palette::withOpacity(palette::kAccentGreen, 0.12)
                                           : palette::kCardBackground);
    painter->drawRoundedRect(QRectF(layout.bubble), kBubbleRadius, kBubbleRadius);
    if (option.state.testFlag(QStyle::State_Selected)) {
        painter->setPen(QPen(palette::withOpacity(palette::kAccentGreen, 0.55), 1.2));
        painter->setBrush(Qt::NoBrush);
        // Drawn 0.6 inside the bubble, half of the 1.2 pen, so the outline does not reach past the
        // bubble's edge.
        painter->drawRoundedRect(QRectF(layout.bubble).adjusted(0.6, 0.6, -0.6, -0.6), kBubbleRadius, kBubbleRadius);
    }
    painter->setFont(messageFont());
    if (thinking) {
        // The list changes this opacity on each step of the pulse and then repaints the row.
        painter->setPen(palette::withOpacity(palette::kMuted, m_thinkingOpacity));
        painter->drawText(layout.text, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
        return;
    }
    painter->setPen(palette::kInk);
    const Qt::Alignment side = role == Role::user ? Qt::AlignRight : Qt::AlignLeft;
    // Uses the message font set above; the time's font is set only after this call.
    drawWrappedText(*painter, layout.text, text, side);
    painter->setFont(timeFont());
    painter->setPen(palette::kMuted);
    painter->drawText(layout.time, side | Qt::AlignTop, index.data(ChatMessageModel::TimeTextRole).toString());
    painter->restore();
}

// The list.

ChatMessageList::ChatMessageList(agent::BlockAgentChatViewModel& viewModel, QWidget* parent)
    : QListView(parent), m_model(new ChatMessageModel(viewModel, this)), m_delegate(new ChatMessageDelegate(this)),
      m_scroll(new QPropertyAnimation(verticalScrollBar(), "value", this)), m_pulse(new QVariantAnimation(this))
{
    setObjectName(u"chatMessageList"_s);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // Scrolling by pixels lets a tall bubble be shown in part, and gives the glide a bar value
    // that moves smoothly and not row by row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, the viewport keeps its width when the transcript outgrows it, so
    // the bubbles need no new wrapping at that moment.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(false);
    // The base colour, the viewport fill and the widget background are all cleared so that what
    // lies behind the list shows between the bubbles.
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setStyleSheet(
        u"QScrollBar:vertical { width: 8px; background: transparent; margin: 2px 1px; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"_s.arg(
            palette::withOpacity(palette::kMuted, 0.35).name(QColor::HexArgb)));

    m_scroll->setDuration(200);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);
    // One cycle runs from full to a quarter and back; the curve eases each way.
    m_pulse->setStartValue(0.0);
    // The value is a phase: 0 to 1 fades out, 1 to 2 fades back in.
    m_pulse->setEndValue(2.0);
    m_pulse->setDuration(2 * kPulseHalfMilliseconds);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double phase = value.toDouble();
        // The second half runs the curve backwards. Phases 0.5 and 1.5 both give progress 0.5 and
        // opacity 1 - 0.75 * 0.5 = 0.625, and phase 1 gives the lowest, 0.25.
        const double progress = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(phase <= 1 ? phase : 2 - phase);
        m_delegate->setThinkingOpacity(1.0 - (1.0 - kDimmedOpacity) * progress);
        // Only the thinking row is repainted, and it is always the last one.
        if (m_model->showsThinkingRow())
            viewport()->update(visualRect(m_model->index(m_model->rowCount() - 1)));
    });

    QScrollBar* bar = verticalScrollBar();
    // Steps of the glide are passed over, since on its way the bar is short of the bottom and
    // would clear the flag. Scrolling up by hand clears it, and returning to the bottom sets it
    // again.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (m_scroll->state() != QAbstractAnimation::Running)
            m_followsNewest = value >= bar->maximum();
    });
    // When the content or the view changes height, a list that was at the bottom is put back there
    // at once; during a glide the bar is left to the animation.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followsNewest && m_scroll->state() != QAbstractAnimation::Running)
            bar->setValue(maximum);
    });
    // The steps of the glide were not recorded, so the flag is taken from where the bar comes to
    // rest.
    connect(m_scroll, &QAbstractAnimation::finished, this,
            [this, bar] { m_followsNewest = bar->value() >= bar->maximum(); });

    connect(&viewModel, &agent::BlockAgentChatViewModel::changed, m_model, &ChatMessageModel::sync);
    connect(m_model, &ChatMessageModel::messagesAppended, this, &ChatMessageList::scrollToNewest);
    connect(m_model, &ChatMessageModel::thinkingStarted, this, &ChatMessageList::scrollToNewest);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ChatMessageList::updateThinkingPulse);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ChatMessageList::updateThinkingPulse);
    // The model may have been built while a turn was running, and that thinking row was never
    // announced by rowsInserted.
    updateThinkingPulse();
}

bool ChatMessageList::isThinkingPulseRunning() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

// Runs on every inserted or removed row, plain messages included, so it acts only when the pulse
// and the row disagree. Otherwise a message arriving during a turn would make the opacity jump
// back to full.
void ChatMessageList::updateThinkingPulse()
{
    const bool shown = m_model->showsThinkingRow();
    if (shown && !isThinkingPulseRunning()) {
        m_delegate->setThinkingOpacity(1.0);
        m_pulse->start();
    } else if (!shown && isThinkingPulseRunning()) {
        m_pulse->stop();
        m_delegate->setThinkingOpacity(1.0);
    }
}

void ChatMessageList::scrollToNewest()
{
    if (m_model->rowCount() == 0)
        return;
    // The rows are laid out now, so the bottom of the newest one is known; then glide there.
    doItemsLayout();
    m_scroll->stop();
    // Starting from the bar's present value lets a second call during a glide carry on from where
    // the first had got to.
    m_scroll->setStartValue(verticalScrollBar()->value());
    m_scroll->setEndValue(verticalScrollBar()->maximum());
    m_scroll->start();
}

// Event lines and the thinking row are not selectable, so the text found here is a message
// bubble's.
QString ChatMessageList::selectedBubbleText() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return QString();
    return selected.first().data(ChatMessageModel::TextRole).toString();
}

void ChatMessageList::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        if (const QString text = selectedBubbleText(); !text.isEmpty())
            QApplication::clipboard()->setText(text);
        // Accepted even with nothing selected, so the copy shortcut ends here and is not passed on
        // to the base class.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ChatMessageList::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !index.flags().testFlag(Qt::ItemIsSelectable))
        return;
    // Selecting the bubble first shows which one the menu belongs to.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    QMenu menu(this);
    const QString text = index.data(ChatMessageModel::TextRole).toString();
    // The action keeps its own copy of the text, because rows can come and go while the menu is
    // open and the index may no longer fit.
    menu.addAction(u"Copy"_s, this, [text] { QApplication::clipboard()->setText(text); });
    menu.exec(event->globalPos());
}

void ChatMessageList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The new width has to be set before the rows are laid out again; the next sizeHint then sees
    // the difference and drops the old sizes.
    m_delegate->setRowWidth(viewport()->width());
    // The wrapped heights depend on the width.
    scheduleDelayedItemsLayout();
}

} // namespace vesper::ui::chat
