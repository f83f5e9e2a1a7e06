// The settings page offscreen, over a whole tracker, a signed-in account session on the loopback service and a
// recording updater: the six cards, their controls, the history export to real files and the deletion dialog.

#include "ui/settings/SettingsSheetView.h"

#include "account/AccountFixture.h"
#include "platform/AppUpdater.h"
#include "platform/testing/RecordingUpdater.h"
#include "support/AccessibleAction.h"
#include "support/AdultSiteListFile.h"
#include "tracker/TrackerFixture.h"
#include "tracking/Sqlite.h"
#include "tracking/UsageDatabase.h"
#include "ui/main/ContentView.h"
#include "ui/main/ErrorBanner.h"
#include "ui/settings/HistoryExportDestination.h"
#include "ui/settings/SettingsPageModel.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/widgets/SegmentedControl.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vesper::ui::settings {
namespace {

using test::TrackerFixture;

// Drives the settings page with clicks, keys and accessible actions, then checks both what it
// shows and what the tracker, the store, the updater, the account session or the disk ended up
// with. The fixture sets the clock to 14:00 UTC on 5 March 2025, and the times in the expected
// texts follow from that. The page stands on a model, and the model on the tracker, account
// manager, updater and save destination, so they are built in that order and taken down in
// reverse. After a change, refreshNow brings the widgets up to date before they are read. A
// derived fixture runs the page inside the main window's content instead.
const QString kFeed = QStringLiteral("https://updates.vesperan.app/feed.json");
// Thirty-two equal bytes become 44 Base64 characters, the last of them padding.
const QString kKey = QByteArray(32, 'k').toBase64();

/// Stands in for the save dialog: answers with the path it is given and remembers what it was asked.
class RecordingSaveDestination final : public SaveDestinationChooser
{
public:
    std::optional<QString> chooseSaveDestination(const SaveRequest& request) override
    {
        // Recorded before the answer is given, so a request that ends in a cancel is counted too.
        requests.append(request);
        return answer;
    }

    // An empty answer means that the user cancelled, and it stays empty until a test sets a path.
    std::optional<QString> answer;
    QList<SaveRequest> requests;
};

platform::ApplicationInfoLookup updateInfo(bool configured)
{
    // The flag is captured by value because the returned function outlives this call.
    return [configured](const QString& key) -> std::optional<QString> {
        if (configured && key == platform::kUpdateFeedURLKey)
            return kFeed;
        if (configured && key == platform::kUpdatePublicKeyKey)
            return kKey;
        if (key == QStringLiteral("CFBundleShortVersionString"))
            return QStringLiteral("1.4");
        if (key == QStringLiteral("CFBundleVersion"))
            return QStringLiteral("27");
        return std::nullopt;
    };
}

class SettingsPageTest : public account::AccountFixture
{
protected:
    void SetUp() override
    {
        // The clock is set before the tracker is made, so the tracker never sees another time. A
        // block of 3600 seconds started now ends at 15:00.
        fixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        adultListPath = fixture.directory.filePath(QStringLiteral("adult-domains.bin"));
        // The list holds one domain. The history test stores one session on it and one on a
        // subdomain, and both count as matches.
        ASSERT_TRUE(test::writeAdultSiteList(adultListPath, {QStringLiteral("adult.example")}));
        fixture.adultSites = std::make_unique<AdultSiteBlocklist>(adultListPath);
        tracker = fixture.makeTracker();
        signIn();
        makeUpdater(true);
        makePage();
    }

    // Puts a new updater in place of the old one. The page and the model were built on the old one
    // and go first, so a caller has to call makePage before it uses either again.
    void makeUpdater(bool configured, bool canCheck = true)
    {
        page.reset();
        model.reset();
        auto recording = std::make_unique<platform::RecordingUpdater>();
        recording->setCanCheck(canCheck);
        // A plain pointer is kept before ownership moves to the AppUpdater. It stays valid until
        // the next makeUpdater replaces that object.
        updater = recording.get();
        appUpdater = std::make_unique<platform::AppUpdater>(updateInfo(configured), std::move(recording));
        // The wrapper may learn whether a check can start only on a later turn of the event loop,
        // so the test waits until both agree.
        ASSERT_TRUE(test::runEventsUntil([&] { return appUpdater->canCheckForUpdates() == canCheck; }));
    }

    void makePage()
    {
        // The old page goes before the assignment below destroys the model it was built on.
        page.reset();
        model = std::make_unique<SettingsPageModel>(*tracker, *manager, *appUpdater, saveDestination);
        page = std::make_unique<SettingsSheetView>(*model);
        page->resize(900, 2400);
        page->show();
        page->refreshNow();
        QCoreApplication::processEvents();
    }

    template <typename T = QWidget> T* find(const QString& name) const
    {
        // A missing widget fails the test under its name, but EXPECT does not leave the function,
        // so the caller still receives null.
        T* widget = page->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    QAbstractButton* buttonWithText(const QString& text) const
    {
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            // isVisibleTo asks whether the button would be shown whenever the page is, so the
            // state of the window itself plays no part. The first match wins, and null serves
            // tests that expect no such button.
            if (button->text() == text && button->isVisibleTo(page.get()))
                return button;
        }
        return nullptr;
    }

