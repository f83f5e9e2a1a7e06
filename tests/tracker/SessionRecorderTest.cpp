/*
 * Drives a session recorder through the harness's RecorderParts, which bundles the recorder with a
 * selected day, an error report, a log of changed fields and, unless told otherwise, a database.
 * The tests open a session, finish it at a given instant, and then compare the returned interval,
 * the stored rows, the list held for the selected day and the session still open. Later tests
 * check results the recorder may keep between calls, such as shared texts, the clipped day list,
 * today's totals and the usage revision, against values worked out afresh. Instants are fixed UTC
 * dates and "now" is passed in, so order within a test matters: each step builds on the state left
 * by the one before.
 */
#include "tracker/CollaboratorHarness.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace vesper;
using namespace vesper::test::collaborators;
using tracker::ErrorReport;
using ActiveSession = tracker::SessionRecorder::ActiveSession;

namespace {

const QString kFullAddress = QStringLiteral("https://www.Example.com/inbox?token=secret#top");
const QString kStoredAddress = QStringLiteral("https://example.com");
/// What the store says once its sessions table is gone.
const QString kNoSessionsTable = QStringLiteral("Prepare statement failed: no such table: usage_sessions");

// Gives an instant on 11 June 2024, UTC. Usage days start at 04:00, so at(3) still belongs to the
// usage day of the 10th, while at(4) is the first instant of the 11th's.
Date at(int hour, int minute = 0)
{
    return utc(2024, 6, 11, hour, minute);
}

// Leaving out the address gives the full one above; passing std::nullopt gives a browser session
// with no page.
ActiveSession browsing(Date start, std::optional<QString> address = kFullAddress)
{
    return ActiveSession{QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), std::move(address), start};
}

} // namespace

// Runs a table of open and end instants through finishActiveSession and checks its four effects
// separately: the returned interval, the stored row, the day's list and what stays open. They are
// separate columns because they can differ; a session on an earlier day is saved but not listed.
TEST(SessionRecorder, FinishesTheOpenSessionAtTheEnd)
{
    // The selected day runs from 04:00 on the 11th to 04:00 on the 12th.
    struct Case
    {
        const char* name;
        // When empty, no session is begun, so finishing has nothing to act on.
        std::optional<Date> openSince;
        Date end;
        // Passed on as the second argument. When true, finishing at 10:30 a session open since
        // 10:00 saves the half hour and leaves the same session open from 10:30.
        bool continuing;
        // Covers both the returned interval and the row in the store: the test expects either both
        // or neither.
        bool saves;
        // True also when the session merely touches the selected day. 03:00 to 04:00 on the 11th
        // ends exactly where the day starts and is still listed.
        bool listedForTheDay;
        std::optional<Date> openAfterSince; // nothing: no session open afterwards
    };
    // The first four rows are the ones that save nothing: no session, or an end that is not after
    // the start. With continuing set, such an end leaves the session open from its original start,
    // so 09:59 does not move a 10:00 start backwards.
    const Case cases[] = {
        {"nothing open", std::nullopt, at(10), false, false, false, std::nullopt},
        {"closing at its own start", at(10), at(10), false, false, false, std::nullopt},
        {"continuing from before its start", at(10), at(9, 59), true, false, false, at(10)},
        {"continuing from its own start", at(10), at(10), true, false, false, at(10)},
        {"closing", at(10), at(10, 30), false, true, true, std::nullopt},
        {"continuing: the rest opens at the end", at(10), at(10, 30), true, true, true, at(10, 30)},
        {"on an earlier day", utc(2024, 6, 10, 10), utc(2024, 6, 10, 11), false, true, false, std::nullopt},
        {"ending where the selected day starts", at(3), at(4), false, true, true, std::nullopt},
        {"starting where the selected day ends", utc(2024, 6, 12, 4), utc(2024, 6, 12, 5), false, true, true,
         std::nullopt},
    };
    // Each case gets its own parts, so rows, fields and errors of one case cannot leak into the
    // next.
    for (const Case& testCase : cases) {
        RecorderParts parts;
        if (testCase.openSince)
            parts.sessions.beginActiveSession(browsing(*testCase.openSince));

        const std::optional<DateInterval> saved = parts.sessions.finishActiveSession(testCase.end, testCase.continuing);

        if (testCase.saves) {
            // Dereferencing openSince is valid here because every case that saves also has a
            // session open.
            EXPECT_EQ(saved, (DateInterval{*testCase.openSince, testCase.end})) << testCase.name;
            const QList<AppUsageSession> rows = parts.savedSessions();
            // ASSERT leaves the whole test when it fails, which keeps rows[0] below from reading
            // an empty list; the remaining cases are then not run.
            ASSERT_EQ(rows.size(), 1) << testCase.name;
            // Only the host reaches the store; the path, query and fragment never do.
            EXPECT_EQ(rows[0].focusedURL, kStoredAddress) << testCase.name;
            EXPECT_EQ(rows[0].start, *testCase.openSince) << testCase.name;
            EXPECT_EQ(rows[0].end, testCase.end) << testCase.name;
        } else {
            EXPECT_EQ(saved, std::nullopt) << testCase.name;
            EXPECT_TRUE(parts.savedSessions().isEmpty()) << testCase.name;
        }

        if (testCase.listedForTheDay) {
            ASSERT_EQ(parts.sessions.storedSessions().size(), 1) << testCase.name;
            EXPECT_EQ(parts.sessions.storedSessions()[0].focusedURL, kStoredAddress) << testCase.name;
            // Exactly one change is announced, for the stored list. Replacing the open session
            // announces nothing, which the continuing case shows.
            EXPECT_EQ(parts.base.fields.take(), QList<Field>{Field::StoredSessions}) << testCase.name;
        } else {
            EXPECT_TRUE(parts.sessions.storedSessions().isEmpty()) << testCase.name;
            EXPECT_TRUE(parts.base.fields.take().isEmpty()) << testCase.name;
        }

        if (testCase.openAfterSince) {
            // The open part keeps the full address: only stored rows are cut to the host.
            EXPECT_EQ(parts.sessions.activeSession(), browsing(*testCase.openAfterSince)) << testCase.name;
        } else {
            EXPECT_EQ(parts.sessions.activeSession(), std::nullopt) << testCase.name;
        }
        // Having nothing to save is not an error either, so the message stays empty in all the
        // cases.
        EXPECT_EQ(parts.base.errors.message(), std::nullopt) << testCase.name;
    }
}

