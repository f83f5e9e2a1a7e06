// The signed-in window's content: defaults, the sidebar's widths, day navigation, the error banner's 5 s and
// Always On, driven through the widgets offscreen.

#include "ui/main/ContentView.h"

#include "account/AuthSessionManager.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "support/AccessibleAction.h"
#include "support/ActiveWindow.h"
#include "support/EventWait.h"
#include "tracker/TrackerFixture.h"
#include "ui/main/AlwaysOnControl.h"
#include "ui/main/DashboardPanes.h"
#include "ui/main/ErrorBanner.h"
#include "ui/main/HeaderBar.h"
#include "ui/main/SidebarPanel.h"
#include "ui/widgets/CapsuleButton.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QRegion>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace vesper::ui {
namespace {

using test::TrackerFixture;

class ContentViewTest : public ::testing::Test
{
protected:
    ContentViewTest()
    {
        // The clock is set before the tracker is made, so the tracker starts at 14:00 UTC on March
        // 5, 2025. That is well past the 4:00 day boundary, so the calendar date and the tracked
        // day agree unless a test picks an earlier hour.
        fixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        tracker = fixture.makeTracker();
        authSession =
            std::make_unique<account::AuthSessionManager>(account::AuthConfig(), secrets, *fixture.clock, browser);
        view = std::make_unique<ContentView>(*tracker, *authSession, fixture.store.get());
        view->resize(1200, 760);
        view->show();
        // Brings the widgets up to date at once, so that a test can read them without first
        // running the event loop.
        view->refreshNow();
    }

    HeaderBar& header() { return *view->header(); }
    // Presses the button as a user would and applies the resulting refresh before returning. Tests
    // that check what the event loop alone brings about call QTest::mouseClick themselves instead.
    void click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        view->refreshNow();
    }

    // Members are destroyed from the last to the first: the view goes before the session manager
    // and tracker it was built on, and those go before the clock, secrets and browser they were
    // given. Keep that order when adding a member.
    TrackerFixture fixture;
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<account::AuthSessionManager> authSession;
    std::unique_ptr<ContentView> view;
};

TEST_F(ContentViewTest, AFreshStartShowsTheDashboardWithItsDefaults)
{
    ContentViewModel& model = view->model();
    // The least width is the narrowest open sidebar plus the main column: 72 + 900 = 972, so
    // opening the sidebar in the smallest window still leaves the column its 900.
    EXPECT_EQ(view->minimumSize(), QSize(972, 620));
    EXPECT_EQ(model.selectedSection(), ContentViewModel::Section::dashboard);
    EXPECT_EQ(view->sections()->currentWidget()->objectName(), "dashboardSection");
    EXPECT_FALSE(model.isSidebarOpen());
    EXPECT_FALSE(view->sidebar()->isVisible());
    EXPECT_EQ(model.timelineMode(), ContentViewModel::TimelineMode::normal);
    // Nothing is stored yet, so both fractions are the defaults used when a key is absent.
    EXPECT_DOUBLE_EQ(model.dashboardLeftTopFraction(), 0.67);
    EXPECT_DOUBLE_EQ(model.dashboardRightTopFraction(), 0.42);
    EXPECT_FALSE(view->errorBanner()->isVisible());
}

TEST_F(ContentViewTest, StoredSplitsAreHeldToTheirRange)
{
    // Written to the store behind the model's back, and read without a refresh in between: 0.9
    // comes back as the upper bound 0.7, while 0.5 lies in the range and is unchanged.
    fixture.store->setString(ContentViewModel::kLeftTopFractionKey, "0.9");
    fixture.store->setString(ContentViewModel::kRightTopFractionKey, "0.5");
    EXPECT_DOUBLE_EQ(view->model().dashboardLeftTopFraction(), 0.7);
    EXPECT_DOUBLE_EQ(view->model().dashboardRightTopFraction(), 0.5);
    // Text that is no number gives the default 0.67. Had it been read as 0 and then clamped, the
    // result would be the lower bound 0.3.
    fixture.store->setString(ContentViewModel::kLeftTopFractionKey, "garbage");
    EXPECT_DOUBLE_EQ(view->model().dashboardLeftTopFraction(), 0.67);
}

