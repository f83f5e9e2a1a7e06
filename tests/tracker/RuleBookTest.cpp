/*
 * Tests how the blocking rules are read from a key-value store, corrected on the way in, kept in
 * memory and written back. A test usually puts encoded text into an in-memory store, calls load
 * with a fixed time, and compares the result code, the rules now held and the fields published to
 * listeners. The usage day and the error report belong to a shared base object, so a load is also
 * judged by what it did to those two. Reading and writing are separate steps: load reports through
 * its result whether the corrected rules should be saved, and persist does the writing. Later
 * tests fill the book through its setters instead, to check expiry and lock times against a given
 * moment.
 */
#include "tracker/CollaboratorHarness.h"

#include "model/PersistedBlockingState.h"
#include "platform/BuildInfo.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "tracker/RuleBook.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace vesper;
using namespace vesper::test::collaborators;
using tracker::ErrorReport;
using tracker::RuleBook;
using Load = tracker::RuleBook::LoadResult;

namespace {

// Mixed case on purpose: toUpper() then gives a different string, which lets a case below show
// that the comparison ignores case.
const QString kConfiguredIdentifier = QStringLiteral("org.example.Vesperan");
const QUuid kGroupID = QUuid::fromString(QStringLiteral("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"));
const QUuid kBlockID = QUuid::fromString(QStringLiteral("{E621E1F8-C36C-495A-93FC-0C247A3E6E50}"));

/// A rule book over an in-memory store, the base's usage day and error report, for an application configured as
/// kConfiguredIdentifier.
struct BookParts
{
    // The book gets a pointer to the store and works on the base's day and errors, so a test sees
    // its effects by looking at those members directly.
    BookParts() : book(&store, base.day, kConfiguredIdentifier, base.errors, base.fields.publisher()) {}

