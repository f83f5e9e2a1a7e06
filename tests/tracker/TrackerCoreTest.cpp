/*
 * Checks AppUsageTracker as a whole, built over the fixture's hand-set clock, key-value store and
 * workspace and a real SQLite file. Stored settings are read while the tracker is built, so a test
 * sets the clock and seeds the store first, then creates the tracker, acts on it, and looks at its
 * state, the store's write count and the database. Seeding counts as a write too, so a count of 1
 * after loading means that the tracker itself wrote nothing. The later tests start tracking and
 * drive it through application switches, comparing the sessions held in memory with those in the
 * database.
 */
#include "tracker/TrackerFixture.h"

#include "model/PersistedBlockingState.h"
#include "platform/SettingsStore.h"
#include "support/TemporaryHome.h"
#include "tracking/UsageDatabase.h"

#include <QCollator>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <tuple>

using namespace vesper;
using vesper::test::TrackerFixture;

namespace {

// Where the tracker reads and writes its blocking state. Documents seeded under any other key
// would not be loaded.
const QString kStateKey = QStringLiteral("vesper.blocking-state.v2");

// Each call makes a new id, so a group must be kept and referred to, not built a second time, when
// a block has to point at it.
AppGroup group(const QString& name, QList<GroupAppTarget> targets = {}, QStringList hosts = {})
{
    AppGroup value;
    value.id = QUuid::createUuid();
    value.name = name;
    value.appTargets = std::move(targets);
    value.websiteHosts = std::move(hosts);
    value.createdAt = TrackerFixture::utc(2024, 6, 1, 8);
    value.updatedAt = value.createdAt;
    return value;
}

// Opens a connection of its own to the tracker's database file, so a test can make the tables fail
// or recover while the tracker keeps running.
void runSql(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message is allocated by SQLite and must be freed by it. It stays null on success, and
    // freeing null does nothing.
    sqlite3_free(error);
    sqlite3_close(db);
}

} // namespace

TEST(TrackerCore, HoldsTheDefaultsOfANewTracker)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    EXPECT_EQ(tracker->activeApplicationName(), QStringLiteral("Waiting for app focus..."));
    EXPECT_FALSE(tracker->errorMessage().has_value());
    EXPECT_EQ(tracker->hardBlockSettings(), HardBlockSettings());
    EXPECT_TRUE(tracker->hardBlockSettings().lockModeEnabled);
    EXPECT_TRUE(tracker->hardBlockSettings().preventQuitDuringBlock);
    EXPECT_TRUE(tracker->hardBlockSettings().startAtLoginEnabled);
    EXPECT_FALSE(tracker->hardBlockSettings().alwaysOnEnabled);
    EXPECT_EQ(tracker->hardBlockSettings().recurringRuleTemporaryDisableMinutes, 15);
    EXPECT_EQ(tracker->dayBoundarySettings().startHour, 4);
    EXPECT_FALSE(tracker->bedtimeSettings().isEnabled);
    // Minutes after midnight: 1380 is 23:00 and 420 is 07:00, so the default bedtime spans
    // midnight.
    EXPECT_EQ(tracker->bedtimeSettings().startMinuteOfDay, 1380);
    EXPECT_EQ(tracker->bedtimeSettings().endMinuteOfDay, 420);
    EXPECT_EQ(tracker->nsfwUsageLabel(), QStringLiteral("nsfw"));
    EXPECT_EQ(tracker->productivityTrendsRange(), ProductivityTrendsRange::thirtyDays);
    // 12:00 UTC lies in the usage day that began at 04:00.
    EXPECT_EQ(tracker->selectedDate(), TrackerFixture::utc(2024, 6, 11, 4));
    EXPECT_EQ(tracker->day().lastObservedDayStart(), TrackerFixture::utc(2024, 6, 11, 4));
    // makeTracker() without an argument builds the tracker but does not start it; the tests that
    // need switches recorded pass true.
    EXPECT_FALSE(tracker->loop().didStartTracking());
    // Nothing was stored: there was nothing to normalise.
    EXPECT_EQ(fixture.store->writeCount(kStateKey), 0);
}

// A flag left as nullopt is decided by the environment: false while the variable is set, true
// without it. A flag given a value keeps it in both settings, and each half of the test pairs one
// flag of each kind.
TEST(TrackerCore, ExplicitFlagsWinOverThePassiveEnvironment)
{
    TrackerFixture fixture;
    // An empty value is enough to count as set. The environment belongs to the whole process, so
    // the variable is removed as soon as the tracker is built; otherwise later trackers would be
    // passive as well.
    qputenv("XCTestConfigurationFilePath", "");
    AppUsageTracker::Configuration configuration = fixture.configuration();
    configuration.shouldApplySystemWebsiteBlocking = std::nullopt;
    configuration.shouldManageSystemLoginItem = true;
    AppUsageTracker tracker(std::move(configuration));
    qunsetenv("XCTestConfigurationFilePath");
    EXPECT_FALSE(tracker.loop().shouldApplySystemWebsiteBlocking());
    EXPECT_TRUE(tracker.loop().shouldManageSystemLoginItem());

    AppUsageTracker::Configuration outside = fixture.configuration();
    outside.shouldApplySystemWebsiteBlocking = false;
    outside.shouldManageSystemLoginItem = std::nullopt;
    AppUsageTracker active(std::move(outside));
    EXPECT_FALSE(active.loop().shouldApplySystemWebsiteBlocking());
    EXPECT_TRUE(active.loop().shouldManageSystemLoginItem());
}