// A recorder without a database keeps the day's list in memory. Finishing must still return the
// interval, cut the page to its host and leave the rest open, so callers need not tell the two
// modes apart.
TEST(SessionRecorder, WithoutADatabaseFinishesTheSameAndSavesNothing)
{
    RecorderParts parts(false);
    parts.sessions.beginActiveSession(browsing(at(10)));
    EXPECT_EQ(parts.sessions.finishActiveSession(at(10, 30), true), (DateInterval{at(10), at(10, 30)}));
    EXPECT_EQ(parts.sessions.database(), nullptr);
    ASSERT_EQ(parts.sessions.storedSessions().size(), 1);
    EXPECT_EQ(parts.sessions.storedSessions()[0].focusedURL, kStoredAddress);
    EXPECT_EQ(parts.sessions.activeSession(), browsing(at(10, 30)));
}

// Follows one failed save through a handler: the message must outlive a successful reload in the
// same scope, or the user would never see it, and must be gone after a reload in the next scope.
TEST(SessionRecorder, ASaveFailureIsShownAndKeptThroughTheReloadOfTheSameHandler)
{
    RecorderParts parts;
    // The recorder's own prefix comes first and the store's reason after it.
    const QString failure = QStringLiteral("Saving usage failed: SQLite execution failed: disk is full");
    {
        // The scope marks one handler's run. The failing save and the reload after it both happen
        // inside, so the reload's success may not wipe the message.
        ErrorReport::HandlerScope scope(parts.base.errors);
        refuseInserts(*parts.sessions.database());
        parts.sessions.beginActiveSession(browsing(at(10)));
        // The interval is still the answer, and the day still lists the session until the next reload.
        EXPECT_EQ(parts.sessions.finishActiveSession(at(10, 30), false), (DateInterval{at(10), at(10, 30)}));
        EXPECT_EQ(parts.base.errors.message(), failure);
        EXPECT_EQ(appNames(parts.sessions.storedSessions()), QStringList{QStringLiteral("Firefox")});

        // The list is replaced by what the store holds. The session was listed in memory only, so
        // it disappears here.
        parts.sessions.reloadStoredSessions();
        EXPECT_TRUE(parts.sessions.storedSessions().isEmpty()); // the store never got it
        EXPECT_EQ(parts.base.errors.message(), failure);
        // In order: the failed save reports its error, the finished session enters the list, and
        // the reload replaces the list. There is no second ErrorMessage, because the reload leaves
        // the message as it was.
        EXPECT_EQ(parts.base.fields.take(),
                  (QList<Field>{Field::ErrorMessage, Field::StoredSessions, Field::StoredSessions}));
    }
    allowInserts(*parts.sessions.database());
    // Stands for the next handler. It stays alive during the check below, so the message must
    // already be gone while this scope is open, not merely once it ends.
    ErrorReport::HandlerScope next(parts.base.errors);
    parts.sessions.reloadStoredSessions();
    EXPECT_EQ(parts.base.errors.message(), std::nullopt);
}

// The day is first read with success, so the empty list at the end shows that the failed read
// cleared it, rather than that it never held anything.
TEST(SessionRecorder, AReadFailureEmptiesTheDayAndIsShown)
{
    RecorderParts parts;
    parts.seed(usageSession(QStringLiteral("Editor"), QStringLiteral("org.editor"), at(9), at(10)));
    parts.sessions.reloadStoredSessions();
    ASSERT_EQ(appNames(parts.sessions.storedSessions()), QStringList{QStringLiteral("Editor")});

    // Moves the table away under another name, so the next statement that uses it fails to prepare
    // with the message in kNoSessionsTable.
    hideSessions(*parts.sessions.database());
    parts.sessions.reloadStoredSessions();
    EXPECT_TRUE(parts.sessions.storedSessions().isEmpty());
    EXPECT_EQ(parts.base.errors.message(), QStringLiteral("Loading usage failed: ") + kNoSessionsTable);
}

