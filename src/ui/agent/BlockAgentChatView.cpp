#include "ui/agent/BlockAgentChatView.h"

#include "account/AuthSessionManager.h"
#include "platform/Uuid.h"
#include "tracker/AppUsageTracker.h"
#include "ui/agent/ChatMessageList.h"
#include "ui/agent/ChatPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/IconButtonName.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vesper::ui::chat {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kPanelInset = 14;
constexpr int kPanelSpacing = 10;
constexpr int kCardInset = 12;
constexpr int kCardRowSpacing = 8;
// A card short of room draws its rows closer together and nearer its edges.
constexpr int kCompactCardInset = 6;
constexpr int kCompactCardRowSpacing = 2;
// A panel too short for its title keeps a thinner edge above and below.
constexpr int kShortPanelInset = 6;
constexpr double kCardRadius = 14;
constexpr int kFieldHorizontalInset = 12;
constexpr int kFieldVerticalInset = 9;
constexpr double kFieldRadius = 12;
constexpr int kMaximumFieldLines = 4;
constexpr int kLeastListHeight = 56;
constexpr double kMostCardsShare = 0.62;
/// Between the parts of a card's subject run on in one text.
const QString kRunOnSeparator = QStringLiteral("  \u00b7  ");

QLabel* wrappedTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QWidget* cardRow(const CardRow& row, QWidget* parent)
{
    switch (row.style) {
    case CardRowStyle::title:
        return wrappedTextLabel(row.text, styledFont(TextStyle::subheadline, QFont::DemiBold, FontDesign::serif),
                                palette::kInk, parent);
    case CardRowStyle::strong:
        return wrappedTextLabel(row.text, styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded),
                                palette::kInk, parent);
    case CardRowStyle::detail:
        return wrappedTextLabel(row.text, styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded),
                                palette::kMuted, parent);
    case CardRowStyle::message: {
        QLabel* label = wrappedTextLabel(row.text, styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded),
                                         palette::kInk, parent);
        label->setContentsMargins(0, 2, 0, 2);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        return label;
    }
    case CardRowStyle::hint:
        return wrappedTextLabel(row.text, styledFont(TextStyle::caption2, QFont::Normal, FontDesign::rounded),
                                palette::kMuted, parent);
    case CardRowStyle::divider:
        break;
    }
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette colors = line->palette();
    colors.setColor(QPalette::Window, palette::withOpacity(palette::kMuted, 0.35));
    line->setPalette(colors);
    return line;
}

CapsuleButton* pill(const CardButton& button, QWidget* parent)
{
    auto* pill = new CapsuleButton(parent);
    pill->setText(button.label);
    pill->setLabelFont(
        styledFont(TextStyle::caption, button.semibold ? QFont::DemiBold : QFont::Medium, FontDesign::rounded));
    pill->setPadding(button.horizontalInset, 6);
    switch (button.style) {
    case PillStyle::primary:
        pill->setFill(palette::kAccentGreen);
        pill->setForeground(Qt::white);
        break;
    case PillStyle::secondary:
        pill->setFill(palette::kPillBeige);
        pill->setForeground(palette::kInk);
        break;
    case PillStyle::reject:
        pill->setFill(palette::withOpacity(palette::kSystemRed, 0.09));
        pill->setForeground(palette::withOpacity(palette::kSystemRed, 0.82));
        break;
    }
    pill->setEnabled(button.enabled);
    if (!button.enabled)
        pill->setToolTip(u"Editing opens once the rules screens can take it."_s);
    return pill;
}

} // namespace

// A card.