TEST(TrackerCore, PassiveModeLoadsSavesAndStartsNothing)
{
    // Comes first because the default configuration opens its database under the home folder,
    // which must already be the temporary one.
    vesper::test::TemporaryHome home;
    TrackerFixture fixture;
    // Bedtime switched on is something a loading tracker corrects and writes back. A write count
    // that stays at 1 therefore shows that this document was neither loaded nor saved.
    fixture.store->setString(
        kStateKey, QStringLiteral(R"({"bedtimeSettings":{"isEnabled":true,"startMinuteOfDay":1,"endMinuteOfDay":2}})"));
    qputenv("XCTestConfigurationFilePath", "/tmp/anything");
    AppUsageTracker tracker(AppUsageTracker::defaultConfiguration({.clock = fixture.clock,
                                                                   .keyValueStore = fixture.store,
                                                                   .serviceManager = fixture.serviceManager,
                                                                   .workspace = fixture.workspace,
                                                                   .loginItem = fixture.loginItem}));
    qunsetenv("XCTestConfigurationFilePath");

    EXPECT_FALSE(tracker.shouldLoadPersistedBlockingState());
    EXPECT_FALSE(tracker.loop().shouldApplySystemWebsiteBlocking());
    EXPECT_FALSE(tracker.loop().shouldManageSystemLoginItem());
    EXPECT_FALSE(tracker.loop().didStartTracking());
    EXPECT_FALSE(tracker.loop().hasHardEnforcementTimer());
    EXPECT_EQ(tracker.activeApplicationName(), QStringLiteral("Waiting for app focus..."));
    EXPECT_EQ(fixture.store->writeCount(kStateKey), 1); // only the test's own write
    EXPECT_EQ(fixture.loginItem->registrationCount, 0);
    // The default configuration opened the usage database in the user's data folder.
    EXPECT_NE(tracker.database(), nullptr);
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/.local/share/Vesper/usage.sqlite")));
}

// At 10:00 with a start hour of 6, the usage day began at 06:00. The default hour would have given
// 04:00, so the stored settings must be in place before the first day is chosen.
TEST(TrackerCore, AStoredStartHourMovesTheFirstSelectedDay)
{
    TrackerFixture fixture;
    fixture.clock->set(TrackerFixture::utc(2024, 6, 11, 10));
    fixture.store->setString(kStateKey, QStringLiteral(R"({"dayBoundarySettings":{"startHour":6}})"));
    const auto tracker = fixture.makeTracker();
    EXPECT_EQ(tracker->selectedDate(), TrackerFixture::utc(2024, 6, 11, 6));
}

