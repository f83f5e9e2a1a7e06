#include "ui/rules/RulesPanel.h"

#include "ui/main/Alert.h"
#include "ui/main/MainWidgets.h"
#include "ui/main/TimelineWebsiteIconStore.h"
#include "ui/rules/BlockSheet.h"
#include "ui/rules/CardColumn.h"
#include "ui/rules/RulesPanelSheets.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace vesper::ui {

namespace {

/// Drops the cards whose items are gone.
template <typename Card> void dropMissing(QHash<QUuid, Card*>& cards, const QSet<QUuid>& present)
{
    for (auto it = cards.begin(); it != cards.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = cards.erase(it);
    }
}

} // namespace

AppBlockingView::AppBlockingView(AppUsageTracker& tracker, Options options, QWidget* parent)
    : QWidget(parent), m_model(tracker), m_options(std::move(options))
{
    setObjectName(QStringLiteral("appBlockingView"));
    if (m_options.loadsFavicons)
        m_iconStore = new TimelineWebsiteIconStore([this] { return m_model.now(); }, this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);

    m_createGroup = rulesWideButton(QStringLiteral("Create New App Group"), QStringLiteral("plus-circle-fill"), this);
    stack->addWidget(m_createGroup);

    auto* groups = new QVBoxLayout;
    groups->setSpacing(8);
    m_groupsHeader = new SectionHeader(QStringLiteral("App Groups"), this);
    groups->addWidget(m_groupsHeader);
    m_noGroups = rulesHeading(QStringLiteral("No app groups yet."), this);
    m_noGroups->setFont(styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded));
    groups->addWidget(m_noGroups);
    m_groupsScroll = transparentScrollArea(this);
    m_groupsScroll->setObjectName(QStringLiteral("appGroupsList"));
    m_groupsList = new CardColumn(8);
    // The scroll area sizes the list by its height at the viewport's width: the height its rows take.
    QSizePolicy groupsPolicy = m_groupsList->sizePolicy();
    groupsPolicy.setHeightForWidth(true);
    m_groupsList->setSizePolicy(groupsPolicy);
    m_groupsScroll->setWidget(m_groupsList);
    // Tab goes from the list's scroll area into its cards, whenever they were made.
    m_groupsList->setTabAnchor(m_groupsScroll);
    groups->addWidget(m_groupsScroll);
    stack->addLayout(groups);

    m_block = rulesWideButton(QStringLiteral("Block App Group"), QStringLiteral("shield-lefthalf-filled"), this);
    stack->addWidget(m_block);

    auto* rules = new QVBoxLayout;
    rules->setSpacing(8);
    m_rulesHeader = new SectionHeader(QStringLiteral("Block Rules"), this);
    rules->addWidget(m_rulesHeader);
    m_noRules = rulesHeading(QStringLiteral("No block rules yet."), this);
    m_noRules->setFont(styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded));
    rules->addWidget(m_noRules);
    m_rulesList = new CardColumn(10, this);
    m_oneTimeHeading = rulesHeading(QStringLiteral("One-Time Blocks"), m_rulesList);
    m_recurringHeading = rulesHeading(QStringLiteral("Recurring Rules"), m_rulesList);
    m_recurringHeading->setContentsMargins(0, 4, 0, 0);
    m_rulesList->setTabAnchor(m_rulesHeader);
    m_rulesList->setCards({m_oneTimeHeading, m_recurringHeading});
    rules->addWidget(m_rulesList);
    stack->addLayout(rules);
    stack->addStretch(1);

    connect(m_createGroup, &QAbstractButton::clicked, this, [this] { openGroupSheet(std::nullopt); });
    connect(m_block, &QAbstractButton::clicked, this, [this] { openBlockSheet(std::nullopt); });
    // A folded section redraws at once, not on the next turn.
    // Folded or unfolded by whatever turned the header over: a click, a key or a screen reader's toggle action.
    connect(m_groupsHeader, &QAbstractButton::toggled, this, [this](bool open) {
        if (open != m_model.isAppGroupsExpanded())
            m_model.toggleAppGroups();
        refresh();
    });
    connect(m_rulesHeader, &QAbstractButton::toggled, this, [this](bool open) {
        if (open != m_model.isBlockRulesExpanded())
            m_model.toggleBlockRules();
        refresh();
    });
    connect(&m_model, &RulesPageModel::changed, this, [this] {
        m_unfinished.reset();
        m_pendingRefresh.schedule();
    });
    if (m_iconStore)
        connect(m_iconStore, &TimelineWebsiteIconStore::iconsChanged, this, [this] {
            // Icons are drawn once per row; a new favicon redraws the rows of its groups.
            for (GroupRow* row : std::as_const(m_groupRows))
                row->iconStrip()->setProperty("drawn", QVariant());
            m_pendingRefresh.schedule();
        });
    refresh();
}