TEST_F(ContentViewTest, TheSidebarWidthFollowsTheContentWidth)
{
    // The open sidebar takes what the content width leaves beyond 900, held between 72 and 220:
    // 1000 gives 100, 1120 gives 220, 1500 would give 600 and stays at 220, and 900 would give 0
    // and stays at 72.
    const struct
    {
        int contentWidth;
        int sidebar;
    } cases[] = {{900, 72}, {972, 72}, {1000, 100}, {1120, 220}, {1500, 220}};
    for (const auto& c : cases)
        EXPECT_EQ(ContentViewModel::sidebarWidth(c.contentWidth, true), c.sidebar) << c.contentWidth;
    // A closed sidebar takes no width, however wide the content is.
    EXPECT_EQ(ContentViewModel::sidebarWidth(1500, false), 0);

    click(header().sidebarToggle());
    EXPECT_TRUE(view->sidebar()->isVisible());
    // The same arithmetic through the real widgets: the open sidebar must follow a resize of the
    // window, to 1000 - 900 = 100 and then to its upper limit.
    view->resize(1000, 700);
    view->refreshNow();
    EXPECT_EQ(view->sidebar()->width(), 100);
    view->resize(1500, 700);
    view->refreshNow();
    EXPECT_EQ(view->sidebar()->width(), 220);
}

TEST_F(ContentViewTest, TheSidebarSwitchesSectionsAndTheHeaderFollows)
{
    click(header().sidebarToggle());
    auto rows = view->sidebar()->findChildren<SidebarRow*>();
    // Asserted rather than expected, because the rows are indexed below. The first row stands for
    // the dashboard and the second for trends.
    ASSERT_EQ(rows.size(), 5);
    click(rows[1]);
    EXPECT_EQ(view->model().selectedSection(), ContentViewModel::Section::trends);
    EXPECT_EQ(view->sections()->currentWidget()->objectName(), "trendsSection");
    EXPECT_TRUE(rows[1]->isSelected());
    EXPECT_FALSE(rows[0]->isSelected());
    // The back button and the date button take turns: a section other than the dashboard offers
    // the way back, and the dashboard offers the day.
    EXPECT_TRUE(header().backButton()->isVisible());
    EXPECT_FALSE(header().dateButton()->isVisible());
    click(header().backButton());
    EXPECT_EQ(view->model().selectedSection(), ContentViewModel::Section::dashboard);
    EXPECT_TRUE(header().dateButton()->isVisible());
    EXPECT_FALSE(header().backButton()->isVisible());
}

TEST_F(ContentViewTest, TheDayTitleBeforeTheBoundaryNamesThePreviousDay)
{
    // The day starts at 4:00, so 2:30 on March 6 still belongs to March 5, and both the title and
    // the calendar must say so.
    tracker->setSelectedDate(TrackerFixture::utc(2025, 3, 6, 2, 30));
    view->refreshNow();
    EXPECT_EQ(header().dateButton()->text(), "March 5, 2025");
    // The month view is made when the picker is first opened, and opens on that day.
    EXPECT_FALSE(header().findChild<QCalendarWidget*>());
    click(header().dateButton());
    ASSERT_TRUE(header().calendar());
    EXPECT_EQ(header().calendar()->selectedDate(), QDate(2025, 3, 5));
}

TEST_F(ContentViewTest, StepsBackAndForwardKeepTheTimeOfDay)
{
    // One day back from March 1 crosses a month's end: February 28 in 2025, and February 29 in the
    // leap year 2024 below. The hour stays at 11:00 in both.
    tracker->setSelectedDate(TrackerFixture::utc(2025, 3, 1, 11));
    view->refreshNow();
    click(header().previousDayButton());
    EXPECT_EQ(tracker->selectedDate(), TrackerFixture::utc(2025, 2, 28, 11));
    // No refresh comes between this and the click, so the step must start from the tracker's
    // current date and not from the one the header last showed.
    tracker->setSelectedDate(TrackerFixture::utc(2024, 3, 1, 11));
    click(header().previousDayButton());
    EXPECT_EQ(tracker->selectedDate(), TrackerFixture::utc(2024, 2, 29, 11));
    click(header().nextDayButton());
    EXPECT_EQ(tracker->selectedDate(), TrackerFixture::utc(2024, 3, 1, 11));
}

