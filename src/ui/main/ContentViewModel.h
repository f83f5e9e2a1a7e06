#pragma once

#include "platform/Date.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace vesper {
class AppUsageTracker;
namespace platform {
class KeyValueStore;
}
} // namespace vesper

namespace vesper::ui {

/// The state of the signed-in window's content, without widgets: the section shown, the sidebar, the timeline
/// mode, the popovers, the dashboard splits, and the operations of the header, the sidebar, the Always On control
/// and the error banner. Every change is announced once through changed().
class ContentViewModel : public QObject
{
    Q_OBJECT

public:
    enum class TimelineMode { normal, granular };
    enum class Section { dashboard, trends, settings };

    static inline const QString kLeftTopFractionKey = QStringLiteral("vesper.dashboard-left-top-fraction.v1");
    static inline const QString kRightTopFractionKey = QStringLiteral("vesper.dashboard-right-top-fraction.v1");
    static constexpr int kErrorClearMilliseconds = 5000;
    /// Tests shorten the 5 s.
    void setErrorClearDelay(int milliseconds) { m_errorClearDelay = milliseconds; }

    ContentViewModel(AppUsageTracker& tracker, platform::KeyValueStore* settings, QObject* parent = nullptr);
    /// A message still waiting for its 5 s goes with the content that showed it.
    ~ContentViewModel() override;

    AppUsageTracker& tracker() const { return m_tracker; }

    TimelineMode timelineMode() const { return m_timelineMode; }
    Section selectedSection() const { return m_selectedSection; }
    bool isSidebarOpen() const { return m_isSidebarOpen; }
    bool isDatePickerPresented() const { return m_isDatePickerPresented; }
    bool isAlwaysOnInfoPresented() const { return m_isAlwaysOnInfoPresented; }
    /// The dashboard columns' upper shares, read clamped to 0.3...0.7.
    double dashboardLeftTopFraction() const;
    double dashboardRightTopFraction() const;
    /// The split handles are the only writers; each value is stored at once as written.
    void setDashboardLeftTopFraction(double fraction);
    void setDashboardRightTopFraction(double fraction);

    void setTimelineMode(TimelineMode mode);
    void selectSection(Section section);
    void toggleSidebar();
    void setDatePickerPresented(bool presented);
    void setAlwaysOnInfoPresented(bool presented);

    // Day navigation.
    /// The start of the usage day on show, for the title and the calendar.
    Date selectedDayStart() const;
    /// "March 5, 2025" in the user's locale.
    QString selectedDayTitle() const;
    bool isViewingCurrentDay() const;
    void shiftSelectedDay(int days);
    void goToToday();
    /// The calendar day picked: its usage day from the boundary on.
    void pickDay(QDate day);

    // Always On.
    bool isAlwaysOnEffective() const;
    bool isAlwaysOnLocked() const;
    QString alwaysOnInfoTitle() const;
    QString alwaysOnInfoBody() const;
    /// Locked: explains instead. Otherwise turns the setting over and updates the relaunch agent.
    void toggleAlwaysOn();

    // Error banner: the tracker's message, cleared 5 s after it is shown if it is still the same, and its notices,
    // which stay until the banner is dismissed.
    std::optional<QString> errorMessage() const;
    void dismissErrorBanner();

    /// The window came on screen or became active: a new usage day may have begun.
    void handleActivation();

    /// The sidebar's width for the content width: closed 0, else W - 900 held to 72...220.
    static int sidebarWidth(int contentWidth, bool open);

signals:
    void changed();

private:
    void restartErrorClear();
    void storeFraction(const QString& key, double fraction);

    AppUsageTracker& m_tracker;
    platform::KeyValueStore* m_settings;
    TimelineMode m_timelineMode = TimelineMode::normal;
    Section m_selectedSection = Section::dashboard;
    bool m_isSidebarOpen = false;
    bool m_isDatePickerPresented = false;
    bool m_isAlwaysOnInfoPresented = false;
    QTimer m_errorClear;
    int m_errorClearDelay = kErrorClearMilliseconds;
    std::optional<QString> m_errorShown;
};

} // namespace vesper::ui