AppBlockingView::~AppBlockingView()
{
    if (m_presented)
        delete m_presented.data();
}

void AppBlockingView::refreshNow()
{
    while (m_pendingRefresh.isScheduled())
        refresh();
}

void AppBlockingView::refresh()
{
    m_pendingRefresh.done();
    ++m_refreshCount;
    for (const auto& [header, open] : {std::pair{m_groupsHeader, m_model.isAppGroupsExpanded()},
                                       std::pair{m_rulesHeader, m_model.isBlockRulesExpanded()}}) {
        const QSignalBlocker quiet(header);
        header->setChecked(open);
    }
    RulesPageContent content = m_unfinished ? *std::exchange(m_unfinished, std::nullopt) : m_model.content();
    const bool groupsLeft = refreshGroups(content.groups);
    const bool rulesLeft = refreshRules(content);
    if (groupsLeft || rulesLeft) {
        m_unfinished = std::move(content);
        m_pendingRefresh.schedule();
    }
}

bool AppBlockingView::refreshGroups(const QList<GroupCard>& cards)
{
    QSet<QUuid> present;
    QList<QWidget*> order;
    m_shownGroups.clear();
    int made = 0;
    bool left = false;
    for (const GroupCard& card : cards) {
        const AppGroup& group = card.group;
        present.insert(group.id);
        m_shownGroups.insert(group.id, group);
        if (!m_groupRows.contains(group.id) && made == kCardsMadePerRedraw) {
            left = true;
            continue;
        }
        GroupRow*& row = m_groupRows[group.id];
        if (!row) {
            ++made;
            row = new GroupRow(m_groupsList);
            const QUuid id = group.id;
            connect(row, &GroupRow::editClicked, this, [this, id] { openGroupSheet(m_shownGroups.value(id)); });
            connect(row, &GroupRow::deleteClicked, this, [this, id] { deleteGroupIfFree(m_shownGroups.value(id)); });
        }
        row->setContent(card.content, m_iconStore);
        order.append(row);
    }
    dropMissing(m_groupRows, present);
    m_shownGroupOrder = order;
    m_groupsList->setCards(order);

    const bool open = m_model.isAppGroupsExpanded();
    m_noGroups->setVisible(open && cards.isEmpty());
    m_groupsScroll->setVisible(open && !cards.isEmpty());
    fitGroupsList();
    return left;
}

void AppBlockingView::fitGroupsList()
{
    // Up to five cards the list grows with them; from six on it scrolls within 280 points. The rows are measured
    // themselves: one just made is not shown until the next turn of the event loop, and its layout would leave it
    // out.
    // A scrolling list measures its rows only until they fill it: hundreds of groups cost what five do.
    constexpr int kScrollingHeight = 280;
    const qsizetype rows = m_shownGroupOrder.size();
    if (rows == 0)
        return;
    const bool scrolls = rows >= 6;
    int contentHeight = 0;
    int measured = 0;
    const int width = m_groupsScroll->viewport()->width();
    for (QWidget* row : std::as_const(m_shownGroupOrder)) {
        row->show();
        if (scrolls && contentHeight >= kScrollingHeight)
            continue;
        contentHeight += (measured++ > 0 ? m_groupsList->spacing() : 0) +
                         (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height());
    }
    m_groupsScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_groupsScroll->setFixedHeight(scrolls ? std::min(contentHeight, kScrollingHeight) : contentHeight);
}

