// The window's controls where a user reaches them: inside their visible column, apart from each other, neither moved
// nor covered by the error banner, named for a screen reader, and the rules panel's headings readable under a light
// and a dark desktop palette, at the window widths the application allows, driven offscreen.

#include "account/AuthSessionManager.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "tracker/TrackerFixture.h"
#include "ui/main/ContentView.h"
#include "ui/main/DashboardPanes.h"
#include "ui/main/ErrorBanner.h"
#include "ui/main/HeaderBar.h"
#include "ui/rules/BlockSheet.h"
#include "ui/rules/RulesPanel.h"
#include "ui/trends/TrendsView.h"
#include "ui/widgets/CardColumn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vesper::ui {
namespace {

using test::TrackerFixture;

/// Offscreen the window manager adds nothing: the content is as wide as the window.
constexpr int kWindowWidths[] = {972, 1100, 1920};
// The tests that resize keep this one height, 720 - 24 = 696, so only the width, the sidebar and
// the content differ between their cases.
constexpr int kContentHeight = 720 - 24;

// Names a widget for failure messages. The accessible name wins, then a button's text, then the
// class name for anything that is no button. A button with neither name nor text gives an empty
// string, because the class name is used only for other widgets.
std::string describe(const QWidget* widget)
{
    const QString name =
        widget->accessibleName().isEmpty()
            ? (qobject_cast<const QAbstractButton*>(widget) ? qobject_cast<const QAbstractButton*>(widget)->text()
                                                            : widget->metaObject()->className())
            : widget->accessibleName();
    return name.toStdString();
}

// Each test gets a fresh window built over test doubles and reads geometry from the real widgets.
// The pattern is to change the tracker or the view's model, call settle(), and only then measure.
class ReachableControlsTest : public ::testing::Test
{
protected:
    // The order matters: the clock is set before the tracker is made, the tracker and the session
    // exist before the view that takes both, and the view exists before the rules panel, since
    // rulesPane() reaches through it.
    ReachableControlsTest()
    {
        fixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        tracker = fixture.makeTracker();
        authSession =
            std::make_unique<account::AuthSessionManager>(account::AuthConfig(), secrets, *fixture.clock, browser);
        view = std::make_unique<ContentView>(*tracker, *authSession, fixture.store.get());
        AppBlockingView::Options options;
        options.loadsFavicons = false;
        // A bare dialog stands in for the group sheet. It is created with the given parent, so Qt
        // deletes it along with that parent.
        options.groupSheetOpener = [](const std::optional<AppGroup>&, QWidget* parent) { return new QDialog(parent); };
        panel = installRulesPanel(rulesPane(), *tracker, options);
        view->resize(1100, kContentHeight);
        view->show();
        // Comes last because settle() dereferences both the view and the panel.
        settle();
    }

    QScrollArea* rulesPane() const { return view->dashboard()->rightColumn()->blockRulesScrollArea(); }

    // Brings the widgets up to date with the tracker and the model without waiting for timers.
    // Geometry read before this call may still be that of the previous state.
    void settle()
    {
        // One pass is not enough: a refresh can change widgets and so post layout requests, which
        // are delivered only by processEvents() in the next turn. The repeated turns let such
        // follow-up changes reach the geometry.
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::processEvents();
            view->refreshNow();
            panel->refreshNow();
        }
    }

    void resizeTo(int width, bool sidebarOpen)
    {
        // The model offers a toggle here, not a setter, so the current state is compared first.
        // Asking for an open sidebar when it is already open leaves it alone instead of closing
        // it.
        if (view->model().isSidebarOpen() != sidebarOpen)
            view->model().toggleSidebar();
        view->resize(width, kContentHeight);
        settle();
    }

