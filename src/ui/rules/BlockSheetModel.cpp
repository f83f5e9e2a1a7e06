#include "ui/rules/BlockSheetModel.h"

#include "agent/AgentEvents.h"
#include "tracker/AppUsageTracker.h"
#include "ui/rules/BlockSheetDurations.h"
#include "ui/rules/RulesOrders.h"

#include <QTimer>

#include <algorithm>

namespace vesper::ui {

namespace {

constexpr qint64 kMaximumDurationMinutes = 1440;
constexpr qint64 kSessionMinimumMinutes = 1;
constexpr qint64 kMaximumHours = 24;
constexpr qint64 kMaximumMinuteRemainder = 59;

template <typename T> bool assign(T& member, T value)
{
    if (member == value)
        return false;
    member = std::move(value);
    return true;
}

} // namespace

const QList<BlockSheetModel::BlockType>& BlockSheetModel::allBlockTypes()
{
    static const QList<BlockType> types{BlockType::oneTime, BlockType::recurring};
    return types;
}

const QList<BlockSheetModel::RecurringMode>& BlockSheetModel::allRecurringModes()
{
    static const QList<RecurringMode> modes{RecurringMode::always, RecurringMode::scheduled, RecurringMode::usageLimit};
    return modes;
}

const QList<BlockSheetModel::BreakDurationOption>& BlockSheetModel::allBreakDurationOptions()
{
    static const QList<BreakDurationOption> options{
        BreakDurationOption::fiveMinutes,   BreakDurationOption::tenMinutes, BreakDurationOption::fifteenMinutes,
        BreakDurationOption::thirtyMinutes, BreakDurationOption::oneHour,    BreakDurationOption::twoHours,
        BreakDurationOption::custom};
    return options;
}

QString BlockSheetModel::rawValue(BlockType type)
{
    return type == BlockType::oneTime ? QStringLiteral("One-Time") : QStringLiteral("Recurring");
}

QString BlockSheetModel::rawValue(RecurringMode mode)
{
    switch (mode) {
    case RecurringMode::always:
        return QStringLiteral("Always");
    case RecurringMode::scheduled:
        return QStringLiteral("Scheduled");
    case RecurringMode::usageLimit:
        break;
    }
    return QStringLiteral("Usage Limit");
}

QString BlockSheetModel::rawValue(BreakDurationOption option)
{
    switch (option) {
    case BreakDurationOption::fiveMinutes:
        return QStringLiteral("5m");
    case BreakDurationOption::tenMinutes:
        return QStringLiteral("10m");
    case BreakDurationOption::fifteenMinutes:
        return QStringLiteral("15m");
    case BreakDurationOption::thirtyMinutes:
        return QStringLiteral("30m");
    case BreakDurationOption::oneHour:
        return QStringLiteral("1h");
    case BreakDurationOption::twoHours:
        return QStringLiteral("2h");
    case BreakDurationOption::custom:
        break;
    }
    return QStringLiteral("Custom");
}

std::optional<BlockSheetModel::BreakDurationOption>
BlockSheetModel::breakDurationOptionFromRawValue(const QString& text)
{
    for (BreakDurationOption option : allBreakDurationOptions()) {
        if (rawValue(option) == text)
            return option;
    }
    return std::nullopt;
}

BlockSheetModel::BreakDurationOption BlockSheetModel::breakDurationOption(qint64 minutes)
{
    for (BreakDurationOption option : allBreakDurationOptions()) {
        if (minutesOf(option) == minutes)
            return option;
    }
    return BreakDurationOption::custom;
}

std::optional<qint64> BlockSheetModel::minutesOf(BreakDurationOption option)
{
    switch (option) {
    case BreakDurationOption::fiveMinutes:
        return 5;
    case BreakDurationOption::tenMinutes:
        return 10;
    case BreakDurationOption::fifteenMinutes:
        return 15;
    case BreakDurationOption::thirtyMinutes:
        return 30;
    case BreakDurationOption::oneHour:
        return 60;
    case BreakDurationOption::twoHours:
        return 120;
    case BreakDurationOption::custom:
        break;
    }
    return std::nullopt;
}

BlockSheetModel::BlockSheetModel(AppUsageTracker& tracker, std::optional<AgentBlockSuggestion> initialSuggestion,
                                 std::optional<RecurringBlock> editingRecurringBlock, QObject* parent)
    : QObject(parent), m_tracker(tracker), m_initialSuggestion(std::move(initialSuggestion)),
      m_editingRecurringBlock(std::move(editingRecurringBlock)),
      m_sessionDurationMinutes(lastOneTimeDurationMinutes(tracker.keyValueStore())),
      m_customSessionDurationHours(m_sessionDurationMinutes / 60),
      m_customSessionDurationMinuteRemainder(m_sessionDurationMinutes % 60), m_recurringStartTime(timeOfDay(9, 0)),
      m_recurringEndTime(timeOfDay(17, 0))
{
    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        if (field == AppUsageTracker::Field::AppGroups || field == AppUsageTracker::Field::PendingAgentBlockSuggestion)
            emit changed();
    });
}