    // Writes straight to the store, past the book, which knows nothing of the state until load is
    // called. It counts as one write on the key.
    void storeState(const PersistedBlockingState& state)
    {
        store.setString(RuleBook::kBlockingStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
    }
    // Decodes what the store holds at this moment, not what the book has in memory, so it shows
    // the effect of a save. Without a stored value, empty text goes to the decoder.
    PersistedBlockingState storedState() const
    {
        return decodePersistedBlockingState(store.string(RuleBook::kBlockingStateKey).value_or(QString()).toUtf8(),
                                            now());
    }
    Date now() const { return base.clock.now(); }

    CollaboratorBase base;
    platform::doubles::InMemoryKeyValueStore store;
    // Has to stay the last member: members are built in declaration order and destroyed in
    // reverse, so the base and the store exist before the book and outlive it.
    RuleBook book;
};

// Name, id and both times are fixed, so two calls with equal arguments give equal groups. The
// checks rely on this when they build the expected group anew instead of keeping the stored one.
AppGroup group(QList<GroupAppTarget> targets, QStringList hosts = {})
{
    return AppGroup{
        {.name = QStringLiteral("Focus"), .appTargets = std::move(targets), .websiteHosts = std::move(hosts)},
        kGroupID,
        kTestNoon - 86400,
        kTestNoon - 86400};
}

// Just the enabled flag varies, so a block stored as recurring(false) can be compared with
// recurring(true) to show that loading changed nothing else in it.
RecurringBlock recurring(bool enabled)
{
    return RecurringBlock::make({.id = kBlockID,
                                 .groupID = kGroupID,
                                 .condition = RecurringBlock::Condition::scheduled({540, 1020}),
                                 .isEnabled = enabled,
                                 .createdAt = kTestNoon - 86400});
}

// The defaults, hard and locked, are the combination that counts as a hard lock in the last test;
// cases that want no lock must override one of the two.
BlockedApp appRow(const QString& bundleIdentifier, Date until, BlockStrength strength = BlockStrength::hard,
                  bool locked = true)
{
    return BlockedApp{QStringLiteral("App"), bundleIdentifier, until, strength, locked};
}

BlockedWebsite siteRow(const QString& host, Date until, BlockStrength strength = BlockStrength::hard,
                       bool locked = true)
{
    return BlockedWebsite{host, until, strength, locked};
}

GroupAppTarget target(const QString& bundleIdentifier)
{
    return GroupAppTarget{QStringLiteral("App"), bundleIdentifier};
}

// Differs from the configured domain in two ways, an added subdomain and upper case, so it is
// recognised as the product's own site only if the match covers subdomains and ignores case.
QString ownSubdomain()
{
    return QStringLiteral("Docs.") + QString::fromLatin1(build::kWebDomain).toUpper();
}

} // namespace

// Each case fills a default state, stores it, loads it and inspects the book. loadedNeedsSave
// means that loading changed something the stored document still has in its old form; loaded means
// that no rewrite is asked for.
TEST(RuleBook, LoadsTheStoredStateAndTellsWhetherItMustBeWrittenAgain)
{
    const Date now = kTestNoon;
    const QString editor = QStringLiteral("org.editor");
    using Check = std::function<void(const BookParts&)>;
    struct Case
    {
        const char* name;
        std::function<void(PersistedBlockingState&)> prepare;
        // Compared with the result of load before check runs, so the two together tie a correction
        // to the request to save it.
        Load expected;
        Check check;
    };
    const Case cases[] = {
        {"an empty document", [](PersistedBlockingState&) {}, Load::loaded,
         [](const BookParts& parts) {
             // A document with no rules is still a document: the result is loaded, not
             // nothingStored, and the settings equal their defaults.
             EXPECT_TRUE(parts.book.appGroups().isEmpty());
             EXPECT_EQ(parts.book.hardBlockSettings(), HardBlockSettings());
         }},
        {"rules that need nothing changed",
         [&](PersistedBlockingState& state) {
             state.appGroups = {group({target(editor)}, {QStringLiteral("news.example")})};
             state.recurringBlocks = {recurring(true)};
             state.blockedApps = {appRow(editor, now + 3600)};
             state.hardBlockTargets = {HardBlockTarget{QStringLiteral("Editor"), editor}};
             state.hardBlockSettings.alwaysOnEnabled = true;
         },
         Load::loaded,
         [&](const BookParts& parts) {
             EXPECT_EQ(parts.book.appGroups(),
                       QList<AppGroup>{group({target(editor)}, {QStringLiteral("news.example")})});
             EXPECT_EQ(parts.book.recurringBlocks(), QList<RecurringBlock>{recurring(true)});
             EXPECT_EQ(parts.book.blockedApps(), QList<BlockedApp>{appRow(editor, now + 3600)});
             EXPECT_EQ(parts.book.hardBlockTargets().size(), 1);
             EXPECT_TRUE(parts.book.hardBlockSettings().alwaysOnEnabled);
         }},
        {"the configured application as a group target, in other case",
         [&](PersistedBlockingState& state) {
             // One forbidden and one ordinary target in the same group, to show that the filter
             // removes single targets and not the group around them.
             state.appGroups = {group({target(kConfiguredIdentifier.toUpper()), target(editor)})};
         },
         Load::loadedNeedsSave,
         [&](const BookParts& parts) {
             // Stops the case here if the group is gone, since the next line indexes into the
             // list.
             ASSERT_EQ(parts.book.appGroups().size(), 1);
             EXPECT_EQ(parts.book.appGroups()[0].appTargets, QList<GroupAppTarget>{target(editor)});
         }},
        {"the application's own identifier as a blocked row",
         [&](PersistedBlockingState& state) {
             // The blanks around the identifier must not hide it from the filter. Both rows end at
             // the same time, so the one that disappears does so for its identifier and not for
             // its age.
             state.blockedApps = {appRow(QStringLiteral(" %1 ").arg(QString::fromLatin1(build::kAppId)), now + 60),
                                  appRow(editor, now + 60)};
         },
         Load::loadedNeedsSave,
         [&](const BookParts& parts) {
             EXPECT_EQ(parts.book.blockedApps(), QList<BlockedApp>{appRow(editor, now + 60)});
         }},
        {"the no-identifier placeholder as a hard-block target",
         [](PersistedBlockingState& state) {
             // Such a target names no real application, so loading drops it even though nothing
             // else in the state is wrong.
             state.hardBlockTargets = {HardBlockTarget{QStringLiteral("?"), QStringLiteral("unknown.bundle")}};
         },
         Load::loadedNeedsSave, [](const BookParts& parts) { EXPECT_TRUE(parts.book.hardBlockTargets().isEmpty()); }},
        {"the product's own site as a blocked row",
         [&](PersistedBlockingState& state) {
             state.blockedWebsites = {siteRow(ownSubdomain(), now + 60),
                                      siteRow(QStringLiteral("news.example"), now + 60)};
         },
         Load::loadedNeedsSave,
         [&](const BookParts& parts) {
             EXPECT_EQ(parts.book.blockedWebsites(),
                       QList<BlockedWebsite>{siteRow(QStringLiteral("news.example"), now + 60)});
         }},
        {"the product's own site in a group",
         [](PersistedBlockingState& state) { state.appGroups = {group({}, {ownSubdomain()})}; }, Load::loadedNeedsSave,
         [](const BookParts& parts) {
             // The group survives although its only host was removed and it had no application
             // targets: an emptied group is kept, not deleted.
             ASSERT_EQ(parts.book.appGroups().size(), 1);
             EXPECT_TRUE(parts.book.appGroups()[0].websiteHosts.isEmpty());
         }},
        {"a disabled recurring block",
         [](PersistedBlockingState& state) { state.recurringBlocks = {recurring(false)}; }, Load::loadedNeedsSave,
         [](const BookParts& parts) {
             // A disabled block comes back enabled rather than being dropped, and all its other
             // values stay as stored.
             EXPECT_EQ(parts.book.recurringBlocks(), QList<RecurringBlock>{recurring(true)});
         }},
        {"bedtime switched on", [](PersistedBlockingState& state) { state.bedtimeSettings = {.isEnabled = true}; },
         Load::loadedNeedsSave,
         [](const BookParts& parts) { EXPECT_EQ(parts.book.bedtimeSettings(), BedtimeSettings()); }},
        {"bedtime switched off at other hours",
         [](PersistedBlockingState& state) {
             // The stored hours are replaced by the defaults in memory here too, yet no save is
             // asked for. Bedtime leads to a rewrite when it was switched on, not for differing
             // hours alone.
             state.bedtimeSettings = {.isEnabled = false, .startMinuteOfDay = 1320, .endMinuteOfDay = 360};
         },
         Load::loaded, [](const BookParts& parts) { EXPECT_EQ(parts.book.bedtimeSettings(), BedtimeSettings()); }},
        {"a stored start hour", [](PersistedBlockingState& state) { state.dayBoundarySettings = {.startHour = 6}; },
         Load::loaded,
         [](const BookParts& parts) {
             // Loading hands the stored hour to the shared usage day. With a start at 6, noon on
             // 11 June belongs to the day that began at 06:00 that morning.
             EXPECT_EQ(parts.base.day.startHour(), 6);
             EXPECT_EQ(parts.base.day.lastObservedDayStart(), utc(2024, 6, 11, 6));
         }},
        {"a due day-boundary change",
         [&](PersistedBlockingState& state) {
             // One second past its effective time, so the change is applied during the load. The
             // stored text still has it as pending, hence the request to save.
             state.dayBoundarySettings = {.startHour = 4, .pendingStartHour = 8, .pendingEffectiveAt = now - 1};
         },
         Load::loadedNeedsSave,
         [](const BookParts& parts) {
             // The pending hour has become the start hour and both pending fields are empty again,
             // so the same change can't be applied a second time.
             EXPECT_EQ(parts.base.day.settings(), (DayBoundarySettings{.startHour = 8}));
             // The day in force is observed under the new hour; what is shown is left to the caller.
             EXPECT_EQ(parts.base.day.lastObservedDayStart(), utc(2024, 6, 11, 8));
             // The selected date keeps the start under the old hour, 04:00, while the observed day
             // already starts at 08:00. A caller that shows the day has to move the selection
             // itself.
             EXPECT_EQ(parts.base.day.selectedDate(), utc(2024, 6, 11, 4));
         }},
        {"a day-boundary change not yet due",
         [&](PersistedBlockingState& state) {
             // One second short of due: the change stays pending, the day still starts at 04:00,
             // and the document can remain as it is.
             state.dayBoundarySettings = {.startHour = 4, .pendingStartHour = 8, .pendingEffectiveAt = now + 1};
         },
         Load::loaded,
         [&](const BookParts& parts) {
             EXPECT_EQ(parts.base.day.settings(),
                       (DayBoundarySettings{.startHour = 4, .pendingStartHour = 8, .pendingEffectiveAt = now + 1}));
             EXPECT_EQ(parts.base.day.lastObservedDayStart(), utc(2024, 6, 11, 4));
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new store, day and error report per case, so that write counts and messages of one
        // case don't reach the next.
        BookParts parts;
        PersistedBlockingState state;
        testCase.prepare(state);
        // This is the single write that the count after the load allows for.
        parts.storeState(state);
        EXPECT_EQ(parts.book.load(now), testCase.expected);
        testCase.check(parts);
        // Loading writes nothing itself, and a readable document is kept nowhere else.
        EXPECT_EQ(parts.store.writeCount(RuleBook::kBlockingStateKey), 1);
        EXPECT_FALSE(parts.store.contains(RuleBook::kUnreadableBlockingStateKey));
        EXPECT_EQ(parts.base.errors.message(), std::nullopt);
    }
}

// Two situations give nothingStored: a store without the key, and no store at all. A caller that
// needs to tell them apart has to ask persists().
TEST(RuleBook, WithNothingStoredOrNoStoreLoadsNothing)
{
    BookParts nothingStored;
    EXPECT_EQ(nothingStored.book.load(kTestNoon), Load::nothingStored);
    // Finding nothing is no change and no error, so no field is published to listeners.
    EXPECT_TRUE(nothingStored.base.fields.take().isEmpty());
    EXPECT_TRUE(nothingStored.book.persists());

    CollaboratorBase base;
    // A null store is a permitted way to build a book: load and persist can still be called and
    // simply have no effect.
    RuleBook withoutStore(nullptr, base.day, std::nullopt, base.errors, base.fields.publisher());
    EXPECT_FALSE(withoutStore.persists());
    EXPECT_EQ(withoutStore.load(kTestNoon), Load::nothingStored);
    withoutStore.persist(kTestNoon); // nowhere to write: nothing happens
    EXPECT_TRUE(base.fields.take().isEmpty());
}

// A caller may decode the text before calling load and pass the outcome along. The book accepts it
// on either of two proofs, the same text or the store's present revision, and otherwise decodes
// what the store holds, so that a write in between is not lost.
TEST(RuleBook, TakesADecodingMadeAheadOnlyWhileTheStoreHoldsTheTextItWasMadeFrom)
{
    const QString editor = QStringLiteral("org.editor");
    PersistedBlockingState stored;
    stored.appGroups = {group({target(editor)})};
    // What the decoding made ahead says differs from the store's text, so that the test sees which one was taken.
    PersistedBlockingState ahead = stored;
    ahead.appGroups.first().name = QStringLiteral("Decoded ahead");
    // With none, the text has to decide. With current, the revision matches and the text is not
    // compared. With beforeAWrite, the revision is out of date and gives no proof.
    enum class Revision { none, current, beforeAWrite };
    struct Case
    {
        const char* name;
        // False in both cases that carry a revision, so there the outcome can't be explained by
        // matching text.
        bool sameText;
        Revision revision;
        QString expectedName;
    };
    const Case cases[] = {
        {"made from the stored text: taken, not decoded again", true, Revision::none, QStringLiteral("Decoded ahead")},
        {"made from an older text: the store's text is decoded", false, Revision::none, QStringLiteral("Focus")},
        {"read at the store's present revision: taken, the text not read again", false, Revision::current,
         QStringLiteral("Decoded ahead")},
        {"read before the store was written: the store's text is decoded", false, Revision::beforeAWrite,
         QStringLiteral("Focus")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookParts parts;
        // Must be read before storeState, since that write is what makes this revision an outdated
        // one.
        const std::optional<quint64> before = parts.store.revision();
        parts.storeState(stored);
        const QByteArray storedText = parts.store.string(RuleBook::kBlockingStateKey)->toUtf8();
        // One trailing blank is enough to make the texts differ, which shows that they are
        // compared exactly and not by meaning.
        const QByteArray text = c.sameText ? storedText : storedText + ' ';
        std::optional<quint64> revision;
        if (c.revision == Revision::current)
            revision = parts.store.revision();
        else if (c.revision == Revision::beforeAWrite)
            revision = before;
        // The result is loaded whichever decoding was used, so only the group's name can tell
        // which one it was.
        EXPECT_EQ(parts.book.load(parts.now(), DecodedBlockingStateText{text, ahead, revision}), Load::loaded);
        ASSERT_EQ(parts.book.appGroups().size(), 1);
        EXPECT_EQ(parts.book.appGroups().first().name, c.expectedName);
    }
}

// Text that can't be decoded must not be lost to the next save. The book copies it to a second
// key, starts with no groups, and raises a notice that names this key.
TEST(RuleBook, KeepsAnUnreadableDocumentAsideAndShowsWhereUntilDismissed)
{
    BookParts parts;
    // Well-formed JSON, so the failure lies in the content, for example a number as the group's
    // name, and not in the syntax.
    const QString unreadable =
        QStringLiteral(R"({"appGroups":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":7}]})");
    parts.store.setString(RuleBook::kBlockingStateKey, unreadable);
    {
        // The scope stands for one running handler. The load and the first reload happen inside
        // it, the second reload after it has closed, so the notice is tested in both situations.
        ErrorReport::HandlerScope scope(parts.base.errors);
        EXPECT_EQ(parts.book.load(kTestNoon), Load::unreadable);
        // The copy is the exact original text, not a re-encoded form of whatever could be read
        // from it.
        EXPECT_EQ(parts.store.string(RuleBook::kUnreadableBlockingStateKey), unreadable);
        EXPECT_EQ(parts.store.string(RuleBook::kBlockingStateKey), unreadable); // replaced only by the next save
        EXPECT_TRUE(parts.book.appGroups().isEmpty());
        EXPECT_EQ(parts.base.fields.take(), QList<Field>{Field::ErrorNotices});

        ASSERT_EQ(parts.base.errors.notices().size(), 1);
        // Held as an optional because it is compared with bannerText() below, which may have no
        // text.
        const std::optional<QString> message = parts.base.errors.notices().first();
        EXPECT_TRUE(message->startsWith(QStringLiteral("Loading blocking rules failed: "))) << qPrintable(*message);
        EXPECT_TRUE(message->endsWith(
            QStringLiteral(" The unreadable rules were kept under \"vesper.blocking-state-unreadable.v2\".")))
            << qPrintable(*message);
        // The literal is the opening and closing text with nothing between them, so a longer
        // message proves that a reason for the failure was put in the middle.
        EXPECT_GT(message->size(), QStringLiteral("Loading blocking rules failed:  The unreadable rules were kept "
                                                  "under \"vesper.blocking-state-unreadable.v2\".")
                                       .size());
        parts.base.errors.afterSuccessfulReload();
        EXPECT_EQ(parts.base.errors.bannerText(), message);
    }
    // It stands past the handler, through every later reload, until the user dismisses it.
    parts.base.errors.afterSuccessfulReload();
    EXPECT_EQ(parts.base.errors.notices().size(), 1);

    // This save replaces the unreadable text with the book's present rules. The copy under the
    // other key must outlast it, as it is now the only place where the old text remains.
    parts.book.persist(kTestNoon);
    EXPECT_NE(parts.store.string(RuleBook::kBlockingStateKey), unreadable);
    EXPECT_EQ(parts.store.string(RuleBook::kUnreadableBlockingStateKey), unreadable);
}

// Runs a full circle: a state with most kinds of rule filled in is loaded, changed, saved, and
// loaded by a second book. A field forgotten in either the encoding or the decoding shows up as a
// difference.
TEST(RuleBook, WhatItSavesItLoadsAgain)
{
    const Date now = kTestNoon;
    const QString editor = QStringLiteral("org.editor");
    PersistedBlockingState state;
    state.appGroups = {group({target(editor)}, {QStringLiteral("news.example")})};
    state.sessionBlocks = {SessionBlock::make({.id = kBlockID,
                                               .groupID = kGroupID,
                                               .startedAt = now - 600,
                                               .blockedUntil = now + 3600,
                                               .strictMode = true,
                                               .breakDurationMinutes = 10,
                                               .breakLimitCount = 2})};
    state.recurringBlocks = {recurring(true)};
    state.blockedApps = {appRow(editor, now + 3600)};
    // Soft and unlocked, the opposite of the helper's defaults, so that both values are seen to
    // survive the circle.
    state.blockedWebsites = {siteRow(QStringLiteral("news.example"), now + 3600, BlockStrength::soft, false)};
    state.hardBlockTargets = {HardBlockTarget{QStringLiteral("Editor"), editor, QStringLiteral("/usr/bin/editor")}};
    state.hardBlockSettings = {.lockModeEnabled = false, .alwaysOnEnabled = true};
    // The change lies an hour ahead. Were it due, loading would apply it and answer
    // loadedNeedsSave, and the stored and expected states would no longer agree.
    state.dayBoundarySettings = {.startHour = 4, .pendingStartHour = 6, .pendingEffectiveAt = now + 3600};
    state.dailyRecommendationRecords = {DailyRecommendationRecord{.id = QUuid::createUuid(),
                                                                  .createdAt = now - 86400,
                                                                  .kind = QStringLiteral("kind"),
                                                                  .title = QStringLiteral("title"),
                                                                  .details = QStringLiteral("details")}};
    const BlockRuleEventRecord recentEvent{.id = QUuid::createUuid(),
                                           .createdAt = now - 86400,
                                           .action = BlockRuleEventRecord::Action::deletedWhileActive,
                                           .groupName = QStringLiteral("Focus")};
    state.blockRuleEventRecords = {recentEvent};

    BookParts first;
    first.storeState(state);
    // Getting loaded here confirms that no correction was made, so later differences come from the
    // two setters and the save.
    ASSERT_EQ(first.book.load(now), Load::loaded);
    // Changes made after the load are what the next save writes; records past their retention are left out.
    BlockRuleEventRecord oldEvent = recentEvent;
    oldEvent.id = QUuid::createUuid();
    // 31 days back is past the retention, while the other event, one day old, is within it. The
    // age is measured against the time given to persist.
    oldEvent.createdAt = now - 31 * 86400;
    first.book.setBlockRuleEventRecords({recentEvent, oldEvent});
    // Replaces the settings as a whole: alwaysOnEnabled, true in the stored state, is not named
    // here and so falls back to its default.
    first.book.setHardBlockSettings({.lockModeEnabled = true, .recurringRuleTemporaryDisableMinutes = 30});
    first.book.persist(now);

    // Only the hard-block settings differ from the first state. The old event is not added,
    // because the save is expected to leave it out.
    PersistedBlockingState expected = state;
    expected.hardBlockSettings = {.lockModeEnabled = true, .recurringRuleTemporaryDisableMinutes = 30};
    EXPECT_EQ(first.storedState(), expected);

    BookParts second;
    // The raw text is carried over, so the second book depends on nothing but what the first one
    // wrote.
    second.store.setString(RuleBook::kBlockingStateKey, *first.store.string(RuleBook::kBlockingStateKey));
    ASSERT_EQ(second.book.load(now), Load::loaded);
    EXPECT_EQ(second.book.rules().appGroups, first.book.rules().appGroups);
    EXPECT_EQ(second.book.sessionBlocks(), first.book.sessionBlocks());
    EXPECT_EQ(second.book.recurringBlocks(), first.book.recurringBlocks());
    EXPECT_EQ(second.book.blockedApps(), first.book.blockedApps());
    EXPECT_EQ(second.book.blockedWebsites(), first.book.blockedWebsites());
    EXPECT_EQ(second.book.hardBlockTargets(), first.book.hardBlockTargets());
    EXPECT_EQ(second.book.hardBlockSettings(), first.book.hardBlockSettings());
    EXPECT_EQ(second.base.day.settings(), first.base.day.settings());
    EXPECT_EQ(second.book.dailyRecommendationRecords(), first.book.dailyRecommendationRecords());
    // Compared with a written-out list and not with the first book, which was given two events;
    // the promise tested is about what was saved.
    EXPECT_EQ(second.book.blockRuleEventRecords(), QList<BlockRuleEventRecord>{recentEvent});
}

// A row is due when its end is at or before the given time. The removal reports a count for each
// list and publishes a field for a list only if it lost rows.
TEST(RuleBook, DropsTheRowsWhoseTimeHasCome)
{
    const Date now = kTestNoon;
    struct Case
    {
        const char* name;
        QList<double> appEnds; // seconds from now
        QList<double> websiteEnds;
        qsizetype appsRemoved;
        qsizetype websitesRemoved;
        QList<Field> notices;
    };
    // In the last case the applications end at -1, 0 and 1 seconds: the first two go and the third
    // stays, which gives 2. The single website ended 5 seconds ago, which gives 1.
    const Case cases[] = {
        {"nothing due", {1}, {10}, 0, 0, {}},
        {"ending now counts as ended", {0, 1}, {}, 1, 0, {Field::BlockedApps}},
        {"websites only", {1}, {-5, 10, -1}, 0, 2, {Field::BlockedWebsites}},
        {"both", {-1, 0, 1}, {-5}, 2, 1, {Field::BlockedApps, Field::BlockedWebsites}},
    };
    for (const Case& testCase : cases) {
        BookParts parts;
        BlockedRows rows;
        for (int index = 0; index < testCase.appEnds.size(); ++index)
            rows.apps.append(appRow(QStringLiteral("org.app%1").arg(index), now + testCase.appEnds[index]));
        for (int index = 0; index < testCase.websiteEnds.size(); ++index)
            rows.websites.append(
                siteRow(QStringLiteral("site%1.example").arg(index), now + testCase.websiteEnds[index]));
        parts.book.setRows(rows);
        // Throws away what setRows may have published, so that the next take() returns the fields
        // of the removal alone.
        parts.base.fields.take();

        const RuleBook::ExpiredRows removed = parts.book.removeExpiredRows(now);
        EXPECT_EQ(removed.apps, testCase.appsRemoved) << testCase.name;
        EXPECT_EQ(removed.websites, testCase.websitesRemoved) << testCase.name;
        EXPECT_EQ(removed.any(), testCase.appsRemoved + testCase.websitesRemoved > 0) << testCase.name;
        EXPECT_EQ(parts.base.fields.take(), testCase.notices) << testCase.name;
        for (const BlockedApp& row : parts.book.blockedApps())
            EXPECT_GT(row.blockedUntil, now) << testCase.name;
        for (const BlockedWebsite& row : parts.book.blockedWebsites())
            EXPECT_GT(row.blockedUntil, now) << testCase.name;
        // Guards against removing too much, which the loops above can't notice. For "websites
        // only" this is 1 + 3 - 0 - 2 = 2 rows left: the application at 1 second and the website
        // at 10.
        EXPECT_EQ(parts.book.blockedApps().size() + parts.book.blockedWebsites().size(),
                  testCase.appEnds.size() + testCase.websiteEnds.size() - testCase.appsRemoved -
                      testCase.websitesRemoved)
            << testCase.name;
    }
}

// Covers four related questions: until when hard application rows, hard website rows and a strict
// block's break hold, and the latest time over all of them. An empty optional means that no such
// lock is in force.
TEST(RuleBook, TellsHowLongTheHardLocksHold)
{
    const Date now = kTestNoon;
    const QString app = QStringLiteral("org.app");
    const QString site = QStringLiteral("news.example");
    // Builds a session block that is on a break right now: it runs until two hours from now, with
    // one of its two breaks used. Only the break's end and the strictness vary.
    const auto strictBreakUntil = [&](Date breakEnd, bool strict) {
        return SessionBlock::make({.id = kBlockID,
                                   .groupID = kGroupID,
                                   .startedAt = now - 600,
                                   .blockedUntil = now + 7200,
                                   .strictMode = strict,
                                   .breakDurationMinutes = 30,
                                   .breakLimitCount = 2,
                                   .breaksUsedCount = 1,
                                   .activeBreakUntil = breakEnd});
    };
    using Until = std::optional<Date>;
    struct Case
    {
        const char* name;
        BlockedRows rows;
        QList<SessionBlock> sessionBlocks;
        Until apps;
        Until websites;
        Until strictBreak;
        Until any;
    };
    // In "the latest of all three" the application rows end at 600 and 300, so 600 is expected.
    // The overall answer is neither 900 nor the break's 1200 but 7200, the end of the strict block
    // itself.
    const Case cases[] = {
        {"nothing blocked", {}, {}, {}, {}, {}, {}},
        {"a hard, locked application row", {{appRow(app, now + 600)}, {}}, {}, now + 600, {}, {}, now + 600},
        {"soft or unlocked rows",
         {{appRow(app, now + 600, BlockStrength::soft), appRow(app, now + 900, BlockStrength::hard, false)},
          {siteRow(site, now + 600, BlockStrength::soft)}},
         {},
         {},
         {},
         {},
         {}},
        {"a row ending now", {{appRow(app, now)}, {siteRow(site, now)}}, {}, {}, {}, {}, {}},
        {"the latest of all three",
         {{appRow(app, now + 600), appRow(QStringLiteral("org.other"), now + 300)}, {siteRow(site, now + 900)}},
         {strictBreakUntil(now + 1200, true)},
         now + 600,
         now + 900,
         now + 1200,
         // The strict block on the break holds again after it, until its end.
         now + 7200},
        {"a row outlasting a strict break",
         {{appRow(app, now + 600)}, {}},
         {strictBreakUntil(now + 300, true)},
         now + 600,
         {},
         now + 300,
         now + 7200},
        {"a break of a block that is not strict", {}, {strictBreakUntil(now + 300, false)}, {}, {}, {}, {}},
    };
    for (const Case& testCase : cases) {
        BookParts parts;
        parts.book.setRows(testCase.rows);
        parts.book.setSessionBlocks(testCase.sessionBlocks);
        // No expired rows are removed first, so the queries themselves must ignore a row that ends
        // exactly now.
        EXPECT_EQ(parts.book.hardLockedAppsUntil(now), testCase.apps) << testCase.name;
        EXPECT_EQ(parts.book.hardLockedWebsitesUntil(now), testCase.websites) << testCase.name;
        EXPECT_EQ(parts.book.strictBreakLockUntil(now), testCase.strictBreak) << testCase.name;
        // For the break of a block that is not strict this is empty as well: such a block adds
        // neither its break nor its own end to the lock.
        EXPECT_EQ(parts.book.hardLockActiveUntil(now), testCase.any) << testCase.name;
    }
}