    // Creates a group with one app, one site and one keyword, and finds its id by looking the name
    // up again. Names must differ within a test, since the first match is returned. If no group
    // has the name, the result is a null id.
    QUuid addGroup(const QString& name)
    {
        // Moving the clock on gives each group a later creation time than the one before it.
        fixture.clock->advance(60);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function must return an id. For "Games" the site becomes "games.example" and the app id
        // "org.example.Games".
        EXPECT_TRUE(tracker->rules().createAppGroup(
            name, {{name + QStringLiteral(" App"), QStringLiteral("org.example.") + name}},
            {QStringLiteral("%1.example").arg(name.toLower())}, {QStringLiteral("shorts")}, false));
        for (const AppGroup& group : tracker->appGroups()) {
            if (group.name == name)
                return group.id;
        }
        return {};
    }

    /// Two groups with long names, a running one-time block with breaks and a scheduled rule.
    void addRulesOfADay()
    {
        // The long name puts pressure on the width of rows and cards, while the short one shows
        // the ordinary case. A failed ASSERT below leaves only this helper, not the test that
        // called it.
        const QUuid social = addGroup(QStringLiteral("Social media and every news site of the morning"));
        const QUuid games = addGroup(QStringLiteral("Games"));
        ASSERT_TRUE(tracker->rules().startSessionBlock(social, 7200, false, 10, 2));
        // A strict block with breaks carries three pills.
        ASSERT_TRUE(tracker->rules().startSessionBlock(games, 3600, true, 5, 1));
        // The schedule is given in minutes of the day: 9 * 60 = 540 and 17 * 60 = 1020, which is
        // 9:00 to 17:00. With the two session blocks above this makes three rule cards.
        ASSERT_TRUE(tracker->rules().createRecurringBlock(
            games, RecurringBlock::Condition::scheduled({9 * 60, 17 * 60}), false, 5, 1));
        settle();
    }

    /// Every control of the rules panel a user may click, visible now.
    QList<QWidget*> rulesControls() const
    {
        // These four and the two buttons of each group row are listed whether or not they are
        // visible, so a caller can notice one that is missing from view. Only the card buttons
        // below are filtered.
        QList<QWidget*> controls{panel->createGroupButton(), panel->blockButton(), panel->groupsHeader(),
                                 panel->rulesHeader()};
        for (GroupRow* row : panel->groupRows())
            controls << row->editButton() << row->deleteButton();
        for (RuleCard* card : panel->ruleCards()) {
            for (QAbstractButton* button :
                 {card->breakButton(), card->unlockButton(), card->cornerButton(), card->editButton()}) {
                // A card need not offer all four buttons: an accessor may return null, and a
                // button that exists may be hidden. Hidden ones are left out because their
                // rectangles would give false overlaps.
                if (button && button->isVisible())
                    controls << button;
            }
        }
        return controls;
    }

    // Members are destroyed in reverse order, so the view goes first, then the session and the
    // tracker, and last the doubles and the fixture they were built on. Moving a declaration
    // changes that order. The panel is a plain pointer that this class does not delete.
    TrackerFixture fixture;
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<account::AuthSessionManager> authSession;
    std::unique_ptr<ContentView> view;
    AppBlockingView* panel = nullptr;
};