// Appends sessions out of order and expects them sorted by start, then by end, with full ties kept
// in the order they were appended.
TEST(SessionRecorder, KeepsTheDaysSessionsOrderedByStartThenEnd)
{
    struct Entry
    {
        const char* name;
        int startMinute;
        int endMinute;
    };
    struct Case
    {
        const char* name;
        QList<Entry> appended;
        QStringList expected;
    };
    // The mixed case step by step: C (10-20) stands alone, D (5-30) goes before it, E (10-15) has
    // C's start but an earlier end and goes between D and C, F equals C and goes after it, and G
    // (40-45) goes last.
    const Case cases[] = {
        {"a later start goes after", {{"A", 10, 20}, {"B", 30, 40}}, {"A", "B"}},
        {"an earlier start goes before", {{"A", 30, 40}, {"B", 10, 20}}, {"B", "A"}},
        {"the same start with an earlier end goes before", {{"A", 10, 20}, {"B", 10, 15}}, {"B", "A"}},
        {"the same start and end goes after", {{"A", 10, 20}, {"B", 10, 20}}, {"A", "B"}},
        {"mixed",
         {{"C", 10, 20}, {"D", 5, 30}, {"E", 10, 15}, {"F", 10, 20}, {"G", 40, 45}},
         {"D", "E", "C", "F", "G"}},
    };
    for (const Case& testCase : cases) {
        RecorderParts parts;
        for (const Entry& entry : testCase.appended) {
            parts.sessions.appendStoredSession(usageSession(QString::fromUtf8(entry.name), QStringLiteral("org.x"),
                                                            at(9, entry.startMinute), at(9, entry.endMinute)));
        }
        EXPECT_EQ(appNames(parts.sessions.storedSessions()), testCase.expected) << testCase.name;
        // One announcement for each append, wherever in the list the session lands.
        EXPECT_EQ(parts.base.fields.take(), QList<Field>(testCase.appended.size(), Field::StoredSessions))
            << testCase.name;
    }
}

// When the current day is shown, the answer is true whatever was saved. For an older day it is
// true only if the saved interval overlaps or touches that day.
TEST(SessionRecorder, TellsWhenTheSelectedDayMustBeReadAgainAfterASave)
{
    const Date now = at(12);
    struct Case
    {
        const char* name;
        Date shown;
        std::optional<DateInterval> saved;
        bool expected;
    };
    // Noon on the 10th selects the usage day from 04:00 on the 10th to 04:00 on the 11th. A save
    // from 04:00 to 05:00 on the 11th only touches its end and still asks for a reload; one from
    // 10:00 to 11:00 on the 11th does not.
    const Date yesterday = utc(2024, 6, 10, 12);
    const Case cases[] = {
        {"today shown, nothing saved", now, std::nullopt, true},
        {"today shown, saved on another day", now, DateInterval{utc(2024, 6, 9, 10), utc(2024, 6, 9, 11)}, true},
        {"an older day shown, nothing saved", yesterday, std::nullopt, false},
        {"an older day shown, saved today", yesterday, DateInterval{at(10), at(11)}, false},
        {"an older day shown, saved on it", yesterday, DateInterval{utc(2024, 6, 10, 10), utc(2024, 6, 10, 11)}, true},
        {"an older day shown, saved from the instant it ends", yesterday, DateInterval{at(4), at(5)}, true},
        {"an older day shown, saved up to the instant it starts", yesterday,
         DateInterval{utc(2024, 6, 10, 3), utc(2024, 6, 10, 4)}, true},
    };
    for (const Case& testCase : cases) {
        RecorderParts parts;
        parts.base.day.select(testCase.shown);
        EXPECT_EQ(parts.sessions.shouldReloadAfterSessionSave(testCase.saved, now), testCase.expected) << testCase.name;
    }
}

// With a database the period is read from the store; without one only the selected day's list is
// at hand, so it is used when the period touches that day and left out otherwise. The open session
// is added last in both modes.
TEST(SessionRecorder, ReadsAPeriodWithTheOpenSessionUpToNow)
{
    const Date now = at(12);
    struct Case
    {
        const char* name;
        bool withDatabase;
        DateInterval period;
        QStringList expected;
    };
    const DateInterval june9{utc(2024, 6, 9, 4), utc(2024, 6, 10, 4)};
    // In memory the list is taken whole: the period 05:00 to 06:00 still yields the Editor session
    // of 09:00 to 10:00. Callers must clip the stored sessions as well as the open one.
    const Case cases[] = {
        {"store: an earlier day", true, june9, {"Mail", "Firefox"}},
        {"store: today", true, {at(4), utc(2024, 6, 12, 4)}, {"Editor", "Firefox"}},
        // The open session comes along whatever the period: the callers clip.
        {"store: a day without sessions", true, {utc(2024, 6, 1, 4), utc(2024, 6, 2, 4)}, {"Firefox"}},
        {"memory: a period within the selected day", false, {at(5), at(6)}, {"Editor", "Firefox"}},
        {"memory: a period touching the selected day", false, {utc(2024, 6, 10, 20), at(4)}, {"Editor", "Firefox"}},
        {"memory: an earlier day", false, june9, {"Firefox"}},
    };
    for (const Case& testCase : cases) {
        RecorderParts parts(testCase.withDatabase);
        parts.seed(usageSession(QStringLiteral("Editor"), QStringLiteral("org.editor"), at(9), at(10)));
        // Mail lies on the 9th, outside the selected day, so it is seeded only where a store can
        // hold other days.
        if (testCase.withDatabase) {
            parts.seed(usageSession(QStringLiteral("Mail"), QStringLiteral("org.mail"), utc(2024, 6, 9, 10),
                                    utc(2024, 6, 9, 11)));
        }
        parts.sessions.beginActiveSession(browsing(at(11)));

        const QList<AppUsageSession> sessions = parts.sessions.sessionsIncludingActive(testCase.period, now);
        EXPECT_EQ(appNames(sessions), testCase.expected) << testCase.name;
        // Guards the calls to last() below, which must not be made on an empty list.
        ASSERT_FALSE(sessions.isEmpty()) << testCase.name;
        EXPECT_EQ(sessions.last().start, at(11)) << testCase.name;
        EXPECT_EQ(sessions.last().end, now) << testCase.name;
        // The open session keeps its full address here, unlike the stored ones, so a caller that
        // adds up by host has to reduce it first.
        EXPECT_EQ(sessions.last().focusedURL, kFullAddress) << testCase.name;
        EXPECT_EQ(parts.base.errors.message(), std::nullopt) << testCase.name;
    }

    // A failed read loses only the stored part. The open session is still returned, and the error
    // is reported alongside it.
    RecorderParts failing;
    failing.sessions.beginActiveSession(browsing(at(11)));
    hideSessions(*failing.sessions.database());
    EXPECT_EQ(appNames(failing.sessions.sessionsIncludingActive(june9, now)), QStringList{QStringLiteral("Firefox")});
    EXPECT_EQ(failing.base.errors.message(), QStringLiteral("Loading usage failed: ") + kNoSessionsTable);
}

