#pragma once

#include "ui/trends/TrendsPageModel.h"
#include "ui/widgets/CoalescedRefresh.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace vesper::ui {

class CapsuleButton;
class LabelManagerSheet;
class UnlockProgressBar;

/// The header's row: symbol, title, range picker, labels button and, while it fits, the tracked-time pill.
class TrendsHeader : public QWidget
{
    Q_OBJECT

public:
    explicit TrendsHeader(QWidget* parent = nullptr);

    QComboBox* rangePicker() const { return m_range; }
    CapsuleButton* labelsButton() const { return m_labels; }
    QLabel* trackedPill() const { return m_pill; }

    /// The pill's text, or nothing without a snapshot.
    void setTrackedText(const std::optional<QString>& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    /// Drops the pill when the row with it would not fit; only while shown.
    void fitPill();

    QComboBox* m_range;
    CapsuleButton* m_labels;
    QLabel* m_pill;
    bool m_hasPillText = false;
};

/// The trends page: the header over the loading state, the locked card or the scrolling sections of the published
/// snapshot, on a rounded panel. Mirrors its TrendsPageModel through one coalesced refresh per event-loop turn.
class TrendsView : public QWidget
{
    Q_OBJECT

public:
    TrendsView(AppUsageTracker& tracker, account::AuthSessionManager& authSession, QWidget* parent = nullptr);

    TrendsPageModel& model() { return *m_model; }
    TrendsHeader* header() const { return m_header; }
    /// The page's face: the loading, locked or sections widget.
    QWidget* currentState() const;
    QWidget* sectionsContent() const;
    UnlockProgressBar* unlockProgress() const { return m_unlockProgress; }
    /// The label manager while it is open.
    LabelManagerSheet* labelManager() const;

    /// Applies the model now instead of at the end of the event-loop turn.
    void refreshNow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRefresh();
    void rebuildSections(const ProductivityTrendsSnapshot& snapshot);
    void syncLabelManager();

    TrendsPageModel* m_model;
    TrendsHeader* m_header;
    QStackedWidget* m_states;
    QWidget* m_loading;
    QWidget* m_locked;
    QLabel* m_lockedDetail;
    UnlockProgressBar* m_unlockProgress;
    QScrollArea* m_sections;
    QPointer<LabelManagerSheet> m_sheet;
    /// The snapshot the sections were built from, to rebuild only for a new one.
    std::optional<ProductivityTrendsSnapshot> m_builtFrom;
    CoalescedRefresh m_pendingRefresh{this, [this] { refreshNow(); }};
};

/// Puts the trends page into its pane of the main window, filling it.
TrendsView* installTrendsView(QWidget* pane, AppUsageTracker& tracker, account::AuthSessionManager& authSession);

/// Puts the trends page into its pane once the pane is first shown, or when the returned call makes it sooner (it
/// does nothing once the page is there). Until then the page costs neither its making nor a place in the layouts.
std::function<void()> installTrendsViewWhenShown(QWidget* pane, AppUsageTracker& tracker,
                                                 account::AuthSessionManager& authSession);

} // namespace vesper::ui
