// The trends page offscreen over a whole tracker whose snapshots the test scripts, signed in to the loopback
// service whose "openai-agent" function labels targets: the loading and locked states, the sections and the range
// picker, the header's pill, the label manager's chips, and the automatic labelling with its fallback, its
// one-request-per-set rule and a page closed while a request is out.

#include "ui/trends/TrendsView.h"

#include "agent/AgentServiceFixture.h"
#include "support/AccessibleAction.h"
#include "support/AdultSiteListFile.h"
#include "support/RequestsUnderWay.h"
#include "tracker/AppUsageTracker.h"
#include "tracker/TrackerFixture.h"
#include "tracking/UsageDatabase.h"
#include "ui/trends/LabelManagerSheet.h"
#include "ui/trends/TrendsCharts.h"
#include "ui/trends/TrendsPalette.h"
#include "ui/widgets/CapsuleButton.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

namespace vesper::ui {
namespace {

namespace tp = trendspalette;
using Label = ProductivityLabel;
using test::TrackerFixture;

// The default duration of 3600 stands for one hour, and every target made here is an app. Tests
// tell targets apart by identifier, the key that labels are stored under and that requests carry.
ProductivityTarget target(const QString& identifier, const QString& title, double duration = 3600)
{
    return {.identifier = identifier, .kind = ProductivityTarget::Kind::app, .title = title, .duration = duration};
}

/// A snapshot past its lock with something in every section.
ProductivityTrendsSnapshot openSnapshot()
{
    // The lifetime total of 50,000 s is above the 43,200 s minimum, so the page unlocks. The three
    // parts add up to the tracked total: 8000 + 6000 + 6000 = 20,000. Tests that want another
    // state change the copy held in the fixture.
    ProductivityTrendsSnapshot snapshot{.lifetimeTrackedDuration = 50'000,
                                        .totalTrackedDuration = 20'000,
                                        .minimumTrackedDuration = 43'200,
                                        .productiveDuration = 8000,
                                        .neutralDuration = 6000,
                                        .distractingDuration = 6000};
    // The same tracked total as the current period, so changes come from the parts alone:
    // productive time goes from 6000 to 8000, while neutral and distracting time both go from 7000
    // to 6000.
    snapshot.previousPeriodTotals = ProductivityPeriodTotals{
        .trackedDuration = 20'000, .productiveDuration = 6000, .neutralDuration = 7000, .distractingDuration = 7000};
    // One target for each default label. Left to the defaults, Mail becomes productive and Mystery
    // neutral, while YouTube Viewer is labelled distracting before a request is made.
    snapshot.topTargets = {target("org.mail", "Mail"), target("org.mystery", "Mystery"),
                           target("org.youtube.viewer", "YouTube Viewer")};
    // Seven days starting at noon UTC on 1 March 2025, so the last bucket (i = 6) is 7 March with
    // 7000 s productive. Noon keeps the calendar date the same in time zones less than twelve
    // hours from UTC.
    for (int i = 0; i < 7; ++i) {
        snapshot.dailyBuckets.append({.id = QString::number(i),
                                      .date = Date(1'740'830'400 + i * 86'400.0),
                                      .productiveDuration = 1000.0 * (i + 1),
                                      .neutralDuration = 500,
                                      .distractingDuration = 800});
        snapshot.weekdayBuckets.append({.id = QString::number(i),
                                        .label = QString("D%1").arg(i),
                                        .productiveDuration = 600.0 * i,
                                        .sampleDayCount = 1});
    }
    // A single filled cell, so the heatmap test can compare hour 9 with the empty hour 10 beside
    // it.
    snapshot.heatmapCells = {{.weekdayIndex = 2, .hour = 9, .productiveDuration = 3600, .sampleDayCount = 1}};
    snapshot.targetMovements = {
        {.identifier = "org.mail", .title = "Mail", .currentDuration = 9000, .previousDuration = 3000}};
    // Twelve rules, more than the eight rows the page shows, so the limit is really put to the
    // test.
    for (int i = 0; i < 12; ++i)
        snapshot.blockFrictionInsights.append(
            {.id = QString::number(i), .groupName = QString("Group %1").arg(i), .disableCount = 3});
    return snapshot;
}

// The tracker takes its snapshots from a builder that copies `scripted`, so a test steers the page
// by editing that member and then causing a refresh. An edit alone changes nothing on screen.
// Replies have to be enqueued before the page is shown or a later snapshot is taken, since either
// can send a labelling request.
class TrendsViewTest : public agent::AgentServiceFixture
{
protected:
    void SetUp() override
    {
        AgentServiceFixture::SetUp();
        // A fixed time makes the results independent of the machine's clock, and laterSnapshot()
        // moves it on by hand.
        trackerFixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        const QString listPath = trackerFixture.directory.filePath(QStringLiteral("adult-domains.bin"));
        // Labelling sends nothing while this list cannot be read, so a readable list is the
        // starting point and one test swaps it for a missing file.
        ASSERT_TRUE(test::writeAdultSiteList(listPath, {QStringLiteral("adult.example")}));
        useAdultSiteList(listPath);
    }

    /// A new tracker over the list at the path (which need not exist).
    void useAdultSiteList(const QString& path)
    {
        // The old tracker goes first, so it is never alive while the list it was set up with is
        // replaced. The configuration is read after the swap and so belongs to the new list.
        tracker.reset();
        trackerFixture.adultSites = std::make_unique<AdultSiteBlocklist>(path);
        AppUsageTracker::Configuration configuration = trackerFixture.configuration();
        // Runs at each snapshot build and reads `scripted` at that moment. The range and time come
        // from the tracker's inputs, so a range chosen in the picker reaches the page even though
        // the rest is scripted.
        configuration.trendsSnapshotBuilder = [this](const trends::TrendsSnapshotInputs& inputs) {
            ++builds;
            ProductivityTrendsSnapshot snapshot = scripted;
            snapshot.generatedAt = inputs.now;
            snapshot.range = inputs.range;
            // All time has no earlier period to compare with, so the totals are dropped, which
            // also takes away the page's section on what changed.
            if (inputs.range == ProductivityTrendsRange::allTime)
                snapshot.previousPeriodTotals.reset();
            return snapshot;
        };
        tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
    }

    /// The page on screen, once it has taken its first snapshot.
    TrendsView& showPage(QSize size = {900, 900})
    {
        // The page refers to the tracker and the manager rather than owning them, so both must
        // exist before this call. A second call replaces the earlier page.
        view = std::make_unique<TrendsView>(*tracker, *manager);
        view->resize(size);
        view->show();
        EXPECT_TRUE(test::runEventsUntil([this] { return view->model().isShown(); }));
        // Applies what is pending at once, so callers can look at widgets straight away instead of
        // waiting for a scheduled refresh.
        view->refreshNow();
        return *view;
    }

    /// A later usage checkpoint: a due refresh publishes a new snapshot.
    void laterSnapshot()
    {
        // The refresh is not forced, so it depends on the clock having moved far enough. Without
        // the 301 s step the tracker could keep its present snapshot, and edits to `scripted`
        // would not show.
        trackerFixture.clock->advance(301);
        tracker->trends().refreshIfDue(tracker->now(), false);
        view->refreshNow();
    }

    // Also true before labelling has begun, so a wait on this alone can end too early. Where a
    // second round is expected, the test also checks that its request has arrived.
    bool labellingEnded() { return !view->model().frame().isAutoLabeling; }

    /// The model requests sent and not yet answered: one sent counts at once, so no wait shows that none was.
    qsizetype requestsUnderWay() const { return test::requestsUnderWay(manager->transport()); }

    // Searches the content of the scrolling sections alone, so widgets of the header or of the
    // locked state are not counted.
    template <typename T> QList<T*> sectionChildren(const QString& name) const
    {
        return view->sectionsContent()->findChildren<T*>(name);
    }

    /// The identifiers the model was asked about, request by request.
    QList<QStringList> askedIdentifiers() const
    {
        QList<QStringList> asked;
        for (const QJsonObject& body : modelRequests()) {
            // The second message holds the target list as JSON after 21 characters of text. If
            // that lead-in changes length, the parse fails quietly and gives an empty identifier
            // list, so this number has to follow the prompt's wording.
            const QString list = body["messages"].toArray()[1].toObject()["content"].toString().mid(21);
            QStringList identifiers;
            for (const QJsonValue& entry : QJsonDocument::fromJson(list.toUtf8()).array())
                identifiers.append(entry.toObject()["identifier"].toString());
            asked.append(identifiers);
        }
        return asked;
    }

    // Wraps the labels in the JSON object the model is expected to answer with. An empty array
    // names no target, which leaves the targets that were asked about to their defaults.
    static Reply labelsReply(const QJsonArray& labels)
    {
        return textReply(QString::fromUtf8(QJsonDocument(QJsonObject{{"labels", labels}}).toJson()));
    }

    // The order of these members matters: they are destroyed from last to first, so the page goes
    // before the tracker it refers to, and the tracker before the script and counter its builder
    // uses and the fixture it was configured from.
    TrackerFixture trackerFixture;
    ProductivityTrendsSnapshot scripted = openSnapshot();
    int builds = 0;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<TrendsView> view;
};

TEST_F(TrendsViewTest, ALockedHistoryNamesTheTimeLeftAndLabelsNothing)
{
    // 43,200 - 41,400 leaves 1800 s, the 30m in the text, and 41,400 / 43,200 is the 23/24 that
    // the bar should fill.
    scripted.lifetimeTrackedDuration = 41'400;
    // Forced, so the shortened history is in the tracker's snapshot before the page first reads
    // it.
    tracker->trends().refreshIfDue(tracker->now(), true);
    showPage();
    ASSERT_EQ(view->currentState()->objectName(), "trendsLocked");
    EXPECT_EQ(view->findChild<QLabel*>("lockedDetail")->text(),
              "Keep Vesperan running for 30m more to start productivity trends.");
    UnlockProgressBar* bar = view->unlockProgress();
    // With a width of zero the comparison below would hold as 0 = 0 and prove nothing.
    ASSERT_GT(bar->width(), 0);
    EXPECT_DOUBLE_EQ(bar->fillWidth(), bar->width() * 23.0 / 24.0);
    // Not even the distracting default of the locked snapshot's YouTube is stored, and nothing is asked.
    EXPECT_TRUE(tracker->productivityLabels().isEmpty());
    // The two checks cover different moments: this one sees a request that has been sent but not
    // answered, the next one sees those that reached the service.
    EXPECT_EQ(requestsUnderWay(), 0);
    EXPECT_TRUE(modelRequests().isEmpty());
}

TEST_F(TrendsViewTest, TheSectionsFollowTheRangeAndShowAtMostEightRulesUnderPressure)
{
    enqueue(labelsReply({}));
    showPage();
    ASSERT_EQ(view->currentState()->objectName(), "trendsSectionsScroll");
    EXPECT_EQ(sectionChildren<QWidget>("whatChangedSection").size(), 1);
    EXPECT_EQ(sectionChildren<QWidget>("frictionRow").size(), 8);
    // 20,000 s is 5 h 33 min 20 s, and the seconds are cut off.
    EXPECT_EQ(view->header()->trackedPill()->text(), "Tracked 5h 33m");

    const QList<QLabel*> details = sectionChildren<QLabel>("summaryDetail");
    ASSERT_EQ(details.size(), 4);
    // Productive time rose from 6000 to 8000, and 2000 / 6000 is 33%.
    EXPECT_EQ(details[0]->text(), "Increased 33%");
    EXPECT_EQ(details[0]->palette().color(QPalette::WindowText), tp::kProductive);
    // A fall from 7000 to 6000 is 14%. It has the productive colour although the number went down,
    // because the colour tells whether a change is good and not its direction.
    EXPECT_EQ(details[1]->text(), "Decreased 14%");
    EXPECT_EQ(details[1]->palette().color(QPalette::WindowText), tp::kProductive);
    // The productive share went from 6000 / 20,000 = 30% to 8000 / 20,000 = 40%, a difference in
    // points and not a relative change.
    EXPECT_EQ(details[2]->text(), "+10 percentage points");

    QComboBox* picker = view->header()->rangePicker();
    EXPECT_EQ(picker->currentText(), "30 Days");
    picker->setCurrentIndex(3);
    // Qt emits activated() when a user picks an entry and not when code sets the index, so the
    // test has to emit it for the page to take the new range.
    emit picker->activated(3);
    view->refreshNow();
    EXPECT_EQ(tracker->productivityTrendsRange(), ProductivityTrendsRange::allTime);
    EXPECT_EQ(picker->currentText(), "All Time");
    // The movements are still in the snapshot, so it is the missing previous totals that hide this
    // section. The rules under pressure need no comparison and stay.
    EXPECT_TRUE(sectionChildren<QWidget>("whatChangedSection").isEmpty());
    EXPECT_EQ(sectionChildren<QWidget>("frictionRow").size(), 8);
}

TEST_F(TrendsViewTest, WhatChangedSaysSoWhenAColumnOrBothAreEmpty)
{
    enqueue(labelsReply({}));
    // Mail fell from 4200 to 600, that is by 3600 s or one hour, so one column has an entry and
    // the other has none.
    scripted.targetMovements = {
        {.identifier = "org.mail", .title = "Mail", .currentDuration = 600, .previousDuration = 4200}};
    tracker->trends().refreshIfDue(tracker->now(), true);
    showPage();
    // Collects a column's non-empty texts in child order. The column has to exist, as value(0) of
    // an empty list is a null pointer that is then dereferenced.
    const auto texts = [this](const QString& column) {
        QStringList found;
        for (QLabel* label : sectionChildren<QWidget>(column).value(0)->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                found.append(label->text());
        }
        return found;
    };
    EXPECT_EQ(texts("increasedColumn"), (QStringList{"Increased most", "No meaningful change"}));
    EXPECT_EQ(texts("decreasedColumn"), (QStringList{"Decreased most", "Mail", "\u22121h"}));

    // With no movements at all, one message takes the place of both columns, unlike the case above
    // where the empty column keeps its heading.
    scripted.targetMovements.clear();
    laterSnapshot();
    EXPECT_TRUE(sectionChildren<QWidget>("increasedColumn").isEmpty());
    QWidget* section = sectionChildren<QWidget>("whatChangedSection").value(0);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->findChild<QLabel*>("emptyState")->text(), "No meaningful app or website changes yet.");
}

TEST_F(TrendsViewTest, PaintedChartsAnswerTooltipsByHitTests)
{
    enqueue(labelsReply({}));
    showPage();
    auto* heatmap = view->sectionsContent()->findChild<FocusHeatmap*>();
    ASSERT_NE(heatmap, nullptr);
    // The cell holds 3600 s over one sampled day, all of it productive, so the average is 1h and
    // the shares are 100% and 0%.
    EXPECT_EQ(heatmap->tooltipAt(heatmap->cellRect(2, 9).center().toPoint()),
              "Average 1h tracked · 100% productive · 0% distracting");
    EXPECT_EQ(heatmap->tooltipAt(heatmap->cellRect(2, 10).center().toPoint()), "No tracked activity");
    // A point outside the grid gives no tooltip, which is different from an empty cell, whose
    // tooltip says there was no activity.
    EXPECT_EQ(heatmap->tooltipAt(QPoint(1, 1)), std::nullopt);

    auto* daily = view->sectionsContent()->findChild<DailyActivityChart*>();
    ASSERT_NE(daily, nullptr);
    ASSERT_GT(daily->width(), 200);
    // Two pixels from the right edge lies in the last day's column: 7000 + 500 + 800 = 8300 s,
    // which is 2h 18m. Each part is cut to whole minutes on its own, so the parts add up to 2h
    // 17m.
    EXPECT_EQ(daily->tooltipAt(QPoint(daily->width() - 2, 100)),
              "Mar 7, 2025: 2h 18m tracked — 1h 56m productive, 8m neutral, 13m distracting");
}

TEST_F(TrendsViewTest, ANarrowHeaderDropsThePillFirst)
{
    enqueue(labelsReply({}));
    showPage({900, 700});
    EXPECT_TRUE(view->header()->trackedPill()->isVisible());
    view->resize(430, 700);
    // Lets the layout react to the new width before visibility is read.
    QApplication::processEvents();
    EXPECT_FALSE(view->header()->trackedPill()->isVisible());
    EXPECT_TRUE(view->header()->rangePicker()->isVisible());
    EXPECT_TRUE(view->header()->labelsButton()->isVisible());
}

// The page is made at the window's start but shown later, if ever: it measures its header's row once shown.
TEST_F(TrendsViewTest, AHiddenPageMeasuresItsHeaderOnlyOnceShown)
{
    enqueue(labelsReply({}));
    tracker->trends().refreshIfDue(tracker->now(), true);
    view = std::make_unique<TrendsView>(*tracker, *manager);
    view->resize(900, 700);
    ASSERT_EQ(view->header()->trackedPill()->text(), "Tracked 5h 33m");
    // A QLabel polishes itself when its size hint is worked out, so the flag being unset shows
    // that the pill has its text but has not been measured.
    EXPECT_FALSE(view->header()->trackedPill()->testAttribute(Qt::WA_WState_Polished));

    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_TRUE(view->header()->trackedPill()->isVisible());
    // Narrowed while hidden: shown again without the pill.
    view->hide();
    // A hidden widget gets its resize event when it is next shown, so the header has to fit its
    // row again at that point and not rely on its earlier result.
    view->resize(430, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_FALSE(view->header()->trackedPill()->isVisible());
    EXPECT_TRUE(view->header()->rangePicker()->isVisible());
}

/// Where the label's text is cut: its whole line wider than the label, a word wider than a wrapping label, lines
/// below its height, or the label reaching past what shows it. Empty when the text shows whole.
QString cutOf(QLabel* label, QWidget* page, QWidget* scrolledContent, QWidget* viewport)
{
    const QRect inner = label->contentsRect();
    if (label->wordWrap()) {
        for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (label->fontMetrics().horizontalAdvance(word) > inner.width())
                return QStringLiteral("the word \"%1\" is wider than the label").arg(word);
        // A wrapping label can be wide enough for each word and still lack the height for all its
        // lines at that width.
        if (label->heightForWidth(label->width()) > label->height())
            return QStringLiteral("its lines are taller than the label");
    } else if (label->sizeHint().width() > label->width()) {
        return QStringLiteral("%1 px wide for %2 px of text").arg(label->width()).arg(label->sizeHint().width());
    }
    // Every widget up to the page shows the label whole; the scrolled content shows across the viewport's width.
    for (QWidget* inside = label; inside != page; inside = inside->parentWidget()) {
        QWidget* outside = inside->parentWidget();
        // It is the label's own rectangle that is tested at each level, not that of the widget in
        // between, so a parent sticking out does no harm while the text itself shows.
        const QRect place(label->mapTo(outside, QPoint(0, 0)), label->size());
        if (outside == viewport) {
            // Only left and right count here, because the content scrolls vertically and a label
            // below the visible part can be reached. QRect's right() is the last pixel inside, so
            // being equal to the width is already one pixel too far.
            if (place.left() < 0 || place.right() >= viewport->width())
                return QStringLiteral("it reaches past the sections' edge");
            break;
        }
        if (!outside->rect().contains(place))
            return QStringLiteral("it reaches past its %1").arg(outside->objectName());
    }
    const QRect onPage(label->mapTo(page, QPoint(0, 0)), label->size());
    // Labels in the scrolled content are left out, as their place on the page may rightly be below
    // its lower edge.
    if (!scrolledContent->isAncestorOf(label) && !page->contentsRect().contains(onPage))
        return QStringLiteral("it reaches past the page's card");
    return {};
}

TEST_F(TrendsViewTest, EveryTextShowsWholeAtTheDefaultWindowSize)
{
    enqueue(labelsReply({}));
    // Totals with two-digit hours and minutes give long texts, which are the ones likely to be cut
    // in a narrow page.
    scripted.totalTrackedDuration = 65 * 3600 + 29 * 60;
    scripted.productiveDuration = 31 * 3600 + 29 * 60;
    scripted.distractingDuration = 24 * 3600 + 35 * 60;
    scripted.routineInsights = {.trackedDayCount = 7,
                                .typicalFirstActivityMinuteOfDay = 8 * 60 + 57,
                                .typicalLastActivityMinuteOfDay = 22 * 60 + 7,
                                .scheduleVariationMinutes = 95,
                                .productiveMorningCount = 6,
                                .evaluatedMorningCount = 7};
    scripted.focusInsights = {.longestProductiveStreak = 83 * 60,
                              .longProductiveStreakCount = 24,
                              .longestDistractingStreak = 63 * 60,
                              .longDistractingStreakCount = 40};
    tracker->trends().refreshIfDue(tracker->now(), true);
    // The page's size in a 1100x720 window with the sidebar open (also at the window's minimum width), then closed.
    const QSize sizes[] = {{418, 598}, {518, 598}};
    for (const QSize size : sizes) {
        // Index 3 is all time, which removes the comparisons, so the two ranges lay out different
        // texts and sections.
        for (const int range : {1, 3}) {
            // The page is made once, at the first size. Later rounds resize the same page, so they
            // also test that it lays itself out anew.
            if (!view)
                showPage(size);
            view->resize(size);
            QComboBox* picker = view->header()->rangePicker();
            picker->setCurrentIndex(range);
            emit picker->activated(range);
            view->refreshNow();
            QApplication::processEvents();
            SCOPED_TRACE(testing::Message()
                         << size.width() << "x" << size.height() << " " << qPrintable(picker->currentText()));
            ASSERT_EQ(view->currentState()->objectName(), "trendsSectionsScroll");
            auto* sections = view->findChild<QScrollArea*>(QStringLiteral("trendsSectionsScroll"));
            int looked = 0;
            for (QLabel* label : view->findChildren<QLabel*>()) {
                // Hidden labels have no meaningful layout, labels in another window are not placed
                // on this page, and empty ones have nothing to cut.
                if (!label->isVisible() || label->window() != view.get() || label->text().isEmpty())
                    continue;
                ++looked;
                const QString cut = cutOf(label, view.get(), view->sectionsContent(), sections->viewport());
                EXPECT_TRUE(cut.isEmpty()) << "\"" << qPrintable(label->text()) << "\": " << qPrintable(cut);
            }
            // Guards against a pass with hardly a label examined, for instance if the sections
            // were missing.
            EXPECT_GT(looked, 30);
        }
    }
}

TEST_F(TrendsViewTest, AChipStoresItsLabelAndTheSheetShowsIt)
{
    enqueue(labelsReply({}));
    showPage();
    // The automatic labelling must be over before the builds are counted, or a rebuild it causes
    // could be taken for the chip's.
    ASSERT_TRUE(test::runEventsUntil([this] { return labellingEnded(); }));
    const int buildsBefore = builds;
    QTest::mouseClick(view->header()->labelsButton(), Qt::LeftButton);
    view->refreshNow();
    LabelManagerSheet* sheet = view->labelManager();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(sheet->rows().size(), 3);
    // Rows follow the order of the snapshot's top targets, so the second is Mystery. The model's
    // empty answer left it with the neutral default.
    QWidget* mystery = sheet->rows()[1];
    EXPECT_EQ(mystery->property("identifier").toString(), "org.mystery");
    EXPECT_TRUE(mystery->findChild<CapsuleButton*>("chip-neutral")->isChecked());

    QTest::mouseClick(mystery->findChild<CapsuleButton*>("chip-productive"), Qt::LeftButton);
    EXPECT_EQ(tracker->trends().label("org.mystery"), Label::productive);
    EXPECT_GT(builds, buildsBefore);
    sheet->refreshNow();
    // The row is fetched again after each refresh instead of trusting the earlier pointer to still
    // be the row on show.
    mystery = sheet->rows()[1];
    EXPECT_TRUE(mystery->findChild<CapsuleButton*>("chip-productive")->isChecked());
    EXPECT_FALSE(mystery->findChild<CapsuleButton*>("chip-neutral")->isChecked());

    // The current label's chip stores it again, which rebuilds.
    const int buildsAfterChoice = builds;
    QTest::mouseClick(mystery->findChild<CapsuleButton*>("chip-productive"), Qt::LeftButton);
    EXPECT_GT(builds, buildsAfterChoice);
    EXPECT_EQ(tracker->trends().label("org.mystery"), Label::productive);

    // A screen reader's toggle action on a chip chooses its label as a click does.
    sheet->refreshNow();
    mystery = sheet->rows()[1];
    ASSERT_TRUE(test::toggleAccessibly(mystery->findChild<CapsuleButton*>("chip-distracting")));
    EXPECT_EQ(tracker->trends().label("org.mystery"), Label::distracting);

    QTest::keyClick(sheet, Qt::Key_Return);
    // Closing takes some turns of the event loop, so the test waits for the sheet to be gone
    // before it checks that the model agrees.
    EXPECT_TRUE(test::runEventsUntil([this] { return view->labelManager() == nullptr; }));
    EXPECT_FALSE(view->model().frame().showingLabelManager);
}

TEST_F(TrendsViewTest, AFailedRequestFallsBackToTheDefaultsAndEachSetIsSentOnce)
{
    Reply failure = rawReply(500, R"({"error":"upstream"})");
    // Holding the reply keeps the request out for as long as the test needs to look at the state
    // in between.
    failure.hold = true;
    enqueue(failure);
    showPage();
    // YouTube is distracting by its name and never asked about.
    EXPECT_EQ(tracker->trends().label("org.youtube.viewer"), Label::distracting);
    ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 1; }));
    EXPECT_TRUE(view->model().frame().isAutoLabeling);

