/*
 * Builds the rules panel and keeps it in step with its model. A change signal schedules a redraw;
 * the redraw reads the model's content once, names the shape of the listed cards, and hands rows
 * to two card columns, which call back to make, bind and measure cards by row number. Those
 * callbacks index into the content and shape lists of the last redraw, so these must be replaced
 * together and before the rows are set. Clicks find their item through the id bound to the card.
 * Dialogs go one at a time through present(), and a sheet can leave a follow-up that opens after
 * it has closed.
 */
#include "ui/rules/RulesPanel.h"

#include "ui/main/Alert.h"
#include "ui/main/TimelineWebsiteIconStore.h"
#include "ui/rules/BlockSheet.h"
#include "ui/rules/RulesPanelSheets.h"
#include "ui/widgets/CardColumn.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QCoreApplication>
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

/// What of a rule card's content sets its height at a given width: which lines it has, the texts that wrap and the
/// pills, whose widths decide whether they stand beside the lines or below them. The other texts are cut to one line.
QString ruleCardShape(const RuleCardContent& content, bool isOneTime)
{
    // A missing pill becomes "-", which keeps it apart from the empty text used for absent lines.
    const auto pill = [](const std::optional<PillContent>& pill) { return pill ? pill->text : QStringLiteral("-"); };
    // The separator keeps neighbouring fields from running together. A one-time card with a state
    // text, no strict line, a break pill "Break" and a corner button gives o, s, empty, empty, -,
    // empty, Break, -, x. Anything new on the card that can change its height must be added here,
    // or a cached height of another layout is used for it.
    return QStringList{isOneTime ? QStringLiteral("o") : QStringLiteral("r"),
                       content.stateText.isEmpty() ? QString() : QStringLiteral("s"),
                       content.disabledLine ? QStringLiteral("d") : QString(),
                       content.usageProgress ? QStringLiteral("u") : QString(),
                       content.strictLine.value_or(QStringLiteral("-")),
                       content.breaksLine ? QStringLiteral("b") : QString(),
                       pill(content.breakPill),
                       pill(content.unlockPill),
                       content.showsCornerButton ? QStringLiteral("x") : QString()}
        .join(QChar(0x1f));
}

/// What of a group card's content sets its height: icons or the summary, and the keyword count.
QString groupRowShape(const GroupRowContent& content)
{
    // The leading "g" keeps group shapes apart from the "o" and "r" of rule cards, since all of
    // them are numbered in the same map.
    return QStringList{QStringLiteral("g"), content.iconTargets.isEmpty() ? QString() : QStringLiteral("i"),
                       content.keywordCountText ? QStringLiteral("k") : QString()}
        .join(QChar(0x1f));
}

/// Widths and countdown texts come and go: the shapes and heights measured are forgotten past this many.
constexpr qsizetype kMeasuredShapesKept = 512;

// Packs a shape number and a width into one key of the height cache, the shape in the upper 32
// bits and the width in the lower.
quint64 shapeAtWidth(int shape, int width)
{
    return (quint64(quint32(shape)) << 32) | quint32(width);
}

/// Stand-ins for the width, for a card that wraps no text: its height is the same at every width (with its pills
/// beside or below its lines).
constexpr int kEveryWidth = -1;
constexpr int kEveryWidthPillsBelow = -2;

} // namespace