// Runs through six layouts, three widths with the sidebar open and closed. In each one every
// control is mapped into the view's coordinates, so that rectangles from different parents can be
// compared.
TEST_F(ReachableControlsTest, RulesControlsLieInsideTheRulesColumnAndApartAtEveryWidth)
{
    addRulesOfADay();
    for (const bool sidebarOpen : {true, false}) {
        for (const int width : kWindowWidths) {
            resizeTo(width, sidebarOpen);
            SCOPED_TRACE(testing::Message() << "width " << width << (sidebarOpen ? ", sidebar open" : ""));
            QWidget* viewport = rulesPane()->viewport();
            // The viewport is measured and not the scroll area, so a vertical scroll bar that
            // takes up room does not count as part of the column.
            const QRect column(viewport->mapTo(view.get(), QPoint(0, 0)), viewport->size());
            const QList<QWidget*> controls = rulesControls();
            // Keeps the loops below from passing on a nearly empty panel. Four fixed controls and
            // two buttons for each of the two groups make 8, so the three cards must add at least
            // 6 visible buttons.
            ASSERT_GE(controls.size(), 14);
            // Beside the pills or above them, a card's lines keep a readable width.
            for (RuleCard* card : panel->ruleCards())
                EXPECT_GE(card->detailLabel()->width(), 140) << card->content().title.toStdString();
            QList<QRect> rects;
            for (QWidget* control : controls) {
                ASSERT_TRUE(control->isVisible()) << describe(control);
                const QRect rect(control->mapTo(view.get(), QPoint(0, 0)), control->size());
                // The pane scrolls up and down, never sideways: a control must lie within its width.
                EXPECT_GE(rect.left(), column.left()) << describe(control);
                // QRect::right() is left + width - 1, the last pixel inside, on both sides of the
                // comparison. A control may therefore end exactly on the column's last pixel, but
                // not one beyond it.
                EXPECT_LE(rect.right(), column.right()) << describe(control);
                rects.append(rect);
            }
            // Starting the second index after the first compares each pair once and no control
            // with itself; 14 controls give 91 pairs. Rectangles that merely touch share no pixel
            // and do not count as overlapping.
            for (qsizetype first = 0; first < rects.size(); ++first) {
                for (qsizetype second = first + 1; second < rects.size(); ++second)
                    EXPECT_FALSE(rects[first].intersects(rects[second]))
                        << describe(controls[first]) << " overlaps " << describe(controls[second]);
            }
        }
    }
}

// Grows the list from one group to seven and shrinks it back to one, so its height is checked in
// both directions. A height that only ever grew would pass the first half and fail the second.
TEST_F(ReachableControlsTest, TheGroupsListShowsEveryGroupAsGroupsComeAndGo)
{
    QList<QUuid> groups;
    for (int count = 1; count <= 7; ++count) {
        groups.append(addGroup(QStringLiteral("Group %1").arg(count)));
        settle();
        QScrollArea* list = panel->groupsScrollArea();
        const QList<GroupRow*> rows = panel->groupRows();
        ASSERT_EQ(rows.size(), count);
        // The scroll bar's maximum is how far the content can move, so the viewport's height plus
        // this range is the height a user can reach.
        const int scrollRange = list->verticalScrollBar()->maximum();
        int contentHeight = 0;
        // The gap of 8 is added before each row but the first, which is recognised by the sum
        // still being 0. Three rows of 40 would give 40 + 48 + 48 = 136.
        for (GroupRow* row : rows)
            contentHeight += row->height() + (contentHeight > 0 ? 8 : 0);
        // Every row is either within the list's visible height, or the list shows a scroll bar that reaches it.
        EXPECT_GE(list->viewport()->height() + scrollRange, contentHeight) << count << " groups";
        if (list->viewport()->height() < contentHeight) {
            EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << count << " groups";
        }
    }
    // takeLast() shortens the list before the checks run, so groups.size() is the number still
    // shown, from 6 down to 1.
    while (groups.size() > 1) {
        tracker->rules().deleteAppGroup(groups.takeLast());
        settle();
        QScrollArea* list = panel->groupsScrollArea();
        int contentHeight = 0;
        for (GroupRow* row : panel->groupRows())
            contentHeight += row->height() + (contentHeight > 0 ? 8 : 0);
        EXPECT_GE(list->viewport()->height() + list->verticalScrollBar()->maximum(), contentHeight);
        // A short list takes no more room than its rows.
        if (groups.size() <= 5) {
            // Equality catches a list that keeps the height of an earlier, longer state. It is
            // asked for 5 groups down to 1; with 6 left only reachability is checked.
            EXPECT_EQ(list->height(), contentHeight) << groups.size() << " groups";
        }
    }
}

