#pragma once

#include "ui/main/ContentViewModel.h"
#include "ui/widgets/CoalescedRefresh.h"

#include <QWidget>

class QHBoxLayout;
class QStackedWidget;

namespace vesper {
class AppUsageTracker;
namespace account {
class AuthSessionManager;
}
namespace platform {
class KeyValueStore;
}
} // namespace vesper

namespace vesper::ui {

class DashboardSection;
class ErrorBanner;
class HeaderBar;
class SidebarPanel;
class TrendsSection;

/// The signed-in window's content: the sidebar beside a column of the header, the error banner and the section shown.
/// Mirrors its ContentViewModel through one coalesced refresh per event-loop turn.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    ContentView(AppUsageTracker& tracker, account::AuthSessionManager& authSession, platform::KeyValueStore* settings,
                QWidget* parent = nullptr);

    ContentViewModel& model() { return m_model; }
    HeaderBar* header() const { return m_header; }
    SidebarPanel* sidebar() const { return m_sidebar; }
    ErrorBanner* errorBanner() const { return m_banner; }
    /// The section pages, in the order of ContentViewModel::Section.
    QStackedWidget* sections() const { return m_sections; }
    DashboardSection* dashboard() const { return m_dashboard; }
    TrendsSection* trends() const { return m_trends; }
    account::AuthSessionManager& authSession() const { return m_authSession; }

    /// Applies the model now instead of at the end of the event-loop turn.
    void refreshNow();

signals:
    void feedbackRequested();
    void tutorialRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRefresh();

    ContentViewModel m_model;
    account::AuthSessionManager& m_authSession;
    SidebarPanel* m_sidebar;
    HeaderBar* m_header;
    /// The banner's row, with margins only while the banner shows.
    QHBoxLayout* m_bannerRow;
    ErrorBanner* m_banner;
    QStackedWidget* m_sections;
    DashboardSection* m_dashboard;
    TrendsSection* m_trends;
    CoalescedRefresh m_pendingRefresh{this, [this] { refreshNow(); }};
};

} // namespace vesper::ui