ChatCardFrame::ChatCardFrame(const CardContent& content, std::function<void(CardButton::Action)> press, QWidget* parent)
    : RoundedPanel(palette::kCardBackground, kCardRadius, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardInset, kCardInset, kCardInset, kCardInset);
    layout->setSpacing(kCardRowSpacing);
    QStringList details;
    for (const CardRow& row : content.rows) {
        QWidget* widget = cardRow(row, this);
        const bool subject =
            row.style == CardRowStyle::title || row.style == CardRowStyle::strong || row.style == CardRowStyle::detail;
        (subject ? m_subjectRows : m_yieldingRows).append(widget);
        if (subject && row.style != CardRowStyle::title)
            details.append(row.text);
        layout->addWidget(widget);
    }
    // Short of room, what the card changes runs on in one wrapping text under the title instead of a line each;
    // shorter still, the title runs on with it.
    m_compactDetails = cardRow({CardRowStyle::detail, details.join(kRunOnSeparator)}, this);
    m_compactDetails->setObjectName(u"compactCardDetails"_s);
    m_compactDetails->hide();
    QStringList subject = details;
    if (!content.rows.isEmpty() && content.rows.first().style == CardRowStyle::title)
        subject.prepend(content.rows.first().text);
    m_runOnSubject = cardRow({CardRowStyle::strong, subject.join(kRunOnSeparator)}, this);
    m_runOnSubject->setObjectName(u"runOnCardSubject"_s);
    m_runOnSubject->hide();
    if (!m_subjectRows.isEmpty()) {
        layout->insertWidget(layout->indexOf(m_subjectRows.first()), m_runOnSubject);
        if (!details.isEmpty())
            layout->insertWidget(layout->indexOf(m_subjectRows.first()) + 1, m_compactDetails);
    }
    m_buttonRow = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    for (const CardButton& button : content.buttons) {
        CapsuleButton* widget = pill(button, m_buttonRow);
        connect(widget, &QAbstractButton::clicked, this, [press, action = button.action] { press(action); });
        buttons->addWidget(widget, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    layout->addWidget(m_buttonRow);
}

int ChatCardFrame::buttonRowHeight() const
{
    return m_buttonRow->sizeHint().height();
}

void ChatCardFrame::setCompact(bool compact, bool runOn)
{
    runOn = compact && runOn && !m_subjectRows.isEmpty();
    if (m_compact == compact && m_runOn == runOn)
        return;
    m_compact = compact;
    m_runOn = runOn;
    applyForm();
}

void ChatCardFrame::setTrimmed(bool trimmed)
{
    if (m_trimmed == trimmed)
        return;
    m_trimmed = trimmed;
    applyForm();
}

void ChatCardFrame::applyForm()
{
    const bool compact = m_compact;
    const bool shortened = compact || m_trimmed;
    const int inset = shortened ? kCompactCardInset : kCardInset;
    layout()->setContentsMargins(kCardInset, inset, kCardInset, inset);
    layout()->setSpacing(shortened ? kCompactCardRowSpacing : kCardRowSpacing);
    for (QWidget* row : m_yieldingRows)
        row->setVisible(!shortened);
    for (qsizetype index = 0; index < m_subjectRows.size(); ++index)
        m_subjectRows[index]->setVisible(!compact || (index == 0 && !m_runOn));
    m_compactDetails->setVisible(compact && !m_runOn && m_subjectRows.size() > 1);
    m_runOnSubject->setVisible(compact && m_runOn);
}

int ChatCardFrame::trimmedHeight(int width) const
{
    const int inner = std::max(0, width - 2 * kCardInset);
    int height = 2 * kCompactCardInset + buttonRowHeight();
    for (const QWidget* row : m_subjectRows)
        height +=
            kCompactCardRowSpacing + (row->hasHeightForWidth() ? row->heightForWidth(inner) : row->sizeHint().height());
    return height;
}

int ChatCardFrame::compactHeight(int width, bool runOn) const
{
    const int inner = std::max(0, width - 2 * kCardInset);
    const auto rowHeight = [inner](const QWidget* row) {
        return kCompactCardRowSpacing +
               (row->hasHeightForWidth() ? row->heightForWidth(inner) : row->sizeHint().height());
    };
    int height = 2 * kCompactCardInset + buttonRowHeight();
    if (m_subjectRows.isEmpty())
        return height;
    if (runOn)
        return height + rowHeight(m_runOnSubject);
    height += rowHeight(m_subjectRows.first());
    if (m_subjectRows.size() > 1)
        height += rowHeight(m_compactDetails);
    return height;
}

CapsuleButton* ChatCardFrame::button(const QString& label) const
{
    for (CapsuleButton* candidate : findChildren<CapsuleButton*>()) {
        if (candidate->text() == label)
            return candidate;
    }
    return nullptr;
}

// The input field.

ChatInputField::ChatInputField(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(u"chatInputField"_s);
    setFrameShape(QFrame::NoFrame);
    setFont(styledFont(TextStyle::callout, QFont::Normal, FontDesign::rounded));
    setPlaceholderText(u"Ask the block agent..."_s);
    // The placeholder goes once something is typed; the name stays for a screen reader.
    setAccessibleName(u"Message to the Block Agent"_s);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    setViewportMargins(kFieldHorizontalInset, kFieldVerticalInset, kFieldHorizontalInset, kFieldVerticalInset);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, palette::kInk);
    colors.setColor(QPalette::PlaceholderText, palette::kMuted);
    setPalette(colors);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The field grows with its wrapped lines, up to four; more text scrolls inside it.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

int ChatInputField::visibleLineCount() const
{
    // The plain text layout measures the document in lines, wrapped lines included.
    const int lines = int(std::ceil(document()->documentLayout()->documentSize().height()));
    return std::clamp(lines, 1, kMaximumFieldLines);
}

QSize ChatInputField::sizeHint() const
{
    const int lineHeight = fontMetrics().lineSpacing();
    return QSize(120, visibleLineCount() * lineHeight + 2 * kFieldVerticalInset + 2);
}

void ChatInputField::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey && !event->modifiers().testFlag(Qt::ShiftModifier)) {
        event->accept();
        emit submitted();
        return;
    }
    if (returnKey) {
        insertPlainText(u"\n"_s);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

namespace {

QString slotIdentity(const std::optional<QUuid>& id)
{
    return id ? uuidText(*id) : QString();
}

} // namespace

// The panel.

BlockAgentChatView::BlockAgentChatView(agent::BlockAgentChatViewModel& viewModel, AppUsageTracker& tracker,
                                       account::AuthSessionManager& authSession, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_tracker(tracker), m_authSession(&authSession)
{
    setObjectName(u"blockAgentChatView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPanelInset, kPanelInset, kPanelInset, kPanelInset);
    layout->setSpacing(kPanelSpacing);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    const QFont iconFont = styledFont(TextStyle::callout, QFont::DemiBold);
    auto* icon = new QLabel(m_header);
    const int iconSize = QFontMetrics(iconFont).height() + 2;
    icon->setPixmap(tintedIcon(u"brain-head-profile"_s, palette::kAccentGreen, iconSize));
    icon->setFixedSize(iconSize, iconSize);
    header->addWidget(icon);
    QLabel* title = wrappedTextLabel(
        u"Block Agent"_s, styledFont(TextStyle::headline, QFont::Normal, FontDesign::serif), palette::kInk, m_header);
    title->setWordWrap(false);
    header->addWidget(title);
    header->addStretch(1);
    layout->addWidget(m_header);

    m_list = new ChatMessageList(viewModel, this);
    m_list->setMinimumHeight(kLeastListHeight);
    layout->addWidget(m_list, 1);

    m_cardsArea = transparentScrollArea(this);
    m_cardsArea->setObjectName(u"chatCardsArea"_s);
    m_cardsArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_cardsColumn = new QWidget;
    m_cardsLayout = new QVBoxLayout(m_cardsColumn);
    m_cardsLayout->setSpacing(kPanelSpacing);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsArea->setWidget(m_cardsColumn);
    m_cardsArea->setFixedHeight(0);
    m_cardsArea->hide();
    layout->addWidget(m_cardsArea);
    // What the cards leave of a panel whose conversation gave way: below them, so that the title stays at the top
    // and the input at the bottom.
    m_slack = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addSpacerItem(m_slack);

    m_inputBar = new QWidget(this);
    auto* inputBar = new QHBoxLayout(m_inputBar);
    inputBar->setContentsMargins(0, 0, 0, 0);
    inputBar->setSpacing(8);
    // The beige rounded box behind the field.
    auto* box = new RoundedPanel(palette::kPillBeige, kFieldRadius, m_inputBar);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    m_field = new ChatInputField(box);
    boxLayout->addWidget(m_field);
    inputBar->addWidget(box, 1, Qt::AlignVCenter);
    m_send = new CapsuleButton(m_inputBar);
    m_send->setObjectName(u"chatSendButton"_s);
    m_send->setIconName(u"arrow-up-circle-fill"_s, 22);
    m_send->setForeground(palette::kAccentGreen);
    m_send->setPadding(0, 0);
    nameIconButton(m_send, u"Send"_s);
    inputBar->addWidget(m_send, 0, Qt::AlignVCenter);
    layout->addWidget(m_inputBar);

    const auto group = [this]() -> std::optional<CardContent> {
        if (const auto& value = m_viewModel.pendingGroupSuggestion())
            return groupSuggestionCard(*value, bool(m_groupEditor));
        return std::nullopt;
    };
    const auto choice = [this]() -> std::optional<CardContent> {
        if (const auto& value = m_viewModel.pendingPostGroupBlockChoice())
            return postGroupBlockChoiceCard(*value);
        return std::nullopt;
    };
    const auto bundle = [this]() -> std::optional<CardContent> {
        if (const auto& value = m_viewModel.pendingGroupBlockBundle())
            return groupBlockBundleCard(*value);
        return std::nullopt;
    };
    const auto block = [this]() -> std::optional<CardContent> {
        if (const auto& value = m_tracker.pendingAgentBlockSuggestion()) {
            // The card names what the group blocks now.
            const QList<AppGroup>& groups = m_tracker.appGroups();
            const auto group = std::find_if(groups.cbegin(), groups.cend(),
                                            [&](const AppGroup& candidate) { return candidate.id == value->groupID; });
            return blockSuggestionCard(*value, bool(m_blockEditor),
                                       group != groups.cend() ? bundleTargets(*group) : QStringList());
        }
        return std::nullopt;
    };
    const auto mutation = [this]() -> std::optional<CardContent> {
        if (const auto& value = m_viewModel.pendingAgentMutation())
            return agentMutationCard(*value);
        return std::nullopt;
    };
    const auto idOf = [](const auto& slot) { return slotIdentity(slot ? std::optional(slot->id) : std::nullopt); };
    const auto slot = [](auto content, auto identity) {
        return CardSlot{.frame = nullptr, .content = content, .identity = identity, .shownIdentity = QString()};
    };
    // The fixed order of the cards.
    m_slots = {
        slot(group, [this, idOf] { return idOf(m_viewModel.pendingGroupSuggestion()); }),
        slot(choice, [this, idOf] { return idOf(m_viewModel.pendingPostGroupBlockChoice()); }),
        slot(bundle, [this, idOf] { return idOf(m_viewModel.pendingGroupBlockBundle()); }),
        slot(block, [this, idOf] { return idOf(m_tracker.pendingAgentBlockSuggestion()); }),
        slot(mutation, [this, idOf] { return idOf(m_viewModel.pendingAgentMutation()); }),
    };

    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        if (m_field->toPlainText() != m_viewModel.draftMessage())
            m_viewModel.setDraftMessage(m_field->toPlainText());
        // The send button follows each keystroke at once.
        refreshInput();
    });
    connect(m_field, &ChatInputField::submitted, &m_viewModel, &agent::BlockAgentChatViewModel::sendMessage);
    connect(m_send, &QAbstractButton::clicked, &m_viewModel, &agent::BlockAgentChatViewModel::sendMessage);
    connect(&m_viewModel, &agent::BlockAgentChatViewModel::changed, this, &BlockAgentChatView::scheduleRefresh);
    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        if (field == AppUsageTracker::Field::PendingAgentBlockSuggestion)
            scheduleRefresh();
        else if (field == AppUsageTracker::Field::LatestAgentContextEvent)
            handleLatestContextEvent();
    });
    refresh();
    // An event published while the panel did not exist is handled now.
    handleLatestContextEvent();
}

