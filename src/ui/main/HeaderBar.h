#pragma once

#include <QFrame>
#include <QWidget>

class QCalendarWidget;
class QLabel;

namespace vesper::ui {

class AlwaysOnControl;
class CapsuleButton;
class ContentViewModel;

/// The header strip: sidebar toggle, icon, title and tagline ("Back to Dashboard" outside the dashboard); on the
/// dashboard the timeline mode and the day navigator; then "Feedback" when there is room, and Always On.
class HeaderBar : public QWidget
{
    Q_OBJECT

public:
    explicit HeaderBar(ContentViewModel& model, QWidget* parent = nullptr);

    void refresh();

    CapsuleButton* sidebarToggle() const { return m_sidebarToggle; }
    CapsuleButton* backButton() const { return m_back; }
    CapsuleButton* normalSegment() const { return m_normal; }
    CapsuleButton* granularSegment() const { return m_granular; }
    CapsuleButton* previousDayButton() const { return m_previous; }
    CapsuleButton* dateButton() const { return m_date; }
    CapsuleButton* nextDayButton() const { return m_next; }
    CapsuleButton* todayButton() const { return m_today; }
    CapsuleButton* feedbackButton() const { return m_feedback; }
    AlwaysOnControl* alwaysOnControl() const { return m_alwaysOn; }
    QFrame* datePopover() const { return m_datePopover; }
    /// Made when the picker is first presented; none before.
    QCalendarWidget* calendar() const { return m_calendar; }

signals:
    void feedbackRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateRowFit();
    /// The month view, which few starts ever open, in the popover.
    void makeCalendar();
    void styleSegment(CapsuleButton* segment, bool selected);

    ContentViewModel& m_model;
    CapsuleButton* m_sidebarToggle;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_tagline;
    CapsuleButton* m_back;
    QWidget* m_controls;
    CapsuleButton* m_normal;
    CapsuleButton* m_granular;
    CapsuleButton* m_previous;
    CapsuleButton* m_date;
    CapsuleButton* m_next;
    CapsuleButton* m_today;
    CapsuleButton* m_feedback;
    AlwaysOnControl* m_alwaysOn;
    QFrame* m_datePopover;
    QCalendarWidget* m_calendar = nullptr;
};

} // namespace vesper::ui