TEST(TrackerCore, ADatabaseThatCannotOpenLeavesItsMessage)
{
    vesper::test::TemporaryHome home;
    // A file where the "Vesper" folder should be: the folder cannot be created.
    QDir().mkpath(home.path() + QStringLiteral("/.local/share"));
    QFile blocker(home.path() + QStringLiteral("/.local/share/Vesper"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TrackerFixture fixture;
    // Passive mode, so that opening the database is what this tracker is tested on.
    qputenv("XCTestConfigurationFilePath", "");
    AppUsageTracker tracker(
        AppUsageTracker::defaultConfiguration({.clock = fixture.clock, .keyValueStore = fixture.store}));
    qunsetenv("XCTestConfigurationFilePath");
    // The tracker is still built: it goes on with a null database and says why in its message.
    EXPECT_EQ(tracker.database(), nullptr);
    ASSERT_TRUE(tracker.errorMessage().has_value());
    // Checks the prefix alone, since the rest is the reason for the failure.
    EXPECT_TRUE(tracker.errorMessage()->startsWith(QStringLiteral("SQLite init failed: ")))
        << tracker.errorMessage()->toStdString();
}

// One tracker loads a seeded document, changes it and saves it; a second one reads the file back.
// Comparing the two covers what both the encoder and the loader do to groups, blocks, rules and
// settings.
TEST(TrackerCore, WrittenByOneTrackerIsReadBackEqualByTheNextOverARealSettingsFile)
{
    // Must exist before the settings store is created, so that its file lands in the temporary
    // home.
    vesper::test::TemporaryHome home;
    TrackerFixture fixture;
    const auto settings = std::make_shared<platform::SettingsStore>();

    PersistedBlockingState state;
    state.appGroups = {group(QStringLiteral("Social"), {{QStringLiteral("Slack"), QStringLiteral("com.slack")}},
                             {QStringLiteral("reddit.com")}),
                       group(QStringLiteral("games"))};
    // Refers to the first group by its id, and its span from 11:00 to 13:00 contains the fixture's
    // 12:00, so the block is running when it is loaded.
    state.sessionBlocks = {SessionBlock::make({.id = QUuid::createUuid(),
                                               .groupID = state.appGroups[0].id,
                                               .startedAt = TrackerFixture::utc(2024, 6, 11, 11),
                                               .blockedUntil = TrackerFixture::utc(2024, 6, 11, 13),
                                               .strictMode = true,
                                               .breakDurationMinutes = 5,
                                               .breakLimitCount = 2})};
    state.recurringBlocks = {RecurringBlock::make({.id = QUuid::createUuid(),
                                                   .groupID = state.appGroups[1].id,
                                                   .condition = RecurringBlock::Condition::usageLimit(30),
                                                   .isEnabled = true,
                                                   .createdAt = TrackerFixture::utc(2024, 6, 1, 0)})};
    state.hardBlockSettings.alwaysOnEnabled = true;
    settings->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));

    AppUsageTracker::Configuration first = fixture.configuration();
    first.platform.keyValueStore = settings;
    AppUsageTracker writer(std::move(first));
    writer.setDayBoundaryStartHour(6); // a change that writes the document

    AppUsageTracker::Configuration second = fixture.configuration();
    // A new store object, so what the second tracker reads comes from the file and not from the
    // first store's memory.
    second.platform.keyValueStore = std::make_shared<platform::SettingsStore>();
    AppUsageTracker reader(std::move(second));
    EXPECT_EQ(reader.appGroups(), writer.appGroups());
    EXPECT_EQ(reader.sessionBlocks(), writer.sessionBlocks());
    EXPECT_EQ(reader.recurringBlocks(), writer.recurringBlocks());
    EXPECT_EQ(reader.hardBlockSettings(), writer.hardBlockSettings());
    EXPECT_EQ(reader.dayBoundarySettings(), writer.dayBoundarySettings());
    // The new hour waits a day before it applies, so what was written, and is read back here, is
    // the pending one.
    EXPECT_EQ(reader.dayBoundarySettings().pendingStartHour, 6);
    // Groups stand sorted by name, ignoring case.
    ASSERT_EQ(reader.appGroups().size(), 2);
    // By character code "Social" would come first, since capitals sort before small letters.
    EXPECT_EQ(reader.appGroups()[0].name, QStringLiteral("games"));
}

// Loading corrects what the rules do not allow and saves the result only if something was
// corrected. Each case seeds one document, so a count of 2 means the tracker rewrote it and 1 that
// it left it alone.
TEST(TrackerCore, LoadNormalisesAndRewritesOnlyWhenItMust)
{
    struct Case
    {
        const char* name;
        QString document;
        bool rewritten;
    };
    // Blanks and capitals around the application's own identifier must not keep it from being
    // recognised.
    const QString ownApp = QStringLiteral(
        R"({"appGroups":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Me","appTargets":[{"appName":"V","bundleIdentifier":" COM.VESPER.APP "}]}]})");
    // A subdomain of the application's own site, with stray blanks, dots and capitals, which has
    // to be normalised before it can be compared.
    const QString ownSite =
        QStringLiteral(R"({"blockedWebsites":[{"host":" .Docs.Vesperan.App. ","blockedUntil":800000000}]})");
    // Loading switches such a rule back on, as the last check of this test shows, and that counts
    // as a correction.
    const QString disabled = QStringLiteral(
        R"({"recurringBlocks":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","groupID":"E621E1F8-C36C-495A-93FC-0C247A3E6E50","strictMode":false,"condition":{"always":{}},"isEnabled":false,"createdAt":0}]})");
    // The placeholder case edits a copy, because replace() changes the string it is called on. In
    // the last case the pending hour took effect at 0, long before the fixture's time, so it is
    // applied during loading and written.
    const Case cases[] = {
        {"empty document", QStringLiteral("{}"), false},
        {"bedtime switched on",
         QStringLiteral(R"({"bedtimeSettings":{"isEnabled":true,"startMinuteOfDay":1320,"endMinuteOfDay":360}})"),
         true},
        {"own application in a group", ownApp, true},
        {"the no-identifier placeholder as a target",
         QString(ownApp).replace(QStringLiteral(" COM.VESPER.APP "), QStringLiteral("unknown.bundle")), true},
        {"own site as a blocked row", ownSite, true},
        {"a disabled recurring block", disabled, true},
        {"a due day-boundary change",
         QStringLiteral(R"({"dayBoundarySettings":{"startHour":4,"pendingStartHour":8,"pendingEffectiveAt":0}})"),
         true},
    };
    for (const Case& testCase : cases) {
        TrackerFixture fixture;
        fixture.store->setString(kStateKey, testCase.document);
        const auto tracker = fixture.makeTracker();
        EXPECT_EQ(fixture.store->writeCount(kStateKey), testCase.rewritten ? 2 : 1) << testCase.name;
        // Holds for the document that stored bedtime as enabled, too: loading switches it off.
        EXPECT_FALSE(tracker->bedtimeSettings().isEnabled) << testCase.name;
    }

    TrackerFixture fixture;
    fixture.store->setString(kStateKey, ownApp);
    const auto tracker = fixture.makeTracker();
    ASSERT_EQ(tracker->appGroups().size(), 1);
    // The forbidden target is removed, but the group that held it stays.
    EXPECT_TRUE(tracker->appGroups()[0].appTargets.isEmpty());

    // Hosts are matched by whole labels. "a.vesperan.app" lies under the own site and is dropped,
    // while "notvesperan.app" merely ends in the same letters and stays.
    TrackerFixture siteFixture;
    siteFixture.store->setString(
        kStateKey,
        QStringLiteral(
            R"({"blockedWebsites":[{"host":"notvesperan.app","blockedUntil":800000000},{"host":"a.vesperan.app","blockedUntil":800000000}]})"));
    const auto siteTracker = siteFixture.makeTracker();
    ASSERT_EQ(siteTracker->blockedWebsites().size(), 1);
    EXPECT_EQ(siteTracker->blockedWebsites()[0].host, QStringLiteral("notvesperan.app"));

    TrackerFixture ruleFixture;
    ruleFixture.store->setString(kStateKey, disabled);
    EXPECT_TRUE(ruleFixture.makeTracker()->recurringBlocks().at(0).isEnabled);
}