// Checks the totals in seconds, keyed by bundle identifier and by host. Sessions are clipped to
// the usage day that holds now, which need not be the selected day.
TEST(SessionRecorder, AddsUpTodaysUsageByApplicationAndByHost)
{
    const Date now = at(12);
    using Seconds = QHash<QString, double>;
    struct Case
    {
        const char* name;
        bool withDatabase;
        Date shown;
        bool readFails;
        Seconds apps;
        Seconds websites;
    };
    const QString editor = QStringLiteral("org.editor");
    const QString firefox = QStringLiteral("org.mozilla.firefox");
    const QString example = QStringLiteral("example.com");
    const QString news = QStringLiteral("news.example.org");
    // The page has been open from 11:50 to 12:00, which is 600 seconds.
    const Seconds openOnlyApps{{firefox, 600}};
    const Seconds openOnlySites{{news, 600}};
    // Editor counts 04:00 to 04:30 of its 03:30 to 04:30 session, so 1800. Firefox counts 600 from
    // the saved ten minutes at 05:00 and 600 from the open page, so 1200.
    const Seconds allApps{{editor, 1800}, {firefox, 1200}};
    const Seconds allSites{{example, 600}, {news, 600}};
    // Showing another day matters only without a database: the list in memory then no longer
    // stands for today, and just the open session counts. With a database today's sessions are
    // found whichever day is shown.
    const Case cases[] = {
        {"store", true, now, false, allApps, allSites},
        {"store, another day shown", true, utc(2024, 6, 9, 12), false, allApps, allSites},
        {"store that cannot be read", true, now, true, openOnlyApps, openOnlySites},
        {"memory, today shown", false, now, false, allApps, allSites},
        {"memory, another day shown", false, utc(2024, 6, 9, 12), false, openOnlyApps, openOnlySites},
    };
    for (const Case& testCase : cases) {
        RecorderParts parts(testCase.withDatabase);
        // Yesterday's session and the part of the night before 04:00 count for nothing.
        parts.seed(usageSession(QStringLiteral("Editor"), editor, utc(2024, 6, 10, 20), utc(2024, 6, 10, 21)));
        parts.seed(usageSession(QStringLiteral("Editor"), editor, at(3, 30), at(4, 30)));
        parts.seed(
            usageSession(QStringLiteral("Firefox"), firefox, at(5), at(5, 10), QStringLiteral("https://example.com")));
        parts.base.day.select(testCase.shown);
        // The mixed-case host must be counted as news.example.org, the key used in the expected
        // totals.
        parts.sessions.beginActiveSession(browsing(at(11, 50), QStringLiteral("https://News.Example.org/today")));
        // Has to come after the seeding, which needs the table in place.
        if (testCase.readFails)
            hideSessions(*parts.sessions.database());

        const UsagePair usage = parts.sessions.todayUsage(now);
        EXPECT_EQ(usage.appUsage, testCase.apps) << testCase.name;
        EXPECT_EQ(usage.websiteUsage, testCase.websites) << testCase.name;
        EXPECT_EQ(parts.base.errors.message(),
                  testCase.readFails ? std::optional(QStringLiteral("Loading usage failed: ") + kNoSessionsTable)
                                     : std::nullopt)
            << testCase.name;
    }
}

// Checks that matching stored sessions are deleted and that an open session on a matching page
// restarts at now. Without the restart, its time since 11:30 would be saved at the next switch,
// after the history was meant to be gone.
TEST(SessionRecorder, DeletesAdultHistoryAndRestartsAnOpenAdultPageNow)
{
    const Date now = at(12);
    const auto isAdultHost = [](const QString& host) { return host == QStringLiteral("adult.test"); };
    struct Case
    {
        const char* name;
        bool withDatabase;
        std::optional<QString> openAddress;
        bool restarted;
    };
    const Case cases[] = {
        {"store, an adult page open", true, QStringLiteral("https://www.adult.test/private"), true},
        {"store, another page open", true, QStringLiteral("https://fine.test/adult.test"), false},
        {"store, no page open", true, std::nullopt, false},
        {"memory, an adult page open", false, QStringLiteral("https://adult.test/"), true},
        {"memory, another page open", false, QStringLiteral("https://fine.test/"), false},
    };
    for (const Case& testCase : cases) {
        RecorderParts parts(testCase.withDatabase);
        parts.seed(usageSession(QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), at(9), at(9, 10),
                                QStringLiteral("https://adult.test")));
        parts.seed(usageSession(QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), at(9, 20), at(9, 30),
                                QStringLiteral("https://fine.test")));
        parts.seed(usageSession(QStringLiteral("Editor"), QStringLiteral("org.editor"), at(10), at(11)));
        parts.sessions.beginActiveSession(browsing(at(11, 30), testCase.openAddress));

        // The result counts deleted stored sessions only. It is 1 whether or not the open page was
        // restarted as well.
        EXPECT_EQ(parts.sessions.deleteAdultHistory(isAdultHost, now), 1) << testCase.name;
        // With a database the rows are checked in the store itself, because this test does not
        // read the day's list again after the deletion.
        const QList<AppUsageSession> left =
            testCase.withDatabase ? parts.savedSessions() : parts.sessions.storedSessions();
        ASSERT_EQ(left.size(), 2) << testCase.name;
        EXPECT_EQ(left[0].focusedURL, QStringLiteral("https://fine.test")) << testCase.name;
        EXPECT_EQ(left[1].appName, QStringLiteral("Editor")) << testCase.name;
        // Its time so far is dropped rather than saved; the page stays open.
        EXPECT_EQ(parts.sessions.activeSession(), browsing(testCase.restarted ? now : at(11, 30), testCase.openAddress))
            << testCase.name;
        // Without a database the deletion edits the list and announces it. With one nothing is
        // announced here, so a caller that shows the list has to reload it, as the later tests do.
        EXPECT_EQ(parts.base.fields.take(),
                  testCase.withDatabase ? QList<Field>{} : QList<Field>{Field::StoredSessions})
            << testCase.name;
    }

    // A deletion that fails returns nothing rather than 0, and the open page keeps its 11:30
    // start: it is not restarted when the history could not be deleted.
    RecorderParts failing;
    failing.sessions.beginActiveSession(browsing(at(11, 30), QStringLiteral("https://adult.test/")));
    hideSessions(*failing.sessions.database());
    EXPECT_EQ(failing.sessions.deleteAdultHistory(isAdultHost, now), std::nullopt);
    EXPECT_EQ(failing.base.errors.message(), QStringLiteral("Deleting NSFW history failed: ") + kNoSessionsTable);
    EXPECT_EQ(failing.sessions.activeSession(), browsing(at(11, 30), QStringLiteral("https://adult.test/")));
}