    // A new snapshot with the same unlabelled targets asks nothing more.
    ASSERT_EQ(requestsUnderWay(), 1);
    laterSnapshot();
    EXPECT_EQ(requestsUnderWay(), 1);
    EXPECT_EQ(modelRequests().size(), 1);
    QTest::mouseClick(view->header()->labelsButton(), Qt::LeftButton);
    view->refreshNow();
    ASSERT_NE(view->labelManager(), nullptr);
    EXPECT_TRUE(view->labelManager()->showsProgress());
    EXPECT_EQ(view->labelManager()->statusText(), "Auto-labeling with AI...");
    // Meanwhile the user picks a label, which the fallback leaves alone.
    tracker->trends().setLabel(Label::distracting, "org.mail", tracker->now());

    service.releaseHeldReplies();
    ASSERT_TRUE(test::runEventsUntil([this] { return labellingEnded(); }));
    // YouTube Viewer is missing because its default had already labelled it.
    EXPECT_EQ(askedIdentifiers().first(), (QStringList{"org.mail", "org.mystery"}));
    // Mail's default is productive, so distracting can only be the user's choice made while the
    // request was out.
    EXPECT_EQ(tracker->trends().label("org.mail"), Label::distracting);
    EXPECT_EQ(tracker->productivityLabels().value("org.mystery"), Label::neutral);
    EXPECT_EQ(view->model().frame().autoLabelingStatus, TrendsPageModel::kFallbackStatus);
    view->labelManager()->refreshNow();
    EXPECT_FALSE(view->labelManager()->showsProgress());
    EXPECT_EQ(view->labelManager()->statusText(),
              "AI auto-labeling was unavailable, so Vesperan used its default labels.");

