#pragma once

#include "model/BlockModel.h"
#include "platform/Date.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesper::ui {

// What the rules panel's rows show, worked out from the tracker's values as plain data, so that the widgets only
// draw it. Every function reads the facts handed in and nothing else.

/// Seconds as the cards' minute count: rounded up, at least 1, always in minutes ("1m", "120m").
QString minuteCountText(qint64 seconds);
/// Seconds as "1 minute", "15 minutes": rounded up, at least 1.
QString minutePhrase(qint64 seconds);
/// The strict line: a countdown once an unlock is queued, else the hint how to unlock.
QString strictStatusText(const std::optional<Date>& requestedAt, const std::optional<Date>& queuedUnlockDate, Date now);
/// "Queue Unlock", or "Unlock in 60m" once an unlock is queued.
QString strictUnlockButtonTitle(const std::optional<Date>& requestedAt, const std::optional<Date>& queuedUnlockDate,
                                Date now);
/// "Take Break", or "On Break (10m)" while a break runs.
QString breakPillText(bool isOnBreak, qint64 remainingSeconds);
/// The disable button's time: "1 hour" for exactly 60, "5 minutes" for 5, else "15 min".
QString disableDurationText(qint64 minutes);

/// One small icon of a group card: an application or a website host.
struct GroupIconTarget
{
    enum class Kind { app, website };
    Kind kind = Kind::app;
    /// The bundle identifier or the host.
    QString key;
    /// The application's name or the host.
    QString tooltip;

    /// "app-" or "web-" followed by the key.
    QString id() const;
    bool operator==(const GroupIconTarget&) const = default;
};

/// A group card's content.
struct GroupRowContent
{
    QString name;
    /// At most five; empty when the group has more targets (or none), and the summary stands instead.
    QList<GroupIconTarget> iconTargets;
    /// "2 keywords", "1 keyword"; beside the icons only.
    std::optional<QString> keywordCountText;
    /// "3 apps · 3 sites", "No targets"; shown when there are no icons.
    QString summaryText;
    bool canDelete = true;
    QString deleteTooltip;
    double deleteOpacity = 1.0;

    bool operator==(const GroupRowContent&) const = default;
};

GroupRowContent groupRowContent(const AppGroup& group, bool canDelete);

/// The pill buttons of a rule card.
struct PillContent
{
    QString text;
    bool enabled = true;
    double opacity = 1.0;

    bool operator==(const PillContent&) const = default;
};

/// A rule card's content, for a one-time block or a recurring rule.
struct RuleCardContent
{
    QString title;
    /// "Active" (accent) or "Disabled" (secondary); none when the rule does not apply now.
    QString stateText;
    bool stateIsAccent = false;
    /// "One-time block · 120m left" or the rule's condition.
    QString detailLine;
    std::optional<QString> disabledLine;
    std::optional<double> usageProgress;
    std::optional<QString> strictLine;
    std::optional<QString> breaksLine;
    std::optional<PillContent> breakPill;
    std::optional<PillContent> unlockPill;
    /// The corner xmark: delete for a one-time block, the options for a rule.
    bool showsCornerButton = false;

    bool operator==(const RuleCardContent&) const = default;
};

/// What the tracker tells about a one-time block at one moment.
struct OneTimeBlockFacts
{
    SessionBlock block;
    QString groupName;
    Date now;
    bool isStrictLocked = false;
    std::optional<Date> queuedUnlockDate;
    bool isOnBreak = false;
    qint64 remainingBreaks = 0;
    double breakSecondsLeft = 0;

    bool operator==(const OneTimeBlockFacts&) const = default;
};

/// Counts the block's minutes down: it changes with the time alone.
RuleCardContent oneTimeCardContent(const OneTimeBlockFacts& facts);
/// The two facts of a one-time card give the same content: alike but for the time, and every minute count the
/// content shows from the time is the same.
bool oneTimeCardsShowTheSame(const OneTimeBlockFacts& facts, const OneTimeBlockFacts& other);

/// What the tracker tells about a recurring rule at one moment.
struct RecurringRuleFacts
{
    RecurringBlock rule;
    QString groupName;
    QString conditionText;
    Date now;
    bool isActive = false;
    bool isStrictLocked = false;
    std::optional<Date> queuedUnlockDate;
    std::optional<double> usageProgress;
    bool isOnBreak = false;
    qint64 remainingBreaks = 0;
    double breakSecondsLeft = 0;

    bool operator==(const RecurringRuleFacts&) const = default;
};

RuleCardContent recurringCardContent(const RecurringRuleFacts& facts);
/// Whether the rule's card may change with the time alone, its other facts the same: it counts down a temporary
/// disabling or a queued strict unlock. Otherwise the card made at one time holds at any other.
bool recurringCardCountsDown(const RecurringRuleFacts& facts);

/// Which choices of a rule's options can succeed: a running break or a strict hold refuses all three, and a strict
/// rule can never be edited. A choice that could only fail is offered disabled.
struct RuleOptionsAvailability
{
    bool canDisable = true;
    bool canEdit = true;
    bool canDelete = true;

    bool operator==(const RuleOptionsAvailability&) const = default;
};

RuleOptionsAvailability ruleOptionsAvailability(bool strictMode, bool isStrictLocked, bool isOnBreak);

/// The rules list's order: usage limits, then schedules, then always; newest first; then the greater id text.
bool recurringBlockComesBefore(const RecurringBlock& a, const RecurringBlock& b);
void sortRecurringBlocks(QList<RecurringBlock>& rules);
/// The one-time blocks that still run at now, in the one-time order.
QList<SessionBlock> runningOneTimeBlocks(const QList<SessionBlock>& blocks, Date now);

/// The durations the edit sheet of a running block offers, in minutes, ascending.
const QList<qint64>& activeBlockDurationOptions();
/// The time left in whole minutes, rounded up and at least 1.
qint64 remainingMinutes(Date blockedUntil, Date now);
/// For a strict block only the remaining time and longer: the remaining minutes first when no option equals them.
QList<qint64> availableDurationOptions(bool strict, qint64 remainingMinutes);
/// The index of the option nearest to the minutes, the shorter one among equals; 0 for no options.
qsizetype closestOptionIndex(const QList<qint64>& options, qint64 minutes);

} // namespace vesper::ui