// The banner takes a row of its own only while it shows: the header stays, the section's controls move down together
// and come back to the same places when it goes.
TEST_F(ReachableControlsTest, TheErrorBannerMovesTheSectionsControlsTogetherAndBack)
{
    addRulesOfADay();
    resizeTo(1100, true);
    // The same widgets are measured before, during and after the banner, so this relies on the
    // refreshes in between keeping them alive and not building new ones.
    const QList<QWidget*> controls = rulesControls();
    const auto positions = [&] {
        QList<QPoint> points;
        for (QWidget* control : controls)
            points.append(control->mapTo(view.get(), QPoint(0, 0)));
        return points;
    };
    const QPoint toggle = view->header()->sidebarToggle()->mapTo(view.get(), QPoint(0, 0));
    const QList<QPoint> before = positions();
    tracker->setErrorMessage(QStringLiteral("This group is used by an active block or recurring rule."));
    settle();
    ASSERT_TRUE(view->errorBanner()->isVisible());
    EXPECT_EQ(view->header()->sidebarToggle()->mapTo(view.get(), QPoint(0, 0)), toggle) << "the header moved";
    const QList<QPoint> during = positions();
    ASSERT_EQ(during.size(), before.size());
    ASSERT_FALSE(before.isEmpty());
    // The first control's movement becomes the yardstick for the rest. If it went from (500, 200)
    // to (500, 240), the shift is (0, 40) and each other control must move by just that. The two
    // checks on the lists above make first() and the indexing below valid.
    const QPoint shift = during.first() - before.first();
    EXPECT_EQ(shift.x(), 0);
    EXPECT_GT(shift.y(), 0);
    for (qsizetype index = 0; index < before.size(); ++index)
        EXPECT_EQ(during.at(index) - before.at(index), shift) << describe(controls.at(index));
    tracker->setErrorMessage(std::nullopt);
    settle();
    ASSERT_FALSE(view->errorBanner()->isVisible());
    EXPECT_EQ(positions(), before) << "when the banner goes";
}