    // A set with new targets goes again; the model's answer clears the message, and what it left out gets its
    // default.
    scripted.topTargets += {target("org.notes", "Notes"), target("org.cards", "Cards")};
    // The answer spells the identifier in capitals, and the label still has to land on org.notes.
    // Cards is left out on purpose to show the default filling the gap.
    enqueue(labelsReply({QJsonObject{{"identifier", "ORG.NOTES"}, {"label", "distracting"}}}));
    laterSnapshot();
    // Labelling counts as ended before this round starts, so the wait also asks for a request that
    // names org.notes.
    ASSERT_TRUE(test::runEventsUntil([this] {
        return !askedIdentifiers().isEmpty() && askedIdentifiers().last().contains("org.notes") && labellingEnded();
    }));
    EXPECT_EQ(askedIdentifiers().last(), (QStringList{"org.notes", "org.cards"}));
    EXPECT_EQ(tracker->productivityLabels().value("org.notes"), Label::distracting);
    EXPECT_EQ(tracker->productivityLabels().value("org.cards"), Label::neutral);
    EXPECT_EQ(view->model().frame().autoLabelingStatus, std::nullopt);

    // Everything labelled: later snapshots ask nothing more.
    const qsizetype asked = modelRequests().size();
    laterSnapshot();
    EXPECT_EQ(requestsUnderWay(), 0);
    EXPECT_EQ(modelRequests().size(), asked);
}