    QStringList visibleTexts(QWidget* root) const
    {
        // Labels come before buttons, whatever their order on screen, so callers look for single
        // texts and not for a sequence.
        QStringList texts;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->isVisibleTo(page.get()) && !label->text().isEmpty())
                texts.append(label->text());
        }
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(page.get()) && !button->text().isEmpty())
                texts.append(button->text());
        }
        return texts;
    }

    /// Lays the page out (a rebuilt card is laid out on the next turn of the event loop), then clicks.
    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        QCoreApplication::processEvents();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // A refresh can rebuild a card, so a pointer into a card that changes with the click
        // should be looked up again afterwards.
        page->refreshNow();
    }

    // Writes straight to the database, past the tracking itself, so a test can place a session at
    // any time. The bundle fills two fields, and the end is the start plus the seconds.
    void storeSession(const QString& bundle, std::optional<QString> url, Date start, double seconds)
    {
        tracker->database()->insertSession(
            {QUuid::createUuid(), bundle, bundle, std::move(url), start, start + seconds});
    }

    QList<AppUsageSession> allSessions() const
    {
        // The range runs from the distant past to the distant future, so the count covers the
        // whole table and not just the current day.
        return tracker->database()->fetchSessions(DateInterval{Date::distantPast(), Date::distantFuture()});
    }

    /// A strict one-time block of an hour: a hard lock until 15:00.
    void holdHardLock()
    {
        ASSERT_TRUE(tracker->rules().createAppGroup(
            QStringLiteral("Games"), {{QStringLiteral("Solitaire"), QStringLiteral("org.solitaire")}}, {}, {}, false));
        ASSERT_TRUE(tracker->rules().startSessionBlock(tracker->appGroups().first().id, 3600, true, 0, 0));
        // Confirms that the lock took hold; otherwise a test about changes under a lock would be
        // testing an unlocked tracker.
        ASSERT_TRUE(tracker->hardLockActiveUntil(tracker->now()).has_value());
    }

    void exportAndWait(const QString& path)
    {
        saveDestination.answer = path;
        // The spy is connected before the click, so a signal sent during the click itself would be
        // caught as well.
        QSignalSpy finished(model.get(), &SettingsPageModel::historyExportFinished);
        click(find<QAbstractButton>(QStringLiteral("exportHistoryButton")));
        ASSERT_TRUE(test::runEventsUntil([&] { return !finished.isEmpty(); }));
        page->refreshNow();
    }

    QString exportStatus() const
    {
        QLabel* status = find<QLabel>(QStringLiteral("exportStatus"));
        // A hidden label counts as no status, even if it still holds an older text.
        return status->isVisibleTo(page.get()) ? status->text() : QString();
    }

    // Declaration order matters, since members are destroyed in reverse: the page goes before its
    // model, and the model before the save destination, the updater and the tracker it was built
    // on.
    TrackerFixture fixture;
    QString adultListPath;
    std::unique_ptr<AppUsageTracker> tracker;
    // Not owned: it points into appUpdater and is set anew by each makeUpdater.
    platform::RecordingUpdater* updater = nullptr;
    std::unique_ptr<platform::AppUpdater> appUpdater;
    RecordingSaveDestination saveDestination;
    std::unique_ptr<SettingsPageModel> model;
    std::unique_ptr<SettingsSheetView> page;
    QTemporaryDir exports;
};

TEST_F(SettingsPageTest, SixCardsInOrderUnderTheTitleWithoutDone)
{
    QStringList titles;
    for (QWidget* card : page->cards())
        titles.append(card->findChild<QLabel*>(QStringLiteral("cardTitle"))->text());
    EXPECT_EQ(titles, (QStringList{"Account", "General", "Updates", "History", "Privacy", "Strict Mode"}));
    EXPECT_EQ(find<QLabel>(QStringLiteral("settingsTitle"))->text(), QStringLiteral("Settings"));
    EXPECT_EQ(buttonWithText(QStringLiteral("Done")), nullptr);

    // Presented on its own, the page has "Done" at the title row's end.
    SettingsPageModel standalone(*tracker, *manager, *appUpdater, saveDestination, true);
    // Declared after its model, so it is destroyed before it.
    SettingsSheetView sheet(standalone);
    QAbstractButton* done = nullptr;
    // This page is never shown, so the search goes by text alone and leaves visibility out.
    for (QAbstractButton* button : sheet.findChildren<QAbstractButton*>())
        done = button->text() == QStringLiteral("Done") ? button : done;
    ASSERT_NE(done, nullptr);
    QSignalSpy doneRequested(&sheet, &SettingsSheetView::doneRequested);
    // click() works on a widget that was never shown, where a simulated mouse click would need it
    // on screen.
    done->click();
    EXPECT_EQ(doneRequested.size(), 1);
}

TEST_F(SettingsPageTest, InANarrowWindowEveryDetailWrapsAtItsFullHeight)
{
    page->resize(520, 900);
    const auto wrappedLabels = [&] {
        QCoreApplication::processEvents();
        int wrapped = 0;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->wordWrap() || !label->isVisibleTo(page.get()) || label->text().isEmpty())
                continue;
            // A label lower than the height its text needs at its current width would cut off its
            // last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            // A label counts as wrapped when its text needs more than one and a half line heights.
            // With a line of 16 pixels the limit is 24: one line stays below it, two lines need
            // 32. The half line leaves room for small margins.
            wrapped += label->heightForWidth(label->width()) > QFontMetrics(label->font()).height() * 3 / 2 ? 1 : 0;
        }
        return wrapped;
    };
    // The page is narrow enough that the long details take more than one line.
    EXPECT_GE(wrappedLabels(), 3);
    // A detail that grows longer while shown takes the lines it now needs.
    model->selectResetHour(2);
    page->refreshNow();
    EXPECT_GE(wrappedLabels(), 3);
}