TEST(TrackerCore, FiftyThousandGroupsLoadInNameOrder)
{
    // Far more names than the sort's collation keys kept at once, in the collating locale the tests run in.
    const char* const stems[] = {"Zoom", "apple", "Éclair", "mail", "Äpfel", "news"};
    PersistedBlockingState state;
    // The stems take turns and the numbers count down, "Zoom 49999", "apple 49998", "Éclair 49997"
    // and so on. The names are all different and are stored far from sorted order.
    for (int i = 0; i < 50000; ++i)
        state.appGroups.append(group(QStringLiteral("%1 %2").arg(QString::fromUtf8(stems[i % 6])).arg(49999 - i)));
    TrackerFixture fixture;
    fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));

    const auto tracker = fixture.makeTracker();
    const QList<AppGroup> loaded = tracker->appGroups();
    ASSERT_EQ(loaded.size(), 50000);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Comparing neighbours is enough to prove the order of the whole list. The assertion stops at
    // the first wrong pair, where an expectation could report thousands.
    for (qsizetype i = 1; i < loaded.size(); ++i)
        ASSERT_LE(collator.compare(loaded[i - 1].name, loaded[i].name), 0) << i;
}

// An unreadable document leaves the tracker with empty state, and its next save would overwrite
// the only copy. The original text is therefore first put under a second key, and that copy must
// outlast the save.
TEST(TrackerCore, AnUnreadableDocumentIsKeptAsideBeforeAnythingReplacesIt)
{
    TrackerFixture fixture;
    // Well-formed JSON, but a group's name is a number, so it cannot be decoded as a blocking
    // state.
    const QString unreadable =
        QStringLiteral(R"({"appGroups":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":7}]})");
    fixture.store->setString(kStateKey, unreadable);
    const auto tracker = fixture.makeTracker();
    EXPECT_TRUE(tracker->appGroups().isEmpty());
    EXPECT_EQ(fixture.store->string(QStringLiteral("vesper.blocking-state-unreadable.v2")), unreadable);
    // The start's reload has come and gone: the notice stands.
    ASSERT_EQ(tracker->errorNotices().size(), 1);
    EXPECT_TRUE(tracker->errorNotices().first().contains(QStringLiteral("vesper.blocking-state-unreadable.v2")));

    tracker->setDayBoundaryStartHour(8); // the first save replaces the document
    EXPECT_NE(fixture.store->string(kStateKey), unreadable);
    EXPECT_EQ(fixture.store->string(QStringLiteral("vesper.blocking-state-unreadable.v2")), unreadable);
}