TEST_F(ContentViewTest, TodayIsTheEndOfTheWayForward)
{
    // With the current moment selected there is nothing to go forward to, and a Today button would
    // lead nowhere, so the one is disabled and the other hidden.
    tracker->setSelectedDate(fixture.clock->now());
    view->refreshNow();
    EXPECT_FALSE(header().nextDayButton()->isEnabled());
    EXPECT_FALSE(header().todayButton()->isVisible());
    click(header().previousDayButton());
    EXPECT_TRUE(header().nextDayButton()->isEnabled());
    EXPECT_TRUE(header().todayButton()->isVisible());
    click(header().todayButton());
    // The test clock stands still unless it is moved, so the date set by the button can be
    // compared for equality: it is the present moment, not the start of the day.
    EXPECT_EQ(tracker->selectedDate(), fixture.clock->now());
    EXPECT_FALSE(header().todayButton()->isVisible());
}

TEST_F(ContentViewTest, APickedDayStartsAtTheDayBoundary)
{
    // The calendar is made when the picker is first opened, so this click has to come before
    // calendar() is used.
    click(header().dateButton());
    EXPECT_TRUE(view->model().isDatePickerPresented());
    emit header().calendar()->clicked(QDate(2025, 3, 10));
    view->refreshNow();
    // The picked day is selected from 4:00, not from midnight: 0:00 on March 10 lies before the
    // boundary and would count as March 9.
    EXPECT_EQ(tracker->selectedDate(), TrackerFixture::utc(2025, 3, 10, 4));
    EXPECT_EQ(header().dateButton()->text(), "March 10, 2025");
    // A future day: forward stays open, and Today comes back.
    EXPECT_TRUE(header().nextDayButton()->isEnabled());
    EXPECT_TRUE(header().todayButton()->isVisible());
}

TEST_F(ContentViewTest, TheModePickerSwitchesTheTimelineMode)
{
    click(header().granularSegment());
    EXPECT_EQ(view->model().timelineMode(), ContentViewModel::TimelineMode::granular);
    // Pressing the segment that is already chosen changes nothing; the segments select a mode,
    // they do not toggle it.
    click(header().granularSegment());
    EXPECT_EQ(view->model().timelineMode(), ContentViewModel::TimelineMode::granular);
    click(header().normalSegment());
    EXPECT_EQ(view->model().timelineMode(), ContentViewModel::TimelineMode::normal);
}

TEST_F(ContentViewTest, TheHeaderFitsItsRowOnlyOnceItsLayoutGaveItAWidth)
{
    // Not yet laid out, a header has the stand-in width a new widget starts with, narrower than any row: fitting at it
    // would hide the parts that give way, only for the first layout to show them again.
    ContentView unshown(*tracker, *authSession, fixture.store.get());
    auto* feedback = unshown.header()->findChild<QWidget*>(QStringLiteral("feedbackButton"));
    ASSERT_NE(feedback, nullptr);
    // Asks for isHidden() because isVisible() is false for every child of a window that has not
    // been shown. This way the check tells whether the header itself hid the button.
    EXPECT_FALSE(feedback->isHidden());
    unshown.resize(1100, 720);
    unshown.show();
    unshown.refreshNow();
    EXPECT_TRUE(feedback->isVisible());
}