TEST_F(SettingsPageTest, GeneralRowsDefaultToFifteenMinutesAndFourAm)
{
    auto* duration = find<SegmentedControl>(QStringLiteral("disableDurationPicker"));
    auto* reset = find<SegmentedControl>(QStringLiteral("resetHourPicker"));
    EXPECT_EQ(duration->selectedValue(), 15);
    EXPECT_EQ(reset->selectedValue(), 4);
    EXPECT_EQ(duration->width(), 260);
    EXPECT_EQ(reset->width(), 260);
    // Segments are looked up by value and not by position: 15 is the segment for fifteen minutes,
    // and 0 in the other picker is midnight.
    EXPECT_TRUE(duration->segment(15)->isChecked());
    EXPECT_EQ(duration->segment(5)->text(), QStringLiteral("5 minutes"));
    EXPECT_EQ(reset->segment(0)->text(), QStringLiteral("12am"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("resetHourDetail"))->text(),
              QStringLiteral("When usage limits, breaks, and daily stats roll over. Changes take 24 hours to take "
                             "effect."));
}

TEST_F(SettingsPageTest, PickingAnotherResetHourWaitsADayAndCanBeCancelled)
{
    auto* reset = find<SegmentedControl>(QStringLiteral("resetHourPicker"));
    auto* detail = find<QLabel>(QStringLiteral("resetHourDetail"));
    click(reset->segment(2));
    EXPECT_EQ(reset->selectedValue(), 2);
    // The picker shows the new choice at once, while the hour in force stays 4 until the wait is
    // over.
    EXPECT_EQ(tracker->dayBoundarySettings().startHour, 4);
    EXPECT_EQ(detail->text(), QStringLiteral("Still resetting at 4am. Switches to 2am on Mar 6, 2025 at 2:00 PM. Pick "
                                             "4am again to cancel."));

    // Another pick an hour later restarts the wait from then.
    fixture.clock->advance(3600);
    click(reset->segment(6));
    EXPECT_EQ(detail->text(), QStringLiteral("Still resetting at 4am. Switches to 6am on Mar 6, 2025 at 3:00 PM. Pick "
                                             "4am again to cancel."));

    // Picking the hour still in force does not start another wait; it drops the pending change,
    // and the detail returns to its usual text.
    click(reset->segment(4));
    EXPECT_EQ(reset->selectedValue(), 4);
    EXPECT_FALSE(tracker->dayBoundarySettings().pendingStartHour.has_value());
    EXPECT_TRUE(detail->text().startsWith(QStringLiteral("When usage limits")));
}

TEST_F(SettingsPageTest, DisableDurationIsStoredOnlyWhenItChangesAndAlsoUnderALock)
{
    holdHardLock();
    auto* duration = find<SegmentedControl>(QStringLiteral("disableDurationPicker"));
    const QString key = QStringLiteral("vesper.blocking-state.v2");
    // The key has been written before, at least for the group and the block, so the checks compare
    // against this count and not against zero.
    const int writesBefore = fixture.store->writeCount(key);

    click(duration->segment(30));
    EXPECT_EQ(tracker->hardBlockSettings().recurringRuleTemporaryDisableMinutes, 30);
    EXPECT_EQ(duration->selectedValue(), 30);
    EXPECT_EQ(fixture.store->writeCount(key), writesBefore + 1);
    EXPECT_TRUE(fixture.store->string(key)->contains(QStringLiteral("\"recurringRuleTemporaryDisableMinutes\":30")));

    // Choosing the value already stored must cause no second write.
    click(duration->segment(30));
    EXPECT_EQ(fixture.store->writeCount(key), writesBefore + 1);

    // Values the picker never offers change nothing.
    model->selectDisableDuration(45);
    EXPECT_EQ(tracker->hardBlockSettings().recurringRuleTemporaryDisableMinutes, 30);

    // The reset hour, too, may change under a lock.
    click(find<SegmentedControl>(QStringLiteral("resetHourPicker"))->segment(8));
    // The lock does not shorten the wait: the hour is only pending, as it would be without a lock.
    EXPECT_EQ(tracker->dayBoundarySettings().pendingStartHour, 8);
}

TEST_F(SettingsPageTest, StrictSwitchesChangeTheTrackerWithoutALock)
{
    auto* lockMode = find<OnOffSwitch>(QStringLiteral("lockModeSwitch"));
    auto* preventQuit = find<OnOffSwitch>(QStringLiteral("preventQuitSwitch"));
    EXPECT_TRUE(lockMode->isChecked());
    EXPECT_TRUE(preventQuit->isChecked());

    // Both switches start on, so the first click turns this one off. The check then goes through
    // the tracker, the widget and the stored text, which could each disagree with the others.
    click(lockMode);
    EXPECT_FALSE(tracker->hardBlockSettings().lockModeEnabled);
    EXPECT_FALSE(lockMode->isChecked());
    EXPECT_TRUE(fixture.store->string(QStringLiteral("vesper.blocking-state.v2"))
                    ->contains(QStringLiteral("\"lockModeEnabled\":false")));
    click(preventQuit);
    EXPECT_FALSE(tracker->hardBlockSettings().preventQuitDuringBlock);
    click(lockMode);
    EXPECT_TRUE(tracker->hardBlockSettings().lockModeEnabled);
    EXPECT_TRUE(lockMode->isChecked());
}