TEST(TrackerCore, RecordsArePrunedOnLoadAndLabelsAreNormalised)
{
    TrackerFixture fixture;
    const Date now = fixture.clock->now();
    // Takes an age in days, so the two records below lie one day to either side of 365.
    const auto recommendation = [&](double daysAgo) {
        return DailyRecommendationRecord{.id = QUuid::createUuid(),
                                         .createdAt = now - daysAgo * 86400,
                                         .kind = QStringLiteral("k"),
                                         .title = QStringLiteral("t"),
                                         .details = QStringLiteral("d")};
    };
    PersistedBlockingState state;
    state.dailyRecommendationRecords = {recommendation(366), recommendation(364)};
    // Only a minute old and still gone after loading, so age is not what removes it.
    state.blockRuleEventRecords = {BlockRuleEventRecord{.id = QUuid::createUuid(),
                                                        .createdAt = now - 60,
                                                        .action = BlockRuleEventRecord::Action::disabled,
                                                        .ruleKind = BlockRuleEventRecord::RuleKind::recurring}};
    fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
    // A plain list marks each target in it as productive. The entry is trimmed and put in small
    // letters, which is why it is looked up as "web:example.com".
    fixture.store->setString(QStringLiteral("vesper.productive-targets.v1"),
                             QStringLiteral(R"([" Web:Example.COM "])"));
    fixture.store->setString(QStringLiteral("vesper.nsfw-usage-label.v1"), QString(50, u'x'));
    const auto tracker = fixture.makeTracker();
    ASSERT_EQ(tracker->dailyRecommendationRecords().size(), 1);
    EXPECT_EQ(tracker->dailyRecommendationRecords()[0].createdAt, now - 364 * 86400.0);
    EXPECT_TRUE(tracker->blockRuleEventRecords().isEmpty());
    EXPECT_EQ(tracker->productivityLabels().value(QStringLiteral("web:example.com")), ProductivityLabel::productive);
    EXPECT_EQ(tracker->nsfwUsageLabel(), QString(40, u'x'));

    // The label is cut after 40 characters as the user sees them, never inside one.
    TrackerFixture emoji;
    // Two code points, four UTF-16 units, one visible character. After 39 letters it is the
    // fortieth and must be kept whole.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    emoji.store->setString(QStringLiteral("vesper.nsfw-usage-label.v1"),
                           QString(39, u'x') + thumbs + QStringLiteral("tail"));
    EXPECT_EQ(emoji.makeTracker()->nsfwUsageLabel(), QString(39, u'x') + thumbs);

    TrackerFixture badLabels;
    // The other stored form maps targets to labels. One label that is not known voids the whole
    // map, so "a" is lost along with "b".
    badLabels.store->setString(QStringLiteral("vesper.productive-targets.v1"),
                               QStringLiteral(R"({"a":"productive","b":"great"})"));
    EXPECT_TRUE(badLabels.makeTracker()->productivityLabels().isEmpty());
}

// An hour that is not offered changes nothing and writes nothing. One that is offered is saved as
// pending and comes into force 86400 seconds after the request, when the active blocks are next
// refreshed.
TEST(TrackerCore, RefusesUnavailableHoursAndWaitsADayForANewOne)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    tracker->setDayBoundaryStartHour(3);
    EXPECT_EQ(tracker->errorMessage(), QStringLiteral("That reset time is not available."));
    EXPECT_EQ(fixture.store->writeCount(kStateKey), 0);

    const Date requested = fixture.clock->now();
    tracker->setDayBoundaryStartHour(6);
    EXPECT_EQ(tracker->dayBoundarySettings().startHour, 4);
    EXPECT_EQ(tracker->dayBoundarySettings().pendingEffectiveAt, requested + 86400);
    EXPECT_EQ(fixture.store->writeCount(kStateKey), 1);

    // One second short of the full day: the refresh must leave the old hour in force.
    fixture.clock->set(requested + 86399);
    tracker->loop().refreshActiveBlocks(fixture.clock->now(), true);
    EXPECT_EQ(tracker->dayBoundarySettings().startHour, 4);

    // The limit is inclusive, so the change applies at exactly 86400 seconds.
    fixture.clock->set(requested + 86400);
    tracker->loop().refreshActiveBlocks(fixture.clock->now(), true);
    EXPECT_EQ(tracker->dayBoundarySettings().startHour, 6);
    EXPECT_FALSE(tracker->dayBoundarySettings().pendingStartHour.has_value());
    // The view moves to the usage day under the new hour.
    EXPECT_EQ(tracker->selectedDate(), TrackerFixture::utc(2024, 6, 12, 6));
}

TEST(TrackerCore, ChoosingTheHourInForceCancelsAPendingChange)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    const Date start = fixture.clock->now();
    tracker->setDayBoundaryStartHour(6);
    fixture.clock->advance(3600);
    // Asking again for the hour already pending starts the wait afresh. One hour has passed, so it
    // now ends 3600 + 86400 = 90000 seconds after the start.
    tracker->setDayBoundaryStartHour(6);
    EXPECT_EQ(tracker->dayBoundarySettings().pendingEffectiveAt, start + 90000);
    tracker->setDayBoundaryStartHour(4);
    EXPECT_EQ(tracker->dayBoundarySettings(), DayBoundarySettings());
    const int writes = fixture.store->writeCount(kStateKey);
    // Nothing is pending any more and 4 is in force, so this request changes nothing and must not
    // write.
    tracker->setDayBoundaryStartHour(4);
    EXPECT_EQ(fixture.store->writeCount(kStateKey), writes);
}