// --- Fields and derived values

BlockSheetModel::BreakSettings BlockSheetModel::breakSettings(BlockKind kind) const
{
    if (kind == BlockKind::oneTime)
        return {m_sessionStrictMode, m_sessionBreakLimitCount, m_sessionBreakDurationOption,
                m_sessionBreakDurationMinutes};
    return {m_recurringStrictMode, m_recurringBreakLimitCount, m_recurringBreakDurationOption,
            m_recurringBreakDurationMinutes};
}

BlockSheetModel::RowFields BlockSheetModel::fields(DurationRow row)
{
    if (row == DurationRow::session)
        return {
            &m_sessionDurationMinutes,           &m_customSessionDurationHours, &m_customSessionDurationMinuteRemainder,
            &m_isSessionCustomDurationPresented, kSessionMinimumMinutes,        &kRecentOneTimeDurationsKey};
    return {&m_recurringUsageLimitMinutes,          &m_customUsageLimitHours,  &m_customUsageLimitMinuteRemainder,
            &m_isUsageLimitCustomDurationPresented, kMinimumUsageLimitMinutes, &kRecentUsageLimitDurationsKey};
}

qint64 BlockSheetModel::duration(DurationRow row) const
{
    return row == DurationRow::session ? m_sessionDurationMinutes : m_recurringUsageLimitMinutes;
}

qint64 BlockSheetModel::customHours(DurationRow row) const
{
    return row == DurationRow::session ? m_customSessionDurationHours : m_customUsageLimitHours;
}

qint64 BlockSheetModel::customMinuteRemainder(DurationRow row) const
{
    return row == DurationRow::session ? m_customSessionDurationMinuteRemainder : m_customUsageLimitMinuteRemainder;
}

bool BlockSheetModel::isCustomDurationPresented(DurationRow row) const
{
    return row == DurationRow::session ? m_isSessionCustomDurationPresented : m_isUsageLimitCustomDurationPresented;
}

QList<qint64> BlockSheetModel::durationOptions(DurationRow row) const
{
    QList<qint64> options(kPresetDurationMinutes.begin(), kPresetDurationMinutes.end());
    const QString& key = row == DurationRow::session ? kRecentOneTimeDurationsKey : kRecentUsageLimitDurationsKey;
    options.append(customDurationOptions(m_tracker.keyValueStore(), key));
    return options;
}

bool BlockSheetModel::isCustomDurationSelected(DurationRow row) const
{
    return isCustomDurationPresented(row) || !durationOptions(row).contains(duration(row));
}

bool BlockSheetModel::isDurationOptionSelected(DurationRow row, qint64 minutes) const
{
    return duration(row) == minutes && !isCustomDurationPresented(row);
}

qint64 BlockSheetModel::customTotal(DurationRow row) const
{
    const qint64 lower = row == DurationRow::session ? kSessionMinimumMinutes : kMinimumUsageLimitMinutes;
    const qint64 total = std::max<qint64>(0, customHours(row)) * 60 +
                         std::clamp<qint64>(customMinuteRemainder(row), 0, kMaximumMinuteRemainder);
    return std::clamp(total, lower, kMaximumDurationMinutes);
}

QList<AppGroup> BlockSheetModel::sortedAppGroups() const
{
    QList<AppGroup> groups = m_tracker.appGroups();
    sortGroupsByRecentChange(groups);
    return groups;
}