TEST_F(ContentViewTest, EveryTextOfTheHeaderShowsWholeWithTodayAtEveryWindowSize)
{
    // Beside an open sidebar the main column keeps 900 px at any window width up to 1120: the narrowest header. The
    // day is changed after the window has its size, as a user does, so that "Today" comes into a laid-out row.
    const Date today = fixture.clock->now();
    // A day's length in seconds earlier, which gives March 4 at 14:00: another day than today, so
    // the Today button has to appear.
    const Date yesterday = today - 86400.0;
    const Date longTitle = TrackerFixture::utc(2024, 9, 28, 12);
    // The height of the row before any case has run. It is compared in each case, since a header
    // that grew would push the content below it down.
    const int height = header().height();
    const struct
    {
        QSize size;
        bool sidebar;
        Date day;
    } cases[] = {
        {{1100, 720}, true, yesterday},  {{1100, 720}, true, today},      {{1100, 720}, true, longTitle},
        {{1100, 720}, false, yesterday}, {{1000, 720}, false, yesterday}, {{972, 620}, true, longTitle},
        {{972, 620}, false, yesterday},  {{1920, 1080}, true, longTitle},
    };
    for (const auto& c : cases) {
        // Each case starts on the current day, so the row is laid out without the Today button
        // first. The day is changed only after the window has its new size and its layout events
        // have run.
        tracker->setSelectedDate(today);
        if (view->model().isSidebarOpen() != c.sidebar)
            view->model().toggleSidebar();
        view->resize(c.size);
        view->refreshNow();
        QCoreApplication::processEvents();
        tracker->setSelectedDate(c.day);
        view->refreshNow();
        QCoreApplication::processEvents();
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " sidebar " << c.sidebar << " "
                                        << qPrintable(header().dateButton()->text()));
        // Makes sure the case sets up what it is meant to test; without the Today button the
        // fitting checks below would run on an easier row.
        ASSERT_EQ(header().todayButton()->isVisible(), c.day != today);
        EXPECT_EQ(header().height(), height) << "the content below moved";
        const QRect bar = header().rect();
        int shown = 0;
        for (QWidget* part : header().findChildren<QWidget*>()) {
            // Leaves out hidden parts and whatever belongs to another window, such as a popup and
            // the widgets inside it. findChildren follows ownership and would return those too,
            // though they take no place in the row.
            if (!part->isVisible() || part->isWindow() || part->window() != view.get())
                continue;
            // Positions are relative to the direct parent, so a nested part is first mapped to the
            // header's coordinates before it is compared with the header's rectangle.
            const QRect place(part->mapTo(&header(), QPoint(0, 0)), part->size());
            EXPECT_TRUE(bar.contains(place)) << qPrintable(part->objectName()) << " lies outside the header";
            const auto* capsule = qobject_cast<CapsuleButton*>(part);
            const auto* label = qobject_cast<QLabel*>(part);
            if (capsule || label) {
                ++shown;
                // The size hint is the width the text asks for, so a narrower capsule or label
                // would cut or shorten it.
                EXPECT_GE(part->width(), part->sizeHint().width())
                    << qPrintable(capsule ? capsule->text() : label->text()) << " is cut";
            }
        }
        // Without a lower bound on what was examined, a header that hid all its texts would pass
        // the loop.
        EXPECT_GE(shown, 3);
    }
}

/// Counts the paints of every widget in the window, by object name (or class, for unnamed ones).
class PaintCounter : public QObject
{
public:
    // The filter goes on the window and on the children it has at this moment. A widget created
    // later is not watched, so make the counter after the window is complete.
    explicit PaintCounter(QWidget& window)
    {
        window.installEventFilter(this);
        for (QWidget* widget : window.findChildren<QWidget*>())
            widget->installEventFilter(this);
    }
    // One entry per paint event, in the order of painting; a widget that painted twice appears
    // twice. The names are printed when a case fails.
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.append(watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                           : watched->objectName());
        // Returning false passes the event on, so the widgets still paint as usual while they are
        // being watched.
        return false;
    }
};