TEST(TrackerCore, StoresThePageHostOnlyAndKeepsTheFullURLInMemory)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    const Date start = fixture.clock->now();
    tracker->beginActiveSession({QStringLiteral("Chromium"), QStringLiteral("org.chromium.Chromium"),
                                 QStringLiteral("HTTPS://www.Example.com/path?q=1"), start});
    // With true, the part so far is saved and the same application goes on in a new session from
    // the end time. With false, the session is closed.
    const std::optional<DateInterval> saved = tracker->finishActiveSession(start + 30, true);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->start, start);
    ASSERT_TRUE(tracker->activeSession().has_value());
    EXPECT_EQ(tracker->activeSession()->focusedURL, QStringLiteral("HTTPS://www.Example.com/path?q=1"));
    EXPECT_EQ(tracker->activeSession()->start, start + 30);

    const QList<AppUsageSession> stored = tracker->database()->fetchSessions({start - 60, start + 60});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].focusedURL, QStringLiteral("https://example.com"));
    ASSERT_EQ(tracker->storedSessions().size(), 1);
    EXPECT_EQ(tracker->storedSessions()[0].focusedURL, QStringLiteral("https://example.com"));
}

// A session is saved only if it ends after it starts. With keep-going set, the running session
// stays as it was; without it, the session is closed, even when the end lies before the start, and
// still nothing is stored.
TEST(TrackerCore, FinishingAtItsOwnStartWritesNothing)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    const Date start = fixture.clock->now();
    tracker->beginActiveSession({QStringLiteral("Editor"), QStringLiteral("editor"), std::nullopt, start});
    EXPECT_FALSE(tracker->finishActiveSession(start, true).has_value());
    EXPECT_EQ(tracker->activeSession()->start, start);
    EXPECT_FALSE(tracker->finishActiveSession(start - 5, false).has_value());
    EXPECT_FALSE(tracker->activeSession().has_value());
    EXPECT_TRUE(tracker->database()->fetchSessions({start - 3600, start + 3600}).isEmpty());
}

// Every finished session goes to the database, but the list in memory holds just those that
// overlap the selected day, sorted by start and not by the order they were finished in.
TEST(TrackerCore, AppendsInOrderOnlySessionsThatTouchTheSelectedDay)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    const Date dayStart = tracker->day().interval(tracker->selectedDate()).start;
    // Closes the session with false, so that none is active when the next one begins.
    const auto finish = [&](Date start, Date end) {
        tracker->beginActiveSession({QStringLiteral("A"), QStringLiteral("a"), std::nullopt, start});
        tracker->finishActiveSession(end, false);
    };
    finish(dayStart + 100, dayStart + 200);
    finish(dayStart + 40, dayStart + 100);    // earlier start: goes first
    finish(dayStart - 7200, dayStart - 3600); // another usage day: stored, not shown
    finish(dayStart - 60, dayStart + 10);     // crosses into the day: shown
    ASSERT_EQ(tracker->storedSessions().size(), 3);
    // The session that crosses into the day keeps its own start, 60 seconds before it; it is not
    // cut at the boundary.
    EXPECT_EQ(tracker->storedSessions()[0].start, dayStart - 60);
    EXPECT_EQ(tracker->storedSessions()[1].end, dayStart + 100);
    EXPECT_EQ(tracker->storedSessions()[2].end, dayStart + 200);
    EXPECT_EQ(tracker->database()->fetchSessions({dayStart - 86400, dayStart + 86400}).size(), 4);
}

// Renaming the table makes the read fail while the database itself stays open. The day's list must
// then be empty and not out of date, and renaming it back lets the next reload succeed and clear
// the message.
TEST(TrackerCore, AReadFailureEmptiesTheDayAndALaterReloadClearsTheMessage)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    runSql(fixture.databasePath, "ALTER TABLE usage_sessions RENAME TO moved_away;");
    tracker->reloadUsage(false, false);
    EXPECT_TRUE(tracker->storedSessions().isEmpty());
    ASSERT_TRUE(tracker->errorMessage().has_value());
    EXPECT_TRUE(tracker->errorMessage()->startsWith(QStringLiteral("Loading usage failed: SQLite ")));
    runSql(fixture.databasePath, "ALTER TABLE moved_away RENAME TO usage_sessions;");
    tracker->reloadUsage(false, false);
    EXPECT_FALSE(tracker->errorMessage().has_value());
}