TEST_F(SettingsPageTest, ScreenReaderTogglesChangeWhatIsStoredAndTheSwitchesShowIt)
{
    const QString key = QStringLiteral("vesper.blocking-state.v2");
    auto* lockMode = find<OnOffSwitch>(QStringLiteral("lockModeSwitch"));
    auto* preventQuit = find<OnOffSwitch>(QStringLiteral("preventQuitSwitch"));
    // Each switch is paired with the name its value has in the stored text, so one loop can check
    // both.
    for (const auto& [toggle, field] : {std::pair{lockMode, QStringLiteral("lockModeEnabled")},
                                        std::pair{preventQuit, QStringLiteral("preventQuitDuringBlock")}}) {
        // Both start on, so the first toggle stores false and the second true. That leaves them as
        // they were for the rest of the test.
        for (const bool expected : {false, true}) {
            ASSERT_TRUE(test::toggleAccessibly(toggle));
            page->refreshNow();
            EXPECT_EQ(toggle->isChecked(), expected) << qPrintable(field);
            // With the first pair and the first value this looks for "lockModeEnabled":false, so a
            // change seen only on the widget is not enough.
            EXPECT_TRUE(fixture.store->string(key)->contains(
                QStringLiteral("\"%1\":%2").arg(field, expected ? QStringLiteral("true") : QStringLiteral("false"))))
                << qPrintable(field);
        }
    }
    auto* automatic = find<OnOffSwitch>(QStringLiteral("automaticUpdatesSwitch"));
    ASSERT_TRUE(test::toggleAccessibly(automatic));
    page->refreshNow();
    // Unlike the strict switches, this one starts off, so a single toggle turns it on.
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_TRUE(automatic->isChecked());

    auto* duration = find<SegmentedControl>(QStringLiteral("disableDurationPicker"));
    ASSERT_TRUE(test::toggleAccessibly(duration->segment(30)));
    page->refreshNow();
    EXPECT_TRUE(fixture.store->string(key)->contains(QStringLiteral("\"recurringRuleTemporaryDisableMinutes\":30")));
    EXPECT_EQ(duration->selectedValue(), 30);
    EXPECT_TRUE(duration->segment(30)->isChecked());
    ASSERT_TRUE(test::toggleAccessibly(find<SegmentedControl>(QStringLiteral("resetHourPicker"))->segment(8)));
    EXPECT_EQ(tracker->dayBoundarySettings().pendingStartHour, 8);
}

TEST_F(SettingsPageTest, UpdatesCardOfAConfiguredUpdater)
{
    EXPECT_EQ(find<QLabel>(QStringLiteral("updatesVersion"))->text(), QStringLiteral("Version 1.4 (27)"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("updatesExplanation"))->text(),
              QStringLiteral("Vesperan can check for signed updates in the background."));
    auto* check = find<QAbstractButton>(QStringLiteral("checkForUpdatesButton"));
    auto* automatic = find<OnOffSwitch>(QStringLiteral("automaticUpdatesSwitch"));
    EXPECT_EQ(check->text(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(automatic->isEnabled());
    EXPECT_FALSE(automatic->isChecked());

    click(check);
    EXPECT_EQ(updater->checkCount, 1);
    click(automatic);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_TRUE(automatic->isChecked());

    // A value the updater does not keep springs back.
    updater->acceptsAutomaticSetting = false;
    click(automatic);
    EXPECT_TRUE(automatic->isChecked());

    // The button follows whether a check can start.
    updater->setCanCheck(false);
    // The change may reach the page's side only through the event loop, so the refresh is repeated
    // inside the wait.
    ASSERT_TRUE(test::runEventsUntil([&] {
        page->refreshNow();
        return !check->isEnabled();
    }));
}

TEST_F(SettingsPageTest, UpdatesCardOfAnUnconfiguredUpdater)
{
    // The fixture's page stands on the configured updater, so both the updater and the page are
    // made again.
    makeUpdater(false, false);
    makePage();
    EXPECT_EQ(find<QLabel>(QStringLiteral("updatesExplanation"))->text(),
              QStringLiteral("The update feed has not been configured yet."));
    auto* automatic = find<OnOffSwitch>(QStringLiteral("automaticUpdatesSwitch"));
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("checkForUpdatesButton"))->isEnabled());
    // Disabled controls take no clicks, so the model is called directly. It must refuse by itself,
    // and the updater must see neither a check nor a request to change the setting.
    model->setAutomaticUpdates(true);
    model->checkForUpdates();
    EXPECT_EQ(updater->checkCount, 0);
    EXPECT_TRUE(updater->automaticSettingRequests.isEmpty());
}