AppBlockingView::AppBlockingView(AppUsageTracker& tracker, Options options, QWidget* parent)
    : QWidget(parent), m_model(tracker), m_options(std::move(options))
{
    setObjectName(QStringLiteral("appBlockingView"));
    // Without favicons the store stays null, and the rows are given that null pointer.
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
    // Created without a parent, because setWidget() below gives it to the scroll area. The kind
    // passed to make is ignored: group rows all have kind 0.
    m_groupsList =
        new CardColumn(8, {.make = [this](int) { return makeGroupRow(); },
                           .bind =
                               [this](QWidget* card, qsizetype row) {
                                   const GroupCard& shown = m_content.groups.at(row);
                                   // Cards are reused for other rows, so the id is recorded at
                                   // each binding and the card's buttons look it up when clicked.
                                   m_boundIds.insert(card, shown.group.id);
                                   static_cast<GroupRow*>(card)->setContent(shown.content, m_iconStore);
                               },
                           .measure = [this](qsizetype row, int width) { return measureGroupRow(row, width); }});
    m_groupsList->setCardsMadePerTurn(kCardsMadePerTurn);
    // A hidden row that is filled with one group after another to learn heights; it is not one of
    // the listed cards.
    m_measuringGroup = new GroupRow(m_groupsList);
    m_measuringGroup->hide();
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
    m_rulesList = new CardColumn(10,
                                 {.make = [this](int kind) { return makeRuleRow(kind); },
                                  .bind = [this](QWidget* card, qsizetype row) { bindRuleRow(card, row); },
                                  .measure = [this](qsizetype row, int width) { return measureRuleRow(row, width); }},
                                 this);
    m_rulesList->setCardsMadePerTurn(kCardsMadePerTurn);
    // The headings are made once here and handed out by makeRuleRow() whenever the list asks for a
    // heading row.
    m_oneTimeHeading = rulesHeading(QStringLiteral("One-Time Blocks"), m_rulesList);
    m_recurringHeading = rulesHeading(QStringLiteral("Recurring Rules"), m_rulesList);
    m_recurringHeading->setContentsMargins(0, 4, 0, 0);
    m_measuringOneTime = new RuleCard(true, m_rulesList);
    m_measuringRecurring = new RuleCard(false, m_rulesList);
    // Shown only as rows of the list.
    for (QWidget* unlisted : {static_cast<QWidget*>(m_oneTimeHeading), static_cast<QWidget*>(m_recurringHeading),
                              static_cast<QWidget*>(m_measuringOneTime), static_cast<QWidget*>(m_measuringRecurring)})
        unlisted->hide();
    m_rulesList->setTabAnchor(m_rulesHeader);
    rules->addWidget(m_rulesList);
    stack->addLayout(rules);
    stack->addStretch(1);

    connect(m_createGroup, &QAbstractButton::clicked, this, [this] { openGroupSheet(std::nullopt); });
    connect(m_block, &QAbstractButton::clicked, this, [this] { openBlockSheet(std::nullopt); });
    // A folded section redraws at once, not on the next turn.
    // Folded or unfolded by whatever turned the header over: a click, a key or a screen reader's toggle action.
    connect(m_groupsHeader, &QAbstractButton::toggled, this, [this](bool open) {
        // The model only offers a toggle, so it is called just when the header and the model
        // disagree; an unconditional call could turn the section back.
        if (open != m_model.isAppGroupsExpanded())
            m_model.toggleAppGroups();
        refresh();
    });
    connect(m_rulesHeader, &QAbstractButton::toggled, this, [this](bool open) {
        if (open != m_model.isBlockRulesExpanded())
            m_model.toggleBlockRules();
        refresh();
    });
    // Several changes within one turn of the event loop end in a single refresh.
    connect(&m_model, &RulesPageModel::changed, this, [this] { m_pendingRefresh.schedule(); });
    if (m_iconStore)
        connect(m_iconStore, &TimelineWebsiteIconStore::iconsChanged, this, [this] {
            // Icons are drawn once per row; a new favicon redraws the rows of its groups, those in the pool too.
            for (GroupRow* row : m_groupsList->findChildren<GroupRow*>(Qt::FindDirectChildrenOnly))
                row->iconStrip()->setProperty("drawn", QVariant());
            // Clearing the property above only marks the icons as not drawn; the refresh brings
            // the rows up to date.
            m_pendingRefresh.schedule();
        });
    // Fills the content and shape lists at once, before the columns have rows to ask about.
    refresh();
}

AppBlockingView::~AppBlockingView()
{
    // Sheets and confirmations are parented to the window, not to this panel, and their callbacks
    // capture the panel. Deleting the open one here, while the members still exist, keeps it from
    // outliving what it calls.
    if (m_presented)
        delete m_presented.data();
}

// Does at once what would otherwise be spread over several turns of the event loop: pending
// refreshes, layouts and card making, in that order.
void AppBlockingView::refreshNow()
{
    // A refresh may lead to another change and so to another scheduled refresh; the loop ends when
    // none is left.
    while (m_pendingRefresh.isScheduled())
        refresh();
    // The layouts waiting for this turn size the lists, and so set which rows are in reach.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Must follow the layout events, since the rows in reach depend on the lists' sizes. Otherwise
    // cards are made at most kCardsMadePerTurn at a time.
    m_groupsList->makeCardsInReach();
    m_rulesList->makeCardsInReach();
}

