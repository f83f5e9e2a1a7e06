/*
 * Holds the state of the block sheet and turns the user's choices into one submission to the
 * tracker. prepareOnAppear fills the state from an edited rule or a suggestion, the setters then
 * change it and emit changed, and a view reads it back through the getters. Duration rules live in
 * the two row objects and break rules in the two settings objects, so this class mainly passes
 * calls on and announces changes. primaryAction either moves to the configure step or starts the
 * submission, which ends in dismissed or in a cleared submitting flag.
 */
#include "ui/rules/BlockSheetModel.h"

#include "tracker/AppUsageTracker.h"
#include "ui/rules/BlockSheetDurations.h"
#include "ui/rules/BlockSheetSubmission.h"
#include "ui/rules/RulesOrders.h"

#include <QTimer>

namespace vesper::ui {

namespace {

constexpr qint64 kSessionMinimumMinutes = 1;

// Setters built on this emit changed only when it returns true, so writing back a value already
// held causes no further redraw. Both arguments must have the same type, since T is deduced from
// each; a caller clearing an optional therefore passes an empty optional of that type, not
// std::nullopt.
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
    return RecurringConditionFields::allModes();
}

const QList<BlockSheetModel::BreakDurationOption>& BlockSheetModel::allBreakDurationOptions()
{
    return ui::allBreakDurationOptions();
}

QString BlockSheetModel::rawValue(BlockType type)
{
    return type == BlockType::oneTime ? QStringLiteral("One-Time") : QStringLiteral("Recurring");
}

QString BlockSheetModel::rawValue(RecurringMode mode)
{
    return RecurringConditionFields::rawValue(mode);
}

QString BlockSheetModel::rawValue(BreakDurationOption option)
{
    return ui::rawValue(option);
}

BlockSheetModel::BlockSheetModel(AppUsageTracker& tracker, std::optional<AgentBlockSuggestion> initialSuggestion,
                                 std::optional<RecurringBlock> editingRecurringBlock, QObject* parent)
    : QObject(parent), m_tracker(tracker), m_initialSuggestion(std::move(initialSuggestion)),
      m_editingRecurringBlock(std::move(editingRecurringBlock)),
      m_sessionRow(lastOneTimeDurationMinutes(tracker.keyValueStore()), kSessionMinimumMinutes,
                   kRecentOneTimeDurationsKey),
      m_usageLimitRow(60, kMinimumUsageLimitMinutes, kRecentUsageLimitDurationsKey)
{
    // The groups and the pending suggestion belong to the tracker and are read from it when
    // needed, so a change of either can alter what the sheet shows or submits. The tracker is held
    // by reference and must outlive the model.
    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        if (field == AppUsageTracker::Field::AppGroups || field == AppUsageTracker::Field::PendingAgentBlockSuggestion)
            emit changed();
    });
}

// --- Fields and derived values

qint64 BlockSheetModel::duration(DurationRow which) const
{
    return row(which).duration();
}

qint64 BlockSheetModel::customHours(DurationRow which) const
{
    return row(which).customHours();
}

qint64 BlockSheetModel::customMinuteRemainder(DurationRow which) const
{
    return row(which).customMinuteRemainder();
}

bool BlockSheetModel::isCustomDurationPresented(DurationRow which) const
{
    return row(which).isCustomPresented();
}

QList<qint64> BlockSheetModel::durationOptions(DurationRow which) const
{
    return row(which).options(m_tracker.keyValueStore());
}

bool BlockSheetModel::isCustomDurationSelected(DurationRow which) const
{
    return row(which).isCustomSelected(m_tracker.keyValueStore());
}

bool BlockSheetModel::isDurationOptionSelected(DurationRow which, qint64 minutes) const
{
    return row(which).isOptionSelected(minutes);
}

QList<AppGroup> BlockSheetModel::sortedAppGroups() const
{
    QList<AppGroup> groups = m_tracker.appGroups();
    sortGroupsByRecentChange(groups);
    return groups;
}

// Looks the group up by ID each time, so a rename shows at once and a deleted group gives nothing,
// which also disables the primary button.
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

// Offers the first sorted group while none is chosen, without storing it; prepareOnAppear stores
// that same default.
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

// A one-time block is submitted from the choose step, so a running submission disables the button
// there; with a recurring type the choose step only leads on to the configure step and needs just
// a group.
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
    // The order decides who wins: a suggestion overwrites the group, type and step of an edited
    // rule, and the first sorted group is taken only when neither set one.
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
    // Set before the early return and not cleared again, so a second prepareOnAppear doesn't
    // overwrite what the user has changed since.
    m_didApplyEditingBlock = true;
    if (!m_editingRecurringBlock)
        return;
    const RecurringBlock& block = *m_editingRecurringBlock;
    m_blockType = BlockType::recurring;
    m_step = Step::configure;
    m_selectedGroupID = block.groupID;
    m_recurringBreaks.takeOver(block.strictMode, block.breakDurationMinutes, block.breakLimitCount);
    m_recurring.takeOver(block.condition);
    if (block.condition.kind() == RecurringBlock::Condition::Kind::usageLimit)
        m_usageLimitRow.takeOverStored(block.condition.minutesPerDay(), m_tracker.keyValueStore());
}