TEST_F(TrendsViewTest, TargetsDistractingByDefaultAreLabelledWithoutAsking)
{
    scripted.topTargets = {target("org.youtube.viewer", "YouTube Viewer"), target("com.reddit.app", "Reddit")};
    tracker->trends().refreshIfDue(tracker->now(), true);
    showPage();
    EXPECT_EQ(tracker->productivityLabels(), (QHash<QString, Label>{{"org.youtube.viewer", Label::distracting},
                                                                    {"com.reddit.app", Label::distracting}}));
    EXPECT_EQ(requestsUnderWay(), 0);
    EXPECT_TRUE(modelRequests().isEmpty());
    // The fingerprint marks a set as asked, and with nothing left to ask the model, none is
    // recorded.
    EXPECT_FALSE(view->model().frame().lastAutoLabelFingerprint.has_value());
}

TEST_F(TrendsViewTest, NothingIsSentForLabellingWhileTheAdultSiteListCannotBeRead)
{
    useAdultSiteList(trackerFixture.directory.filePath(QStringLiteral("missing.bin")));
    // The reply is ready although none should be fetched: if a request did go out, Mystery would
    // become productive and the last check would fail.
    enqueue(labelsReply({QJsonObject{{"identifier", "org.mystery"}, {"label", "productive"}}}));
    tracker->trends().refreshIfDue(tracker->now(), true);
    showPage();
    // Held before anything starts: no set is even taken as asked.
    EXPECT_FALSE(view->model().frame().lastAutoLabelFingerprint.has_value());
    EXPECT_FALSE(view->model().frame().isAutoLabeling);
    laterSnapshot();
    EXPECT_FALSE(view->model().frame().lastAutoLabelFingerprint.has_value());
    EXPECT_EQ(requestsUnderWay(), 0);
    EXPECT_TRUE(modelRequests().isEmpty());
    // Mystery does not even get its neutral default, so it stays unlabelled.
    EXPECT_FALSE(tracker->productivityLabels().contains("org.mystery"));
}