QList<ChatCardFrame*> BlockAgentChatView::cards() const
{
    QList<ChatCardFrame*> shown;
    for (const CardSlot& slot : m_slots) {
        if (slot.frame)
            shown.append(slot.frame);
    }
    return shown;
}

void BlockAgentChatView::scheduleRefresh()
{
    m_pendingRefresh.schedule();
}

void BlockAgentChatView::refresh()
{
    m_pendingRefresh.done();
    refreshCards();
    refreshInput();
}

void BlockAgentChatView::refreshCards()
{
    for (qsizetype place = 0; place < m_slots.size(); ++place) {
        CardSlot& slot = m_slots[place];
        const QString identity = slot.identity();
        if (identity == slot.shownIdentity && bool(slot.frame) == !identity.isEmpty())
            continue;
        if (slot.frame) {
            m_cardsLayout->removeWidget(slot.frame);
            slot.frame->hide();
            slot.frame->deleteLater();
            slot.frame = nullptr;
        }
        slot.shownIdentity = identity;
        if (const std::optional<CardContent> content = slot.content()) {
            slot.frame = new ChatCardFrame(
                *content, [this](CardButton::Action action) { press(action); }, m_cardsColumn);
            // Cards keep the fixed order: after every card shown above this place.
            int index = 0;
            for (qsizetype above = 0; above < place; ++above)
                index += m_slots[above].frame ? 1 : 0;
            m_cardsLayout->insertWidget(index, slot.frame);
        }
    }
    fitCardsArea();
}