namespace {

/// The buffers that the sessions' texts (name, identifier, page) are held in: one for each text held once.
QSet<const QChar*> textBuffers(const QList<AppUsageSession>& sessions)
{
    // QString copies share one buffer, so equal constData pointers mean shared memory, while equal
    // text in separate buffers gives different pointers. The pointers are comparable only while
    // the strings they came from are alive.
    QSet<const QChar*> buffers;
    for (const AppUsageSession& session : sessions) {
        buffers << session.appName.constData() << session.bundleIdentifier.constData();
        if (session.focusedURL)
            buffers << session.focusedURL->constData();
    }
    return buffers;
}

} // namespace

// Tells shared texts from merely equal ones by comparing buffer addresses. It then checks that the
// sharing starts anew after a deletion and after a reload, so texts of an old list are not kept
// alive by the recorder.
TEST(SessionRecorder, SessionsSavedAtSwitchesShareTheirTextsAndTheSharedTextsGoWithTheDaysList)
{
    // An hour of switching between a browser on a few pages and an editor: every page's host, name and identifier
    // held once, whatever the number of sessions; what is shared goes when the list is read again or pages deleted.
    for (const bool withDatabase : {true, false}) {
        const char* store = withDatabase ? " (store)" : " (memory)";
        RecorderParts parts(withDatabase);
        if (withDatabase)
            parts.sessions.reloadStoredSessions();
        constexpr int kPages = 3;
        // Minutes past 59 carry into the hour: minute 60, the end of the last session, becomes
        // 10:00.
        const auto minuteAt = [](int minute) { return at(9 + minute / 60, minute % 60); };
        for (int minute = 0; minute < 60; ++minute) {
            // Even minutes browse and odd minutes edit. The page number is minute / 2 % 3, so
            // minutes 0, 2, 4 and 6 visit site0, site1, site2 and site0 again. The query differs
            // every time, yet the stored host repeats.
            if (minute % 2 == 0) {
                parts.sessions.beginActiveSession(
                    browsing(minuteAt(minute),
                             QStringLiteral("https://site%1.test/page?%2").arg(minute / 2 % kPages).arg(minute)));
            } else {
                // fromUtf8 builds new strings on each pass, so any sharing found for the editor
                // must come from the recorder and not from a literal's static data.
                parts.sessions.beginActiveSession(ActiveSession{
                    QString::fromUtf8("Editor"), QString::fromUtf8("org.editor"), std::nullopt, minuteAt(minute)});
            }
            parts.sessions.finishActiveSession(minuteAt(minute + 1), false);
        }
        const QList<AppUsageSession>& day = parts.sessions.storedSessions();
        ASSERT_EQ(day.size(), 60) << store;
        const QSet<const QChar*> texts = textBuffers(day);
        // Two names and two identifiers make 4, and the three hosts bring it to 7 buffers for 60
        // sessions.
        EXPECT_EQ(texts.size(), 4 + kPages) << store;
        EXPECT_EQ(day[0].focusedURL, QStringLiteral("https://site0.test")) << store;
        EXPECT_EQ(day[2].focusedURL, QStringLiteral("https://site1.test")) << store;
        // What is shared is exactly those texts: one more minute in the editor takes them and adds none.
        parts.sessions.beginActiveSession(
            ActiveSession{QString::fromUtf8("Editor"), QString::fromUtf8("org.editor"), std::nullopt, at(10, 30)});
        parts.sessions.finishActiveSession(at(10, 31), false);
        EXPECT_EQ(textBuffers(parts.sessions.storedSessions()), texts) << store;

        // Texts made anew for each session, as the desktop's reports are; the names above are the program's own.
        const auto browsingAnew = [](Date start, const char* address) {
            return ActiveSession{QString::fromUtf8("Firefox"), QString::fromUtf8("org.mozilla.firefox"),
                                 QString::fromUtf8(address), start};
        };
        // Pages deleted: what was shared goes, and the next session shares nothing with the sessions listed before.
        const auto isAdultHost = [](const QString& host) { return host == QStringLiteral("site0.test"); };
        parts.sessions.deleteAdultHistory(isAdultHost, at(11));
        const QSet<const QChar*> beforeDeleted = textBuffers(parts.sessions.storedSessions());
        parts.sessions.beginActiveSession(browsingAnew(at(11), "https://site1.test/"));
        parts.sessions.finishActiveSession(at(11, 1), false);
        // This copy keeps the session's three buffers alive, so comparing later sessions with them
        // stays meaningful even if the list changes.
        const AppUsageSession first = parts.sessions.storedSessions().last();
        EXPECT_FALSE(textBuffers({first}).intersects(beforeDeleted)) << store;
        // Its three texts are shared from then on.
        parts.sessions.beginActiveSession(browsingAnew(at(11, 1), "https://site1.test/other"));
        parts.sessions.finishActiveSession(at(11, 2), false);
        EXPECT_EQ(textBuffers({parts.sessions.storedSessions().last()}), textBuffers({first})) << store;
        EXPECT_EQ(textBuffers({first}).size(), 3) << store;

        // The list read again: a session saved after shares nothing with the list as it was (kept here, so that no
        // buffer of it is freed and taken again).
        const QList<AppUsageSession> listBefore = parts.sessions.storedSessions();
        const QSet<const QChar*> beforeRead = textBuffers(listBefore);
        parts.sessions.reloadStoredSessions();
        parts.sessions.beginActiveSession(browsingAnew(at(11, 2), "https://site1.test/"));
        parts.sessions.finishActiveSession(at(11, 3), false);
        EXPECT_FALSE(textBuffers({parts.sessions.storedSessions().last()}).intersects(beforeRead)) << store;
    }
}