// Covers twelve combinations of width, sidebar and section, and looks at whatever labels, buttons
// and combo boxes the section contains instead of a fixed list.
TEST_F(ReachableControlsTest, TheErrorBannerCoversNoHeadingNorControlOfTheSection)
{
    addRulesOfADay();
    // Fills the trends pane, since its heading is looked for below when that section is selected.
    installTrendsView(view->trends()->trendsPane(), *tracker, *authSession);
    // What shows on screen of a widget: its rectangle within every widget that holds it (scrolled areas clip).
    const auto shownPart = [this](QWidget* widget) {
        // Starts from the whole widget and intersects it with each ancestor below the view. A
        // label 30 high at y 680 in a pane ending at 690 keeps 10 pixels; one scrolled fully out
        // ends up empty.
        QRect shown(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
        for (QWidget* holder = widget->parentWidget(); holder && holder != view.get(); holder = holder->parentWidget())
            shown &= QRect(holder->mapTo(view.get(), QPoint(0, 0)), holder->size());
        return shown;
    };
    using Section = ContentViewModel::Section;
    for (const int width : kWindowWidths) {
        for (const bool sidebar : {true, false}) {
            for (const Section section : {Section::dashboard, Section::trends}) {
                resizeTo(width, sidebar);
                view->model().selectSection(section);
                tracker->setErrorMessage(QStringLiteral("This group is used by an active block or recurring rule."));
                settle();
                SCOPED_TRACE(testing::Message() << width << " sidebar " << sidebar << " section " << int(section));
                ASSERT_TRUE(view->errorBanner()->isVisible());
                const QRect banner(view->errorBanner()->mapTo(view.get(), QPoint(0, 0)), view->errorBanner()->size());
                QStringList looked;
                for (QWidget* part : view->sections()->findChildren<QWidget*>()) {
                    const auto* label = qobject_cast<QLabel*>(part);
                    const bool shows = (label && !label->text().isEmpty()) || qobject_cast<QAbstractButton*>(part) ||
                                       qobject_cast<QComboBox*>(part);
                    // findChildren() also returns widgets of the section not selected and those
                    // scrolled away. They cannot be covered on screen, so they are skipped.
                    if (!shows || !part->isVisible() || shownPart(part).isEmpty())
                        continue;
                    looked.append(label ? label->text() : QString::fromStdString(describe(part)));
                    EXPECT_FALSE(shownPart(part).intersects(banner))
                        << "the banner covers " << looked.last().toStdString();
                }
                // Proves the loop really examined this section: without its heading among the
                // widgets looked at, finding no overlap would mean nothing.
                EXPECT_TRUE(looked.contains(section == Section::dashboard ? QStringLiteral("Your Day")
                                                                          : QStringLiteral("Trends")));
                // The error is cleared so that the next combination again starts without a banner.
                tracker->setErrorMessage(std::nullopt);
                settle();
            }
        }
    }
}

/// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double contrastRatio(const QColor& first, const QColor& second)
{
    // Gives 0 for black and 1 for white, since the three weights add up to 1. Each channel, from 0
    // to 1, is made linear before it is weighted.
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    // Sorting the two luminances makes the order of the arguments irrelevant and keeps the ratio
    // at 1 or more. White on black gives 1.05 / 0.05 = 21, and a colour on itself gives 1.
    const double lighter = std::max(luminance(first), luminance(second));
    const double darker = std::min(luminance(first), luminance(second));
    return (lighter + 0.05) / (darker + 0.05);
}

// Judges the pixels actually drawn and not the palette's entries, so a heading with a fixed colour
// that suits only one of the two palettes is caught.
TEST_F(ReachableControlsTest, TheRulesSectionHeadingsReadInALightAndADarkDesktopPalette)
{
    addRulesOfADay();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    // The palette in force is both the light case and the value put back at the end. The palette
    // belongs to the whole application, so a dark one left behind would reach later tests.
    const QPalette light = QApplication::palette();
    for (const auto& [name, desktop] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        QApplication::setPalette(desktop);
        settle();
        // The grab has to follow settle(), which lets the palette change reach the widgets. Widget
        // coordinates are used as pixel coordinates below, which holds at a device pixel ratio of
        // 1.
        const QImage window = view->grab().toImage();
        for (QAbstractButton* heading : {panel->groupsHeader(), panel->rulesHeader()}) {
            SCOPED_TRACE(testing::Message() << name << " " << qPrintable(heading->text()));
            // The title's pixels as the window shows them: the most common colour is its background, and the one
            // that stands out most from it is the title's ink.
            const QRect title =
                QRect(heading->mapTo(view.get(), QPoint(16, 0)),
                      QSize(heading->fontMetrics().horizontalAdvance(heading->text()), heading->height()));
            // QImage::pixel() must not be asked for a point outside the image, so the title has to
            // lie wholly within the grabbed window.
            ASSERT_TRUE(window.rect().contains(title));
            QHash<QRgb, int> counts;
            for (int y = title.top(); y <= title.bottom(); ++y)
                for (int x = title.left(); x <= title.right(); ++x)
                    ++counts[window.pixel(x, y)];
            const QRgb background =
                std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](const auto& a, const auto& b) {
                    return a.second < b.second;
                })->first;
            // Begins at the contrast of a colour with itself. Smoothed letter edges blend ink and
            // background and so score lower than solid ink, which is why the maximum is taken.
            // Greys 40 and 230, the dark palette's window and its text, would give about 11.8,
            // well over the 4.5 required.
            double strongest = 1;
            for (auto it = counts.keyBegin(); it != counts.keyEnd(); ++it)
                strongest = std::max(strongest, contrastRatio(QColor(*it), QColor(background)));
            EXPECT_GE(strongest, 4.5) << "on " << qPrintable(QColor(background).name());
        }
    }
    QApplication::setPalette(light);
}