void BlockAgentChatView::fitCardsArea()
{
    const bool any = !cards().isEmpty();
    m_cardsArea->setVisible(any);
    if (!any)
        m_cardsArea->setFixedHeight(0);
    if (!any) {
        setSlackTaken(false);
        m_list->show();
        m_header->show();
        m_inputBar->show();
        return;
    }
    const QMargins margins = layout()->contentsMargins();
    const int width = std::max(0, this->width() - margins.left() - margins.right());
    // Cards taller together than their area scroll, and the scroll bar then narrows them: their heights are those at
    // the width they get.
    CardsFit fit = fitCardsAt(width);
    if (!fit.allFit)
        fit = fitCardsAt(std::max(0, width - m_cardsArea->verticalScrollBar()->sizeHint().width()));
    // Cards that fit never get a scroll bar: one left over from a moment they did not would narrow them, wrap their
    // texts onto more lines than were measured, and cut the first card's buttons off.
    m_cardsArea->setVerticalScrollBarPolicy(fit.allFit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The first card lies at the top of the cards: shown from there, it is whole wherever its area holds it. Cut
    // short all the same, it shows its buttons rather than its title.
    if (fit.firstFits) {
        m_cardsArea->verticalScrollBar()->setValue(0);
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (const QList<ChatCardFrame*> shown = cards(); !shown.isEmpty())
            m_cardsArea->ensureWidgetVisible(shown.first()->buttonRow(), 0, kCardInset);
    });
}