// Checks through QList's implicit sharing that sessionsForSelectedDay hands out the stored list
// itself when there is nothing to clip, drop or add, and a separate list once one session has to
// be cut.
TEST(SessionRecorder, TheDaysSessionsAreHeldOnceWhileNoneOfThemIsClippedOrLeftOut)
{
    // A day of switching holds thousands of sessions: what the refreshes take shares the stored list's memory,
    // through every switch, until a session reaches outside the day.
    for (const bool withDatabase : {true, false}) {
        const char* store = withDatabase ? " (store)" : " (memory)";
        RecorderParts parts(withDatabase);
        parts.seed(usageSession(QStringLiteral("Editor"), QStringLiteral("org.editor"), at(7), at(8)));
        if (withDatabase)
            parts.sessions.reloadStoredSessions();
        // Valid only while no session is open: an open one would have to be appended, which gives
        // a list of its own. Each finish below passes false for that reason.
        const auto heldOnce = [&] {
            return parts.sessions.sessionsForSelectedDay(at(12)).isSharedWith(parts.sessions.storedSessions());
        };
        EXPECT_TRUE(heldOnce()) << "read" << store;

        for (int minute = 0; minute < 6; ++minute) {
            parts.sessions.beginActiveSession(
                ActiveSession{minute % 2 ? QStringLiteral("Editor") : QStringLiteral("Terminal"),
                              minute % 2 ? QStringLiteral("org.editor") : QStringLiteral("org.terminal"), std::nullopt,
                              at(9, minute)});
            parts.sessions.finishActiveSession(at(9, minute + 1), false);
            EXPECT_TRUE(heldOnce()) << "switch " << minute << store;
        }
        // The seeded session and the six switches make 7.
        ASSERT_EQ(parts.sessions.sessionsForSelectedDay(at(12)).size(), 7) << store;

        // Clipped at the day's start, it is a list of its own.
        parts.sessions.appendStoredSession(
            usageSession(QStringLiteral("Night"), QStringLiteral("org.night"), at(3, 30), at(4, 30)));
        // The night session runs from 03:30 to 04:30 and must come out starting at 04:00. The
        // stored list keeps the uncut session, so the two can no longer share memory.
        const QList<AppUsageSession> day = parts.sessions.sessionsForSelectedDay(at(12));
        EXPECT_FALSE(day.isSharedWith(parts.sessions.storedSessions())) << store;
        ASSERT_EQ(day.size(), 8) << store;
        EXPECT_EQ(day.constFirst().start, at(4)) << store;
    }
}

// After each change, compares sessionsForSelectedDay with the same answer built from scratch out
// of the current list, the open session and the selected day. A result kept from an earlier call
// and not renewed shows up as a difference.
TEST(SessionRecorder, TheDaysSessionsFollowEveryChangeOfTheListTheDayAndTheOpenSession)
{
    // What the refreshes get is the list and the open session up to now, ignored applications dropped and each
    // clipped to the selected day, whatever changed in between.
    const auto described = [](const QList<AppUsageSession>& sessions) {
        QStringList lines;
        for (const AppUsageSession& session : sessions) {
            lines.append(QStringLiteral("%1 %2-%3")
                             .arg(session.appName)
                             .arg(session.start.secondsSince1970())
                             .arg(session.end.secondsSince1970()));
        }
        return lines;
    };
    for (const bool withDatabase : {true, false}) {
        RecorderParts parts(withDatabase);
        const auto expectFresh = [&](Date now, const char* step) {
            QList<AppUsageSession> all = parts.sessions.storedSessions();
            if (std::optional<AppUsageSession> open = parts.sessions.activeSessionUntil(now))
                all.append(*open);
            EXPECT_EQ(described(parts.sessions.sessionsForSelectedDay(now)),
                      described(tracker::withoutIgnoredClippedTo(all, parts.base.day.selectedDayInterval())))
                << step << (withDatabase ? " (store)" : " (memory)");
        };
        parts.seed(usageSession(QStringLiteral("Night"), QStringLiteral("org.night"), at(3, 30), at(4, 30)));
        parts.seed(usageSession(QStringLiteral("Login"), QStringLiteral("com.apple.loginwindow"), at(5), at(6)));
        parts.seed(usageSession(QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), at(7), at(8),
                                QStringLiteral("https://adult.test")));
        parts.sessions.reloadStoredSessions();
        expectFresh(at(9), "read");
        // Asks again at the same instant with nothing changed, so a result kept from the call
        // above must still be right.
        expectFresh(at(9), "read again");

        parts.sessions.beginActiveSession(browsing(at(9)));
        expectFresh(at(9, 30), "open session");
        parts.sessions.finishActiveSession(at(10), false);
        parts.sessions.beginActiveSession(
            ActiveSession{QStringLiteral("Editor"), QStringLiteral("org.editor"), std::nullopt, at(10)});
        expectFresh(at(10, 30), "after a switch");
        // Starts at 06:10, so it lands between the 05:00 and 07:00 sessions instead of at the end.
        // A kept result that only followed additions at the end would miss it.
        parts.sessions.appendStoredSession(
            usageSession(QStringLiteral("Early"), QStringLiteral("org.early"), at(6, 10), at(6, 20)));
        expectFresh(at(10, 40), "a session put before the last");

        parts.sessions.deleteAdultHistory([](const QString& host) { return host == QStringLiteral("adult.test"); },
                                          at(10, 50));
        parts.sessions.reloadStoredSessions();
        expectFresh(at(11), "adult history deleted");

        // The list still holds the sessions of the 11th while the interval is already that of the
        // 10th. The answer must follow the new interval at once, without waiting for a reload.
        parts.base.day.select(utc(2024, 6, 10, 12));
        expectFresh(at(11, 10), "another day shown, the list not yet read");
        parts.sessions.reloadStoredSessions();
        expectFresh(at(11, 20), "another day read");
    }
}

