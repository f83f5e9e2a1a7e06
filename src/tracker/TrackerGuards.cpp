/*
 * Decides whether the application may quit and whether the hard-block switches may be changed, and
 * words the reasons for the user. The list of strict rules now in force, from
 * alwaysOnProtectionDescriptions, feeds the always-on state, its explanation and the quit check.
 * The on/off setters first ask canChangeHardBlockSettings, then alter a copy of the settings and
 * pass it to applyHardBlockSettingsChange, which publishes and saves only a real difference.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/LockHorizon.h"
#include "blocking/rules/RecurringActivity.h"
#include "model/TimeTexts.h"

#include <QLocale>

#include <algorithm>

namespace vesper {

QString AppUsageTracker::timeOfDayText(Date instant) const
{
    return shortTimeText(calendar().localTime(instant));
}

QStringList AppUsageTracker::alwaysOnProtectionDescriptions(Date now)
{
    const auto groupName = [this](const QUuid& groupID) { return vesper::groupName(appGroups(), groupID); };

    QStringList lines;
    for (const SessionBlock& block : sessionBlocks()) {
        // A block whose end equals now is already over. A queued strict unlock lifts the
        // protection only once it is due; until then the block is still listed.
        if (block.blockedUntil > now && block.strictMode && !isStrictUnlockDue(queuedStrictUnlockDate(block), now))
            lines.append(groupName(block.groupID) + QStringLiteral(" one-time strict block until ") +
                         timeOfDayText(block.blockedUntil));
    }

    // The day's usage is loaded only when an enabled strict rule with a usage limit needs it;
    // without such a rule the check below gets an empty UsagePair.
    const bool needsUsage = std::ranges::any_of(recurringBlocks(), [](const RecurringBlock& block) {
        return block.isEnabled && block.strictMode &&
               block.condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
    });
    const UsagePair usage = needsUsage ? loadTodayUsageForLimits(now) : UsagePair();

    for (const RecurringBlock& block : recurringBlocks()) {
        // The same unlock test as for the session blocks, but the queued date of a recurring rule
        // also depends on the current time and the calendar.
        if (!block.strictMode || isStrictUnlockDue(queuedStrictUnlockDate(block, now, calendar()), now))
            continue;
        if (!isRecurringBlockInForce(block, now, appGroups(), usage, calendar()))
            continue;
        lines.append(groupName(block.groupID) + u' ' + displayDescription(block.condition));
    }
    return lines;
}

bool AppUsageTracker::isAlwaysOnEffective()
{
    // A strict rule in force is enough by itself, so this can be true while the user's switch is
    // off.
    return hardBlockSettings().alwaysOnEnabled || !alwaysOnProtectionDescriptions(now()).isEmpty();
}

QString AppUsageTracker::alwaysOnExplanationText()
{
    const QStringList protections = alwaysOnProtectionDescriptions(now());
    // With no protection in force the text explains what the switch does; otherwise it lists what
    // keeps the application open, one bullet for each rule.
    if (protections.isEmpty()) {
        return QStringLiteral("When enabled, Vesperan relaunches automatically if you try to quit it. "
                              "The app can't be closed until this mode is turned off.");
    }
    QStringList lines;
    for (const QString& protection : protections)
        lines.append(QStringLiteral("• ") + protection);
    return QStringLiteral("Vesperan cannot be turned off right now because these protections are keeping it "
                          "always on:\n\n") +
           lines.join(u'\n');
}

bool AppUsageTracker::canChangeHardBlockSettings(Date now)
{
    // A refusal also sets the error message, so callers just return. Call this for an actual
    // attempt to change something, not as a silent query.
    if (const std::optional<Date> lockEnd = hardLockActiveUntil(now)) {
        setErrorMessage(QStringLiteral("Hard lock active until ") + timeOfDayText(*lockEnd) +
                        QStringLiteral(". Removing targets and settings changes are disabled."));
        return false;
    }
    return true;
}

void AppUsageTracker::applyHardBlockSettingsChange(HardBlockSettings settings)
{
    // Equal settings end here, so setting a switch to the value it already has writes nothing to
    // the store.
    if (settings == hardBlockSettings())
        return;
    m_rules.setHardBlockSettings(std::move(settings));
    persistBlockingState();
}

void AppUsageTracker::setAlwaysOnEnabled(bool enabled)
{
    if (!canChangeHardBlockSettings(now()))
        return;
    HardBlockSettings settings = hardBlockSettings();
    settings.alwaysOnEnabled = enabled;
    // Always-on is pointless without the lock and the quit guard, so it turns both on (never off).
    settings.lockModeEnabled = enabled || settings.lockModeEnabled;
    // Switching always-on off later leaves both of these as they are: with all three on,
    // setAlwaysOnEnabled(false) clears only alwaysOnEnabled.
    settings.preventQuitDuringBlock = enabled || settings.preventQuitDuringBlock;
    applyHardBlockSettingsChange(settings);
}

void AppUsageTracker::setLockModeEnabled(bool enabled)
{
    if (!canChangeHardBlockSettings(now()))
        return;
    HardBlockSettings settings = hardBlockSettings();
    settings.lockModeEnabled = enabled;
    applyHardBlockSettingsChange(settings);
}

void AppUsageTracker::setPreventQuitDuringBlock(bool enabled)
{
    if (!canChangeHardBlockSettings(now()))
        return;
    HardBlockSettings settings = hardBlockSettings();
    settings.preventQuitDuringBlock = enabled;
    applyHardBlockSettingsChange(settings);
}

void AppUsageTracker::setRecurringRuleTemporaryDisableMinutes(qint64 minutes)
{
    HardBlockSettings settings = hardBlockSettings();
    settings.recurringRuleTemporaryDisableMinutes = minutes;
    applyHardBlockSettingsChange(settings);
}

bool AppUsageTracker::shouldAllowQuit()
{
    // One instant serves all the checks, so a block cannot count as running in one and as ended in
    // the next.
    const Date now = this->now();
    // Ended blocks go first, so that they cannot hold the application open.
    removeExpiredBlocks(now);
    const QStringList protections = alwaysOnProtectionDescriptions(now);
    // Strict protections are checked before the settings, so they prevent quitting even when
    // always-on and the quit guard are both off. Only the first of them is named in the message.
    if (!protections.isEmpty()) {
        setErrorMessage(QStringLiteral("Vesperan must stay open right now: ") + protections.first());
        return false;
    }
    if (hardBlockSettings().alwaysOnEnabled) {
        setErrorMessage(QStringLiteral("Always On is enabled. Turn it off to quit Vesperan."));
        return false;
    }
    // With the quit guard off, a running hard lock alone does not stop the application from
    // quitting.
    if (!hardBlockSettings().preventQuitDuringBlock)
        return true;
    if (const std::optional<Date> lockEnd = hardLockActiveUntil(now)) {
        setErrorMessage(QStringLiteral("Lock active until ") + timeOfDayText(*lockEnd) +
                        QStringLiteral(". Quit prevented."));
        return false;
    }
    return true;
}

} // namespace vesper
