#pragma once

#include "agent/BlockAgentChatViewModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

class QPainter;
class QPropertyAnimation;
class QVariantAnimation;

namespace vesper::ui::chat {

/// A text wrapped to a width: at word boundaries, and inside a word only where that word alone is wider than the
/// width. Line breaks in the text are kept.
struct WrappedText
{
    /// The text of each line, without the blanks the line ends with.
    QStringList lines;
    /// The widest line's width and the lines' height.
    QSize size;
};
WrappedText wrapText(const QString& text, const QFont& font, int width);
/// Draws the text wrapped as wrapText wraps it, in the rectangle's width, aligned left or right.
void drawWrappedText(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment horizontal);

/// The transcript as list rows: one per message, then the thinking row while a turn runs. Messages only ever
/// grow, so the model follows the view model by inserting what is new.
class ChatMessageModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum DataRole { TextRole = Qt::UserRole + 1, MessageRoleRole, TimeTextRole, IsThinkingRole, MessageIdRole };

    explicit ChatMessageModel(const agent::BlockAgentChatViewModel& viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// Brings the rows in line with the view model: new messages, the thinking row coming or going.
    void sync();
    bool showsThinkingRow() const { return m_thinkingShown; }
    int messageCount() const { return m_messageCount; }
    /// The row of the thinking indicator, whose fixed identifier is "thinking-row".
    static inline const QString kThinkingRowID = QStringLiteral("thinking-row");

signals:
    void messagesAppended();
    void thinkingStarted();

private:
    const agent::BlockAgentChatViewModel& m_viewModel;
    int m_messageCount = 0;
    bool m_thinkingShown = false;
};

/// Paints the bubbles, event rows and the thinking bubble, and measures them once per message and width.
class ChatMessageDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ChatMessageDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void setThinkingOpacity(double opacity) { m_thinkingOpacity = opacity; }
    /// The width the rows wrap their text to: the list's viewport.
    void setRowWidth(int width) { m_rowWidth = width; }
    double thinkingOpacity() const { return m_thinkingOpacity; }

private:
    struct BubbleLayout
    {
        QRect bubble;
        QRect text;
        QRect time;
    };
    BubbleLayout bubbleLayout(const QRect& row, const QModelIndex& index) const;

    mutable QHash<QUuid, QSize> m_sizes;
    mutable int m_measuredWidth = -1;
    double m_thinkingOpacity = 1.0;
    int m_rowWidth = 320;
};

/// The scrolling transcript. Rows are made only as they come into view; the newest row is scrolled to the bottom
/// when a message arrives or the thinking row appears.
class ChatMessageList : public QListView
{
    Q_OBJECT

public:
    explicit ChatMessageList(agent::BlockAgentChatViewModel& viewModel, QWidget* parent = nullptr);

    ChatMessageModel* messageModel() const { return m_model; }
    ChatMessageDelegate* messageDelegate() const { return m_delegate; }
    /// Whether the thinking text is fading now.
    bool isThinkingPulseRunning() const;
    /// The text of the selected bubble, for the clipboard; empty for an event row or no selection.
    QString selectedBubbleText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scrollToNewest();
    void updateThinkingPulse();

    ChatMessageModel* m_model;
    ChatMessageDelegate* m_delegate;
    QPropertyAnimation* m_scroll;
    QVariantAnimation* m_pulse;
    /// The newest line was in view at the bottom: a change of size or of the cards keeps it there.
    bool m_followsNewest = false;
};

} // namespace vesper::ui::chat