TEST_F(TrendsViewTest, APageClosedWhileLabellingIsLeftAloneWhenTheAnswerComesButTheLabelsAreKept)
{
    Reply held = labelsReply({QJsonObject{{"identifier", "org.mystery"}, {"label", "productive"}}});
    held.hold = true;
    enqueue(held);
    showPage();
    ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 1; }));
    // The page is destroyed with its request still out, so whatever handles the answer must not
    // touch the page or its model.
    view.reset();
    service.releaseHeldReplies();
    ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 0; }));
    ASSERT_TRUE(test::runEventsUntil([this] { return tracker->productivityLabels().contains("org.mystery"); }));
    // Productive differs from Mystery's neutral default, so this label came from the answer. Mail
    // was not in the answer and got its own default, so the whole round was finished without the
    // page.
    EXPECT_EQ(tracker->productivityLabels().value("org.mystery"), Label::productive);
    EXPECT_EQ(tracker->productivityLabels().value("org.mail"), Label::productive);
}

TEST_F(TrendsViewTest, APageMadeWhenShownComesOnceAtItsPanesFirstShowingOrWhenAskedSooner)
{
    for (const bool askedFirst : {false, true}) {
        SCOPED_TRACE(askedFirst ? "asked before the pane shows" : "made as the pane shows");
        QStackedWidget window;
        auto* other = new QWidget(&window);
        auto* pane = new QWidget(&window);
        // A stacked widget shows the first widget added to it, so the pane starts out hidden.
        window.addWidget(other);
        window.addWidget(pane);
        const std::function<void()> makeNow = installTrendsViewWhenShown(pane, *tracker, *manager);
        window.resize(900, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(pane->findChild<TrendsView*>(), nullptr) << "made while its pane was not shown";
        if (askedFirst) {
            makeNow();
            ASSERT_NE(pane->findChild<TrendsView*>(), nullptr);
            EXPECT_FALSE(pane->findChild<TrendsView*>()->isVisible());
        }
        window.setCurrentWidget(pane);
        // Asking again once the page exists must not add a second one, whether the first came from
        // this function or from the pane being shown.
        makeNow();
        ASSERT_EQ(pane->findChildren<TrendsView*>().size(), 1);
        TrendsView* page = pane->findChild<TrendsView*>();
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(test::runEventsUntil([&] { return page->geometry() == pane->rect(); })) << "fills its pane";
    }
}

} // namespace
} // namespace vesper::ui
