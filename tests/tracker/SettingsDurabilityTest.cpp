/*
 * Checks when the tracker writes its blocking state to the settings and what a later start reads
 * back from them. Tests on the fixture's store count writes under one key and make writes fail on
 * demand; two others put a real settings file on disk and read it from a separate process. Rule
 * changes go in through the tracker, the clock is moved by hand, and a second tracker over the
 * same store stands for a restart. The last test calls the comparison function directly, which
 * tells rows that merely rolled forward from changes that matter.
 */
#include "tracker/TrackerFixture.h"

#include "model/PersistedBlockingState.h"
#include "platform/SettingsStore.h"
#include "support/SettingsInNewProcess.h"
#include "tracker/RuleBook.h"
#include "tracking/UsageDatabase.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesper;
using vesper::test::TrackerFixture;

namespace {

const QString kStateKey = tracker::RuleBook::kBlockingStateKey;

/// A tracker with one "always" rule in force over a group of one application and one site.
struct AlwaysRule
{
    // The clock is set before the tracker is made, so the start and both rows work from 10:00 UTC
    // on that day. The checks are EXPECT because a fatal ASSERT returns from its function with a
    // value expression, which a constructor does not allow.
    AlwaysRule()
    {
        fixture.clock->set(TrackerFixture::utc(2024, 6, 11, 10));
        tracker = fixture.makeTracker();
        EXPECT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Games"),
                                                    {{QStringLiteral("Solitaire"), QStringLiteral("org.solitaire")}},
                                                    {QStringLiteral("games.example")}, {}, false));
        // Takes the id of the first group, so the group above has to exist by now. The tests rely
        // on this being the single rule and on its one application giving one row.
        EXPECT_TRUE(tracker->rules().createRecurringBlock(tracker->appGroups().first().id,
                                                          RecurringBlock::Condition::always(), false, 0, 0));
    }

    // Declared before the tracker, so it is destroyed after it and the clock and store outlive
    // their user.
    TrackerFixture fixture;
    std::unique_ptr<AppUsageTracker> tracker;
};

/// A tracker over the real settings store on a file.
std::unique_ptr<AppUsageTracker> trackerOnSettingsFile(TrackerFixture& fixture, const QString& path)
{
    // Swaps just the key-value store; the clock, database and the rest still come from the
    // fixture. Write counts and write failures of the fixture's own store therefore say nothing
    // about this tracker.
    AppUsageTracker::Configuration configuration = fixture.configuration();
    configuration.platform.keyValueStore = std::make_shared<platform::SettingsStore>(path);
    return std::make_unique<AppUsageTracker>(std::move(configuration));
}

/// The names of the groups that the next start finds in the settings file, read in a process of its own.
std::optional<QStringList> groupNamesAfterARestart(const QString& path, Date now)
{
    // Reading in another process means that nothing cached in this one can stand in for what
    // reached the file. A failed read and an absent key both give nullopt, which differs from an
    // empty list, so a lost state cannot pass for a state without groups.
    const std::optional<QJsonObject> read = test::settingsReadInNewProcess(path, {kStateKey});
    if (!read || !read->contains(kStateKey))
        return std::nullopt;
    QStringList names;
    for (const AppGroup& group :
         decodePersistedBlockingState(read->value(kStateKey).toString().toUtf8(), now).appGroups)
        names.append(group.name);
    // Sorted so that the comparison does not hang on the stored order; expected lists have to be
    // written in the same order, such as Games before Reading.
    names.sort();
    return names;
}

bool createGroup(AppUsageTracker& tracker, const QString& name)
{
    // The one application target is derived from the name: "Reading" gives org.reading, so groups
    // with different names get different targets.
    return tracker.rules().createAppGroup(name, {{name, QStringLiteral("org.") + name.toLower()}}, {}, {}, false);
}

mode_t modeOf(const QString& path)
{
    struct stat status = {};
    // The mask leaves the permission bits and drops the file type. If stat fails, the result is
    // 07777, which is not the expected 0600, so a missing file fails the check instead of slipping
    // through.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(07777);
}

BlockedWebsite websiteRow(const QString& host, Date until)
{
    return BlockedWebsite{.host = host, .blockedUntil = until};
}

} // namespace