BlockAgentChatView::CardsFit BlockAgentChatView::fitCardsAt(int width)
{
    const QMargins margins = layout()->contentsMargins();
    ChatCardFrame* first = cards().first();
    // Measured as they will be drawn: a card made this turn is not polished yet.
    for (ChatCardFrame* card : cards())
        card->ensurePolished();
    const auto cardHeight = [width](ChatCardFrame* card) {
        return card->isCompact()           ? card->compactHeight(width, card->isRunOn())
               : card->isTrimmed()         ? card->trimmedHeight(width)
               : card->hasHeightForWidth() ? card->heightForWidth(width)
                                           : card->sizeHint().height();
    };
    first->setCompact(false);
    first->setTrimmed(false);
    const int firstWhole = cardHeight(first);
    int others = 0;
    for (ChatCardFrame* card : cards().mid(1))
        others += kPanelSpacing + cardHeight(card);
    // The cards share the panel with the header, the input and a few lines of the conversation, all kept whole.
    const int inner = height() - 2 * kPanelInset;
    const int header = m_header->sizeHint().height() + kPanelSpacing;
    const int input = m_inputBar->sizeHint().height() + kPanelSpacing;
    const int withList = inner - header - input - kPanelSpacing - kLeastListHeight;
    // At the least, the first card's subject and buttons stay in view together: in a short panel the conversation
    // and then the panel's title give way to them, the panel's edges grow thinner, and the card lets its hints and
    // messages go. Shorter still, the card's title runs on with the rest of its subject in one text, which still
    // names all it would change (its targets, whether its block is strict).
    const int subject = first->compactHeight(width);
    const bool listShown = withList >= subject;
    m_list->setVisible(listShown);
    setSlackTaken(!listShown);
    const bool headerShown = listShown || inner - header - input >= subject;
    m_header->setVisible(headerShown);
    const int edge = headerShown ? kPanelInset : kShortPanelInset;
    layout()->setContentsMargins(margins.left(), edge, margins.right(), edge);
    int room = listShown ? withList : headerShown ? inner - input - header : height() - 2 * edge - input;
    const bool runOn = room < subject;
    const int least = first->compactHeight(width, runOn);
    // Where even that leaves the card cut, the input gives way too until the card is answered or the panel grows:
    // a proposal is never shown without its title.
    const bool inputShown = room >= least;
    m_inputBar->setVisible(inputShown);
    if (!inputShown)
        room = height() - 2 * edge;
    // The cards leave a share of the panel to the conversation; where the conversation gave way, its room is theirs,
    // so that a card is shortened only for want of room, never beside an empty band.
    const int share = listShown ? std::max(int(inner * kMostCardsShare), least) : room;
    const int area = std::max(std::min(share, room), 0);
    // Shortened only as far as it must be: first its notes go, then its subject runs on in one text.
    const bool trimmed = firstWhole > area && first->trimmedHeight(width) <= area;
    first->setTrimmed(trimmed);
    first->setCompact(firstWhole > area && !trimmed, runOn);
    const int firstHeight = cardHeight(first);
    const int wanted = firstHeight + others;
    m_cardsArea->setFixedHeight(std::clamp(wanted, 0, area));
    return {.allFit = wanted <= area, .firstFits = firstHeight <= area};
}