std::optional<AppGroup> BlockSheetModel::selectedGroup() const
{
    if (!m_selectedGroupID)
        return std::nullopt;
    for (const AppGroup& group : m_tracker.appGroups()) {
        if (group.id == *m_selectedGroupID)
            return group;
    }
    return std::nullopt;
}

bool BlockSheetModel::createsOnChooseStep() const
{
    return m_step == Step::choose && m_blockType == BlockType::oneTime;
}

std::optional<QUuid> BlockSheetModel::groupSelection() const
{
    if (m_selectedGroupID)
        return m_selectedGroupID;
    const QList<AppGroup> groups = sortedAppGroups();
    if (groups.isEmpty())
        return std::nullopt;
    return groups.first().id;
}

bool BlockSheetModel::hasGroups() const
{
    return !m_tracker.appGroups().isEmpty();
}

QString BlockSheetModel::primaryButtonTitle() const
{
    if (m_step == Step::choose && !createsOnChooseStep())
        return QStringLiteral("Next");
    if (m_step == Step::configure && m_editingRecurringBlock)
        return m_isSubmittingCreateBlock ? QStringLiteral("Saving...") : QStringLiteral("Save Changes");
    return m_isSubmittingCreateBlock ? QStringLiteral("Creating...") : QStringLiteral("Create Block");
}

bool BlockSheetModel::isPrimaryButtonEnabled() const
{
    if (!selectedGroup() || !hasGroups())
        return false;
    if (m_step == Step::choose)
        return !(createsOnChooseStep() && m_isSubmittingCreateBlock);
    return !m_isSubmittingCreateBlock;
}

QString BlockSheetModel::selectedGroupPillText() const
{
    const std::optional<AppGroup> group = selectedGroup();
    return group ? group->name : QStringLiteral("No group selected");
}

QString BlockSheetModel::blockTypeDescription() const
{
    return m_blockType == BlockType::oneTime ? QStringLiteral("Start a focused session block for a fixed duration.")
                                             : QStringLiteral("Pick when this block should activate");
}

// --- Coming on screen

void BlockSheetModel::prepareOnAppear()
{
    applyEditingBlockIfNeeded();
    applyInitialSuggestionIfNeeded();
    if (!m_selectedGroupID) {
        const QList<AppGroup> groups = sortedAppGroups();
        if (!groups.isEmpty())
            m_selectedGroupID = groups.first().id;
    }
    // Once the sheet is open no duration field holds the focus.
    QTimer::singleShot(0, this, [this] { setDurationFocus(std::nullopt); });
    emit changed();
}

void BlockSheetModel::applyEditingBlockIfNeeded()
{
    if (m_didApplyEditingBlock)
        return;
    m_didApplyEditingBlock = true;
    if (!m_editingRecurringBlock)
        return;
    const RecurringBlock& block = *m_editingRecurringBlock;
    m_blockType = BlockType::recurring;
    m_step = Step::configure;
    m_selectedGroupID = block.groupID;
    m_recurringStrictMode = block.strictMode;
    m_recurringBreakDurationMinutes = block.breakDurationMinutes;
    m_recurringBreakLimitCount = block.breakLimitCount;
    m_recurringBreakDurationOption = breakDurationOption(block.breakDurationMinutes);
    switch (block.condition.kind()) {
    case RecurringBlock::Condition::Kind::scheduled:
        m_recurringMode = RecurringMode::scheduled;
        m_recurringStartTime = timeFromMinuteOfDay(block.condition.window().startMinuteOfDay);
        m_recurringEndTime = timeFromMinuteOfDay(block.condition.window().endMinuteOfDay);
        break;
    case RecurringBlock::Condition::Kind::usageLimit: {
        m_recurringMode = RecurringMode::usageLimit;
        const qint64 stored = block.condition.minutesPerDay();
        m_recurringUsageLimitMinutes = stored;
        const qint64 held = std::clamp(stored, kMinimumUsageLimitMinutes, kMaximumDurationMinutes);
        m_customUsageLimitHours = held / 60;
        m_customUsageLimitMinuteRemainder = held % 60;
        m_isUsageLimitCustomDurationPresented = !durationOptions(DurationRow::usageLimit).contains(stored);
        break;
    }
    case RecurringBlock::Condition::Kind::always:
        m_recurringMode = RecurringMode::always;
        break;
    }
}