TEST(SettingsDurability, RowsThatOnlyRollForwardAreNotWrittenAgainAtRest)
{
    AlwaysRule rule;
    ASSERT_FALSE(rule.tracker->blockedApps().isEmpty());
    // Counted after the set-up, because creating the group and the rule writes as well.
    const int writesAfterSetUp = rule.fixture.store->writeCount(kStateKey);
    const Date firstEnd = rule.tracker->blockedApps().first().blockedUntil;

    // Ten minutes of evaluations: the rows roll forward, nothing a restart needs changes.
    for (int tick = 0; tick < 40; ++tick) {
        // 40 ticks of 15 seconds make 600 seconds. The clock moves before each evaluation, so
        // every pass sees a later time and has a reason to push the row's end forward.
        rule.fixture.clock->advance(15);
        rule.tracker->loop().refreshActiveBlocks(rule.tracker->now(), true);
    }
    // Shows that the rows did change in memory. Without this, an unchanged write count could
    // simply mean that the loop did nothing.
    EXPECT_GT(rule.tracker->blockedApps().first().blockedUntil, firstEnd);
    EXPECT_EQ(rule.fixture.store->writeCount(kStateKey), writesAfterSetUp);

    // A real change is written at once.
    rule.tracker->setDayBoundaryStartHour(6);
    EXPECT_EQ(rule.fixture.store->writeCount(kStateKey), writesAfterSetUp + 1);
}

// After 8 ticks, or 120 seconds, the ends in memory are ahead of those last stored. The old
// tracker is handed to deleteLater, which leaves the deletion to an event loop, so no destructor
// gets to save before the new tracker starts.
TEST(SettingsDurability, AKillAfterASkippedWriteLosesNothingARestartNeeds)
{
    AlwaysRule rule;
    for (int tick = 0; tick < 8; ++tick) {
        rule.fixture.clock->advance(15);
        rule.tracker->loop().refreshActiveBlocks(rule.tracker->now(), true);
    }
    // Held by value, since the tracker they come from is given up before the comparison.
    const QList<AppGroup> groups = rule.tracker->appGroups();
    const QList<RecurringBlock> rules = rule.tracker->recurringBlocks();
    // Killed without a word: the old tracker is never asked to save, and a new one starts a minute later.
    rule.tracker.release()->deleteLater();
    rule.fixture.clock->advance(60);
    const auto restarted = rule.fixture.makeTracker();

    EXPECT_EQ(restarted->appGroups(), groups);
    // Rules are matched by count and id, whereas the groups above are compared whole.
    EXPECT_EQ(restarted->recurringBlocks().size(), rules.size());
    EXPECT_EQ(restarted->recurringBlocks().first().id, rules.first().id);
    ASSERT_EQ(restarted->blockedApps().size(), 1);
    EXPECT_EQ(restarted->blockedApps().first().bundleIdentifier, QStringLiteral("org.solitaire"));
    // The end is compared with the present time and not with a value noted earlier, because rows
    // of an "always" rule keep rolling and the stored end may lag behind.
    EXPECT_GT(restarted->blockedApps().first().blockedUntil, restarted->now());
    EXPECT_TRUE(std::ranges::any_of(restarted->blockedWebsites(), [&](const BlockedWebsite& row) {
        return row.host == QStringLiteral("games.example") && row.blockedUntil > restarted->now();
    }));
}