/// Runs the posted refresh and the repaint it asked for.
void settle()
{
    // Several turns, because handling one event can post the next: a refresh may ask for a new
    // layout, and that for a repaint.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

TEST_F(ContentViewTest, ATrackerChangeRepaintsOnlyWhatShowsSomethingElse)
{
    struct Case
    {
        const char* name;
        // Applied while the counter is watching; whatever it sets off has to be caused within this
        // call or the settle() that follows.
        std::function<void()> change;
        /// Some part of the window must be painted again; else none may be.
        bool showsSomethingElse;
    };
    const QList<Case> cases = {
        {"a switch within the application: a new refresh time",
         [this] {
             // Moves the clock by a second so that the published time differs from the last one.
             // With an equal value the case could pass without a change having been made.
             fixture.clock->advance(1);
             tracker->loop().publishLastRefresh(fixture.clock->now());
         },
         false},
        {"a switch to another application: its name and a new refresh time",
         [this] {
             fixture.clock->advance(1);
             tracker->loop().publishActiveApplicationName(QStringLiteral("Mail"));
             tracker->loop().publishLastRefresh(fixture.clock->now());
         },
         false},
        {"the timeline mode", [this] { click(header().granularSegment()); }, true},
        {"the sidebar", [this] { view->model().toggleSidebar(); }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears pending paints left by the fixture or the previous case; otherwise they would be
        // counted against this one.
        settle();
        // Lives for one pass of the loop, so each case counts from an empty list, and its filters
        // go with it.
        PaintCounter counter(*view);
        test.change();
        settle();
        if (test.showsSomethingElse)
            EXPECT_FALSE(counter.painted.isEmpty());
        else
            EXPECT_TRUE(counter.painted.isEmpty()) << qPrintable(counter.painted.join(u' '));
    }
}

TEST_F(ContentViewTest, TheBannerShowsAMessageUntilItsOwnWaitEnds)
{
    // Shortens the wait so that the test need not sit through the real one. The pauses below use
    // the same scaling, so their proportions to this delay hold.
    view->model().setErrorClearDelay(test::scaledMilliseconds(300));
    tracker->setErrorMessage(QStringLiteral("First"));
    view->refreshNow();
    EXPECT_TRUE(view->errorBanner()->isVisible());
    EXPECT_EQ(view->errorBanner()->message(), "First");

    // A second message within the wait replaces the first and gets its own wait.
    QTest::qWait(test::scaledMilliseconds(150));
    tracker->setErrorMessage(QStringLiteral("Second"));
    // This ends 350 units after the first message, whose own wait would have run out at 300. The
    // second came at 150 and lasts until 450, so it must still be there.
    QTest::qWait(test::scaledMilliseconds(200));
    EXPECT_EQ(tracker->errorMessage(), QString("Second"));
    // The message goes away in the tracker itself, not just in the banner. The loop gives it far
    // longer than the delay, so a slow run does not fail.
    EXPECT_TRUE(test::runEventsUntil([&] { return !tracker->errorMessage(); }, 2000));
    view->refreshNow();
    EXPECT_FALSE(view->errorBanner()->isVisible());

    // The close button clears at once.
    tracker->setErrorMessage(QStringLiteral("Third"));
    view->refreshNow();
    click(view->errorBanner()->closeButton());
    EXPECT_FALSE(tracker->errorMessage());
    EXPECT_FALSE(view->errorBanner()->isVisible());
}

TEST_F(ContentViewTest, TheBannersNoticesOutlastItsMessagesWaitUntilItIsClosed)
{
    view->model().setErrorClearDelay(300);
    const QString notice = QStringLiteral("The settings file could not be read completely; a copy was kept at x.");
    // Notices are kept apart from the error message: the message has a wait, the notices stay
    // until the banner is closed.
    tracker->addErrorNotices({notice});
    tracker->setErrorMessage(QStringLiteral("Start at login update failed: denied"));
    view->refreshNow();
    // The message comes first and the notice follows on a line of its own.
    EXPECT_EQ(view->errorBanner()->message(), "Start at login update failed: denied\n" + notice);

    // The message's wait ends; the notice stays, and is said once however often it is added.
    EXPECT_TRUE(test::runEventsUntil([&] { return !tracker->errorMessage(); }, 2000));
    // Twice the delay, counted from when the message was already gone: a notice that had a wait of
    // its own of that length would have vanished by now.
    QTest::qWait(600);
    tracker->addErrorNotices({notice});
    view->refreshNow();
    EXPECT_TRUE(view->errorBanner()->isVisible());
    EXPECT_EQ(view->errorBanner()->message(), notice);

    // Closed, it is gone, and a reload does not bring it back.
    click(view->errorBanner()->closeButton());
    // A reload might report its troubles afresh, so the notices must still be empty after it and
    // not merely right after the click.
    tracker->reloadUsage(true, true);
    view->refreshNow();
    EXPECT_TRUE(tracker->errorNotices().isEmpty());
    EXPECT_FALSE(view->errorBanner()->isVisible());
}

/// Collects what a widget itself is asked to paint.
class PaintedRegion : public QObject
{
public:
    // Watches this widget alone. Paint events of its children are sent to the children and do not
    // add to the region.
    explicit PaintedRegion(QWidget& widget) { widget.installEventFilter(this); }
    // The union of the areas asked for in all paint events so far, in the widget's own
    // coordinates.
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// The sidebar's shadow lies on the view's own background, partly where no child lies (under the banner's row): an
// opening sidebar has the view paint all of it, or a strip of background without shadow stays there.
TEST_F(ContentViewTest, TheOpeningSidebarHasItsWholeShadowPainted)
{
    view->resize(1100, 700);
    // Lets the resize finish painting before the region starts to collect; a full repaint left
    // over from it would make the check pass by itself.
    settle();
    PaintedRegion region(*view);
    view->model().toggleSidebar();
    settle();
    ASSERT_TRUE(view->sidebar()->isVisible());
    // A strip 12 pixels wide from the sidebar's right edge down the whole view. At a width of 1100
    // the sidebar takes 1100 - 900 = 200, so the strip covers x from 200 to 211.
    const QRect shadow(view->sidebar()->width(), 0, 12, view->height());
    // Cuts the painted region down to the strip and requires the whole strip to remain, so a
    // single unpainted row in it fails the test.
    EXPECT_EQ(region.painted.intersected(shadow), QRegion(shadow));
}

// The banner as the window shows it after the one event-loop turn that follows a change of its text: as tall as its
// lines at its width, and above the section, which starts below it.
TEST_F(ContentViewTest, TheBannersHeightFollowsItsLinesInTheTurnOfTheChangeAndTheSectionLiesBelowIt)
{
    const QString notice = QStringLiteral("Saving settings failed: the disk is full.");
    const QString refusal = QStringLiteral("This group is used by an active block or recurring rule.");
    ErrorBanner* banner = view->errorBanner();
    auto* text = banner->findChild<QLabel*>(QStringLiteral("errorText"));
    ASSERT_NE(text, nullptr);
    const int lineSpacing = QFontMetrics(text->font()).lineSpacing();
    // Rectangles of widgets with different parents can be compared only in one coordinate system,
    // here the view's.
    const auto placeOf = [this](const QWidget* widget) {
        return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
    };
    // What shows of a widget: its rectangle within every widget that holds it (scrolled areas clip).
    const auto shownPart = [&](QWidget* widget) {
        QRect shown = placeOf(widget);
        for (QWidget* holder = widget->parentWidget(); holder && holder != view.get(); holder = holder->parentWidget())
            shown &= placeOf(holder);
        return shown;
    };
    // Checks the banner for a given number of lines and then everything that shows in the section
    // below it. The ASSERT leaves this lambda alone; the calling test goes on.
    const auto expectBannerOfLines = [&](int lines) {
        ASSERT_TRUE(banner->isVisible());
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the text is cut";
        EXPECT_GE(text->height(), lines * lineSpacing) << "a box too short for the lines";
        // Together with the line above this pins the height to one whole line count: for 2 lines,
        // at least 2 and less than 3 line spacings.
        EXPECT_LT(text->height(), (lines + 1) * lineSpacing) << "a box taller than the lines";
        EXPECT_TRUE(placeOf(banner).contains(placeOf(text))) << "the banner cuts its text";
        const int bannerBottom = placeOf(banner).bottom();
        EXPECT_GT(placeOf(view->sections()).top(), bannerBottom);
        int below = 0;
        for (QWidget* part : view->sections()->findChildren<QWidget*>()) {
            const QRect shown = shownPart(part);
            // Parts that are hidden or scrolled out of sight have no place on the screen that the
            // banner could cover.
            if (!part->isVisible() || shown.isEmpty())
                continue;
            ++below;
            EXPECT_GT(shown.top(), bannerBottom) << "the banner covers " << qPrintable(part->objectName());
        }
        // Guards against a loop that found next to nothing to compare, which would pass without
        // saying anything about the section.
        EXPECT_GT(below, 10);
    };
    // The turn in which the tracker's change reaches the view, and nothing more.
    const auto oneTurn = [] { QCoreApplication::processEvents(); };

    const struct
    {
        QSize size;
        bool sidebar;
    } cases[] = {{{1366, 700}, false}, {{1100, 700}, true}, {{972, 620}, true}, {{972, 620}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " sidebar " << c.sidebar);
        if (view->model().isSidebarOpen() != c.sidebar)
            view->model().toggleSidebar();
        view->resize(c.size);
        view->refreshNow();
        QCoreApplication::processEvents();
        // Where the section lies with no banner, at this size and sidebar state. The end of the
        // case compares against it.
        const int sectionTop = placeOf(view->sections()).top();

        // Walks the banner through one line, two, back to one and two again, so that both growing
        // and shrinking are checked. The change has to arrive through the event loop, which is why
        // refreshNow() is not called here.
        tracker->addErrorNotices({notice});
        oneTurn();
        expectBannerOfLines(1);
        tracker->setErrorMessage(refusal);
        oneTurn();
        expectBannerOfLines(2);
        tracker->setErrorMessage(std::nullopt);
        oneTurn();
        expectBannerOfLines(1);
        tracker->setErrorMessage(refusal);
        oneTurn();
        expectBannerOfLines(2);
        // Closed, it is gone, and the section is back where it was.
        QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
        oneTurn();
        // Closing clears the notice as well as the message, which also leaves the next case with
        // an empty banner to start from.
        EXPECT_FALSE(banner->isVisible());
        EXPECT_EQ(placeOf(view->sections()).top(), sectionTop);
    }
}

// With nothing to say there is no band where the banner would be: on every page the cards start under the header,
// at the section's own top margin; a message puts the banner between them.
TEST_F(ContentViewTest, WithoutAMessageTheCardsStartUnderTheHeaderAndAMessagePutsTheBannerBetween)
{
    const auto placeOf = [this](const QWidget* widget) {
        return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
    };
    using Section = ContentViewModel::Section;
    const struct
    {
        const char* name;
        Section section;
        // A function, not a pointer, because the right column moves between the sections: trends
        // has none while the dashboard is shown, so it can be looked up only after its page is
        // selected.
        std::function<QWidget*()> firstCard;
    } pages[] = {
        {"dashboard", Section::dashboard, [this] { return view->dashboard()->leftColumn()->topPane(); }},
        {"trends", Section::trends, [this] { return view->trends()->rightColumn()->topPane(); }},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        view->model().selectSection(page.section);
        view->refreshNow();
        QCoreApplication::processEvents();
        QWidget* sectionPage = view->sections()->currentWidget();
        const int headerBottom = placeOf(view->header()).bottom();
        // QRect::bottom() is the last row inside the rectangle, so the first row below the header
        // is one further. A header 50 high at the top ends at 49, and with a margin of 8 the cards
        // would start at 58.
        const int cardsStart = headerBottom + 1 + sectionPage->layout()->contentsMargins().top();
        ASSERT_TRUE(page.firstCard()->isVisible());
        EXPECT_FALSE(view->errorBanner()->isVisible());
        EXPECT_EQ(placeOf(page.firstCard()).top(), cardsStart) << "an empty band under the header";

        tracker->setErrorMessage(QStringLiteral("Start at login update failed: denied"));
        QCoreApplication::processEvents();
        ASSERT_TRUE(view->errorBanner()->isVisible());
        const QRect banner = placeOf(view->errorBanner());
        EXPECT_GT(banner.top(), headerBottom);
        EXPECT_GT(placeOf(page.firstCard()).top(), banner.bottom());

        tracker->setErrorMessage(std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(placeOf(page.firstCard()).top(), cardsStart) << "the band stays after the message went";
    }
}

TEST_F(ContentViewTest, ARefusedQuitShowsTheReasonInTheBanner)
{
    tracker->rules().setAlwaysOnEnabled(true);
    // Asking is what produces the message: the refusal returns false and leaves its reason as the
    // tracker's error message, which the banner then shows.
    EXPECT_FALSE(tracker->rules().shouldAllowQuit());
    view->refreshNow();
    ASSERT_TRUE(tracker->errorMessage());
    EXPECT_TRUE(view->errorBanner()->isVisible());
    EXPECT_EQ(view->errorBanner()->message(), *tracker->errorMessage());
}

TEST_F(ContentViewTest, AlwaysOnTurnsOnWithItsProtections)
{
    AlwaysOnControl& control = *header().alwaysOnControl();
    EXPECT_FALSE(control.switchWidget()->isOn());
    QTest::mouseClick(control.switchWidget(), Qt::LeftButton);
    view->refreshNow();
    // One click sets three settings: Always On brings lock mode and the prevention of quitting
    // with it.
    EXPECT_TRUE(tracker->hardBlockSettings().alwaysOnEnabled);
    EXPECT_TRUE(tracker->hardBlockSettings().lockModeEnabled);
    EXPECT_TRUE(tracker->hardBlockSettings().preventQuitDuringBlock);
    EXPECT_TRUE(control.switchWidget()->isOn());
    // Turned on by the user and with no strict block running, the switch stays free to be turned
    // off again, as the second click does.
    EXPECT_FALSE(control.switchWidget()->isLocked());
    // The relaunch agent is installed off the main thread.
    EXPECT_TRUE(test::runEventsUntil([&] { return fixture.serviceManager->relaunchAgentExists(); }))
        << qPrintable(fixture.serviceManager->calls().join(", "));

    QTest::mouseClick(control.switchWidget(), Qt::LeftButton);
    view->refreshNow();
    EXPECT_FALSE(tracker->hardBlockSettings().alwaysOnEnabled);
    EXPECT_FALSE(control.switchWidget()->isOn());
}

TEST_F(ContentViewTest, AlwaysOnIsReachedWithTabAndTurnedByAScreenReader)
{
    AlwaysOnSwitch* alwaysOn = header().alwaysOnControl()->switchWidget();
    EXPECT_EQ(alwaysOn->accessibleName(), QStringLiteral("Always On"));
    // Key presses and focus changes need an active window; without one focusWidget() could stay
    // null and the walk below would go nowhere.
    ASSERT_TRUE(test::activateWindow(*view));
    view->setFocus();
    QSet<QWidget*> reached;
    // Ends as soon as the switch has had the focus. The limit of 200 steps keeps the test from
    // running on forever if Tab goes round without reaching it.
    for (int step = 0; step < 200 && !reached.contains(alwaysOn); ++step) {
        // The key goes to whatever has the focus now, as it would from a keyboard, and to the view
        // while nothing has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Tab);
        if (QApplication::focusWidget())
            reached.insert(QApplication::focusWidget());
    }
    ASSERT_TRUE(reached.contains(alwaysOn));
    QTest::keyClick(alwaysOn, Qt::Key_Space);
    view->refreshNow();
    EXPECT_TRUE(tracker->hardBlockSettings().alwaysOnEnabled);
    EXPECT_TRUE(alwaysOn->isOn());

    // Goes through the accessibility interface instead of mouse or key, and must have the same
    // effect on the setting, the store and the switch.
    ASSERT_TRUE(test::toggleAccessibly(alwaysOn));
    view->refreshNow();
    EXPECT_FALSE(tracker->hardBlockSettings().alwaysOnEnabled);
    // Looks at the stored text as well, since a setting changed in memory alone would come back at
    // the next start.
    EXPECT_FALSE(fixture.store->string(QStringLiteral("vesper.blocking-state.v2"))
                     ->contains(QStringLiteral("\"alwaysOnEnabled\":true")));
    EXPECT_FALSE(alwaysOn->isOn());
    ASSERT_TRUE(test::toggleAccessibly(alwaysOn));
    view->refreshNow();
    EXPECT_TRUE(tracker->hardBlockSettings().alwaysOnEnabled);
    EXPECT_TRUE(alwaysOn->isOn());
}

TEST_F(ContentViewTest, AStrictBlockLocksAlwaysOnAndExplainsWhy)
{
    ASSERT_TRUE(tracker->rules().createAppGroup("Social", {{"Chat", "org.chat"}}, {}, {}, false));
    // Starts the block on the group just created, the sole one here. Both steps are asserted,
    // because without a running block the switch would not be locked and the rest would test
    // nothing.
    ASSERT_TRUE(tracker->rules().startSessionBlock(tracker->appGroups().first().id, 3600, true, 0, 0));
    view->refreshNow();
    AlwaysOnControl& control = *header().alwaysOnControl();
    // The switch shows on while the stored setting is still off, as the check after the click
    // confirms: the running block holds it on, not the user's choice.
    EXPECT_TRUE(control.switchWidget()->isOn());
    EXPECT_TRUE(control.switchWidget()->isLocked());

    QTest::mouseClick(control.switchWidget(), Qt::LeftButton, {}, QPoint(4, 12));
    view->refreshNow();
    EXPECT_FALSE(tracker->hardBlockSettings().alwaysOnEnabled);
    // A click on the locked switch changes no setting; it opens the explanation, which lists the
    // blocking group by name.
    EXPECT_TRUE(view->model().isAlwaysOnInfoPresented());
    EXPECT_EQ(control.popover()->titleText(), "Always On Locked");
    EXPECT_TRUE(control.popover()->bodyText().contains(QStringLiteral("\u2022 Social")))
        << qPrintable(control.popover()->bodyText());
}

} // namespace
} // namespace vesper::ui