// One switch both saves the session that ended and reloads the day. The reload succeeds, and a
// successful reload normally clears the message, so the failed save must be kept from being hidden
// by the step right after it.
TEST(TrackerCore, ASaveFailureStaysVisibleThroughTheReloadOfTheSameSwitch)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker(true);
    fixture.workspace->activate({.processIdentifier = 101,
                                 .bundleIdentifier = QStringLiteral("org.editor"),
                                 .localizedName = QStringLiteral("Editor")});
    fixture.clock->advance(20);
    // Refuses inserts only. Reads still work, which lets the reload succeed while the save fails.
    runSql(fixture.databasePath,
           "CREATE TRIGGER refuse BEFORE INSERT ON usage_sessions BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    fixture.workspace->activate({.processIdentifier = 102,
                                 .bundleIdentifier = QStringLiteral("org.mail"),
                                 .localizedName = QStringLiteral("Mail")});
    ASSERT_TRUE(tracker->errorMessage().has_value());
    EXPECT_EQ(*tracker->errorMessage(), QStringLiteral("Saving usage failed: SQLite execution failed: disk is full"));
    // A later handler's successful reload clears it as usual.
    runSql(fixture.databasePath, "DROP TRIGGER refuse;");
    // Gives Mail 20 seconds, so the next switch has a session to save and can show that saving
    // works again.
    fixture.clock->advance(20);
    fixture.workspace->activate({.processIdentifier = 101,
                                 .bundleIdentifier = QStringLiteral("org.editor"),
                                 .localizedName = QStringLiteral("Editor")});
    EXPECT_FALSE(tracker->errorMessage().has_value());
}

/// What a session says, without the id that each read of the store makes up anew.
using SessionFacts = std::tuple<QString, QString, std::optional<QString>, double, double>;

// Times are compared as exact seconds, so a session changed by even a fraction on its way through
// the store would be noticed.
QList<SessionFacts> factsOf(const QList<AppUsageSession>& sessions)
{
    QList<SessionFacts> facts;
    for (const AppUsageSession& session : sessions)
        facts.append({session.appName, session.bundleIdentifier, session.focusedURL, session.start.secondsSince1970(),
                      session.end.secondsSince1970()});
    return facts;
}

// Keeps the list's order, so the ids held before a switch can be compared with the start of the
// list after it.
QList<QUuid> idsOf(const QList<AppUsageSession>& sessions)
{
    QList<QUuid> ids;
    for (const AppUsageSession& session : sessions)
        ids.append(session.id);
    return ids;
}