TEST(SettingsDurability, AStartThatHoldsItsWriteBackWritesTheStateOnceReleasedOrAtTheFirstChange)
{
    AlwaysRule rule;
    // Ends the set-up tracker first, so that the restarts below are the ones writing to the store.
    rule.tracker.reset();
    // Each call moves the clock on by a minute and starts a tracker over the same store. With held
    // set, the start keeps its save back until the startSave hold is released.
    const auto restart = [&rule](bool held) {
        rule.fixture.clock->advance(60);
        AppUsageTracker::Configuration configuration = rule.fixture.configuration();
        configuration.holdsStartWork = held;
        return std::make_unique<AppUsageTracker>(std::move(configuration));
    };
    const auto writes = [&rule] { return rule.fixture.store->writeCount(kStateKey); };
    // Decodes at the tracker's own time, so that rows are judged as ended or running at the same
    // instant on both sides. The key must already be stored, because the optional is dereferenced
    // unchecked.
    const auto stored = [&rule](const AppUsageTracker& tracker) {
        return decodePersistedBlockingState(rule.fixture.store->string(kStateKey)->toUtf8(), tracker.now());
    };

    // A start writes the state back: its rows moved on or ended since the last save.
    int before = writes();
    // The returned tracker is dropped at the end of this statement, so it is gone before the next
    // count is taken.
    restart(false);
    EXPECT_GT(writes(), before);

    // Held, the start restores and evaluates as before but writes nothing until it is released, then once.
    before = writes();
    auto tracker = restart(true);
    ASSERT_EQ(tracker->blockedApps().size(), 1);
    EXPECT_EQ(writes(), before);
    // A second passes between the start and the release, yet the stored rows must equal the
    // tracker's rows at the release.
    rule.fixture.clock->advance(1);
    tracker->release(AppUsageTracker::StartHold::startSave);
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(stored(*tracker).blockedApps, tracker->blockedApps());
    EXPECT_EQ(stored(*tracker).appGroups, tracker->appGroups());
    // Releasing the same hold again must do nothing; the count stays at one write more than
    // before.
    tracker->release(AppUsageTracker::StartHold::startSave);
    EXPECT_EQ(writes(), before + 1);

    // A change before the release writes the whole state at once; the release then has nothing left to write.
    tracker = restart(true);
    // Counted after the assignment above. The new tracker is built before the old one is
    // destroyed, so anything either of them wrote meanwhile lies before this count.
    before = writes();
    ASSERT_TRUE(
        tracker->rules().createAppGroup(QStringLiteral("News"), {}, {QStringLiteral("news.example")}, {}, false));
    const int afterChange = writes();
    EXPECT_GT(afterChange, before);
    EXPECT_EQ(stored(*tracker).appGroups, tracker->appGroups());
    tracker->release(AppUsageTracker::StartHold::startSave);
    EXPECT_EQ(writes(), afterChange);

    // A write-back that fails once released is said in the banner.
    tracker = restart(true);
    // Set after the held start, so the first write to meet the failure is the released one. That
    // is why there is no message yet on the next line.
    rule.fixture.store->writeFailure = QStringLiteral("the settings file cannot be written.");
    EXPECT_EQ(tracker->errorMessage(), std::nullopt);
    tracker->release(AppUsageTracker::StartHold::startSave);
    EXPECT_EQ(tracker->errorMessage(), QStringLiteral("Saving settings failed: the settings file cannot be written."));
}

TEST(SettingsDurability, AFailedWriteIsShownAndTheNextChangeWritesAgain)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    fixture.store->writeFailure = QStringLiteral("the settings file cannot be written.");
    // The creation succeeds although the save fails: the group lives on in memory, and the failure
    // is reported through the message alone.
    EXPECT_TRUE(tracker->rules().createAppGroup(
        QStringLiteral("Games"), {{QStringLiteral("Solitaire"), QStringLiteral("org.solitaire")}}, {}, {}, false));
    EXPECT_EQ(tracker->errorMessage(), QStringLiteral("Saving settings failed: the settings file cannot be written."));
    EXPECT_FALSE(fixture.store->string(kStateKey).has_value());

    fixture.store->writeFailure.reset();
    // The change has nothing to do with the group that failed to save. The group still turns up in
    // the stored text below, because a write carries the whole state and not just the latest
    // change.
    tracker->setDayBoundaryStartHour(6);
    // Saved again: the banner no longer says otherwise.
    EXPECT_EQ(tracker->errorMessage(), std::nullopt);
    ASSERT_TRUE(fixture.store->string(kStateKey).has_value());
    const PersistedBlockingState saved =
        decodePersistedBlockingState(fixture.store->string(kStateKey)->toUtf8(), tracker->now());
    ASSERT_EQ(saved.appGroups.size(), 1);
    EXPECT_EQ(saved.appGroups.first().name, QStringLiteral("Games"));
}

