#pragma once

#include "model/BlockModel.h"
#include "model/Suggestions.h"
#include "ui/rules/BlockSheetBreaks.h"
#include "ui/rules/BlockSheetDurationRow.h"
#include "ui/rules/BlockSheetSchedule.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTime>
#include <QUuid>

#include <optional>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::ui {

/// The block sheet without widgets: one app group blocked once for a fixed duration, or by a recurring rule
/// (always, on a daily schedule, after a daily usage limit); the same sheet edits a recurring rule. It holds the
/// sheet's fields (its two duration rows, the breaks of each kind of block and the recurring condition are parts of
/// their own), derives what the view shows, and hands a submission to submitBlock. Every change is announced by
/// changed(); a successful submission by dismissed().
class BlockSheetModel final : public QObject
{
    Q_OBJECT

public:
    enum class Step { choose, configure };
    enum class BlockType { oneTime, recurring };
    using RecurringMode = RecurringConditionFields::Mode;
    using BreakDurationOption = ui::BreakDurationOption;
    /// The strict flag and breaks of one kind of block, as the controls show them.
    using BreakSettings = BlockBreakSettings;
    enum class DurationFocus { sessionHours, sessionMinutes, usageHours, usageMinutes };
    /// Which block's strict mode and breaks a control edits.
    enum class BlockKind { oneTime, recurring };
    /// Which duration row an action works on: the one-time duration or the daily usage limit.
    enum class DurationRow { session, usageLimit };

    static const QList<BlockType>& allBlockTypes();
    static const QList<RecurringMode>& allRecurringModes();
    static const QList<BreakDurationOption>& allBreakDurationOptions();
    static QString rawValue(BlockType type);
    static QString rawValue(RecurringMode mode);
    static QString rawValue(BreakDurationOption option);

    BlockSheetModel(AppUsageTracker& tracker, std::optional<AgentBlockSuggestion> initialSuggestion = std::nullopt,
                    std::optional<RecurringBlock> editingRecurringBlock = std::nullopt, QObject* parent = nullptr);

    AppUsageTracker& tracker() const { return m_tracker; }
    const std::optional<AgentBlockSuggestion>& initialSuggestion() const { return m_initialSuggestion; }
    const std::optional<RecurringBlock>& editingRecurringBlock() const { return m_editingRecurringBlock; }

    // The fields.
    Step step() const { return m_step; }
    BlockType blockType() const { return m_blockType; }
    RecurringMode recurringMode() const { return m_recurring.mode; }
    const std::optional<QUuid>& selectedGroupID() const { return m_selectedGroupID; }
    qint64 sessionDurationMinutes() const { return m_sessionRow.duration(); }
    qint64 recurringUsageLimitMinutes() const { return m_usageLimitRow.duration(); }
    QTime recurringStartTime() const { return m_recurring.startTime; }
    QTime recurringEndTime() const { return m_recurring.endTime; }
    bool isStrictModeInfoPresented() const { return m_isStrictModeInfoPresented; }
    bool isSubmittingCreateBlock() const { return m_isSubmittingCreateBlock; }
    const std::optional<AppGroup>& blockSheetEditingGroup() const { return m_blockSheetEditingGroup; }
    const std::optional<DurationFocus>& durationFocus() const { return m_durationFocus; }
    BreakSettings breakSettings(BlockKind kind) const
    {
        return kind == BlockKind::oneTime ? m_sessionBreaks : m_recurringBreaks;
    }

    // A duration row's values.
    qint64 duration(DurationRow row) const;
    qint64 customHours(DurationRow row) const;
    qint64 customMinuteRemainder(DurationRow row) const;
    bool isCustomDurationPresented(DurationRow row) const;
    /// The presets, then the remembered custom durations of the row (read anew each time).
    QList<qint64> durationOptions(DurationRow row) const;
    /// The "Custom" pill is selected: the user chose it, or the duration is none of the options.
    bool isCustomDurationSelected(DurationRow row) const;
    bool isDurationOptionSelected(DurationRow row, qint64 minutes) const;