TEST_F(SettingsPageTest, NSFWLabelIsSavedNormalisedByButtonOrReturn)
{
    auto* field = find<QLineEdit>(QStringLiteral("nsfwLabelField"));
    EXPECT_EQ(field->text(), QStringLiteral("nsfw"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("nsfw"));
    EXPECT_FALSE(find<QLabel>(QStringLiteral("privacyStatus"))->isVisibleTo(page.get()));

    // The cases cover the edges of the rule: outer spaces go, a blank label falls back to "nsfw",
    // 47 characters are cut to the first 40, and a label of exactly 40 is kept whole.
    const struct
    {
        const char* typed;
        QString stored;
        bool viaReturn;
    } cases[] = {
        {"  Private  ", QStringLiteral("Private"), false},
        {"   ", QStringLiteral("nsfw"), true},
        {"An overly long label that goes on and on and on", QStringLiteral("An overly long label that goes on and on"),
         true},
        {"An overly long label that goes on and on", QStringLiteral("An overly long label that goes on and on"), false},
    };
    for (const auto& c : cases) {
        // Selecting all first lets the typed text replace the label of the case before instead of
        // being added to it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        if (c.viaReturn)
            QTest::keyClick(field, Qt::Key_Return);
        else
            click(find<QAbstractButton>(QStringLiteral("saveNSFWLabelButton")));
        page->refreshNow();
        EXPECT_EQ(tracker->nsfwUsageLabel(), c.stored) << c.typed;
        // The field must show the stored form, so a user sees at once that spaces or extra
        // characters were dropped.
        EXPECT_EQ(field->text(), c.stored) << c.typed;
        EXPECT_EQ(find<QLabel>(QStringLiteral("privacyStatus"))->text(),
                  QStringLiteral("NSFW timeline label updated."));
    }
    EXPECT_EQ(fixture.store->string(QStringLiteral("vesper.nsfw-usage-label.v1")),
              QStringLiteral("An overly long label that goes on and on"));
}

TEST_F(SettingsPageTest, NSFWHistoryIsDeletedOnlyAfterTheConfirmation)
{
    // Three sessions of 600 seconds begin at 9:00, 100 seconds apart. Two match the list, one of
    // them through its subdomain, and the third must survive the deletion.
    const Date morning = TrackerFixture::utc(2025, 3, 5, 9);
    storeSession(QStringLiteral("org.chromium.Chromium"), QStringLiteral("https://adult.example"), morning, 600);
    storeSession(QStringLiteral("org.chromium.Chromium"), QStringLiteral("https://cdn.adult.example"), morning + 700,
                 600);
    storeSession(QStringLiteral("org.chromium.Chromium"), QStringLiteral("https://news.example"), morning + 1400, 600);

    click(buttonWithText(QStringLiteral("Delete History")));
    // The click returns while the box is still open, so the test can read its texts and press its
    // buttons.
    QMessageBox* confirmation = page->deletionConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(model->showsNSFWHistoryDeletionConfirmation());
    EXPECT_EQ(confirmation->text(), QStringLiteral("Delete all past NSFW history?"));
    EXPECT_EQ(confirmation->informativeText(),
              QStringLiteral("This permanently deletes matching website sessions and cached timeline entries. This "
                             "cannot be undone. Your block groups and NSFW label will not change."));
    // Collected without regard to order, because the order of a message box's buttons depends on
    // the platform's style.
    QStringList buttons;
    for (QAbstractButton* button : confirmation->buttons())
        buttons.append(button->text());
    EXPECT_TRUE(buttons.contains(QStringLiteral("Delete NSFW History")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancel")));

    // Cancel deletes nothing and leaves the note as it was.
    for (QAbstractButton* button : confirmation->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            button->click();
    }
    page->refreshNow();
    EXPECT_EQ(page->deletionConfirmation(), nullptr);
    EXPECT_FALSE(model->showsNSFWHistoryDeletionConfirmation());
    EXPECT_FALSE(find<QLabel>(QStringLiteral("privacyStatus"))->isVisibleTo(page.get()));
    EXPECT_EQ(allSessions().size(), 3);

    click(buttonWithText(QStringLiteral("Delete History")));
    // Fetched again, as the box that was cancelled is gone and this is a new one.
    confirmation = page->deletionConfirmation();
    ASSERT_NE(confirmation, nullptr);
    for (QAbstractButton* button : confirmation->buttons()) {
        if (button->text() == QStringLiteral("Delete NSFW History"))
            button->click();
    }
    page->refreshNow();
    // Two of the three sessions were on the listed domain, which leaves one.
    EXPECT_EQ(find<QLabel>(QStringLiteral("privacyStatus"))->text(), QStringLiteral("Deleted 2 NSFW sessions."));
    EXPECT_EQ(allSessions().size(), 1);

    // This call goes past the confirmation. With no match left it must say so instead of reporting
    // zero deletions.
    model->deleteNSFWHistory();
    page->refreshNow();
    EXPECT_EQ(find<QLabel>(QStringLiteral("privacyStatus"))->text(), QStringLiteral("No past NSFW history was found."));
}

TEST_F(SettingsPageTest, AccountCardShowsTheUserTheirMethodsAndTheLinkButtons)
{
    QWidget* account = page->cards().first();
    // Cards have no lookup by title here, so this confirms that the first one really is the
    // account card.
    ASSERT_NE(account->findChild<QWidget*>(QStringLiteral("accountSection")), nullptr);
    EXPECT_EQ(account->findChild<QLabel*>(QStringLiteral("accountEmail"))->text(), QStringLiteral("ann@example.com"));
    QStringList pills;
    for (QAbstractButton* pill :
         account->findChild<QWidget*>(QStringLiteral("linkedMethodPills"))->findChildren<QAbstractButton*>())
        pills.append(pill->text());
    EXPECT_EQ(pills, QStringList{QStringLiteral("Email")});
    QStringList links;
    for (QAbstractButton* link :
         account->findChild<QWidget*>(QStringLiteral("linkButtons"))->findChildren<QAbstractButton*>())
        links.append(link->text());
    EXPECT_EQ(links, (QStringList{QStringLiteral("Link Google"), QStringLiteral("Link Apple")}));
    EXPECT_TRUE(visibleTexts(account).contains(QStringLiteral("Linked Methods")));
    EXPECT_TRUE(visibleTexts(account).contains(QStringLiteral("Add Another Sign-In Method")));
    // The session's status line sits between the link section and "Sign Out".
    auto* status = account->findChild<QWidget*>(QStringLiteral("accountStatusBox"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->findChild<QLabel*>()->text(), QStringLiteral("Signed in as ann@example.com."));
    QAbstractButton* signOut = buttonWithText(QStringLiteral("Sign Out"));
    ASSERT_NE(signOut, nullptr);
    const QWidget* linkRow = account->findChild<QWidget*>(QStringLiteral("linkButtons"));
    // Both positions are mapped to the card, since the rows may have different parents and their
    // own y values could not be compared.
    EXPECT_GT(status->mapTo(account, QPoint()).y(), linkRow->mapTo(account, QPoint()).y());
    EXPECT_GT(signOut->mapTo(account, QPoint()).y(), status->mapTo(account, QPoint()).y());

    // Linking opens the provider's page in the browser.
    EXPECT_EQ(account->findChild<QWidget*>(QStringLiteral("cancelBrowserSignInButton")), nullptr);
    click(buttonWithText(QStringLiteral("Link Google")));
    ASSERT_TRUE(test::runEventsUntil([&] { return browser.isRunning(); }));

    // The browser never says that the user gave up: the card ends the wait.
    page->refreshNow();
    // The card is taken from the page again, because the refresh may have rebuilt it since the
    // link button was clicked.
    account = page->cards().first();
    auto* cancel = account->findChild<QAbstractButton*>(QStringLiteral("cancelBrowserSignInButton"));
    ASSERT_NE(cancel, nullptr);
    click(cancel);
    EXPECT_FALSE(browser.isRunning());
    // Cancelling has to end both sides of the wait: the helper that listens for the browser and
    // the manager's own state.
    EXPECT_FALSE(manager->isAwaitingBrowser());
    EXPECT_EQ(manager->statusMessage(), QStringLiteral("Sign-in cancelled."));
    page->refreshNow();
    EXPECT_EQ(page->cards().first()->findChild<QWidget*>(QStringLiteral("cancelBrowserSignInButton")), nullptr);
}

TEST_F(SettingsPageTest, SigningOutSwitchesTheCardToTheSignedOutInformation)
{
    click(buttonWithText(QStringLiteral("Sign Out")));
    // Signing out finishes on the event loop, so the card is read only after the state has
    // changed.
    ASSERT_TRUE(test::runEventsUntil([&] { return manager->state().kind == account::AuthState::Kind::signedOut; }));
    page->refreshNow();
    QWidget* account = page->cards().first();
    ASSERT_NE(account->findChild<QWidget*>(QStringLiteral("signedOutAccountInfo")), nullptr);
    const QStringList texts = visibleTexts(account);
    EXPECT_TRUE(texts.contains(QStringLiteral("You're not signed in.")));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Use the onboarding flow to sign in with Apple, Google, or email. Account "
                                      "linking and sign-out will appear here once you’re signed in.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Sign Out")));
    // Only the content of the account card changes; no card is added or removed.
    EXPECT_EQ(page->cards().size(), 6);
}

TEST_F(SettingsPageTest, HistoryExportAsksForADestinationAndWritesTheCSV)
{
    const Date morning = TrackerFixture::utc(2025, 3, 5, 9);
    storeSession(QStringLiteral("org.editor"), std::nullopt, morning, 1800);

    // Cancelled: nothing changes.
    saveDestination.answer = std::nullopt;
    click(find<QAbstractButton>(QStringLiteral("exportHistoryButton")));
    ASSERT_EQ(saveDestination.requests.size(), 1);
    EXPECT_EQ(saveDestination.requests[0].title, QStringLiteral("Export Timeline History"));
    EXPECT_EQ(saveDestination.requests[0].prompt, QStringLiteral("Export"));
    // The proposed name carries the clock's current day, 5 March 2025.
    EXPECT_EQ(saveDestination.requests[0].proposedFileName, QStringLiteral("Vesperan-History-2025-03-05.csv"));
    EXPECT_FALSE(model->isExportingHistory());
    EXPECT_EQ(exportStatus(), QString());

    const QString path = exports.filePath(QStringLiteral("history.csv"));
    saveDestination.answer = path;
    click(find<QAbstractButton>(QStringLiteral("exportHistoryButton")));
    // Busy from the choice on: the button is disabled and the spinner turns.
    EXPECT_TRUE(model->isExportingHistory());
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("exportHistoryButton"))->isEnabled());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("exportSpinner"))->isVisibleTo(page.get()));
    ASSERT_TRUE(test::runEventsUntil([&] { return !model->isExportingHistory(); }));
    page->refreshNow();

    // The clock stands still, so asking the timeline again gives the same text that the export
    // wrote, and the two can be compared in full.
    const HistoryExport expected = tracker->timeline().timelineHistoryCSV(tracker->now());
    ASSERT_EQ(expected.blockCount, 1);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), expected.text);
    // One block on one day, so both nouns are in the singular.
    EXPECT_EQ(exportStatus(), QStringLiteral("Exported 1 condensed block across 1 day."));
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("exportHistoryButton"))->isEnabled());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("exportSpinner"))->isVisibleTo(page.get()));

    // A cancel afterwards keeps the earlier note.
    saveDestination.answer = std::nullopt;
    click(find<QAbstractButton>(QStringLiteral("exportHistoryButton")));
    EXPECT_EQ(exportStatus(), QStringLiteral("Exported 1 condensed block across 1 day."));
}

