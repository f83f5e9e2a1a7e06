#include "ui/main/ContentView.h"

#include "tracker/AppUsageTracker.h"
#include "ui/main/ApplicationIconCache.h"
#include "ui/main/DashboardPanes.h"
#include "ui/main/ErrorBanner.h"
#include "ui/main/HeaderBar.h"
#include "ui/main/MainPalette.h"
#include "ui/main/SidebarPanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

/// Around the banner while it shows: the section's side margins, and a gap above the section.
const QMargins kBannerMargins(24, 0, 24, 8);

/// A section page; until its screen exists it stays empty rather than pretend to be one.
QWidget* sectionPage(const QString& name, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    return page;
}

} // namespace

ContentView::ContentView(AppUsageTracker& tracker, account::AuthSessionManager& authSession,
                         platform::KeyValueStore* settings, QWidget* parent)
    : QWidget(parent), m_model(tracker, settings), m_authSession(authSession)
{
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(972, 620);
    // The application icons of every screen come from the desktop the tracker follows.
    ApplicationIconCache::setSharedWorkspace(tracker.workspace());
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_sidebar = new SidebarPanel(m_model, this);
    root->addWidget(m_sidebar);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new HeaderBar(m_model, this);
    column->addWidget(m_header);
    // The banner has a row of its own between the header and the section while it has something to say; with
    // nothing to say the row and its margins go, and the section starts under the header. It never covers the
    // section.
    m_bannerRow = new QHBoxLayout;
    m_bannerRow->setSpacing(0);
    m_banner = new ErrorBanner(this);
    m_bannerRow->addWidget(m_banner, 1);
    m_banner->hide();
    m_bannerRow->setContentsMargins(QMargins());
    column->addLayout(m_bannerRow);
    m_sections = new QStackedWidget(this);
    m_dashboard = new DashboardSection(m_model, m_sections);
    m_sections->addWidget(m_dashboard);
    m_trends = new TrendsSection(m_sections);
    m_sections->addWidget(m_trends);
    m_sections->addWidget(sectionPage(QStringLiteral("settingsSection"), m_sections));
    column->addWidget(m_sections, 1);
    root->addLayout(column, 1);

    connect(&m_model, &ContentViewModel::changed, this, &ContentView::scheduleRefresh);
    connect(m_banner, &ErrorBanner::dismissed, this, [this] { m_model.dismissErrorBanner(); });
    connect(m_header, &HeaderBar::feedbackRequested, this, &ContentView::feedbackRequested);
    connect(m_sidebar, &SidebarPanel::feedbackRequested, this, &ContentView::feedbackRequested);
    connect(m_sidebar, &SidebarPanel::tutorialRequested, this, &ContentView::tutorialRequested);
    refreshNow();
}

void ContentView::scheduleRefresh()
{
    m_pendingRefresh.schedule();
}

void ContentView::refreshNow()
{
    m_pendingRefresh.done();
    const int sidebarWidth = ContentViewModel::sidebarWidth(width(), m_model.isSidebarOpen());
    // The sidebar's shadow is drawn on this view's own background, between the children whose moves repaint it.
    if (m_sidebar->isHidden() == (sidebarWidth > 0))
        update();
    m_sidebar->setVisible(sidebarWidth > 0);
    if (sidebarWidth > 0)
        m_sidebar->setFixedWidth(sidebarWidth);
    m_sidebar->refresh();
    m_header->refresh();
    const std::optional<QString> message = m_model.errorMessage();
    if (message)
        m_banner->setMessage(*message);
    m_banner->setVisible(message.has_value());
    m_bannerRow->setContentsMargins(message ? kBannerMargins : QMargins());
    // The banner's height and the section's place follow its text in this turn, not at the layout's own later pass;
    // a view not shown yet is laid out as it shows.
    if (isVisible())
        layout()->activate();
    m_sections->setCurrentIndex(static_cast<int>(m_model.selectedSection()));
    // The chat and the rules are one column, shown beside whichever of the two sections is in view.
    if (m_model.selectedSection() == ContentViewModel::Section::trends)
        m_trends->columns()->showRight(m_dashboard->rightColumn());
    else
        m_dashboard->columns()->showRight(m_dashboard->rightColumn());
    m_dashboard->refresh();
    m_trends->refresh();
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette::kBackground);
    if (m_sidebar->isVisible()) {
        // The sidebar's soft shadow on the main column.
        QLinearGradient shadow(m_sidebar->width(), 0, m_sidebar->width() + 12, 0);
        shadow.setColorAt(0, palette::withOpacity(palette::kInk, 0.08));
        shadow.setColorAt(1, palette::withOpacity(palette::kInk, 0));
        painter.fillRect(QRect(m_sidebar->width(), 0, 12, height()), shadow);
    }
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int sidebarWidth = ContentViewModel::sidebarWidth(width(), m_model.isSidebarOpen());
    if (sidebarWidth > 0)
        m_sidebar->setFixedWidth(sidebarWidth);
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.handleActivation();
}

void ContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_model.handleActivation();
}

} // namespace vesper::ui
