/*
 * Turns blocks, rules and groups into the texts, flags and lists that the rules page displays,
 * without touching a widget. The card functions take a bundle of facts that includes the current
 * time, and they share helpers for the break and strict lines so that both kinds of card read
 * alike. Companion checks tell whether a card's content depends on the time or is unchanged
 * between two moments. The rest orders rules, filters the blocks still running and works out the
 * durations offered when a running block is edited; those lists are kept ascending, which the
 * nearest-option search relies on for ties.
 */
#include "ui/rules/RulesPanelRows.h"

#include "tracking/DurationFormat.h"
#include "ui/rules/RulesOrders.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vesper::ui {

namespace {

// An end already past gives 0 rather than a negative count; minuteCount then still shows it as 1
// minute.
qint64 secondsUntil(Date end, Date now)
{
    return std::max<qint64>(0, roundedInt(end - now));
}

/// The breaks line, alike on both kinds of card.
std::optional<QString> breaksLine(bool hasBreaks, bool isOnBreak, qint64 remainingBreaks, qint64 breakSecondsLeft)
{
    // The order of the tests matters: a running break is shown even when no further breaks remain,
    // and only then does the remaining count decide. With nothing running and nothing left there
    // is no line at all.
    if (!hasBreaks)
        return std::nullopt;
    if (isOnBreak)
        return QStringLiteral("On break · ") + minuteCountText(breakSecondsLeft) + QStringLiteral(" left");
    if (remainingBreaks >= 1)
        return QStringLiteral("Breaks: ") + QString::number(remainingBreaks) + QStringLiteral(" left");
    return std::nullopt;
}

// Can be pressed only when no break runs and at least one is left. With a break running and 2 left
// it is still disabled and drawn at 0.55.
PillContent breakPill(bool isOnBreak, qint64 remainingBreaks, qint64 breakSecondsLeft)
{
    const bool enabled = !isOnBreak && remainingBreaks >= 1;
    return {breakPillText(isOnBreak, breakSecondsLeft), enabled, enabled ? 1.0 : 0.55};
}

// The request alone disables the pill, while its title changes to the countdown only once the
// queued date is there as well.
PillContent unlockPill(const std::optional<Date>& requestedAt, const std::optional<Date>& queued, Date now)
{
    return {strictUnlockButtonTitle(requestedAt, queued, now), !requestedAt.has_value(), 1.0};
}

// Both values are needed: 3 breaks of 0 minutes count as no breaks.
bool hasBreaks(qint64 breakLimitCount, qint64 breakDurationMinutes)
{
    return breakLimitCount >= 1 && breakDurationMinutes > 0;
}

// A lower rank is listed earlier. The switch has no default, so a compiler that warns about
// unhandled enum values can point here when a kind is added; the return after it covers values
// outside the enum.
int conditionRank(RecurringBlock::Condition::Kind kind)
{
    switch (kind) {
    case RecurringBlock::Condition::Kind::usageLimit:
        return 0;
    case RecurringBlock::Condition::Kind::scheduled:
        return 1;
    case RecurringBlock::Condition::Kind::always:
        return 2;
    }
    return 2;
}

} // namespace

namespace {

/// The figure minuteCountText shows.
qint64 minuteCount(qint64 seconds)
{
    // Dividing by 60.0 keeps the fraction for the rounding up; whole-number division would lose
    // it. So 0 and 60 seconds give 1, and 61 gives 2.
    return std::max<qint64>(1, ceiledInt(static_cast<double>(std::max<qint64>(0, seconds)) / 60.0));
}

} // namespace

QString minuteCountText(qint64 seconds)
{
    return QString::number(minuteCount(seconds)) + u'm';
}

