/*
 * Steps the trends page through four ranges by setting each one on the tracker's trends object,
 * refreshing the page and taking the window. The 30-day pass adds two scrolled pictures of the
 * lower sections. Afterwards the 30-day range is set again and the label manager is opened through
 * the page's model, taken and closed.
 */
#include "TrendsScreens.h"

#include "app/VesperApp.h"
#include "tracker/AppUsageTracker.h"
#include "ui/main/ContentView.h"
#include "ui/trends/LabelManagerSheet.h"
#include "ui/trends/TrendsView.h"

#include <QScrollArea>
#include <QScrollBar>

namespace vesper::screenshots {

void shootTrendsScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content)
{
    auto* page = content.findChild<ui::TrendsView*>();
    // Checked before the section is selected, so a missing page leaves the current selection
    // alone.
    if (!page)
        return;
    content.model().selectSection(ui::ContentViewModel::Section::trends);
    const std::pair<ProductivityTrendsRange, const char*> ranges[] = {
        {ProductivityTrendsRange::sevenDays, "trends-7-days"},
        {ProductivityTrendsRange::thirtyDays, "trends-30-days"},
        {ProductivityTrendsRange::ninetyDays, "trends-90-days"},
        {ProductivityTrendsRange::allTime, "trends-all-time"},
    };
    for (const auto& [range, name] : ranges) {
        vesper.tracker()->trends().setRange(range, vesper.tracker()->now());
        page->refreshNow();
        shoot.window(QString::fromLatin1(name));
        if (range == ProductivityTrendsRange::thirtyDays) {
            // The routine and focus tiles, then the lower sections, scrolled into view.
            auto* sections = page->findChild<QScrollArea*>(QStringLiteral("trendsSectionsScroll"));
            // The routine section is optional: without it only its own picture is skipped.
            if (QWidget* routine = page->sectionsContent()->findChild<QWidget*>(QStringLiteral("routineSection"))) {
                sections->ensureWidgetVisible(routine);
                shoot.window(QStringLiteral("trends-30-days-routine"));
            }
            sections->verticalScrollBar()->setValue(sections->verticalScrollBar()->maximum());
            shoot.window(QStringLiteral("trends-30-days-lower"));
            // Back to the top, so the 90-day and all-time pictures don't start scrolled down.
            sections->verticalScrollBar()->setValue(0);
        }
    }
    // The loop ends on all time, so the 30-day range has to be set again here.
    vesper.tracker()->trends().setRange(ProductivityTrendsRange::thirtyDays, vesper.tracker()->now());
    // The automatic labelling has had its answer by now; the sheet shows how it went.
    waitFor([page] { return !page->model().frame().isAutoLabeling; });
    page->model().showLabelManager();
    page->refreshNow();
    if (waitFor([page] { return page->labelManager() && page->labelManager()->isVisible(); })) {
        shoot.widget(QStringLiteral("trends-label-manager"), *page->labelManager());
        // Closing goes through the model too; the refresh then brings the page in line with the
        // flag.
        page->model().setShowingLabelManager(false);
        page->refreshNow();
        settle();
    }
}

} // namespace vesper::screenshots
