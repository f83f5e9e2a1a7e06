#pragma once

#include "model/BlockModel.h"
#include "ui/rules/RulesPanelRows.h"
#include "ui/rules/RulesWidgets.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QSlider;

namespace vesper::ui {

/// Watches the application's own left and right presses; the first one outside the watched window calls the cancel
/// action once, after the press has been handled, and never reaches its window. Later presses pass through.
class OutsideClickCancel final : public QObject
{
    Q_OBJECT

public:
    OutsideClickCancel(QWidget* watchedWindow, std::function<void()> onCancel);
    ~OutsideClickCancel() override;

    bool didCancel() const { return m_didCancel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_onCancel;
    bool m_didCancel = false;
};

/// The small "Rule Options" sheet of one recurring rule: disable for a while, edit, delete, cancel. Each button
/// only calls its action; Escape and the first press outside the sheet count as Cancel. It is not modal, so that
/// the press outside reaches it rather than being refused by the window underneath.
class RuleOptionsSheet final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 360;

    struct Actions
    {
        std::function<void()> onDisable;
        std::function<void()> onEdit;
        std::function<void()> onDelete;
        std::function<void()> onCancel;
    };

    RuleOptionsSheet(qint64 disableMinutes, RuleOptionsAvailability availability, Actions actions,
                     QWidget* parent = nullptr);

    QPushButton* disableButton() const { return m_disable; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Actions m_actions;
    QPushButton* m_disable;
    QPushButton* m_edit;
    QPushButton* m_delete;
    QPushButton* m_cancel;
    OutsideClickCancel* m_outsideClicks = nullptr;
};

/// The 760 × 420 "Edit Active Block" sheet: a slider over the offered durations sets how long the running block
/// still lasts from now; a strict block can only be lengthened. It follows the tracker's live copy of the block.
class EditActiveBlockSheet final : public RulesSheet
{
    Q_OBJECT

public:
    static constexpr QSize kSize{760, 420};

    EditActiveBlockSheet(AppUsageTracker& tracker, SessionBlock block, QWidget* parent = nullptr);

    qint64 selectedDurationMinutes() const { return m_selected; }
    QList<qint64> availableOptions() const;
    QSlider* slider() const { return m_slider; }
    QLabel* durationLabel() const { return m_duration; }
    QLabel* remainingLabel() const { return m_remaining; }
    QLabel* strictNote() const { return m_strictNote; }
    QLabel* inactiveLabel() const { return m_inactive; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    void refresh();
    void save();

private:
    SessionBlock currentBlock() const;
    void applyInitialDuration();

    SessionBlock m_block;
    qint64 m_selected = 1;
    bool m_didSetInitialDuration = false;
    bool m_isSaving = false;
    QLabel* m_group;
    SheetCard* m_card;
    QLabel* m_duration;
    QSlider* m_slider;
    QLabel* m_remaining;
    QLabel* m_strictNote;
    QLabel* m_inactive;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

} // namespace vesper::ui