void BlockSheetModel::takeOverDuration(DurationRow row, qint64 minutes)
{
    const RowFields target = fields(row);
    *target.duration = std::clamp(minutes, target.lower, kMaximumDurationMinutes);
    *target.hours = *target.duration / 60;
    *target.minutes = *target.duration % 60;
    *target.customPresented = !durationOptions(row).contains(*target.duration);
}

void BlockSheetModel::applyInitialSuggestionIfNeeded()
{
    if (m_didApplyInitialSuggestion)
        return;
    m_didApplyInitialSuggestion = true;
    if (!m_initialSuggestion)
        return;
    const AgentBlockSuggestion& suggestion = *m_initialSuggestion;
    m_selectedGroupID = suggestion.groupID;
    using Case = AgentBlockSuggestion::Kind::Case;
    switch (suggestion.kind.which()) {
    case Case::oneTime:
        m_blockType = BlockType::oneTime;
        m_step = Step::choose;
        takeOverDuration(DurationRow::session, suggestion.kind.durationMinutes());
        m_sessionStrictMode = suggestion.strictMode;
        break;
    case Case::recurringScheduled:
        m_blockType = BlockType::recurring;
        m_step = Step::configure;
        m_recurringMode = RecurringMode::scheduled;
        m_recurringStrictMode = suggestion.strictMode;
        m_recurringStartTime = timeFromMinuteOfDay(suggestion.kind.startMinuteOfDay());
        m_recurringEndTime = timeFromMinuteOfDay(suggestion.kind.endMinuteOfDay());
        break;
    case Case::recurringUsageLimit:
        m_blockType = BlockType::recurring;
        m_step = Step::configure;
        m_recurringMode = RecurringMode::usageLimit;
        m_recurringStrictMode = suggestion.strictMode;
        takeOverDuration(DurationRow::usageLimit, suggestion.kind.minutesPerDay());
        break;
    case Case::recurringAlways:
        m_blockType = BlockType::recurring;
        m_step = Step::configure;
        m_recurringMode = RecurringMode::always;
        m_recurringStrictMode = suggestion.strictMode;
        break;
    }
}

// --- Choose step and configure step

void BlockSheetModel::selectGroup(const std::optional<QUuid>& id)
{
    if (assign(m_selectedGroupID, id))
        emit changed();
}

void BlockSheetModel::setBlockType(BlockType type)
{
    bool didChange = assign(m_blockType, type);
    if (type == BlockType::oneTime)
        didChange = assign(m_step, Step::choose) || didChange;
    if (didChange)
        emit changed();
}

void BlockSheetModel::setRecurringMode(RecurringMode mode)
{
    if (assign(m_recurringMode, mode))
        emit changed();
}

void BlockSheetModel::setRecurringStartTime(const QTime& time)
{
    if (assign(m_recurringStartTime, timeFromMinuteOfDay(minuteOfDay(time))))
        emit changed();
}

void BlockSheetModel::setRecurringEndTime(const QTime& time)
{
    if (assign(m_recurringEndTime, timeFromMinuteOfDay(minuteOfDay(time))))
        emit changed();
}

// --- Duration rows

void BlockSheetModel::selectDurationOption(DurationRow row, qint64 minutes)
{
    const RowFields target = fields(row);
    *target.duration = minutes;
    *target.customPresented = false;
    emit changed();
}

void BlockSheetModel::selectCustomDuration(DurationRow row)
{
    const RowFields target = fields(row);
    if (!durationOptions(row).contains(*target.duration)) {
        const qint64 held = std::clamp(*target.duration, target.lower, kMaximumDurationMinutes);
        *target.hours = held / 60;
        *target.minutes = held % 60;
    }
    *target.duration = customTotal(row);
    *target.customPresented = true;
    emit changed();
}

void BlockSheetModel::setCustomHours(DurationRow row, qint64 hours)
{
    *fields(row).hours = std::clamp<qint64>(hours, 0, kMaximumHours);
    commitCustomDuration(row);
}

void BlockSheetModel::setCustomMinuteRemainder(DurationRow row, qint64 minutes)
{
    *fields(row).minutes = std::clamp<qint64>(minutes, 0, kMaximumMinuteRemainder);
    commitCustomDuration(row);
}