// Calls todayUsage after every step, so the totals kept from one step are carried into the next
// and must absorb each change correctly.
TEST(SessionRecorder, TodaysUsageKeptAcrossChangesEqualsAFreshReadOfTheStore)
{
    // Today's usage is kept and follows the saves instead of being read back at every limit test: after each kind
    // of change it must equal the store's sessions of the day, read afresh, with the open session up to now.
    RecorderParts parts;
    UsageDatabase& store = *parts.sessions.database();
    // Captured by reference in expectFresh, so setting it moves both the expected and the kept
    // totals to the new instant.
    Date now = at(12);
    const auto expectFresh = [&](const char* step) {
        const DateInterval today = parts.base.day.interval(now);
        // Reads through a connection of its own to the same file, so the expected value does not
        // depend on anything the recorder or its connection may have kept.
        QList<AppUsageSession> fresh = parts.file.open(parts.base.clock)->fetchSessions(today);
        if (std::optional<AppUsageSession> open = parts.sessions.activeSessionUntil(now))
            fresh.append(*open);
        const UsagePair expected = accumulateUsage(fresh, today);
        const UsagePair kept = parts.sessions.todayUsage(now);
        EXPECT_EQ(kept.appUsage, expected.appUsage) << step;
        EXPECT_EQ(kept.websiteUsage, expected.websiteUsage) << step;
    };
    const auto editor = [](Date start) {
        return ActiveSession{QStringLiteral("Editor"), QStringLiteral("org.editor"), std::nullopt, start};
    };
    parts.seed(usageSession(QStringLiteral("Editor"), QStringLiteral("org.editor"), at(3, 30), at(4, 30)));
    parts.seed(usageSession(QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), at(5), at(5, 10),
                            QStringLiteral("https://adult.test")));
    parts.sessions.reloadStoredSessions();
    parts.sessions.beginActiveSession(browsing(at(11, 50)));
    expectFresh("read, a page open");

    now = at(12, 5);
    // Saves 11:50 to 12:05 and leaves the page open from 12:05. Those 900 seconds must now count
    // as saved and no longer as open; counted twice, Firefox would come to 2400 seconds instead of
    // 1500.
    parts.sessions.finishActiveSession(now, true);
    expectFresh("a checkpoint saved the page so far");

    now = at(12, 10);
    parts.sessions.finishActiveSession(now, false);
    parts.sessions.beginActiveSession(editor(now));
    expectFresh("a switch");

    // Writes the recorder did not make: through the store itself, and through another connection to its file.
    store.insertSession(usageSession(QStringLiteral("Social"), QStringLiteral("org.social"), at(6), at(6, 30)));
    expectFresh("a session written straight into the store");
    parts.file.open(parts.base.clock)
        ->insertSession(usageSession(QStringLiteral("Social"), QStringLiteral("org.social"), at(7), at(7, 20)));
    expectFresh("a session written by another connection");
    // No totals are asked for between this write and the recorder's own save below. The save must
    // not make the kept totals look current and so hide the ten minutes added here.
    parts.file.open(parts.base.clock)
        ->insertSession(usageSession(QStringLiteral("Editor"), QStringLiteral("org.editor"), at(8), at(8, 10)));
    now = at(12, 15);
    parts.sessions.finishActiveSession(now, false);
    parts.sessions.beginActiveSession(editor(now));
    expectFresh("a switch after another connection wrote");
    // Removes both Social sessions, 30 and 20 minutes, so the kept totals must be able to shrink
    // as well as grow.
    store.execute("DELETE FROM usage_sessions WHERE bundle_identifier = 'org.social';");
    expectFresh("a statement run on the store");

    // Only the shown day changes. Today still follows now, so the totals stay those of the 11th,
    // and the save at 12:20 must reach them although the list shows the 10th.
    parts.base.day.select(utc(2024, 6, 10, 12));
    parts.sessions.reloadStoredSessions();
    now = at(12, 20);
    expectFresh("another day shown");
    parts.sessions.finishActiveSession(now, false);
    parts.sessions.beginActiveSession(browsing(now, QStringLiteral("https://news.example.org/")));
    now = at(12, 30);
    expectFresh("a switch while another day is shown");

    parts.base.day.select(now);
    parts.sessions.reloadStoredSessions();
    expectFresh("today shown again");

    // Takes out the 600 seconds of the 05:00 session. The open page is on another host, so it
    // keeps its start at 12:20.
    parts.sessions.deleteAdultHistory([](const QString& host) { return host == QStringLiteral("adult.test"); }, now);
    expectFresh("adult history deleted");

    hideSessions(store);
    now = at(12, 40);
    parts.sessions.finishActiveSession(now, false);
    parts.sessions.beginActiveSession(editor(now));
    // Puts the table back so that the fresh read works. The session from 12:20 to 12:40 never
    // reached the store, so the kept totals must not include those 20 minutes either.
    store.execute("ALTER TABLE moved_away RENAME TO usage_sessions;");
    now = at(12, 45);
    expectFresh("a save the store refused");

    // Crosses 04:00, so the totals start over. The editor has been open since 12:40 the day
    // before, and only 04:00 to 05:00, 3600 seconds, belongs to the new day.
    now = utc(2024, 6, 12, 5);
    expectFresh("the next usage day");
    // Saves one session that spans both usage days. At 05:30 the editor must still count 3600
    // seconds for the new day, and the browser opened at 05:00 adds 1800.
    parts.sessions.finishActiveSession(now, false);
    parts.sessions.beginActiveSession(browsing(now));
    now = utc(2024, 6, 12, 5, 30);
    expectFresh("a switch on the next usage day");
}

