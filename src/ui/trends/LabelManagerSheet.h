#pragma once

#include "model/ProductivityValues.h"
#include "ui/widgets/CoalescedRefresh.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vesper::ui {

class BusyIndicator;
class TrendsPageModel;

/// The label manager: the snapshot's most used targets, each with its three label chips, and the state of the
/// automatic labelling. Reads its page's model and redraws through one coalesced refresh per event-loop turn.
class LabelManagerSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{760, 540};

    explicit LabelManagerSheet(TrendsPageModel& model, QWidget* parent = nullptr);

    QPushButton* doneButton() const { return m_done; }
    /// The status line's text; empty while it shows nothing.
    QString statusText() const;
    bool showsProgress() const;
    /// The rows, one per target, in the snapshot's order.
    QList<QWidget*> rows() const;

    void refreshNow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    QWidget* makeRow(const ProductivityTarget& target);

    TrendsPageModel& m_model;
    QPushButton* m_done;
    QWidget* m_progressRow;
    BusyIndicator* m_busy;
    QLabel* m_status;
    QScrollArea* m_scroll;
    QWidget* m_rowsHost = nullptr;
    CoalescedRefresh m_pendingRefresh{this, [this] { refreshNow(); }};
};

} // namespace vesper::ui