void AppBlockingView::refresh()
{
    // Comes first, so that a change arriving while this refresh runs can schedule a new one.
    m_pendingRefresh.done();
    ++m_refreshCount;
    for (const auto& [header, open] : {std::pair{m_groupsHeader, m_model.isAppGroupsExpanded()},
                                       std::pair{m_rulesHeader, m_model.isBlockRulesExpanded()}}) {
        // Without the blocker setChecked() would send toggled, whose handler calls refresh() again
        // from inside this one.
        const QSignalBlocker quiet(header);
        header->setChecked(open);
    }
    // The old content is kept for this call, to tell which cards still look as they did.
    const RulesPageContent previous = std::exchange(m_content, m_model.content());
    // Most redraws change a card or two of hundreds: a card shown as it was keeps the shape it was named.
    bool shapesKept = true;
    // Both maps must be cleared together. Shape numbers start again from 0 after a clear, so a
    // height left behind under the old number 0 would be taken for the new shape 0. shapesKept
    // then forces all names to be made again. The limit is checked once per refresh, so a single
    // refresh may pass it.
    if (m_shapeIds.size() > kMeasuredShapesKept || m_measuredHeights.size() > kMeasuredShapesKept) {
        m_shapeIds.clear();
        m_measuredHeights.clear();
        shapesKept = false;
    }
    // Each row's shape is named once per redraw: the list measures its rows at every width it is asked about.
    const auto shapeId = [this](const QString& shape) {
        // A new shape gets the map's current size as its number: the first is 0, the next 1. A
        // known shape is inserted again with the number it already has.
        return *m_shapeIds.insert(shape, m_shapeIds.value(shape, int(m_shapeIds.size())));
    };
    // Lists that share their data are equal without comparing cards, so the group shapes still
    // fit. The size check covers shapes that do not match the list in number.
    if (!shapesKept || !m_content.groups.isSharedWith(previous.groups) ||
        m_groupShapes.size() != m_content.groups.size()) {
        m_groupShapes.clear();
        m_groupShapes.reserve(m_content.groups.size());
        for (const GroupCard& card : std::as_const(m_content.groups))
            m_groupShapes.append(shapeId(groupRowShape(card.content)));
    }
    m_oneTimeShapes.clear();
    m_oneTimeShapes.reserve(m_content.oneTime.size());
    for (const OneTimeCard& card : std::as_const(m_content.oneTime))
        m_oneTimeShapes.append(shapeId(ruleCardShape(card.content, true)));
    QList<int> recurringShapes;
    recurringShapes.reserve(m_content.recurring.size());
    for (qsizetype index = 0; index < m_content.recurring.size(); ++index) {
        const RuleCardContent& card = m_content.recurring.at(index).content;
        // Cards are compared by position. A rule inserted at the top shifts the others, so they
        // are usually named again, but the map gives the same shape the same number and its
        // measured height is still found.
        const bool asShown = shapesKept && index < previous.recurring.size() && index < m_recurringShapes.size() &&
                             previous.recurring.at(index).content == card;
        recurringShapes.append(asShown ? m_recurringShapes.at(index) : shapeId(ruleCardShape(card, false)));
    }
    // Replaced only after the loop, which reads the old numbers by index.
    m_recurringShapes = std::move(recurringShapes);
    // The shapes must be complete by now: both calls set rows whose heights are looked up through
    // them.
    refreshGroups();
    refreshRules();
}

void AppBlockingView::refreshGroups()
{
    const QList<GroupCard>& cards = m_content.groups;
    QList<CardColumn::Row> rows;
    rows.reserve(cards.size());
    m_shownGroups.clear();
    m_shownGroups.reserve(cards.size());
    for (const GroupCard& card : cards) {
        // Keeps the group under its id for the edit and delete buttons, which know only the id
        // bound to their card.
        m_shownGroups.insert(card.group.id, card.group);
        rows.append({card.group.id, 0});
    }
    const bool open = m_model.isAppGroupsExpanded();
    // A folded section hides the placeholder as well as the list.
    m_noGroups->setVisible(open && cards.isEmpty());
    m_groupsScroll->setVisible(open && !cards.isEmpty());
    m_groupsList->setRows(std::move(rows));
    fitGroupsList();
}