TEST(SettingsDurability, WithTheRealStoreAFailedWriteLosesNoLaterGroupAcrossARestart)
{
    TrackerFixture fixture;
    // A file where the settings folder should be: the first write fails, even for root.
    const QString blocker = fixture.directory.filePath(QStringLiteral("Vesper"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The parent of this path is the plain file made above, so the settings file cannot be created
    // until that file is gone.
    const QString path = fixture.directory.filePath(QStringLiteral("Vesper/Vesperan.conf"));
    {
        // The inner scope ends this tracker before the file is read back.
        const auto tracker = trackerOnSettingsFile(fixture, path);
        ASSERT_TRUE(createGroup(*tracker, QStringLiteral("Games")));
        EXPECT_EQ(tracker->errorMessage(),
                  QStringLiteral("Saving settings failed: the settings file cannot be written."));

        // Only the obstacle is removed; the test does not create the folder, so the next write has
        // to get by without it.
        ASSERT_TRUE(QFile::remove(blocker));
        ASSERT_TRUE(createGroup(*tracker, QStringLiteral("Reading")));
        EXPECT_EQ(tracker->errorMessage(), std::nullopt);
    }
    // Games was created while writing failed and is expected all the same, carried by the write
    // that Reading caused.
    EXPECT_EQ(groupNamesAfterARestart(path, fixture.clock->now()),
              (QStringList{QStringLiteral("Games"), QStringLiteral("Reading")}));
    EXPECT_EQ(modeOf(path), mode_t(0600));
}

TEST(SettingsDurability, AfterAnUnreadableSettingsFileTwoRuleChangesSurviveARestart)
{
    // Holds NUL bytes, so it is turned into a QByteArray with an explicit length; a plain
    // conversion would stop at the first NUL. The size less one leaves out the terminator of the
    // literal.
    static constexpr char kGarbage[] = "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR binary \xff\xfe\x00 junk";
    struct Case
    {
        const char* name;
        QByteArray text;
    };
    const Case cases[] = {
        {"garbage", QByteArray(kGarbage, sizeof kGarbage - 1)},
        {"one garbled line", "[General]\nvesper.nsfw-usage-label.v1=private\n\x01\x02 garbage without a key\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackerFixture fixture;
        const QString path = fixture.directory.filePath(QStringLiteral("Vesperan.conf"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.text);
        }
        // Starts the file readable by others, so that 0600 at the end shows that the mode was
        // narrowed and not just left as it was.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        {
            const auto tracker = trackerOnSettingsFile(fixture, path);
            ASSERT_TRUE(createGroup(*tracker, QStringLiteral("Games")));
            // A second change, because one successful write over the bad file does not show that
            // the following one keeps the first group.
            ASSERT_TRUE(createGroup(*tracker, QStringLiteral("News")));
            EXPECT_EQ(tracker->errorMessage(), std::nullopt);
        }
        EXPECT_EQ(groupNamesAfterARestart(path, fixture.clock->now()),
                  (QStringList{QStringLiteral("Games"), QStringLiteral("News")}));
        EXPECT_EQ(modeOf(path), mode_t(0600));
    }
}

// The function takes the stored state, the current state and the time. Rows may differ in their
// end time as long as the current end is still ahead; a change of host, strength, row count or
// settings counts as real.
TEST(SettingsDurability, OnlyEndTimesOfRowsInForceNowCountAsRolling)
{
    const Date now(1000);
    PersistedBlockingState saved;
    saved.blockedWebsites = {websiteRow(QStringLiteral("a.com"), now + 30)};

    struct Case
    {
        const char* name;
        QList<BlockedWebsite> rows;
        bool onlyRolling;
    };
    // With now at 1000 the stored end is 1030. An end moved to 1040 is rolling, but an end at
    // exactly 1000 is already over and is not.
    const Case cases[] = {
        {"the same rows", {websiteRow(QStringLiteral("a.com"), now + 30)}, true},
        {"an end that moved on", {websiteRow(QStringLiteral("a.com"), now + 40)}, true},
        {"an end that is over", {websiteRow(QStringLiteral("a.com"), now)}, false},
        {"another host", {websiteRow(QStringLiteral("b.com"), now + 40)}, false},
        {"a row more",
         {websiteRow(QStringLiteral("a.com"), now + 40), websiteRow(QStringLiteral("b.com"), now + 9)},
         false},
        {"a row fewer", {}, false},
        {"a stronger row", {BlockedWebsite{QStringLiteral("a.com"), now + 40, BlockStrength::hard}}, false},
    };
    for (const Case& c : cases) {
        // Starts from a copy of the saved state, so the website rows are the one thing that can
        // differ.
        PersistedBlockingState current = saved;
        current.blockedWebsites = c.rows;
        EXPECT_EQ(tracker::differsOnlyInRollingRows(saved, current, now), c.onlyRolling) << c.name;
    }

    // A stored row whose end has passed is dropped at a restart, and an evaluation computes it again.
    PersistedBlockingState expired = saved;
    expired.blockedWebsites = {websiteRow(QStringLiteral("a.com"), now - 5)};
    PersistedBlockingState renewed = saved;
    // The stored end is 995 and the new one 1040. A restart arrives at the same row without a
    // fresh write, so the difference still counts as rolling.
    renewed.blockedWebsites = {websiteRow(QStringLiteral("a.com"), now + 40)};
    EXPECT_TRUE(tracker::differsOnlyInRollingRows(expired, renewed, now));

    PersistedBlockingState settingsChanged = saved;
    settingsChanged.hardBlockSettings.alwaysOnEnabled = true;
    EXPECT_FALSE(tracker::differsOnlyInRollingRows(saved, settingsChanged, now));
}