// Takes over the group, type and strict flag of a suggestion once, and the duration, window or
// limit that its kind carries. The break count isn't touched, so a suggestion starts without
// breaks unless an edited rule brought some.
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
    if (suggestion.kind.which() == Case::oneTime) {
        m_blockType = BlockType::oneTime;
        m_step = Step::choose;
        m_sessionRow.takeOver(suggestion.kind.durationMinutes(), m_tracker.keyValueStore());
        m_sessionBreaks.strictMode = suggestion.strictMode;
        return;
    }
    m_blockType = BlockType::recurring;
    m_step = Step::configure;
    m_recurringBreaks.strictMode = suggestion.strictMode;
    switch (suggestion.kind.which()) {
    case Case::oneTime:
        break;
    case Case::recurringScheduled:
        m_recurring.mode = RecurringMode::scheduled;
        m_recurring.takeOverWindow(suggestion.kind.startMinuteOfDay(), suggestion.kind.endMinuteOfDay());
        break;
    case Case::recurringUsageLimit:
        m_recurring.mode = RecurringMode::usageLimit;
        m_usageLimitRow.takeOver(suggestion.kind.minutesPerDay(), m_tracker.keyValueStore());
        break;
    case Case::recurringAlways:
        m_recurring.mode = RecurringMode::always;
        break;
    }
}

// --- Choose step and configure step

void BlockSheetModel::selectGroup(const std::optional<QUuid>& id)
{
    if (assign(m_selectedGroupID, id))
        emit changed();
}

// One-time blocks have no configure step, so choosing that type also returns to the choose step.
// The assign stands left of the || because a changed type would otherwise short-circuit it and
// leave the step at configure.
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
    if (assign(m_recurring.mode, mode))
        emit changed();
}

void BlockSheetModel::setRecurringStartTime(const QTime& time)
{
    // The round trip drops seconds and turns an invalid time into midnight: 9:30:45 is stored as
    // 9:30, and a change in seconds alone emits nothing.
    if (assign(m_recurring.startTime, timeFromMinuteOfDay(minuteOfDay(time))))
        emit changed();
}

void BlockSheetModel::setRecurringEndTime(const QTime& time)
{
    if (assign(m_recurring.endTime, timeFromMinuteOfDay(minuteOfDay(time))))
        emit changed();
}

// --- Duration rows

void BlockSheetModel::selectDurationOption(DurationRow which, qint64 minutes)
{
    row(which).selectOption(minutes);
    emit changed();
}

void BlockSheetModel::selectCustomDuration(DurationRow which)
{
    row(which).selectCustom(m_tracker.keyValueStore());
    emit changed();
}

void BlockSheetModel::setCustomHours(DurationRow which, qint64 hours)
{
    row(which).setCustomHours(hours);
    commitCustomDuration(which);
}

void BlockSheetModel::setCustomMinuteRemainder(DurationRow which, qint64 minutes)
{
    row(which).setCustomMinuteRemainder(minutes);
    commitCustomDuration(which);
}

void BlockSheetModel::normalizeCustomDuration(DurationRow which)
{
    row(which).normalize();
    emit changed();
}

// Normalizing first puts the held total back in the fields, and the duration then takes the same
// number: 24 hours with 30 minutes becomes 24 h 0 min and 1440. A session row set to 0 h 0 min
// becomes 0 h 1 min, its lower bound.
void BlockSheetModel::commitCustomDuration(DurationRow which)
{
    normalizeCustomDuration(which);
    row(which).takeCustomTotal();
    emit changed();
}

// --- Strict mode and breaks

void BlockSheetModel::setStrictMode(BlockKind kind, bool on)
{
    if (breaks(kind).setStrictMode(on))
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
    // Emits without a comparison, since allowing breaks resets the count and length even when
    // breaks were on already.
    breaks(kind).setBreaksAllowed(allowed);
    emit changed();
}

void BlockSheetModel::decrementBreakCount(BlockKind kind)
{
    if (breaks(kind).decrementCount())
        emit changed();
}

void BlockSheetModel::incrementBreakCount(BlockKind kind)
{
    if (breaks(kind).incrementCount())
        emit changed();
}

void BlockSheetModel::selectBreakDurationOption(BlockKind kind, BreakDurationOption option)
{
    breaks(kind).selectDurationOption(option);
    emit changed();
}

void BlockSheetModel::setCustomBreakMinutes(BlockKind kind, qint64 minutes)
{
    breaks(kind).setCustomMinutes(minutes);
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
        // A copy of the group as it is now, kept until clearEditingGroup; with no group found
        // nothing is emitted.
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
    // Repeats the button's own condition, so a call that comes by another way can't submit without
    // a group or twice.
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

// The flag goes up before the timer is set, so a second call in between returns at once. The
// submission runs from the event loop, and is dropped if the model is destroyed first. The flag is
// lowered only on failure: after a success the sheet is dismissed and must not submit again.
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

bool BlockSheetModel::submit()
{
    if (!m_selectedGroupID)
        return false;
    BlockSubmission submission;
    submission.groupID = *m_selectedGroupID;
    // The suggestion the sheet was opened with wins over the one pending in the tracker.
    submission.suggestion = m_initialSuggestion ? m_initialSuggestion : m_tracker.pendingAgentBlockSuggestion();
    if (m_blockType == BlockType::recurring) {
        // The daily limit lives in its own row rather than among the condition fields, so it is
        // handed in here.
        submission.condition = m_recurring.condition(m_usageLimitRow.duration());
        if (m_editingRecurringBlock)
            submission.editingRuleID = m_editingRecurringBlock->id;
        submission.breaks = m_recurringBreaks;
    } else {
        submission.oneTimeMinutes = m_sessionRow.duration();
        submission.breaks = m_sessionBreaks;
    }
    // A failure emits no dismissed and leaves the fields as they are; beginSubmit then lowers the
    // flag so the user can try again.
    if (!submitBlock(m_tracker, submission))
        return false;
    emit dismissed();
    return true;
}

} // namespace vesper::ui