TEST_F(SettingsPageTest, AnEmptyHistoryWritesTheHeaderAlone)
{
    const QString path = exports.filePath(QStringLiteral("empty.csv"));
    exportAndWait(path);
    // An empty history is a success and not a failure: the file is written, and the note says that
    // it holds nothing but the header.
    EXPECT_EQ(exportStatus(), QStringLiteral("Exported the CSV header; no timeline history was found."));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), tracker->timeline().timelineHistoryCSV(tracker->now()).text);
}

TEST_F(SettingsPageTest, AFailedWriteLeavesTheExistingFileUntouched)
{
    const Date morning = TrackerFixture::utc(2025, 3, 5, 9);
    // Thirty sessions, one on each day going back from today and each of another app, make a
    // history larger than the limit set below.
    for (int day = 0; day < 30; ++day)
        storeSession(QStringLiteral("org.app%1").arg(day), std::nullopt, morning - day * 86400.0, 1800);
    const QString path = exports.filePath(QStringLiteral("existing.csv"));
    const QByteArray existing = "kept,as,it,was\n";
    {
        // The inner scope closes the file, so its content is on disk before the export begins.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    // Without this the export could fit under the limit, and the test would never reach the
    // failing write.
    ASSERT_GT(tracker->timeline().timelineHistoryCSV(tracker->now()).text.toUtf8().size(), 1024);

    // The process may write no file larger than 1 KiB: the new history cannot be written whole.
    struct rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default. It has to be ignored before the limit is lowered, so
    // that a write past the limit fails with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
    // restored without privileges.
    limited.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    exportAndWait(path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The handler comes back only after the limit is lifted; in the other order a large write in
    // between could end the process.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(exportStatus().startsWith(QStringLiteral("History export failed: "))) << exportStatus().toStdString();
    // There must be a reason after the prefix, not the prefix alone.
    EXPECT_GT(exportStatus().size(), QStringLiteral("History export failed: ").size());
    EXPECT_FALSE(model->isExportingHistory());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), existing);
    // The folder holds the old file and nothing else, so a failed export may not leave a partial
    // or temporary file behind.
    EXPECT_EQ(QDir(exports.path()).entryList(QDir::Files), QStringList{QStringLiteral("existing.csv")});
}