TEST_F(ReachableControlsTest, IconOnlyControlsHaveNamesAndTooltips)
{
    addRulesOfADay();
    resizeTo(1100, true);
    // The name must match exactly, while the tooltip may say anything as long as it is not empty.
    const auto expectNamed = [](QWidget* control, const char* name) {
        EXPECT_EQ(control->accessibleName(), QString::fromUtf8(name));
        EXPECT_FALSE(control->toolTip().isEmpty()) << name;
    };
    const QList<GroupRow*> rows = panel->groupRows();
    ASSERT_EQ(rows.size(), 2);
    expectNamed(rows[0]->deleteButton(), "Delete Group");
    expectNamed(view->header()->sidebarToggle(), "Toggle Sidebar");
    expectNamed(view->header()->previousDayButton(), "Previous day");
    expectNamed(view->header()->nextDayButton(), "Next day");
    expectNamed(view->errorBanner()->closeButton(), "Dismiss");

    // The rules stand below the groups, the last of them out of view at this size: the pane scrolled to their top,
    // as a user does (only the cards in reach of the view are made).
    QWidget* pane = panel->rulesList();
    // Climbs from the rules list to the nearest enclosing scroll area and ends at null if there is
    // none. The assertion after the loop is what makes the static_cast valid.
    while (pane && !qobject_cast<QScrollArea*>(pane))
        pane = pane->parentWidget();
    ASSERT_TRUE(pane);
    auto* area = static_cast<QScrollArea*>(pane);
    // The list's top is taken in the coordinates of the scrolled widget, which is what the scroll
    // bar counts in. A value past the end is held to the bar's maximum. The cards are read only
    // after the settle() that follows.
    area->verticalScrollBar()->setValue(panel->rulesList()->mapTo(area->widget(), QPoint(0, 0)).y());
    settle();
    QList<RuleCard*> cards = panel->ruleCards();
    ASSERT_EQ(cards.size(), 3);
    // One of the three cards must show no corner button. Of the two left, the one-time block comes
    // first, and the names below differ by kind: "Delete Block" for it, "Delete Rule" for the
    // other.
    cards.removeIf([](const RuleCard* card) { return !card->cornerButton()->isVisible(); });
    ASSERT_EQ(cards.size(), 2);
    ASSERT_TRUE(cards[0]->isOneTime());
    expectNamed(cards[0]->cornerButton(), "Delete Block");
    expectNamed(cards[1]->cornerButton(), "Delete Rule");
    // Every button of the rules panel can be named by a screen reader.
    for (QWidget* control : rulesControls()) {
        const auto* button = qobject_cast<QAbstractButton*>(control);
        EXPECT_TRUE(!control->accessibleName().isEmpty() || (button && !button->text().isEmpty()))
            << control->metaObject()->className();
    }
}

TEST_F(ReachableControlsTest, EveryButtonWithoutTextHasAName)
{
    addRulesOfADay();
    resizeTo(1100, true);
    // Returns the class and tooltip of each nameless button in one string, so a failure lists them
    // together and an empty string means there are none. Visibility is asked relative to the root,
    // which also works for the sheet below, although that is never shown.
    const auto unnamed = [](const QWidget* root) {
        QStringList found;
        for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
            // Qt's own composite widgets (the calendar's month arrows) are named by Qt's accessibility; what is hidden
            // is not read.
            if (button->inherits("QToolButton") || QByteArray(button->metaObject()->className()).startsWith("QTable") ||
                !button->isVisibleTo(root))
                continue;
            if (button->text().isEmpty() && button->accessibleName().isEmpty())
                found.append(QString::fromUtf8(button->metaObject()->className()) + u' ' + button->toolTip());
        }
        return found.join(u", ").toStdString();
    };
    EXPECT_EQ(unnamed(view.get()), "");
    BlockSheet sheet(*tracker, std::nullopt, std::nullopt);
    EXPECT_EQ(unnamed(&sheet), "");
}

} // namespace
} // namespace vesper::ui
