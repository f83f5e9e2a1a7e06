#pragma once

#include "ui/rules/BlockSheetModel.h"
#include "ui/rules/RulesWidgets.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/CoalescedRefresh.h"
#include "ui/widgets/OnOffSwitch.h"
#include "ui/widgets/SegmentedControl.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace vesper::ui {

class CapsuleButton;
class InfoPopover;

/// The hours and minutes row of a custom duration with the pills above it: presets, remembered durations, "Custom".
class DurationRowView : public QWidget
{
    Q_OBJECT

public:
    DurationRowView(BlockSheetModel& model, BlockSheetModel::DurationRow row, QWidget* parent = nullptr);

    void refresh();
    PillRow* pills() const { return m_pills; }
    /// The option pill of a duration, or nothing.
    PillButton* pill(qint64 minutes) const;
    PillButton* customPill() const;
    QWidget* customRow() const { return m_customRow; }
    DurationStepperField* hoursField() const { return m_hours; }
    DurationStepperField* minutesField() const { return m_minutes; }

private:
    BlockSheetModel& m_model;
    BlockSheetModel::DurationRow m_row;
    PillRow* m_pills;
    QList<qint64> m_shownOptions;
    QWidget* m_customRow;
    DurationStepperField* m_hours;
    DurationStepperField* m_minutes;
};

/// The strict-mode row and the breaks section of one kind of block.
class StrictAndBreaksView : public QWidget
{
    Q_OBJECT

public:
    StrictAndBreaksView(BlockSheetModel& model, BlockSheetModel::BlockKind kind, QWidget* parent = nullptr);

    void refresh();
    OnOffSwitch* strictSwitch() const { return m_strict; }
    CapsuleButton* infoButton() const { return m_info; }
    OnOffSwitch* breaksSwitch() const { return m_breaks; }
    QWidget* countRow() const { return m_countRow; }
    GlyphButton* minusButton() const { return m_minus; }
    GlyphButton* plusButton() const { return m_plus; }
    QLabel* countLabel() const { return m_count; }
    QWidget* durationRow() const { return m_durationRow; }
    QComboBox* durationPicker() const { return m_durationPicker; }
    QWidget* customMinutesRow() const { return m_customRow; }
    ClampingIntegerField* customMinutesField() const { return m_customMinutes; }

private:
    BlockSheetModel& m_model;
    BlockSheetModel::BlockKind m_kind;
    OnOffSwitch* m_strict;
    CapsuleButton* m_info;
    OnOffSwitch* m_breaks;
    QWidget* m_countRow;
    GlyphButton* m_minus;
    GlyphButton* m_plus;
    QLabel* m_count;
    QWidget* m_durationRow;
    QComboBox* m_durationPicker;
    QWidget* m_customRow;
    ClampingIntegerField* m_customMinutes;
};

/// The 950 × 720 block sheet over its model: the choose step (group, type, the one-time duration, strict mode and
/// breaks) and the configure step (the recurring condition, strict mode and breaks), with the footer's "Cancel",
/// "Back" and the primary button. It redraws once per turn of the event loop after the model changes, and closes
/// after a successful submission.
class BlockSheet final : public RulesSheet
{
    Q_OBJECT

public:
    /// Opens the group sheet for a group, as a child of the given parent; the block sheet learns of a save through
    /// the tracker's groups.
    using GroupSheetOpener = std::function<QDialog*(const AppGroup& group, QWidget* parent)>;

    static constexpr QSize kSize{950, 720};

    BlockSheet(AppUsageTracker& tracker, std::optional<AgentBlockSuggestion> initialSuggestion = std::nullopt,
               std::optional<RecurringBlock> editingRecurringBlock = std::nullopt, QWidget* parent = nullptr);

    BlockSheetModel& model() { return m_model; }
    /// The edit-group button stays disabled until a presenter hands in the group sheet.
    void setGroupSheetOpener(GroupSheetOpener opener);
    /// The pending redraw, now.
    void refreshNow();

    QWidget* noGroupsCard() const { return m_noGroupsCard; }
    QWidget* chooseStep() const { return m_chooseScroll; }
    QWidget* configureStep() const { return m_configureScroll; }
    QComboBox* groupPicker() const { return m_groupPicker; }
    QAbstractButton* editGroupButton() const { return m_editGroup; }
    SegmentedControl* typeSelector() const { return m_typeSelector; }
    QLabel* typeDescription() const { return m_typeDescription; }
    QWidget* oneTimeCard() const { return m_oneTimeCard; }
    DurationRowView* sessionDuration() const { return m_sessionDuration; }
    StrictAndBreaksView* oneTimeOptions() const { return m_oneTimeOptions; }
    QLabel* groupPill() const { return m_groupPill; }
    SegmentedControl* modeSelector() const { return m_modeSelector; }
    QLabel* modeDescription() const { return m_modeDescription; }
    QWidget* schedulePickers() const { return m_schedule; }
    QTimeEdit* startTimeEdit() const { return m_startTime; }
    QTimeEdit* endTimeEdit() const { return m_endTime; }
    DurationRowView* usageLimitDuration() const { return m_usageLimit; }
    StrictAndBreaksView* recurringOptions() const { return m_recurringOptions; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* primaryButton() const { return m_primary; }
    InfoPopover* strictModeInfo() const { return m_strictInfo; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeNoGroupsCard();
    QWidget* makeChooseStep();
    QWidget* makeConfigureStep();
    void scheduleRefresh();
    void refresh();
    void refreshGroupPicker();
    void refreshStrictModeInfo();
    void refreshFocus();
    void openGroupSheetIfAsked();

    BlockSheetModel m_model;
    GroupSheetOpener m_openGroupSheet;
    QPointer<QDialog> m_groupSheet;
    CoalescedRefresh m_pendingRefresh{this, [this] { refresh(); }};

    QWidget* m_noGroupsCard = nullptr;
    QScrollArea* m_chooseScroll = nullptr;
    QScrollArea* m_configureScroll = nullptr;
    QComboBox* m_groupPicker = nullptr;
    QAbstractButton* m_editGroup = nullptr;
    SegmentedControl* m_typeSelector = nullptr;
    QLabel* m_typeDescription = nullptr;
    QWidget* m_oneTimeCard = nullptr;
    DurationRowView* m_sessionDuration = nullptr;
    StrictAndBreaksView* m_oneTimeOptions = nullptr;
    QLabel* m_groupPill = nullptr;
    SegmentedControl* m_modeSelector = nullptr;
    QLabel* m_modeDescription = nullptr;
    QWidget* m_schedule = nullptr;
    QTimeEdit* m_startTime = nullptr;
    QTimeEdit* m_endTime = nullptr;
    DurationRowView* m_usageLimit = nullptr;
    StrictAndBreaksView* m_recurringOptions = nullptr;
    SheetFooter* m_footer = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_primary = nullptr;
    InfoPopover* m_strictInfo = nullptr;
};

} // namespace vesper::ui
