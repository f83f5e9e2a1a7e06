#pragma once

#include "model/BlockModel.h"
#include "platform/Date.h"
#include "tracker/RuleEditor.h"
#include "ui/rules/RulesPanelRows.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <variant>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::ui {

/// A group card as the page lists it: the group its actions work on and what the card shows.
struct GroupCard
{
    AppGroup group;
    GroupRowContent content;

    bool operator==(const GroupCard&) const = default;
};

/// A one-time block's card: the block its actions work on and what the card shows.
struct OneTimeCard
{
    SessionBlock block;
    RuleCardContent content;

    bool operator==(const OneTimeCard&) const = default;
};

/// A recurring rule's card: the rule its actions work on and what the card shows.
struct RecurringCard
{
    RecurringBlock rule;
    RuleCardContent content;

    bool operator==(const RecurringCard&) const = default;
};

/// What the page shows at one moment, in the order it shows it.
struct RulesPageContent
{
    /// Most recently changed first.
    QList<GroupCard> groups;
    /// The running one-time blocks, in the one-time order.
    QList<OneTimeCard> oneTime;
    /// In the rules list's order.
    QList<RecurringCard> recurring;

    bool hasRules() const { return !oneTime.isEmpty() || !recurring.isEmpty(); }
    /// The "One-Time Blocks" and "Recurring Rules" headings stand only when both lists have cards.
    bool showsRuleHeadings() const { return !oneTime.isEmpty() && !recurring.isEmpty(); }

    bool operator==(const RulesPageContent&) const = default;
};

/// The rules page without widgets: which sections are open, the cards worked out from the tracker's fields and the
/// clock, and the actions of the cards, the rule options and the delete confirmations. changed() is sent when one of
/// the fields the page shows changes; the view coalesces these into one redraw per turn of the event loop. The
/// tracker's refresh time, published at every switch and checkpoint, sends it only when the cards it would give differ
/// from the ones last read, such as a countdown whose minute turned.
class RulesPageModel final : public QObject
{
    Q_OBJECT

public:
    /// The item a delete confirmation is about.
    using PendingDelete = std::variant<SessionBlock, RecurringBlock, AppGroup>;

    explicit RulesPageModel(AppUsageTracker& tracker, QObject* parent = nullptr);

    AppUsageTracker& tracker() const { return m_tracker; }
    Date now() const;

    // The fields.
    bool isAppGroupsExpanded() const { return m_groupsExpanded; }
    bool isBlockRulesExpanded() const { return m_rulesExpanded; }
    /// The tracker's banner text, where refusals arrive.
    const std::optional<QString>& errorMessage() const;

    // Derived values.
    /// What the page shows now; it is also what a later refresh time is compared with.
    RulesPageContent content() const;
    /// The tracker's current copy of a rule; none once it is gone.
    std::optional<RecurringBlock> recurringBlock(const QUuid& id) const;
    /// Which of a rule's options can succeed now.
    RuleOptionsAvailability ruleOptionsAvailability(const RecurringBlock& rule) const;
    /// How long the rule options' "Disable" turns a rule off, from the settings as they are now.
    qint64 temporaryDisableMinutes() const;

    // Actions.
    void toggleAppGroups();
    void toggleBlockRules();
    void startBreakForSessionBlock(const QUuid& id);
    void startBreakForRecurringBlock(const QUuid& id);
    void requestUnlockForSessionBlock(const QUuid& id);
    void requestUnlockForRecurringBlock(const QUuid& id);
    void temporarilyDisableRule(const QUuid& id);
    /// Whether the group may go to a delete confirmation: a group a block still uses says why in errorMessage.
    bool mayDeleteGroup(const QUuid& id);
    /// The confirmed deletion of the item.
    void remove(const PendingDelete& item);

    /// How many rule cards the page has made: a new refresh time remakes only those that may have changed.
    qint64 ruleCardsMade() const { return m_ruleCardsMade; }
    /// How many times the page has judged the rules (which hold strictly, which are on a break, which groups are in
    /// use): a new refresh time within the last judgement's time only moves the time of the facts it gave.
    qint64 rulesJudged() const { return m_rulesJudged; }

signals:
    void changed();

private:
    /// What the cards are made from at one moment.
    struct CardFacts
    {
        QSet<QUuid> groupsInUse;
        QList<OneTimeBlockFacts> oneTime;
        QList<RecurringRuleFacts> recurring;
        /// What the facts were judged from: the rules' judgement and the usage limits' progress.
        std::optional<tracker::RuleEditor::Judgement> judgement;
        QHash<QUuid, double> progress;
    };
    CardFacts currentFacts() const;
    /// The last facts at a new time, within their judgement: only what counts down is worked out again.
    CardFacts lastFactsAt(Date now) const;
    RulesPageContent contentOf(const CardFacts& facts) const;
    /// Whether the facts give the cards last read, remaking only those whose facts differ or that count down.
    bool givesTheCardsLastRead(const CardFacts& facts) const;
    void refreshTimeChanged();

    /// The tracker's rules in the list's order, sorted again only when the tracker's list is another.
    const QList<RecurringBlock>& sortedRules() const;
    /// The group cards of the tracker's groups with these in use, in their order.
    QList<GroupCard> groupCards(const QSet<QUuid>& used) const;

    AppUsageTracker& m_tracker;
    mutable std::optional<RulesPageContent> m_lastRead;
    mutable CardFacts m_lastFacts;
    mutable qint64 m_ruleCardsMade = 0;
    mutable qint64 m_rulesJudged = 0;
    /// The group cards last made and what they were made from: the tracker's list (shared while it is unchanged)
    /// and the groups in use. A new refresh time seldom changes either.
    struct GroupCards
    {
        QList<AppGroup> groups;
        QSet<QUuid> used;
        QList<GroupCard> cards;
    };
    mutable std::optional<GroupCards> m_groupCards;
    /// The tracker's list of rules (shared while it is unchanged) and the same sorted.
    mutable std::optional<std::pair<QList<RecurringBlock>, QList<RecurringBlock>>> m_sortedRules;
    bool m_groupsExpanded = true;
    bool m_rulesExpanded = true;
};

} // namespace vesper::ui