    // Derived values.
    QList<AppGroup> sortedAppGroups() const;
    std::optional<AppGroup> selectedGroup() const;
    bool createsOnChooseStep() const;
    /// The group picker's selection: the selected id, else the first group in order, else none.
    std::optional<QUuid> groupSelection() const;
    bool hasGroups() const;
    QString primaryButtonTitle() const;
    bool isPrimaryButtonEnabled() const;
    /// The chosen group's name for the configure step's pill, or "No group selected".
    QString selectedGroupPillText() const;
    QString blockTypeDescription() const;

    // Actions.
    /// Each time the sheet comes on screen: the block being edited and the suggestion are copied in once, the
    /// first group is chosen when none is, and the duration focus is cleared on the next turn.
    void prepareOnAppear();
    void selectGroup(const std::optional<QUuid>& id);
    void setBlockType(BlockType type);
    void setRecurringMode(RecurringMode mode);
    void setRecurringStartTime(const QTime& time);
    void setRecurringEndTime(const QTime& time);
    void selectDurationOption(DurationRow row, qint64 minutes);
    void selectCustomDuration(DurationRow row);
    /// A value written by the hours or minutes field: held to 0...24 or 0...59, then committed.
    void setCustomHours(DurationRow row, qint64 hours);
    void setCustomMinuteRemainder(DurationRow row, qint64 minutes);
    void normalizeCustomDuration(DurationRow row);
    void commitCustomDuration(DurationRow row);
    void setStrictMode(BlockKind kind, bool on);
    void showStrictModeInfo();
    void setStrictModeInfoPresented(bool presented);
    void setBreaksAllowed(BlockKind kind, bool allowed);
    void decrementBreakCount(BlockKind kind);
    void incrementBreakCount(BlockKind kind);
    void selectBreakDurationOption(BlockKind kind, BreakDurationOption option);
    /// A number written by the custom break field, held to 1...720.
    void setCustomBreakMinutes(BlockKind kind, qint64 minutes);
    void setDurationFocus(std::optional<DurationFocus> focus);
    /// The edit-group button: the selected group goes to the group sheet.
    void editSelectedGroup();
    void clearEditingGroup();
    /// The primary button: on the choose step "Next" or the one-time submission, on the configure step the
    /// submission.
    void primaryAction();
    /// "Back": to the choose step, nothing reset.
    void back();
    /// Starts a submission on the next turn of the event loop; ignored while one is in flight.
    void beginSubmit();
    /// The one tracker operation; on success the durations are remembered, the suggestion is booked, the pending
    /// suggestion is cleared and dismissed() is sent. False on a refusal (the tracker holds the reason).
    bool submit();

signals:
    void changed();
    void dismissed();

private:
    BlockSheetDurationRow& row(DurationRow which)
    {
        return which == DurationRow::session ? m_sessionRow : m_usageLimitRow;
    }
    const BlockSheetDurationRow& row(DurationRow which) const
    {
        return which == DurationRow::session ? m_sessionRow : m_usageLimitRow;
    }
    BlockBreakSettings& breaks(BlockKind kind)
    {
        return kind == BlockKind::oneTime ? m_sessionBreaks : m_recurringBreaks;
    }

    void applyEditingBlockIfNeeded();
    void applyInitialSuggestionIfNeeded();

    AppUsageTracker& m_tracker;
    std::optional<AgentBlockSuggestion> m_initialSuggestion;
    std::optional<RecurringBlock> m_editingRecurringBlock;

    Step m_step = Step::choose;
    BlockType m_blockType = BlockType::oneTime;
    std::optional<QUuid> m_selectedGroupID;
    BlockSheetDurationRow m_sessionRow;
    BlockSheetDurationRow m_usageLimitRow;
    BlockBreakSettings m_sessionBreaks;
    BlockBreakSettings m_recurringBreaks;
    RecurringConditionFields m_recurring;
    bool m_isStrictModeInfoPresented = false;
    bool m_didApplyInitialSuggestion = false;
    bool m_isSubmittingCreateBlock = false;
    std::optional<AppGroup> m_blockSheetEditingGroup;
    std::optional<DurationFocus> m_durationFocus;
    bool m_didApplyEditingBlock = false;
};

} // namespace vesper::ui