void AppBlockingView::fitGroupsList()
{
    // Up to five cards the list grows with them; from six on it scrolls within 280 points.
    // A scrolling list measures its rows only until they fill it: hundreds of groups cost what five do.
    constexpr int kScrollingHeight = 280;
    const qsizetype rows = m_content.groups.size();
    // An empty list is hidden, so its last height can stay.
    if (rows == 0)
        return;
    const bool scrolls = rows >= 6;
    int contentHeight = 0;
    const int width = m_groupsScroll->viewport()->width();
    // With eight cards of 60 and a spacing of 8 the sum runs 60, 128, 196, 264, 332 and stops
    // after five cards; the height becomes 280. Six cards of 30 are all measured and give 220, so
    // a scrolling list can also be shorter than 280.
    for (qsizetype row = 0; row < rows && !(scrolls && contentHeight >= kScrollingHeight); ++row)
        contentHeight += (row > 0 ? m_groupsList->spacing() : 0) + measureGroupRow(row, width);
    // Switched off for a short list, so that no bar takes width from rows that were measured at
    // the full viewport.
    m_groupsScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_groupsScroll->setFixedHeight(scrolls ? std::min(contentHeight, kScrollingHeight) : contentHeight);
}

void AppBlockingView::refreshRules()
{
    const RulesPageContent& content = m_content;
    const bool grouped = content.showsRuleHeadings();
    QList<CardColumn::Row> rows;
    // The two extra places are for the headings.
    rows.reserve(content.oneTime.size() + content.recurring.size() + 2);
    // This order is what ruleRow() undoes, so the two must change together. Two one-time blocks
    // and three rules give a heading at row 0, blocks at 1 and 2, a heading at 3 and rules at 4 to
    // 6.
    if (grouped)
        rows.append({m_oneTimeHeadingKey, oneTimeHeadingRow});
    m_shownBlocks.clear();
    for (const OneTimeCard& shown : content.oneTime) {
        m_shownBlocks.insert(shown.block.id, shown.block);
        rows.append({shown.block.id, oneTimeRow});
    }
    if (grouped)
        rows.append({m_recurringHeadingKey, recurringHeadingRow});
    m_shownRules.clear();
    m_shownRules.reserve(content.recurring.size());
    for (const RecurringCard& shown : content.recurring) {
        m_shownRules.insert(shown.rule.id, shown.rule);
        rows.append({shown.rule.id, recurringRow});
    }
    const bool open = m_model.isBlockRulesExpanded();
    const bool empty = !content.hasRules();
    m_noRules->setVisible(open && empty);
    m_rulesList->setVisible(open && !empty);
    // The rows are set even while the section is folded, so unfolding finds them current.
    m_rulesList->setRows(std::move(rows));
}

// Turns a row number of the rules list back into its kind and its index in the one-time or
// recurring list.
AppBlockingView::RuleRow AppBlockingView::ruleRow(qsizetype row) const
{
    const bool grouped = m_content.showsRuleHeadings();
    if (grouped && row == 0)
        return {oneTimeHeadingRow};
    // With two blocks and three rules, row 5 becomes 4 without the first heading, 2 without the
    // blocks, and index 1 without the second heading: the second rule. Row 3 becomes 2, then 0,
    // which is the second heading.
    row -= grouped ? 1 : 0;
    if (row < m_content.oneTime.size())
        return {oneTimeRow, row};
    row -= m_content.oneTime.size();
    if (grouped && row == 0)
        return {recurringHeadingRow};
    return {recurringRow, row - (grouped ? 1 : 0)};
}

QWidget* AppBlockingView::makeGroupRow()
{
    auto* row = new GroupRow(m_groupsList);
    // The group is looked up at the click, not captured, because the row may have been bound to
    // another group since it was made.
    connect(row, &GroupRow::editClicked, this,
            [this, row] { openGroupSheet(m_shownGroups.value(m_boundIds.value(row))); });
    connect(row, &GroupRow::deleteClicked, this,
            [this, row] { deleteGroupIfFree(m_shownGroups.value(m_boundIds.value(row))); });
    return row;
}