void BlockSheetModel::normalizeCustomDuration(DurationRow row)
{
    const RowFields target = fields(row);
    const qint64 total = customTotal(row);
    *target.hours = total / 60;
    *target.minutes = total % 60;
    emit changed();
}

void BlockSheetModel::commitCustomDuration(DurationRow row)
{
    normalizeCustomDuration(row);
    *fields(row).duration = customTotal(row);
    emit changed();
}

// --- Strict mode and breaks

BlockSheetModel::BreakFields BlockSheetModel::breakFields(BlockKind kind)
{
    if (kind == BlockKind::oneTime)
        return {&m_sessionStrictMode, &m_sessionBreakLimitCount, &m_sessionBreakDurationOption,
                &m_sessionBreakDurationMinutes};
    return {&m_recurringStrictMode, &m_recurringBreakLimitCount, &m_recurringBreakDurationOption,
            &m_recurringBreakDurationMinutes};
}

void BlockSheetModel::setStrictMode(BlockKind kind, bool on)
{
    if (assign(*breakFields(kind).strictMode, on))
        emit changed();
}

void BlockSheetModel::showStrictModeInfo()
{
    setStrictModeInfoPresented(true);
}

void BlockSheetModel::setStrictModeInfoPresented(bool presented)
{
    if (assign(m_isStrictModeInfoPresented, presented))
        emit changed();
}

void BlockSheetModel::setBreaksAllowed(BlockKind kind, bool allowed)
{
    const BreakFields breaks = breakFields(kind);
    if (allowed) {
        // Always one break of ten minutes, whatever was chosen before.
        *breaks.count = 1;
        *breaks.option = BreakDurationOption::tenMinutes;
        *breaks.minutes = 10;
    } else {
        *breaks.count = 0;
    }
    emit changed();
}

void BlockSheetModel::decrementBreakCount(BlockKind kind)
{
    qint64& count = *breakFields(kind).count;
    if (count < 2)
        return;
    --count;
    emit changed();
}

void BlockSheetModel::incrementBreakCount(BlockKind kind)
{
    qint64& count = *breakFields(kind).count;
    if (count >= kMaximumBreakLimitCount)
        return;
    ++count;
    emit changed();
}

void BlockSheetModel::selectBreakDurationOption(BlockKind kind, BreakDurationOption option)
{
    const BreakFields breaks = breakFields(kind);
    *breaks.option = option;
    if (const std::optional<qint64> minutes = minutesOf(option))
        *breaks.minutes = *minutes;
    emit changed();
}

void BlockSheetModel::setCustomBreakMinutes(BlockKind kind, qint64 minutes)
{
    *breakFields(kind).minutes = std::clamp<qint64>(minutes, 1, kMaximumBreakDurationMinutes);
    emit changed();
}

void BlockSheetModel::setDurationFocus(std::optional<DurationFocus> focus)
{
    if (assign(m_durationFocus, focus))
        emit changed();
}

void BlockSheetModel::editSelectedGroup()
{
    if (const std::optional<AppGroup> group = selectedGroup()) {
        m_blockSheetEditingGroup = group;
        emit changed();
    }
}

void BlockSheetModel::clearEditingGroup()
{
    if (assign(m_blockSheetEditingGroup, std::optional<AppGroup>()))
        emit changed();
}

// --- Footer and submission

void BlockSheetModel::primaryAction()
{
    if (!isPrimaryButtonEnabled())
        return;
    if (m_step == Step::choose && !createsOnChooseStep()) {
        m_step = Step::configure;
        emit changed();
        return;
    }
    beginSubmit();
}

void BlockSheetModel::back()
{
    if (assign(m_step, Step::choose))
        emit changed();
}

void BlockSheetModel::beginSubmit()
{
    if (m_isSubmittingCreateBlock)
        return;
    m_isSubmittingCreateBlock = true;
    emit changed();
    // The button shows its progress label before the tracker works.
    QTimer::singleShot(0, this, [this] {
        if (!submit()) {
            m_isSubmittingCreateBlock = false;
            emit changed();
        }
    });
}