TEST_F(SettingsPageTest, AHistoryThatCannotBeReadWritesNothing)
{
    {
        // Another connection takes the sessions away from under the tracker.
        sqlite::Connection other(fixture.databasePath);
        // The table disappears while the tracker keeps its own connection open, so its next read
        // fails. The scope closes this second connection before the export starts.
        other.execute("DROP TABLE usage_sessions");
    }
    const QString path = exports.filePath(QStringLiteral("never.csv"));
    exportAndWait(path);
    EXPECT_TRUE(exportStatus().startsWith(QStringLiteral("History export failed: "))) << exportStatus().toStdString();
    // The history is read before the destination is touched, so a failed read must not even leave
    // an empty file.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("exportHistoryButton"))->isEnabled());
}

TEST_F(SettingsPageTest, AnExportIsTheUsersAloneAndReplacesALinkAtTheChosenNameInsteadOfItsTarget)
{
    // The usual umask, which alone would leave a new file readable by all.
    struct UsualUmask
    {
        // With 022 a file created with mode 0666 ends up as 0644. The destructor puts the old mask
        // back even when an assertion leaves the test early.
        mode_t saved = ::umask(022);
        ~UsualUmask() { ::umask(saved); }
    } usualUmask;
    storeSession(QStringLiteral("org.editor"), std::nullopt, TrackerFixture::utc(2025, 3, 5, 9), 1800);
    const QString expected = tracker->timeline().timelineHistoryCSV(tracker->now()).text;
    const auto modeOf = [](const QString& path) {
        struct stat status = {};
        // A failed stat gives 07777, which can never equal the expected 0600, so a missing file
        // fails the comparison.
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(07777);
    };
    const auto contentsOf = [](const QString& path) {
        QFile file(path);
        // A file that cannot be opened reads as empty, which differs from each of the contents
        // expected below.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    const QString fresh = exports.filePath(QStringLiteral("fresh.csv"));
    exportAndWait(fresh);
    EXPECT_EQ(QString::fromUtf8(contentsOf(fresh)), expected);
    // Only the owner may read and write it, although the mask alone would have allowed others to
    // read.
    EXPECT_EQ(modeOf(fresh), mode_t(0600));

    // Another user's link in a shared folder, pointing at one of the user's own files.
    const QString victim = exports.filePath(QStringLiteral("bashrc"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("export PATH=$HOME/bin:$PATH\n");
    }
    const QString link = exports.filePath(QStringLiteral("history.csv"));
    // The link is named history.csv and points at the other file, so a plain open for writing
    // would follow it and overwrite the target.
    ASSERT_TRUE(QFile::link(victim, link));
    exportAndWait(link);

    EXPECT_EQ(exportStatus(), QStringLiteral("Exported 1 condensed block across 1 day."));
    // The target keeps its content, which shows that the export put a new file under the chosen
    // name and did not write through the link.
    EXPECT_EQ(contentsOf(victim), QByteArray("export PATH=$HOME/bin:$PATH\n"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QString::fromUtf8(contentsOf(link)), expected);
    // stat follows links, so this is the mode of the export itself only because the name is no
    // longer a link, as checked above.
    EXPECT_EQ(modeOf(link), mode_t(0600));
}

TEST(SettingsPage, IsTheDocumentsFolderWhenItIsThereAndTheHomeFolderOtherwise)
{
    QTemporaryDir home;
    const QString documents = home.filePath(QStringLiteral("Documents"));
    // The folder does not exist yet, so a path that merely looks right is not enough.
    EXPECT_EQ(saveDialogStartFolder(documents, home.path()), home.path());
    EXPECT_EQ(saveDialogStartFolder(QString(), home.path()), home.path());
    {
        // A file of that name is no folder to open in either.
        QFile file(documents);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(saveDialogStartFolder(documents, home.path()), home.path());
    // The file has to go first, since a folder cannot be made under a name that is taken.
    ASSERT_TRUE(QFile::remove(documents));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    EXPECT_EQ(saveDialogStartFolder(documents, home.path()), documents);
}

/// The page inside the signed-in window's content, as the application places it.
class SettingsSectionTest : public SettingsPageTest
{
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        // The base fixture has built a page of its own. It goes, page before model, because here
        // the section makes both.
        page.reset();
        model.reset();
        content = std::make_unique<ContentView>(*tracker, *manager, fixture.store.get());
        auto destination = std::make_unique<RecordingSaveDestination>();
        // The destination is handed over for good, so these tests keep no pointer to it. They
        // reach the page and its model through the returned section.
        section = SettingsSection::install(*content, *appUpdater, std::move(destination));
        content->resize(1200, 900);
        content->show();
        // The page exists only while this section is selected, so section->page() would be null
        // without this step.
        content->model().selectSection(ContentViewModel::Section::settings);
        content->refreshNow();
    }

    std::unique_ptr<ContentView> content;
    SettingsSection* section = nullptr;
};

using SettingsPageSectionTest = SettingsSectionTest;

TEST_F(SettingsPageSectionTest, RefusedStrictSwitchesShowTheTrackersTextInTheBanner)
{
    holdHardLock();
    ASSERT_NE(section->page(), nullptr);
    auto* lockMode = section->page()->findChild<OnOffSwitch*>(QStringLiteral("lockModeSwitch"));
    auto* preventQuit = section->page()->findChild<OnOffSwitch*>(QStringLiteral("preventQuitSwitch"));
    for (OnOffSwitch* toggle : {lockMode, preventQuit}) {
        // Cleared for each switch, so the banner read below must come from this click and not from
        // the one before.
        tracker->setErrorMessage(std::nullopt);
        QTest::mouseClick(toggle, Qt::LeftButton);
        section->page()->refreshNow();
        content->refreshNow();
        // The tracker refused the change, so the refresh must bring the switch back to on.
        EXPECT_TRUE(toggle->isChecked());
        const QString banner = content->errorBanner()->message();
        // The lock began at 14:00 and lasts an hour, hence 3:00 PM.
        EXPECT_EQ(banner, QStringLiteral("Hard lock active until 3:00 PM. Removing targets and settings changes are "
                                         "disabled."));
        EXPECT_TRUE(content->errorBanner()->isVisibleTo(content.get()));
    }
    EXPECT_TRUE(tracker->hardBlockSettings().lockModeEnabled);
    EXPECT_TRUE(tracker->hardBlockSettings().preventQuitDuringBlock);
}

TEST_F(SettingsPageSectionTest, ThePageStartsOverEachTimeTheSectionIsShownAnew)
{
    SettingsSheetView* first = section->page();
    ASSERT_NE(first, nullptr);
    auto* field = first->findChild<QLineEdit*>(QStringLiteral("nsfwLabelField"));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("unsaved"));
    // No matching history exists, so this only puts a note on the page. The new page later has to
    // come up without it.
    section->pageModel()->deleteNSFWHistory();
    first->refreshNow();
    // A refresh must not replace what the user is typing with the stored label.
    EXPECT_EQ(field->text(), QStringLiteral("unsaved"));

    content->model().selectSection(ContentViewModel::Section::dashboard);
    // Leaving the section destroys the page at once, so the pointers taken from it above must not
    // be used after this.
    EXPECT_EQ(section->page(), nullptr);
    content->model().selectSection(ContentViewModel::Section::settings);
    ASSERT_NE(section->page(), nullptr);
    section->page()->refreshNow();
    // The new page reads the stored label, which was never changed, so the typed text is gone.
    EXPECT_EQ(section->page()->findChild<QLineEdit*>(QStringLiteral("nsfwLabelField"))->text(), QStringLiteral("nsfw"));
    EXPECT_FALSE(section->page()->findChild<QLabel*>(QStringLiteral("privacyStatus"))->isVisibleTo(section->page()));
}

} // namespace
} // namespace vesper::ui::settings
