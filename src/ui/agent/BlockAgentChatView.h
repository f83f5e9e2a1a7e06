#pragma once

#include "agent/BlockAgentChatViewModel.h"
#include "ui/agent/ChatCards.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/CoalescedRefresh.h"
#include "ui/widgets/RoundedPanel.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace vesper {
class AppUsageTracker;
namespace account {
class AuthSessionManager;
}
} // namespace vesper

namespace vesper::ui::chat {

class ChatMessageList;

/// One proposal card: its rows over its buttons, on the card background. Every text in it is plain text.
class ChatCardFrame : public RoundedPanel
{
    Q_OBJECT

public:
    /// press runs a button's action.
    ChatCardFrame(const CardContent& content, std::function<void(CardButton::Action)> press, QWidget* parent = nullptr);

    /// The button with this label, if the card has one.
    CapsuleButton* button(const QString& label) const;
    /// The row of the card's buttons, at its bottom.
    QWidget* buttonRow() const { return m_buttonRow; }
    int buttonRowHeight() const;
    /// Short of room, the card keeps its subject (its title, and what it changes run on in one wrapping text) over
    /// its buttons and lets its messages, hints and dividers go.
    /// runOn: in a panel too short even for that, the title runs on with the rest in one text; the subject (its
    /// targets and strictness among it) is never dropped.
    void setCompact(bool compact, bool runOn = false);
    bool isCompact() const { return m_compact; }
    bool isRunOn() const { return m_runOn; }
    /// The card's height at this width when compact (with its subject in one text, or its title over the rest).
    int compactHeight(int width, bool runOn = false) const;
    /// A little short of room, before it is made compact, the card lets its messages, hints and dividers go and keeps
    /// its subject a line a row.
    void setTrimmed(bool trimmed);
    bool isTrimmed() const { return m_trimmed; }
    /// The card's height at this width when trimmed.
    int trimmedHeight(int width) const;

private:
    QWidget* m_buttonRow;
    QList<QWidget*> m_subjectRows;
    QList<QWidget*> m_yieldingRows;
    /// The subject's rows under the title, run on in one text, for a compact card.
    QWidget* m_compactDetails;
    /// The title and the rest of the subject in one text, for a card shorter still.
    QWidget* m_runOnSubject;
    bool m_compact = false;
    bool m_runOn = false;
    bool m_trimmed = false;
    /// Shows the rows and sets the edges of the form the card is in.
    void applyForm();
};

/// The message field: Return sends, Shift+Return breaks the line; it grows from one to four lines.
class ChatInputField : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ChatInputField(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    /// The visible lines, one to four.
    int visibleLineCount() const;

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

/// The Block Agent panel: header, conversation, one card per waiting proposal, and the input bar. It keeps no
/// conversation of its own; everything comes from the view model and the tracker's block suggestion.
class BlockAgentChatView : public QWidget
{
    Q_OBJECT

public:
    BlockAgentChatView(agent::BlockAgentChatViewModel& viewModel, AppUsageTracker& tracker,
                       account::AuthSessionManager& authSession, QWidget* parent = nullptr);

    agent::BlockAgentChatViewModel& viewModel() const { return m_viewModel; }
    ChatMessageList* messageList() const { return m_list; }
    ChatInputField* inputField() const { return m_field; }
    CapsuleButton* sendButton() const { return m_send; }
    /// The cards shown now, top to bottom.
    QList<ChatCardFrame*> cards() const;
    /// Opens the group sheet on a suggested group's draft; the sheet's save calls saveEditedGroupSuggestion.
    using GroupEditorOpener = std::function<void(const AppGroupDraft&)>;
    /// Opens the block sheet on the tracker's staged block suggestion.
    using BlockEditorOpener = std::function<void()>;
    /// The sheets the cards open. Until they are given, the cards' Edit stays disabled and the post-group choice
    /// leaves its staged block on the block card.
    void setEditors(GroupEditorOpener groupEditor, BlockEditorOpener blockEditor);

    /// Draws again from the view model and the tracker; several calls in one event-loop turn draw once.
    void scheduleRefresh();
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// One place of the fixed card order, and what it showed when it was last drawn.
    struct CardSlot
    {
        QPointer<ChatCardFrame> frame;
        std::function<std::optional<CardContent>()> content;
        /// A value that changes whenever the slot's proposal does.
        std::function<QString()> identity;
        QString shownIdentity;
    };

    void appear();
    void handleLatestContextEvent();
    void refreshCards();
    void refreshInput();
    /// The cards take their full height up to most of the panel; beyond that they scroll, so the conversation
    /// keeps a few lines. In a panel too short for that, the conversation gives way so that the first card's
    /// buttons stay in view above the input.
    void fitCardsArea();
    struct CardsFit
    {
        /// Every card is whole in the area, which needs no scrolling.
        bool allFit;
        /// The first card is whole in the area.
        bool firstFits;
    };
    /// fitCardsArea for cards of this width.
    CardsFit fitCardsAt(int width);
    /// Whether the room the cards leave lies below them, or goes to the conversation.
    void setSlackTaken(bool taken);
    void press(CardButton::Action action);

    agent::BlockAgentChatViewModel& m_viewModel;
    AppUsageTracker& m_tracker;
    QPointer<account::AuthSessionManager> m_authSession;
    QWidget* m_header;
    ChatMessageList* m_list;
    QScrollArea* m_cardsArea;
    QSpacerItem* m_slack;
    QWidget* m_cardsColumn;
    QVBoxLayout* m_cardsLayout;
    QWidget* m_inputBar;
    ChatInputField* m_field;
    CapsuleButton* m_send;
    QList<CardSlot> m_slots;
    GroupEditorOpener m_groupEditor;
    BlockEditorOpener m_blockEditor;
    CoalescedRefresh m_pendingRefresh{this, [this] { refresh(); }};
};

} // namespace vesper::ui::chat
