#pragma once

#include "model/BlockModel.h"
#include "model/Suggestions.h"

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
/// sheet's fields, derives what the view shows, and performs the one tracker operation of a submission. Every change
/// is announced by changed(); a successful submission by dismissed().
class BlockSheetModel final : public QObject
{
    Q_OBJECT

public:
    enum class Step { choose, configure };
    enum class BlockType { oneTime, recurring };
    enum class RecurringMode { always, scheduled, usageLimit };
    enum class BreakDurationOption {
        fiveMinutes,
        tenMinutes,
        fifteenMinutes,
        thirtyMinutes,
        oneHour,
        twoHours,
        custom
    };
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
    static std::optional<BreakDurationOption> breakDurationOptionFromRawValue(const QString& text);
    /// 5, 10, 15, 30, 60 and 120 minutes name their option; every other length is custom.
    static BreakDurationOption breakDurationOption(qint64 minutes);
    /// The minutes of an option; none for custom.
    static std::optional<qint64> minutesOf(BreakDurationOption option);

    /// The strict flag and breaks of one kind of block, as the controls show them.
    struct BreakSettings
    {
        bool strictMode = false;
        qint64 breakLimitCount = 0;
        BreakDurationOption breakDurationOption = BreakDurationOption::tenMinutes;
        qint64 breakDurationMinutes = 10;
    };

    BlockSheetModel(AppUsageTracker& tracker, std::optional<AgentBlockSuggestion> initialSuggestion = std::nullopt,
                    std::optional<RecurringBlock> editingRecurringBlock = std::nullopt, QObject* parent = nullptr);

    AppUsageTracker& tracker() const { return m_tracker; }
    const std::optional<AgentBlockSuggestion>& initialSuggestion() const { return m_initialSuggestion; }
    const std::optional<RecurringBlock>& editingRecurringBlock() const { return m_editingRecurringBlock; }

    // The fields.
    Step step() const { return m_step; }
    BlockType blockType() const { return m_blockType; }
    RecurringMode recurringMode() const { return m_recurringMode; }
    const std::optional<QUuid>& selectedGroupID() const { return m_selectedGroupID; }
    qint64 sessionDurationMinutes() const { return m_sessionDurationMinutes; }
    qint64 recurringUsageLimitMinutes() const { return m_recurringUsageLimitMinutes; }
    QTime recurringStartTime() const { return m_recurringStartTime; }
    QTime recurringEndTime() const { return m_recurringEndTime; }
    bool isStrictModeInfoPresented() const { return m_isStrictModeInfoPresented; }
    bool isSubmittingCreateBlock() const { return m_isSubmittingCreateBlock; }
    const std::optional<AppGroup>& blockSheetEditingGroup() const { return m_blockSheetEditingGroup; }
    const std::optional<DurationFocus>& durationFocus() const { return m_durationFocus; }
    BreakSettings breakSettings(BlockKind kind) const;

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
    struct RowFields
    {
        qint64* duration;
        qint64* hours;
        qint64* minutes;
        bool* customPresented;
        qint64 lower;
        const QString* optionsKey;
    };
    RowFields fields(DurationRow row);
    qint64 customTotal(DurationRow row) const;

    struct BreakFields
    {
        bool* strictMode;
        qint64* count;
        BreakDurationOption* option;
        qint64* minutes;
    };
    BreakFields breakFields(BlockKind kind);

    void applyEditingBlockIfNeeded();
    void applyInitialSuggestionIfNeeded();
    /// The fields of a duration row take a value: its hours, its minutes, and whether it shows as "Custom".
    void takeOverDuration(DurationRow row, qint64 minutes);
    void recordSuggestionOutcome(const std::optional<AgentBlockSuggestion>& suggestion, const QUuid& groupID,
                                 std::optional<qint64> oneTimeMinutes, const RecurringBlock::Condition& condition,
                                 bool strictMode, qint64 breakMinutes, qint64 breakLimit);
    RecurringBlock::Condition recurringCondition() const;

    AppUsageTracker& m_tracker;
    std::optional<AgentBlockSuggestion> m_initialSuggestion;
    std::optional<RecurringBlock> m_editingRecurringBlock;

    Step m_step = Step::choose;
    BlockType m_blockType = BlockType::oneTime;
    RecurringMode m_recurringMode = RecurringMode::always;
    std::optional<QUuid> m_selectedGroupID;
    qint64 m_sessionDurationMinutes;
    qint64 m_customSessionDurationHours;
    qint64 m_customSessionDurationMinuteRemainder;
    bool m_sessionStrictMode = false;
    qint64 m_sessionBreakDurationMinutes = 10;
    BreakDurationOption m_sessionBreakDurationOption = BreakDurationOption::tenMinutes;
    qint64 m_sessionBreakLimitCount = 0;
    bool m_recurringStrictMode = false;
    qint64 m_recurringUsageLimitMinutes = 60;
    qint64 m_customUsageLimitHours = 1;
    qint64 m_customUsageLimitMinuteRemainder = 0;
    QTime m_recurringStartTime;
    QTime m_recurringEndTime;
    qint64 m_recurringBreakDurationMinutes = 10;
    BreakDurationOption m_recurringBreakDurationOption = BreakDurationOption::tenMinutes;
    qint64 m_recurringBreakLimitCount = 0;
    bool m_isStrictModeInfoPresented = false;
    bool m_didApplyInitialSuggestion = false;
    bool m_isSubmittingCreateBlock = false;
    std::optional<AppGroup> m_blockSheetEditingGroup;
    bool m_isSessionCustomDurationPresented = false;
    bool m_isUsageLimitCustomDurationPresented = false;
    std::optional<DurationFocus> m_durationFocus;
    bool m_didApplyEditingBlock = false;
};

} // namespace vesper::ui