void BlockAgentChatView::setSlackTaken(bool taken)
{
    const QSizePolicy::Policy policy = taken ? QSizePolicy::Expanding : QSizePolicy::Fixed;
    if (m_slack->sizePolicy().verticalPolicy() == policy)
        return;
    m_slack->changeSize(0, 0, QSizePolicy::Minimum, policy);
    layout()->invalidate();
}

void BlockAgentChatView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitCardsArea();
}

void BlockAgentChatView::refreshInput()
{
    if (m_field->toPlainText() != m_viewModel.draftMessage())
        m_field->setPlainText(m_viewModel.draftMessage());
    const bool sending = m_viewModel.isSending();
    m_field->setEnabled(!sending);
    m_send->setEnabled(!sending && !m_viewModel.draftMessage().trimmed().isEmpty());
}

void BlockAgentChatView::setEditors(GroupEditorOpener groupEditor, BlockEditorOpener blockEditor)
{
    m_groupEditor = std::move(groupEditor);
    m_blockEditor = std::move(blockEditor);
    // The cards shown now are made again with their Edit enabled or not.
    for (CardSlot& slot : m_slots)
        slot.shownIdentity = u"-"_s;
    refresh();
}

void BlockAgentChatView::press(CardButton::Action action)
{
    using ViewModel = agent::BlockAgentChatViewModel;
    // The card may go away inside the action; it is replaced at the next refresh, not here.
    if (action == &ViewModel::editGroupSuggestion && m_groupEditor && m_viewModel.pendingGroupSuggestion())
        m_groupEditor(groupDraft(*m_viewModel.pendingGroupSuggestion()));
    (m_viewModel.*action)();
    const bool opensBlockEditor = action == &ViewModel::editBlockSuggestion ||
                                  action == &ViewModel::choosePostGroupOneTimeBlock ||
                                  action == &ViewModel::choosePostGroupRecurringBlock;
    if (opensBlockEditor && m_blockEditor)
        m_blockEditor();
}

void BlockAgentChatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    appear();
}

void BlockAgentChatView::appear()
{
    // A tracker once given stays; the account session is given again only when it went away.
    m_viewModel.attach(m_viewModel.tracker() ? m_viewModel.tracker() : &m_tracker,
                       m_viewModel.authSession() ? m_viewModel.authSession() : m_authSession.data());
    m_viewModel.runDailyRecommendationIfNeeded();
}

void BlockAgentChatView::handleLatestContextEvent()
{
    const std::optional<AgentContextEvent> event = m_tracker.latestAgentContextEvent();
    if (!event)
        return;
    m_viewModel.handleAppStateChange(*event);
    m_tracker.rules().clearLatestAgentContextEvent(event->id);
}

} // namespace vesper::ui::chat