bool AppBlockingView::refreshRules(const RulesPageContent& content)
{
    QList<QWidget*> order;
    const bool grouped = content.showsRuleHeadings();
    if (grouped)
        order.append(m_oneTimeHeading);

    QSet<QUuid> present;
    m_shownBlocks.clear();
    int made = 0;
    bool left = false;
    for (const OneTimeCard& shown : content.oneTime) {
        const SessionBlock& block = shown.block;
        present.insert(block.id);
        m_shownBlocks.insert(block.id, block);
        if (!m_oneTimeCards.contains(block.id) && made == kCardsMadePerRedraw) {
            left = true;
            continue;
        }
        RuleCard*& card = m_oneTimeCards[block.id];
        if (!card) {
            ++made;
            card = new RuleCard(true, m_rulesList);
            const QUuid id = block.id;
            connect(card, &RuleCard::breakClicked, this, [this, id] { m_model.startBreakForSessionBlock(id); });
            connect(card, &RuleCard::unlockClicked, this, [this, id] { m_model.requestUnlockForSessionBlock(id); });
            connect(card, &RuleCard::cornerClicked, this, [this, id] { askToDelete(m_shownBlocks.value(id)); });
            connect(card, &RuleCard::editClicked, this, [this, id] { openEditActiveBlock(m_shownBlocks.value(id)); });
        }
        card->setContent(shown.content);
        order.append(card);
    }
    dropMissing(m_oneTimeCards, present);

    if (grouped)
        order.append(m_recurringHeading);
    present.clear();
    m_shownRules.clear();
    for (const RecurringCard& shown : content.recurring) {
        const RecurringBlock& rule = shown.rule;
        present.insert(rule.id);
        m_shownRules.insert(rule.id, rule);
        if (!m_recurringCards.contains(rule.id) && made == kCardsMadePerRedraw) {
            left = true;
            continue;
        }
        RuleCard*& card = m_recurringCards[rule.id];
        if (!card) {
            ++made;
            card = new RuleCard(false, m_rulesList);
            const QUuid id = rule.id;
            connect(card, &RuleCard::breakClicked, this, [this, id] { m_model.startBreakForRecurringBlock(id); });
            connect(card, &RuleCard::unlockClicked, this, [this, id] { m_model.requestUnlockForRecurringBlock(id); });
            connect(card, &RuleCard::cornerClicked, this, [this, id] { openRuleOptions(m_shownRules.value(id)); });
        }
        card->setContent(shown.content);
        order.append(card);
    }
    dropMissing(m_recurringCards, present);

    m_oneTimeHeading->setVisible(grouped);
    m_recurringHeading->setVisible(grouped);
    m_rulesList->setCards(order);
    const bool open = m_model.isBlockRulesExpanded();
    const bool empty = !content.hasRules();
    m_noRules->setVisible(open && empty);
    m_rulesList->setVisible(open && !empty);
    return left;
}

QList<GroupRow*> AppBlockingView::groupRows() const
{
    QList<GroupRow*> rows;
    if (!m_groupsScroll->isVisibleTo(this))
        return rows;
    for (QWidget* card : m_groupsList->cards()) {
        if (auto* row = qobject_cast<GroupRow*>(card))
            rows.append(row);
    }
    return rows;
}

QList<RuleCard*> AppBlockingView::ruleCards() const
{
    QList<RuleCard*> cards;
    if (!m_rulesList->isVisibleTo(this))
        return cards;
    for (QWidget* card : m_rulesList->cards()) {
        if (auto* ruleCard = qobject_cast<RuleCard*>(card))
            cards.append(ruleCard);
    }
    return cards;
}

void AppBlockingView::present(QDialog* dialog, bool modal)
{
    if (!dialog)
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_presented = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_presented == dialog)
            m_presented = nullptr;
        // The follow-up opens once this one has gone.
        QTimer::singleShot(0, this, &AppBlockingView::presentNext);
    });
    if (modal)
        dialog->open();
    else
        dialog->show();
}

void AppBlockingView::presentNext()
{
    if (!m_followUp || m_presented)
        return;
    const std::function<QDialog*()> next = std::exchange(m_followUp, nullptr);
    present(next());
}