QWidget* AppBlockingView::makeRuleRow(int kind)
{
    // A heading kind occurs at most once in the list, so its one widget is returned; cards are
    // created anew and wired to the actions of their kind.
    switch (kind) {
    case oneTimeHeadingRow:
        return m_oneTimeHeading;
    case recurringHeadingRow:
        return m_recurringHeading;
    case oneTimeRow: {
        auto* card = new RuleCard(true, m_rulesList);
        // Reads the id at the moment of the click, since the card may by then show another block.
        const auto id = [this, card] { return m_boundIds.value(card); };
        connect(card, &RuleCard::breakClicked, this, [this, id] { m_model.startBreakForSessionBlock(id()); });
        connect(card, &RuleCard::unlockClicked, this, [this, id] { m_model.requestUnlockForSessionBlock(id()); });
        connect(card, &RuleCard::cornerClicked, this, [this, id] { askToDelete(m_shownBlocks.value(id())); });
        connect(card, &RuleCard::editClicked, this, [this, id] { openEditActiveBlock(m_shownBlocks.value(id())); });
        return card;
    }
    default: {
        auto* card = new RuleCard(false, m_rulesList);
        const auto id = [this, card] { return m_boundIds.value(card); };
        connect(card, &RuleCard::breakClicked, this, [this, id] { m_model.startBreakForRecurringBlock(id()); });
        connect(card, &RuleCard::unlockClicked, this, [this, id] { m_model.requestUnlockForRecurringBlock(id()); });
        // A recurring rule's corner button leads to the options sheet, while a one-time block's
        // goes straight to the delete confirmation.
        connect(card, &RuleCard::cornerClicked, this, [this, id] { openRuleOptions(m_shownRules.value(id())); });
        return card;
    }
    }
}

void AppBlockingView::bindRuleRow(QWidget* card, qsizetype row)
{
    // Heading rows match neither branch: their text is fixed and they have no item to bind.
    const RuleRow shown = ruleRow(row);
    if (shown.kind == oneTimeRow) {
        const OneTimeCard& item = m_content.oneTime.at(shown.index);
        m_boundIds.insert(card, item.block.id);
        static_cast<RuleCard*>(card)->setContent(item.content);
    } else if (shown.kind == recurringRow) {
        const RecurringCard& item = m_content.recurring.at(shown.index);
        m_boundIds.insert(card, item.rule.id);
        static_cast<RuleCard*>(card)->setContent(item.content);
    }
}

int AppBlockingView::measureGroupRow(qsizetype row, int width)
{
    // A list is asked at more than one width (a scroll area's with and without its bar): a card that wraps nothing
    // is measured once.
    const int shapeId = m_groupShapes.at(row);
    // A height stored for all widths is tried first, then one for this exact width; only if both
    // are missing is the measuring row filled.
    auto known = m_measuredHeights.constFind(shapeAtWidth(shapeId, kEveryWidth));
    if (known == m_measuredHeights.cend())
        known = m_measuredHeights.constFind(shapeAtWidth(shapeId, width));
    if (known == m_measuredHeights.cend()) {
        // No icon store is needed here: the shape counts whether there are icons, not which ones
        // have loaded.
        m_measuringGroup->setContent(m_content.groups.at(row).content, nullptr);
        const int height = cardHeightAt(m_measuringGroup, width);
        known = m_measuredHeights.insert(
            shapeAtWidth(shapeId, m_measuringGroup->hasHeightForWidth() ? width : kEveryWidth), height);
    }
    return *known;
}

int AppBlockingView::measureRuleRow(qsizetype row, int width)
{
    const RuleRow shown = ruleRow(row);
    // Headings have no shape number and are measured directly each time.
    if (shown.kind == oneTimeHeadingRow || shown.kind == recurringHeadingRow)
        return cardHeightAt(shown.kind == oneTimeHeadingRow ? m_oneTimeHeading : m_recurringHeading, width);
    const bool oneTime = shown.kind == oneTimeRow;
    const int shapeId = oneTime ? m_oneTimeShapes.at(shown.index) : m_recurringShapes.at(shown.index);
    auto known = m_measuredHeights.constFind(shapeAtWidth(shapeId, width));
    if (known == m_measuredHeights.cend()) {
        RuleCard* measuring = oneTime ? m_measuringOneTime : m_measuringRecurring;
        measuring->setContent(oneTime ? m_content.oneTime.at(shown.index).content
                                      : m_content.recurring.at(shown.index).content);
        // Without a wrapping line only where the pills stand changes the height with the width.
        const quint64 everyWidth =
            shapeAtWidth(shapeId, measuring->pillsGoBelowAt(width) ? kEveryWidthPillsBelow : kEveryWidth);
        known = m_measuredHeights.constFind(everyWidth);
        const int height = known != m_measuredHeights.cend() ? *known : measuring->heightAt(width);
        if (known == m_measuredHeights.cend() && !measuring->hasHeightForWidth())
            m_measuredHeights.insert(everyWidth, height);
        // The next rows of the shape at this width are not set on the measuring card again.
        known = m_measuredHeights.insert(shapeAtWidth(shapeId, width), height);
    }
    return *known;
}