QString minutePhrase(qint64 seconds)
{
    const qint64 count = ceiledInt(static_cast<double>(std::max<qint64>(0, seconds)) / 60.0);
    // The raw count may be 0, so the singular is chosen for anything below 2: 0 seconds reads "1
    // minute", 61 reads "2 minutes".
    return QString::number(std::max<qint64>(1, count)) +
           (count < 2 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
}

QString strictStatusText(const std::optional<Date>& requestedAt, const std::optional<Date>& queuedUnlockDate, Date now)
{
    // Both dates are required, since the countdown needs the queued one; with either missing the
    // hint stands.
    if (requestedAt && queuedUnlockDate) {
        return QStringLiteral("Strict unlock queued · ") + minuteCountText(secondsUntil(*queuedUnlockDate, now)) +
               QStringLiteral(" left");
    }
    return QStringLiteral("Strict mode active. Queue unlock to edit or cancel.");
}

QString strictUnlockButtonTitle(const std::optional<Date>& requestedAt, const std::optional<Date>& queuedUnlockDate,
                                Date now)
{
    if (requestedAt && queuedUnlockDate)
        return QStringLiteral("Unlock in ") + minuteCountText(secondsUntil(*queuedUnlockDate, now));
    return QStringLiteral("Queue Unlock");
}

QString breakPillText(bool isOnBreak, qint64 remainingSeconds)
{
    if (isOnBreak)
        return QStringLiteral("On Break (") + minuteCountText(remainingSeconds) + u')';
    return QStringLiteral("Take Break");
}

QString disableDurationText(qint64 minutes)
{
    if (minutes == 60)
        return QStringLiteral("1 hour");
    if (minutes == 5)
        return QStringLiteral("5 minutes");
    return QString::number(minutes) + QStringLiteral(" min");
}

QString GroupIconTarget::id() const
{
    // The prefix keeps an app and a website apart even if their keys are the same text.
    return (kind == Kind::app ? QStringLiteral("app-") : QStringLiteral("web-")) + key;
}

GroupRowContent groupRowContent(const AppGroup& group, bool canDelete)
{
    GroupRowContent content;
    content.name = group.name;
    // Only apps and hosts count towards the limit, not keywords or the adult sites flag. It is all
    // or nothing: 5 targets give 5 icons, while 3 apps and 3 sites give none and leave the summary
    // to stand.
    const qsizetype targetCount = group.appTargets.size() + group.websiteHosts.size();
    if (targetCount <= 5) {
        for (const GroupAppTarget& app : group.appTargets)
            content.iconTargets.append({GroupIconTarget::Kind::app, app.bundleIdentifier, app.appName});
        for (const QString& host : group.websiteHosts)
            content.iconTargets.append({GroupIconTarget::Kind::website, host, host});
    }
    const qsizetype keywords = group.websiteKeywords.size();
    if (keywords > 0)
        content.keywordCountText =
            QString::number(keywords) + (keywords == 1 ? QStringLiteral(" keyword") : QStringLiteral(" keywords"));

    QStringList parts;
    if (!group.appTargets.isEmpty())
        parts.append(QString::number(group.appTargets.size()) + QStringLiteral(" apps"));
    if (!group.websiteHosts.isEmpty())
        parts.append(QString::number(group.websiteHosts.size()) + QStringLiteral(" sites"));
    if (keywords > 0)
        parts.append(QString::number(keywords) + QStringLiteral(" keywords"));
    if (group.blocksAdultSites)
        parts.append(QStringLiteral("adult sites"));
    content.summaryText = parts.isEmpty() ? QStringLiteral("No targets") : parts.join(QStringLiteral(" · "));

    content.canDelete = canDelete;
    content.deleteTooltip =
        canDelete ? QStringLiteral("Delete app group")
                  : QStringLiteral("This group can't be deleted while it's used by an active block or recurring rule.");
    content.deleteOpacity = canDelete ? 1.0 : 0.85;
    return content;
}

// Expects a block that still runs: the state is "Active" without a check, and an ended block would
// read "1m left". A strict lock adds the strict line and unlock pill and takes the corner button
// away. The break pill appears under the same conditions as the breaks line.
RuleCardContent oneTimeCardContent(const OneTimeBlockFacts& facts)
{
    const SessionBlock& block = facts.block;
    const qint64 breakSeconds = std::max<qint64>(0, roundedInt(facts.breakSecondsLeft));
    RuleCardContent content;
    content.title = facts.groupName;
    content.stateText = QStringLiteral("Active");
    content.stateIsAccent = true;
    content.detailLine = QStringLiteral("One-time block · ") +
                         minuteCountText(secondsUntil(block.blockedUntil, facts.now)) + QStringLiteral(" left");
    if (facts.isStrictLocked) {
        content.strictLine = strictStatusText(block.strictUnlockRequestedAt, facts.queuedUnlockDate, facts.now);
        content.unlockPill = unlockPill(block.strictUnlockRequestedAt, facts.queuedUnlockDate, facts.now);
    }
    const bool breaks = hasBreaks(block.breakLimitCount, block.breakDurationMinutes);
    content.breaksLine = breaksLine(breaks, facts.isOnBreak, facts.remainingBreaks, breakSeconds);
    if (breaks && (facts.isOnBreak || facts.remainingBreaks >= 1))
        content.breakPill = breakPill(facts.isOnBreak, facts.remainingBreaks, breakSeconds);
    content.showsCornerButton = !facts.isStrictLocked;
    return content;
}

bool oneTimeCardsShowTheSame(const OneTimeBlockFacts& facts, const OneTimeBlockFacts& other)
{
    // Copies the other moment's time values into these facts, so that the comparison finds only
    // differences that are not due to time passing.
    OneTimeBlockFacts atOthersTime = facts;
    atOthersTime.now = other.now;
    atOthersTime.breakSecondsLeft = other.breakSecondsLeft;
    if (atOthersTime != other)
        return false;
    // What oneTimeCardContent reads from the time: the minutes left of the block, of a queued strict unlock it
    // shows, and of a break it is on.
    const auto minutesShown = [](const OneTimeBlockFacts& card) {
        // Must follow oneTimeCardContent: a new text there that reads the time needs its count
        // here, or a card could be taken as unchanged while its text is stale. Hidden counts are
        // 0, which minuteCount cannot return. With 90 and then 70 seconds left both give 2, so the
        // cards match; at 60 the count is 1 and they differ.
        const SessionBlock& block = card.block;
        const bool showsQueuedUnlock = card.isStrictLocked && block.strictUnlockRequestedAt && card.queuedUnlockDate;
        const qint64 breakSeconds = std::max<qint64>(0, roundedInt(card.breakSecondsLeft));
        return std::array{minuteCount(secondsUntil(block.blockedUntil, card.now)),
                          showsQueuedUnlock ? minuteCount(secondsUntil(*card.queuedUnlockDate, card.now)) : 0,
                          card.isOnBreak ? minuteCount(breakSeconds) : 0};
    };
    return minutesShown(facts) == minutesShown(other);
}

RuleCardContent recurringCardContent(const RecurringRuleFacts& facts)
{
    const RecurringBlock& rule = facts.rule;
    const qint64 breakSeconds = std::max<qint64>(0, roundedInt(facts.breakSecondsLeft));
    RuleCardContent content;
    content.title = facts.groupName;

    qint64 disabledSeconds = 0;
    bool isDisableOver = true;
    if (rule.temporaryDisableUntil) {
        // Rounded up, so the disabling lasts until its very end: with 0.4 seconds left this is 1,
        // the rule still counts as disabled and the line reads "1 minute". At 0 or below it is
        // over.
        const qint64 left = ceiledInt(*rule.temporaryDisableUntil - facts.now);
        disabledSeconds = std::max<qint64>(0, left);
        isDisableOver = left < 1;
    }
    // An active rule reads "Active" even if a disabling is still running; the disabled line below
    // is set from the date alone.
    if (facts.isActive) {
        content.stateText = QStringLiteral("Active");
        content.stateIsAccent = true;
    } else if (!isDisableOver) {
        content.stateText = QStringLiteral("Disabled");
    }
    content.detailLine = facts.conditionText;
    if (!isDisableOver)
        content.disabledLine = QStringLiteral("Disabled for ") + minutePhrase(disabledSeconds);
    // The bar belongs to usage limits only. Progress beyond the limit is held at full, so 1.3
    // becomes 1.0.
    if (rule.condition.kind() == RecurringBlock::Condition::Kind::usageLimit && facts.usageProgress)
        content.usageProgress = std::clamp(*facts.usageProgress, 0.0, 1.0);
    if (facts.isStrictLocked) {
        content.strictLine = strictStatusText(rule.strictUnlockRequestedAt, facts.queuedUnlockDate, facts.now);
        content.unlockPill = unlockPill(rule.strictUnlockRequestedAt, facts.queuedUnlockDate, facts.now);
    }
    const bool breaks = hasBreaks(rule.breakLimitCount, rule.breakDurationMinutes);
    content.breaksLine = breaksLine(breaks, facts.isOnBreak, facts.remainingBreaks, breakSeconds);
    // Unlike the breaks line, the pill also needs the rule to be active now.
    if (facts.isActive && breaks && (facts.isOnBreak || facts.remainingBreaks >= 1))
        content.breakPill = breakPill(facts.isOnBreak, facts.remainingBreaks, breakSeconds);
    content.showsCornerButton = !facts.isStrictLocked;
    return content;
}

bool recurringCardCountsDown(const RecurringRuleFacts& facts)
{
    // The only texts of recurringCardContent that read the time.
    return facts.rule.temporaryDisableUntil.has_value() || facts.rule.strictUnlockRequestedAt.has_value();
}

RuleOptionsAvailability ruleOptionsAvailability(bool strictMode, bool isStrictLocked, bool isOnBreak)
{
    // A strict rule that is not locked at the moment can still be disabled and deleted; only
    // editing stays refused.
    const bool held = isStrictLocked || isOnBreak;
    return {.canDisable = !held, .canEdit = !held && !strictMode, .canDelete = !held};
}

bool recurringBlockComesBefore(const RecurringBlock& a, const RecurringBlock& b)
{
    const int rankA = conditionRank(a.condition.kind());
    const int rankB = conditionRank(b.condition.kind());
    // Each key decides only when the ones before it are equal, and equal rules give false both
    // ways, as sorting requires. A usage limit (0) therefore precedes a newer schedule (1).
    if (rankA != rankB)
        return rankA < rankB;
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    return a.id.toString(QUuid::WithoutBraces).toUpper() > b.id.toString(QUuid::WithoutBraces).toUpper();
}

void sortRecurringBlocks(QList<RecurringBlock>& rules)
{
    std::ranges::stable_sort(rules, recurringBlockComesBefore);
}

QList<SessionBlock> runningOneTimeBlocks(const QList<SessionBlock>& blocks, Date now)
{
    QList<SessionBlock> running;
    for (const SessionBlock& block : blocks) {
        // A block that ends exactly at now has already stopped and is left out. The input list is
        // not changed.
        if (block.blockedUntil > now)
            running.append(block);
    }
    sortOneTimeBlocks(running);
    return running;
}

const QList<qint64>& activeBlockDurationOptions()
{
    // Built on the first call and shared afterwards. The runs must stay ascending and apart: they
    // give 60, 8, 10 and 16 values, 94 in all, with the single minutes at indexes 0 to 59.
    static const QList<qint64> options = [] {
        QList<qint64> values;
        const auto run = [&](qint64 from, qint64 through, qint64 step) {
            for (qint64 value = from; value <= through; value += step)
                values.append(value);
        };
        run(1, 60, 1);
        run(75, 180, 15);
        run(210, 480, 30);
        run(540, 1440, 60);
        return values;
    }();
    return options;
}

qint64 remainingMinutes(Date blockedUntil, Date now)
{
    return std::max<qint64>(1, ceiledMinutes(blockedUntil - now));
}

QList<qint64> availableDurationOptions(bool strict, qint64 remaining)
{
    const QList<qint64>& all = activeBlockDurationOptions();
    if (!strict)
        return all;
    QList<qint64> options;
    for (qint64 value : all) {
        if (value >= remaining)
            options.append(value);
    }
    // Everything kept is at least the remaining time, so putting it in front preserves the
    // ascending order. With 67 minutes left the list is 67, 75, 90 and so on; with 1500 left it is
    // 1500 alone. A strict list is thus never empty.
    if (!options.contains(remaining))
        options.prepend(remaining);
    return options;
}

qsizetype closestOptionIndex(const QList<qint64>& options, qint64 minutes)
{
    qsizetype best = 0;
    // A distance of -1 means no option has been looked at yet. Only a smaller distance replaces
    // the best, so the earlier option wins a tie: 195 lies 15 from both 180 and 210 and picks 180.
    // An empty list also gives 0, so check for that before indexing.
    qint64 bestDistance = -1;
    for (qsizetype index = 0; index < options.size(); ++index) {
        const qint64 distance = std::abs(options[index] - minutes);
        if (bestDistance < 0 || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace vesper::ui
