#include "tracker/AppUsageTracker.h"

#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/LockHorizon.h"
#include "blocking/rules/RecurringActivity.h"
#include "platform/ServiceManager.h"

#include <QLocale>

#include <algorithm>

namespace vesper {

std::optional<Date> AppUsageTracker::hardLockedAppsUntil(Date now) const
{
    return latestHardLockedEnd(m_blockedApps, now);
}

std::optional<Date> AppUsageTracker::hardLockedWebsitesUntil(Date now) const
{
    return latestHardLockedEnd(m_blockedWebsites, now);
}

std::optional<Date> AppUsageTracker::strictBreakLockUntil(Date now) const
{
    return vesper::strictBreakLockUntil(m_sessionBlocks, m_recurringBlocks, m_activeRecurringBlockIDs, now, m_calendar);
}

std::optional<Date> AppUsageTracker::hardLockActiveUntil(Date now) const
{
    return laterOf(laterOf(hardLockedAppsUntil(now), hardLockedWebsitesUntil(now)), strictBreakLockUntil(now));
}

QString AppUsageTracker::timeOfDayText(Date instant) const
{
    return QLocale().toString(m_calendar.localTime(instant), QLocale::ShortFormat);
}

QStringList AppUsageTracker::alwaysOnProtectionDescriptions(Date now)
{
    const auto groupName = [this](const QUuid& groupID) { return vesper::groupName(m_appGroups, groupID); };

    QStringList lines;
    for (const SessionBlock& block : m_sessionBlocks) {
        if (block.blockedUntil > now && block.strictMode && !isStrictUnlockDue(queuedStrictUnlockDate(block), now))
            lines.append(groupName(block.groupID) + QStringLiteral(" one-time strict block until ") +
                         timeOfDayText(block.blockedUntil));
    }

    const bool needsUsage = std::ranges::any_of(m_recurringBlocks, [](const RecurringBlock& block) {
        return block.isEnabled && block.strictMode &&
               block.condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
    });
    const UsagePair usage = needsUsage ? loadTodayUsageForLimits(now) : UsagePair();

    for (const RecurringBlock& block : m_recurringBlocks) {
        if (!block.strictMode || isStrictUnlockDue(queuedStrictUnlockDate(block, now, m_calendar), now))
            continue;
        if (!isRecurringBlockInForce(block, now, m_appGroups, usage, m_calendar))
            continue;
        lines.append(groupName(block.groupID) + u' ' + displayDescription(block.condition));
    }
    return lines;
}

bool AppUsageTracker::isAlwaysOnEffective()
{
    return m_hardBlockSettings.alwaysOnEnabled || !alwaysOnProtectionDescriptions(now()).isEmpty();
}

QString AppUsageTracker::alwaysOnExplanationText()
{
    const QStringList protections = alwaysOnProtectionDescriptions(now());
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
    if (const std::optional<Date> lockEnd = hardLockActiveUntil(now)) {
        setErrorMessage(QStringLiteral("Hard lock active until ") + timeOfDayText(*lockEnd) +
                        QStringLiteral(". Removing targets and settings changes are disabled."));
        return false;
    }
    return true;
}

void AppUsageTracker::applyHardBlockSettingsChange(HardBlockSettings settings)
{
    if (settings == m_hardBlockSettings)
        return;
    publish(m_hardBlockSettings, std::move(settings), Field::HardBlockSettings);
    persistBlockingState();
}

void AppUsageTracker::setAlwaysOnEnabled(bool enabled)
{
    if (!canChangeHardBlockSettings(now()))
        return;
    HardBlockSettings settings = m_hardBlockSettings;
    settings.alwaysOnEnabled = enabled;
    // Always-on is pointless without the lock and the quit guard, so it turns both on (never off).
    settings.lockModeEnabled = enabled || settings.lockModeEnabled;
    settings.preventQuitDuringBlock = enabled || settings.preventQuitDuringBlock;
    applyHardBlockSettingsChange(settings);
}

void AppUsageTracker::setLockModeEnabled(bool enabled)
{
    if (!canChangeHardBlockSettings(now()))
        return;
    HardBlockSettings settings = m_hardBlockSettings;
    settings.lockModeEnabled = enabled;
    applyHardBlockSettingsChange(settings);
}

void AppUsageTracker::setPreventQuitDuringBlock(bool enabled)
{
    if (!canChangeHardBlockSettings(now()))
        return;
    HardBlockSettings settings = m_hardBlockSettings;
    settings.preventQuitDuringBlock = enabled;
    applyHardBlockSettingsChange(settings);
}

std::optional<QString> AppUsageTracker::removeHardLockRelaunchAgent()
{
    if (!m_serviceManager)
        return std::nullopt;
    return m_serviceManager->removeRelaunchAgent();
}

bool AppUsageTracker::shouldAllowQuit()
{
    const Date now = this->now();
    removeExpiredBlocks(now);
    const QStringList protections = alwaysOnProtectionDescriptions(now);
    if (!protections.isEmpty()) {
        setErrorMessage(QStringLiteral("Vesperan must stay open right now: ") + protections.first());
        return false;
    }
    if (m_hardBlockSettings.alwaysOnEnabled) {
        setErrorMessage(QStringLiteral("Always On is enabled. Turn it off to quit Vesperan."));
        return false;
    }
    if (!m_hardBlockSettings.preventQuitDuringBlock)
        return true;
    if (const std::optional<Date> lockEnd = hardLockActiveUntil(now)) {
        setErrorMessage(QStringLiteral("Lock active until ") + timeOfDayText(*lockEnd) +
                        QStringLiteral(". Quit prevented."));
        return false;
    }
    return true;
}

} // namespace vesper