void AppBlockingView::openGroupSheet(const std::optional<AppGroup>& group)
{
    if (m_presented || !m_options.groupSheetOpener)
        return;
    present(m_options.groupSheetOpener(group, window()));
}

void AppBlockingView::openBlockSheet(const std::optional<RecurringBlock>& editing)
{
    if (m_presented)
        return;
    present(makeBlockSheet(editing));
}

QDialog* AppBlockingView::makeBlockSheet(const std::optional<RecurringBlock>& editing)
{
    auto* sheet = new BlockSheet(m_model.tracker(), std::nullopt, editing, window());
    sheet->setObjectName(QStringLiteral("blockSheet"));
    if (m_options.groupSheetOpener) {
        // The panel's opener only makes the group sheet, which the panel presents; over a block sheet it is opened
        // here, and goes once closed.
        const GroupSheetOpener opener = m_options.groupSheetOpener;
        sheet->setGroupSheetOpener([opener](const AppGroup& group, QWidget* parent) {
            QDialog* groupSheet = opener(group, parent);
            if (groupSheet) {
                groupSheet->setAttribute(Qt::WA_DeleteOnClose);
                groupSheet->open();
            }
            return groupSheet;
        });
    }
    return sheet;
}

void AppBlockingView::openEditActiveBlock(const SessionBlock& block)
{
    if (m_presented)
        return;
    present(new EditActiveBlockSheet(m_model.tracker(), block, window()));
}

void AppBlockingView::openRuleOptions(const RecurringBlock& rule)
{
    if (m_presented)
        return;
    // Every action closes the sheet; the one it leads to opens once the sheet has gone.
    auto sheetHolder = std::make_shared<QPointer<RuleOptionsSheet>>();
    const auto close = [sheetHolder] {
        if (*sheetHolder)
            (*sheetHolder)->reject();
    };
    const QUuid id = rule.id;
    RuleOptionsSheet::Actions actions;
    actions.onDisable = [this, id, close] {
        m_model.temporarilyDisableRule(id);
        close();
    };
    actions.onEdit = [this, id, close] {
        if (const std::optional<RecurringBlock> current = m_model.recurringBlock(id))
            m_followUp = [this, rule = *current] { return makeBlockSheet(rule); };
        close();
    };
    actions.onDelete = [this, rule, close] {
        m_followUp = [this, rule] { return makeDeleteConfirmation(rule); };
        close();
    };
    actions.onCancel = close;
    auto* sheet = new RuleOptionsSheet(m_model.temporaryDisableMinutes(), m_model.ruleOptionsAvailability(rule),
                                       std::move(actions), window());
    *sheetHolder = sheet;
    // Not modal: a modal sheet would have the press outside it refused before it could cancel.
    present(sheet, false);
}

void AppBlockingView::deleteGroupIfFree(const AppGroup& group)
{
    if (m_model.mayDeleteGroup(group.id))
        askToDelete(group);
}

void AppBlockingView::askToDelete(const PendingDelete& item)
{
    if (m_presented)
        return;
    present(makeDeleteConfirmation(item));
}

QDialog* AppBlockingView::makeDeleteConfirmation(const PendingDelete& item)
{
    QString title;
    QString message;
    if (std::holds_alternative<SessionBlock>(item)) {
        title = QStringLiteral("Delete block session?");
        message = QStringLiteral("Are you sure you want to delete this active block session?");
    } else if (std::holds_alternative<RecurringBlock>(item)) {
        title = QStringLiteral("Delete recurring block?");
        message = QStringLiteral("Are you sure you want to delete this block rule?");
    } else {
        title = QStringLiteral("Delete app group?");
        message = QStringLiteral("Are you sure you want to delete this app group?");
    }
    QMessageBox* box = makeAlert(QMessageBox::Warning, title, message, window());
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    connect(remove, &QPushButton::clicked, this, [this, item] { m_model.remove(item); });
    return box;
}

AppBlockingView* installRulesPanel(QScrollArea* pane, AppUsageTracker& tracker, AppBlockingView::Options options)
{
    auto* panel = new AppBlockingView(tracker, std::move(options));
    pane->setWidgetResizable(true);
    pane->setWidget(panel);
    return panel;
}

} // namespace vesper::ui