RecurringBlock::Condition BlockSheetModel::recurringCondition() const
{
    switch (m_recurringMode) {
    case RecurringMode::always:
        break;
    case RecurringMode::scheduled:
        // An end before the start goes as it is: the rule runs overnight.
        return RecurringBlock::Condition::scheduled(
            {.startMinuteOfDay = std::clamp<qint64>(minuteOfDay(m_recurringStartTime), 0, 1439),
             .endMinuteOfDay = std::clamp<qint64>(minuteOfDay(m_recurringEndTime), 0, 1439)});
    case RecurringMode::usageLimit:
        return RecurringBlock::Condition::usageLimit(m_recurringUsageLimitMinutes);
    }
    return RecurringBlock::Condition::always();
}

bool BlockSheetModel::submit()
{
    if (!m_selectedGroupID)
        return false;
    const QUuid groupID = *m_selectedGroupID;
    const std::optional<AgentBlockSuggestion> suggestion =
        m_initialSuggestion ? m_initialSuggestion : m_tracker.pendingAgentBlockSuggestion();

    if (m_blockType == BlockType::recurring) {
        const RecurringBlock::Condition condition = recurringCondition();
        const bool accepted =
            m_editingRecurringBlock
                ? m_tracker.rules().updateRecurringBlock(m_editingRecurringBlock->id, groupID, condition,
                                                         m_recurringStrictMode, m_recurringBreakDurationMinutes,
                                                         m_recurringBreakLimitCount)
                : m_tracker.rules().createRecurringBlock(groupID, condition, m_recurringStrictMode,
                                                         m_recurringBreakDurationMinutes, m_recurringBreakLimitCount);
        if (!accepted)
            return false;
        if (m_recurringMode == RecurringMode::usageLimit)
            rememberCustomDuration(m_tracker.keyValueStore(), m_recurringUsageLimitMinutes,
                                   kRecentUsageLimitDurationsKey);
        recordSuggestionOutcome(suggestion, groupID, std::nullopt, condition, m_recurringStrictMode,
                                m_recurringBreakDurationMinutes, m_recurringBreakLimitCount);
    } else {
        // Within 1...1440 minutes, so the product cannot overflow.
        const qint64 seconds = m_sessionDurationMinutes * 60;
        if (!m_tracker.rules().startSessionBlock(groupID, static_cast<double>(seconds), m_sessionStrictMode,
                                                 m_sessionBreakDurationMinutes, m_sessionBreakLimitCount))
            return false;
        storeLastOneTimeDuration(m_tracker.keyValueStore(), m_sessionDurationMinutes);
        rememberCustomDuration(m_tracker.keyValueStore(), m_sessionDurationMinutes, kRecentOneTimeDurationsKey);
        recordSuggestionOutcome(suggestion, groupID, m_sessionDurationMinutes, RecurringBlock::Condition::always(),
                                m_sessionStrictMode, m_sessionBreakDurationMinutes, m_sessionBreakLimitCount);
    }
    m_tracker.setPendingAgentBlockSuggestion(std::nullopt);
    emit dismissed();
    return true;
}

void BlockSheetModel::recordSuggestionOutcome(const std::optional<AgentBlockSuggestion>& suggestion,
                                              const QUuid& groupID, std::optional<qint64> oneTimeMinutes,
                                              const RecurringBlock::Condition& condition, bool strictMode,
                                              qint64 breakMinutes, qint64 breakLimit)
{
    if (!suggestion)
        return;
    if (suggestion->source == AgentBlockSuggestion::Source::dailyRecommendation)
        m_tracker.rules().recordRecommendationOutcome(suggestion->id, DailyRecommendationRecord::Outcome::accepted);
    const agent::CreatedBlockReport report{
        .suggestionID = suggestion->id,
        .groupID = groupID,
        // The submitted group's name, "Deleted Group" once it is gone.
        .groupName = m_tracker.rules().groupName(groupID),
        .strictMode = strictMode,
        .submitted = {.oneTimeDurationMinutes = oneTimeMinutes,
                      .condition = condition,
                      .breakMinutes = breakMinutes,
                      .breakLimit = breakLimit},
        .suggestedKind = suggestion->kind,
    };
    m_tracker.rules().recordAgentContextEvent(agent::uiBlockCreatedText(report));
}

} // namespace vesper::ui