// Gives the rows the list has made so far, which can be fewer than the groups since cards are made
// in portions; empty while the list is hidden.
QList<GroupRow*> AppBlockingView::groupRows() const
{
    QList<GroupRow*> rows;
    // Asks about visibility relative to the panel, so the answer holds even when the window itself
    // is not on screen.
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
        // The cast leaves out the headings, which are cards of the same list.
        if (auto* ruleCard = qobject_cast<RuleCard*>(card))
            cards.append(ruleCard);
    }
    return cards;
}

// The common way to show a dialog: it records the dialog as the presented one, which makes the
// open functions return early until it has finished. A null dialog is ignored.
void AppBlockingView::present(QDialog* dialog, bool modal)
{
    if (!dialog)
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_presented = dialog;
    // Compares before clearing, so that the end of one dialog cannot clear the record of another.
    // Connected before the dialog is shown, so no result is missed.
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
    // If another dialog is open, the follow-up stays stored and is tried again when that one
    // finishes.
    if (!m_followUp || m_presented)
        return;
    // Taken out before it is called, so it runs once and a follow-up stored in the meantime is not
    // lost.
    const std::function<QDialog*()> next = std::exchange(m_followUp, nullptr);
    present(next());
}

// No group means a new one is to be created. Without an opener in the options the call does
// nothing.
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
    // The sheet is only made here, not shown, so that it can be presented directly or returned by
    // a follow-up.
    auto* sheet = new BlockSheet(m_model.tracker(), std::nullopt, editing, window());
    sheet->setObjectName(QStringLiteral("blockSheet"));
    if (m_options.groupSheetOpener) {
        // The panel's opener only makes the group sheet, which the panel presents; over a block sheet it is opened
        // here, and goes once closed.
        const GroupSheetOpener opener = m_options.groupSheetOpener;
        // The opener is captured by value, so the callback does not reach back into the panel. The
        // group sheet bypasses present() because the block sheet beneath it is already the
        // presented one.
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
    // The actions are needed to construct the sheet they close, so they hold a shared pointer that
    // is filled in afterwards. Its QPointer turns null when the sheet is destroyed, and a later
    // call then does nothing.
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
    // The rule is read again when the button is pressed, so editing starts from its present state.
    // If it has gone, no follow-up is stored and the sheet just closes.
    actions.onEdit = [this, id, close] {
        if (const std::optional<RecurringBlock> current = m_model.recurringBlock(id))
            m_followUp = [this, rule = *current] { return makeBlockSheet(rule); };
        close();
    };
    // The follow-up must be stored before closing, since the end of the sheet is what sets
    // presentNext() going.
    actions.onDelete = [this, rule, close] {
        m_followUp = [this, rule] { return makeDeleteConfirmation(rule); };
        close();
    };
    actions.onCancel = close;
    // The length of the disabling and the available options are worked out once, when the sheet
    // opens.
    auto* sheet = new RuleOptionsSheet(m_model.temporaryDisableMinutes(), m_model.ruleOptionsAvailability(rule),
                                       std::move(actions), window());
    *sheetHolder = sheet;
    // Not modal: a modal sheet would have the press outside it refused before it could cancel.
    present(sheet, false);
}

void AppBlockingView::deleteGroupIfFree(const AppGroup& group)
{
    // A refusal leaves its reason in the model's error message and opens no dialog.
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
    // The variant has three alternatives, so the last branch is the app group.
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
    // Cancel is the default, so pressing Enter straight away does not delete.
    box->setDefaultButton(QMessageBox::Cancel);
    // The item is captured by value: the confirmation keeps working on what was asked about, even
    // if a refresh has replaced the shown lists.
    connect(remove, &QPushButton::clicked, this, [this, item] { m_model.remove(item); });
    return box;
}

AppBlockingView* installRulesPanel(QScrollArea* pane, AppUsageTracker& tracker, AppBlockingView::Options options)
{
    auto* panel = new AppBlockingView(tracker, std::move(options));
    pane->setWidgetResizable(true);
    // The scroll area takes ownership of the panel, so the returned pointer must not be deleted by
    // the caller.
    pane->setWidget(panel);
    return panel;
}

} // namespace vesper::ui