// Reading the whole day again at each switch is avoided by adding to the list already held. Two
// things are checked: the held sessions must equal what a fresh read gives, and, where nothing
// forced a reload, they must still carry the ids they had before.
TEST(TrackerCore, ASwitchKeepsTheDaysSessionsAsHeldAndTheyEqualAFreshReadOfTheStore)
{
    const platform::RunningApplication editor{.processIdentifier = 101,
                                              .bundleIdentifier = QStringLiteral("org.editor"),
                                              .localizedName = QStringLiteral("Editor")};
    const platform::RunningApplication mail{.processIdentifier = 102,
                                            .bundleIdentifier = QStringLiteral("org.mail"),
                                            .localizedName = QStringLiteral("Mail")};
    const platform::RunningApplication browser{.processIdentifier = 103,
                                               .bundleIdentifier = QStringLiteral("org.mozilla.firefox"),
                                               .localizedName = QStringLiteral("Firefox")};
    struct Case
    {
        const char* name;
        /// Run after the tracker has recorded a few switches today; the last step is the switch looked at.
        std::function<void(TrackerFixture&, AppUsageTracker&)> steps;
        /// The switch may keep what it holds: nothing made the held sessions differ from the store's.
        bool keepsHeldSessions;
    };
    // The clock moves before the activation, so the time is credited to the application that was
    // in front until then.
    const auto switchTo = [](TrackerFixture& fixture, const platform::RunningApplication& application, double after) {
        fixture.clock->advance(after);
        fixture.workspace->activate(application);
    };
    // Among the cases that must keep the list are switches 0.4 seconds apart and a checkpoint at
    // 45 seconds that saves part of a session before its last 5. In both, the session added to the
    // list has to match what the store made of it.
    const QList<Case> cases = {
        {"to another application", [&](TrackerFixture& f, AppUsageTracker&) { switchTo(f, mail, 40); }, true},
        {"back and forth within a second",
         [&](TrackerFixture& f, AppUsageTracker&) {
             switchTo(f, mail, 0.4);
             switchTo(f, editor, 0.4);
         },
         true},
        {"after a checkpoint saved a continuation",
         [&](TrackerFixture& f, AppUsageTracker& tracker) {
             f.clock->advance(45);
             tracker.loop().performCheckpoint();
             switchTo(f, mail, 5);
         },
         true},
        {"to a browser page, then another page",
         [&](TrackerFixture& f, AppUsageTracker&) {
             // Set before the activation, so that the address is there when the tracker takes up
             // the browser. The second switch brings the same browser forward and only the page
             // differs.
             f.browser->setURL(QStringLiteral("org.mozilla.firefox"), QStringLiteral("https://a.example/x"));
             switchTo(f, browser, 30);
             f.browser->setURL(QStringLiteral("org.mozilla.firefox"), QStringLiteral("https://b.example/y"));
             switchTo(f, browser, 30);
         },
         true},
        {"across the end of the usage day",
         [&](TrackerFixture& f, AppUsageTracker& tracker) {
             f.clock->set(TrackerFixture::utc(2024, 6, 11, 23, 59, 50));
             switchTo(f, mail, 0);
             f.clock->set(TrackerFixture::utc(2024, 6, 12, 0, 0, 20));
             tracker.loop().handleDayRolloverIfNeeded();
             switchTo(f, editor, 0);
         },
         false},
        {"after a save that the store refused",
         [&](TrackerFixture& f, AppUsageTracker&) {
             // The first switch fails to save and the second, after the trigger is gone, succeeds.
             // The list must then hold what the store has, without the session it refused.
             runSql(f.databasePath, "CREATE TRIGGER refuse BEFORE INSERT ON usage_sessions "
                                    "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
             switchTo(f, mail, 20);
             runSql(f.databasePath, "DROP TRIGGER refuse;");
             switchTo(f, editor, 20);
         },
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TrackerFixture fixture;
        fixture.clock->set(TrackerFixture::utc(2024, 6, 11, 15));
        const auto tracker = fixture.makeTracker(true);
        // Switches every 30 seconds from 15:00:30 to 15:03:00 give the day some saved sessions to
        // hold.
        for (int index = 0; index < 6; ++index)
            switchTo(fixture, index % 2 == 0 ? editor : mail, 30);
        const QList<QUuid> heldBefore = idsOf(tracker->storedSessions());
        // With nothing held, the comparison of ids below would pass without proving anything.
        ASSERT_FALSE(heldBefore.isEmpty());

        test.steps(fixture, *tracker);

        // A second connection to the same file, so the comparison reads what was really saved and
        // not anything the tracker holds.
        UsageDatabase store(fixture.databasePath, *fixture.clock);
        EXPECT_EQ(factsOf(tracker->storedSessions()),
                  factsOf(store.fetchSessions(tracker->day().selectedDayInterval())));
        if (test.keepsHeldSessions) {
            // Not read again: a read would give every session a new id.
            ASSERT_GE(tracker->storedSessions().size(), heldBefore.size());
            // New sessions may have been added at the end, so just the leading part is compared.
            // The size check before it is needed because first() must not be asked for more than
            // the list holds.
            EXPECT_EQ(idsOf(tracker->storedSessions()).first(heldBefore.size()), heldBefore);
        }
    }
}

TEST(TrackerCore, ASwitchThatSavesASessionPublishesOneRefreshTimeAfterTheSave)
{
    // Everything that follows the refresh time (the rules page, the header) judges again at each one it is given:
    // a switch gives one, at the switch, once the session that ended is saved and the day's list holds it.
    const platform::RunningApplication editor{.processIdentifier = 101,
                                              .bundleIdentifier = QStringLiteral("org.editor"),
                                              .localizedName = QStringLiteral("Editor")};
    const platform::RunningApplication mail{.processIdentifier = 102,
                                            .bundleIdentifier = QStringLiteral("org.mail"),
                                            .localizedName = QStringLiteral("Mail")};
    TrackerFixture fixture;
    fixture.clock->set(TrackerFixture::utc(2024, 6, 11, 15));
    const auto tracker = fixture.makeTracker(true);
    fixture.workspace->activate(editor);
    QList<qsizetype> heldAtEachRefreshTime;
    // Connected after the first activation, so that switch is not recorded. The list's size is
    // noted at the moment of the signal, which tells whether the session had been added before the
    // refresh time was published.
    QObject::connect(tracker.get(), &AppUsageTracker::publishedFieldChanged, [&](AppUsageTracker::Field field) {
        if (field != AppUsageTracker::Field::LastRefresh)
            return;
        heldAtEachRefreshTime.append(tracker->storedSessions().size());
        // Time goes on while the window follows, as the real clock's does.
        fixture.clock->advance(0.001);
    });
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        heldAtEachRefreshTime.clear();
        fixture.clock->advance(20);
        // Taken before the activation, because the handler above moves the clock while the switch
        // is being handled.
        const Date switchedAt = fixture.clock->now();
        const qsizetype heldBefore = tracker->storedSessions().size();
        fixture.workspace->activate(index % 2 == 0 ? mail : editor);
        // One entry means one refresh time for the switch, and heldBefore + 1 means the ended
        // session was already in the list. If the time were read again after the signal,
        // lastRefresh would differ from switchedAt by a millisecond or more.
        EXPECT_EQ(heldAtEachRefreshTime, QList<qsizetype>{heldBefore + 1});
        EXPECT_EQ(tracker->lastRefresh(), switchedAt);
    }
}