// Checks which changes move usageRevision. A caller holding an earlier judgement relies on it, so
// a change that fails to move it would leave that judgement standing wrongly.
TEST(SessionRecorder, TheUsageRevisionMovesWhenUsageMayChangeOtherwiseThanByTimeGoingOn)
{
    // Whoever judged today's usage at one instant may count on it growing no faster than time until the revision
    // moves: saves and switches at the time they happen leave it, anything else moves it.
    RecorderParts parts;
    UsageDatabase& store = *parts.sessions.database();
    const auto editor = [](Date start) {
        return ActiveSession{QStringLiteral("Editor"), QStringLiteral("org.editor"), std::nullopt, start};
    };
    parts.sessions.reloadStoredSessions();
    parts.sessions.beginActiveSession(browsing(at(11, 50)));
    // The steps share one recorder and run in order: each starts from the session and the stored
    // time that the previous ones left, so they cannot be reordered on their own.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        bool moves;
    };
    const QList<Step> steps = {
        {"a checkpoint saves the open session", [&] { parts.sessions.finishActiveSession(at(12, 5), true); }, false},
        {"a switch",
         [&] {
             parts.sessions.finishActiveSession(at(12, 10), false);
             parts.sessions.beginActiveSession(editor(at(12, 10)));
         },
         false},
        {"a session written straight into the store",
         [&] { store.insertSession(usageSession(QStringLiteral("S"), QStringLiteral("org.s"), at(6), at(6, 30))); },
         true},
        {"a session written by another connection",
         [&] {
             // Nothing is called on the recorder between this write and the next reading of the
             // revision, so usageRevision itself has to notice what another connection did.
             parts.file.open(parts.base.clock)
                 ->insertSession(usageSession(QStringLiteral("S"), QStringLiteral("org.s"), at(7), at(7, 20)));
         },
         true},
        {"the day read again", [&] { parts.sessions.reloadStoredSessions(); }, true},
        {"a switch after the clock went back",
         [&] {
             // The open session started at 12:10, so an end at 12:08 lies before its start. The
             // next session then opens at 12:08, inside the stored stretch from 12:05 to 12:10.
             parts.sessions.finishActiveSession(at(12, 8), false);
             parts.sessions.beginActiveSession(editor(at(12, 8)));
         },
         true},
        {"a switch whose session lay partly over stored time, which is left out",
         [&] {
             // The session being finished runs from 12:08 to 12:20 and overlaps the stored time by
             // two minutes, so usage does not grow simply with the clock.
             parts.sessions.finishActiveSession(at(12, 20), false);
             parts.sessions.beginActiveSession(editor(at(12, 20)));
         },
         true},
        {"a switch once the clock caught up",
         [&] {
             // The session from 12:20 to 12:25 follows the last one without overlap, so the
             // revision stays put again.
             parts.sessions.finishActiveSession(at(12, 25), false);
             parts.sessions.beginActiveSession(editor(at(12, 25)));
         },
         false},
        {"a session opened earlier than counted", [&] { parts.sessions.beginActiveSession(editor(at(12, 15))); }, true},
        {"adult history deleted",
         [&] { parts.sessions.deleteAdultHistory([](const QString&) { return false; }, at(12, 30)); }, true},
        {"a save the store refused",
         [&] {
             // The table is hidden only around the finish and put back in the same step, so the
             // refused save is the only failure within it.
             hideSessions(store);
             parts.sessions.finishActiveSession(at(12, 40), false);
             store.execute("ALTER TABLE moved_away RENAME TO usage_sessions;");
         },
         true},
    };
    for (const Step& step : steps) {
        // Read anew before each step, so a move caused by one step is not blamed on the next. Only
        // the difference is tested; by how much the revision moves is left open.
        const qint64 before = parts.sessions.usageRevision();
        step.change();
        EXPECT_EQ(parts.sessions.usageRevision() != before, step.moves) << step.name;
    }
    // 12:40 is the end passed to the last finish, whose save was refused: the instant moves on
    // even when the session does not reach the store.
    EXPECT_EQ(parts.sessions.usageCountedThrough(), at(12, 40));
}
