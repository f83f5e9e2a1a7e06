#include "support/TimeScale.h"
#include "tracker/TrackerFixture.h"

#include "tracking/DurationFormat.h"
#include "tracking/Sqlite.h"
#include "tracking/UsageDatabase.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <iterator>
#include <thread>
#include <tuple>

#include <sys/wait.h>
#include <unistd.h>

using namespace vesper;
using platform::RunningApplication;
using vesper::test::TrackerFixture;

namespace {

const RunningApplication kEditor{.processIdentifier = 101,
                                 .bundleIdentifier = QStringLiteral("org.editor"),
                                 .localizedName = QStringLiteral("Editor")};
const RunningApplication kMail{
    .processIdentifier = 102, .bundleIdentifier = QStringLiteral("org.mail"), .localizedName = QStringLiteral("Mail")};

/// The editor comes in front at 12:33 and stays 5 minutes, after a month of use stored in rows from each hour's
/// start to its fortieth minute, the last from 11:00 to 11:40. Set back from 12:38 by 2 minutes, 2 hours or 30 days,
/// the clock reads the 40 minutes' last 2 of a stored hour, or the editor's own.
const Date kOrigin = TrackerFixture::utc(2024, 6, 11, 12, 33);
constexpr double kUsed = 300;

QString setBackNotice(const QString& amount)
{
    return QStringLiteral("The clock was set back: %1 of use was not recorded, to avoid counting time twice.")
        .arg(amount);
}

/// A stored row, as it stands: its texts and times.
struct StoredRow
{
    QString appName;
    QString bundleIdentifier;
    QString focusedURL;
    double start = 0;
    double end = 0;

    bool operator==(const StoredRow&) const = default;
    bool operator<(const StoredRow& other) const
    {
        return std::tie(start, end, appName, bundleIdentifier, focusedURL) <
               std::tie(other.start, other.end, other.appName, other.bundleIdentifier, other.focusedURL);
    }
};

/// The rows of the store's file, oldest start first.
QList<StoredRow> storedRows(const QString& path)
{
    const sqlite::Connection connection(path);
    sqlite::Statement query(connection, "SELECT app_name, bundle_identifier, IFNULL(focused_url, ''), start_time, "
                                        "end_time FROM usage_sessions ORDER BY start_time, end_time, id;");
    QList<StoredRow> rows;
    while (query.step()) {
        rows.append({*query.columnText(0), *query.columnText(1), *query.columnText(2), query.columnDouble(3),
                     query.columnDouble(4)});
    }
    return rows;
}

QString integrityOf(const QString& path)
{
    const sqlite::Connection connection(path);
    sqlite::Statement check(connection, "PRAGMA integrity_check;");
    return check.step() ? check.columnText(0).value_or(QString()) : QString();
}

/// How many rows of the earlier list the later one lacks (lost or changed).
qsizetype lostRows(QList<StoredRow> earlier, QList<StoredRow> later)
{
    std::sort(earlier.begin(), earlier.end());
    std::sort(later.begin(), later.end());
    QList<StoredRow> lost;
    std::set_difference(earlier.cbegin(), earlier.cend(), later.cbegin(), later.cend(), std::back_inserter(lost));
    return lost.size();
}

/// The rows of the later list that the earlier one lacks, as spans from the instant.
QList<std::pair<double, double>> addedSpans(QList<StoredRow> earlier, QList<StoredRow> later, Date from)
{
    std::sort(earlier.begin(), earlier.end());
    std::sort(later.begin(), later.end());
    QList<StoredRow> added;
    std::set_difference(later.cbegin(), later.cend(), earlier.cbegin(), earlier.cend(), std::back_inserter(added));
    QList<std::pair<double, double>> spans;
    for (const StoredRow& row : std::as_const(added))
        spans.append({row.start - from.secondsSince1970(), row.end - from.secondsSince1970()});
    std::ranges::sort(spans);
    return spans;
}

/// The pairs of rows (oldest start first) that share more than an instant.
int overlappingPairs(const QList<StoredRow>& rows)
{
    int pairs = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        for (qsizetype j = i + 1; j < rows.size() && rows[j].start < rows[i].end; ++j)
            ++pairs;
    }
    return pairs;
}

double storedSeconds(const QList<StoredRow>& rows, const DateInterval& within)
{
    double seconds = 0;
    for (const StoredRow& row : rows) {
        seconds += std::max(0.0, std::min(row.end, within.end.secondsSince1970()) -
                                     std::max(row.start, within.start.secondsSince1970()));
    }
    return seconds;
}

/// The month of stored use before kOrigin.
void storeMonth(const TrackerFixture& fixture)
{
    UsageDatabase database(fixture.databasePath, *fixture.clock);
    database.execute("BEGIN IMMEDIATE TRANSACTION;");
    for (Date hour = TrackerFixture::utc(2024, 5, 11, 12); hour + 2400 <= kOrigin; hour = hour + 3600) {
        database.insertSession({.id = QUuid::createUuid(),
                                .appName = QStringLiteral("Files"),
                                .bundleIdentifier = QStringLiteral("org.gnome.Nautilus"),
                                .focusedURL = std::nullopt,
                                .start = hour,
                                .end = hour + 2400});
    }
    database.execute("COMMIT;");
}

/// The editor in front from now on, through checkpoints every 15 s, for the seconds.
void useEditor(TrackerFixture& fixture, AppUsageTracker& tracker, double seconds)
{
    const Date from = fixture.clock->now();
    for (double t = 15; t <= seconds; t += 15) {
        fixture.clock->set(from + t);
        tracker.loop().performCheckpoint();
    }
}

/// The month stored, then the editor in front for kUsed seconds from kOrigin: the tracker goes on running.
std::unique_ptr<AppUsageTracker> startWithHistory(TrackerFixture& fixture)
{
    fixture.clock->set(kOrigin);
    storeMonth(fixture);
    fixture.workspace->addRunning(kEditor);
    fixture.workspace->addRunning(kMail);
    fixture.workspace->setFrontmost(kEditor.processIdentifier);
    auto tracker = fixture.makeTracker(true);
    useEditor(fixture, *tracker, kUsed);
    return tracker;
}

enum class Seen {
    /// The kernel says the clock was set.
    Announced,
    /// Nobody says so: the next checkpoint finds it.
    AtTheNextCheckpoint,
    /// Set while Vesperan was stopped: the next start finds the clock behind.
    WhileStopped,
};

} // namespace

TEST(ClockSetBack, StoredRowsStayAndNewTimeIsRecordedOnlyWhereNoneLies)
{
    struct Case
    {
        const char* name;
        double setBack;
        Seen seen;
    };
    const double hours2 = 2 * 3600;
    const double days30 = 30 * 86400;
    const Case cases[] = {
        {"back 2 minutes, announced", 120, Seen::Announced},
        {"back 2 minutes, at the next checkpoint", 120, Seen::AtTheNextCheckpoint},
        {"back 2 minutes while stopped", 120, Seen::WhileStopped},
        {"back 2 hours, announced", hours2, Seen::Announced},
        {"back 2 hours, at the next checkpoint", hours2, Seen::AtTheNextCheckpoint},
        {"back 2 hours while stopped", hours2, Seen::WhileStopped},
        {"back 30 days, announced", days30, Seen::Announced},
        {"back 30 days, at the next checkpoint", days30, Seen::AtTheNextCheckpoint},
        {"back 30 days while stopped", days30, Seen::WhileStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackerFixture fixture;
        auto tracker = startWithHistory(fixture);
        const QList<StoredRow> before = storedRows(fixture.databasePath);
        ASSERT_EQ(before.size(), 31 * 24 + 10);

        const Date resumed = kOrigin + kUsed - c.setBack;
        switch (c.seen) {
        case Seen::Announced:
            fixture.clock->jump(resumed);
            break;
        case Seen::AtTheNextCheckpoint:
            fixture.clock->jumpUnannounced(resumed);
            tracker->loop().performCheckpoint();
            break;
        case Seen::WhileStopped:
            fixture.workspace->activateNothing();
            tracker.reset();
            fixture.clock->jumpUnannounced(resumed);
            fixture.workspace->setFrontmost(kEditor.processIdentifier);
            tracker = fixture.makeTracker(true);
            break;
        }
        // Five minutes of the editor, of which the first two lie where stored rows do.
        useEditor(fixture, *tracker, kUsed);
        fixture.workspace->activate(kMail);

        const QList<StoredRow> after = storedRows(fixture.databasePath);
        EXPECT_EQ(lostRows(before, after), 0);
        EXPECT_EQ(overlappingPairs(after), 0);
        EXPECT_EQ(integrityOf(fixture.databasePath), QStringLiteral("ok"));
        EXPECT_EQ(
            addedSpans(before, after, resumed),
            (QList<std::pair<double, double>>{{120, 150}, {150, 180}, {180, 210}, {210, 240}, {240, 270}, {270, 300}}));
        EXPECT_EQ(storedSeconds(after, {Date::distantPast(), Date::distantFuture()}),
                  storedSeconds(before, {Date::distantPast(), Date::distantFuture()}) + 180);
        EXPECT_EQ(tracker->errorNotices(), QStringList{setBackNotice(QStringLiteral("2m"))});

        // The day shown counts what is stored.
        double shown = 0;
        for (const AppUsageSession& session : tracker->sessions().sessionsForSelectedDay(fixture.clock->now()))
            shown += session.end - session.start;
        EXPECT_EQ(shown, storedSeconds(after, tracker->day().selectedDayInterval()));
    }
}

TEST(ClockSetBack, TheNoticeIsSaidOnceForEachTimeTheClockWasSetBack)
{
    TrackerFixture fixture;
    auto tracker = startWithHistory(fixture);
    const QList<StoredRow> before = storedRows(fixture.databasePath);

    // Back 2 hours: 2 minutes lie in a stored hour. Dismissed, the notice stays away while the clock stands behind,
    // though the next stored hour leaves 5 minutes more out.
    fixture.clock->jump(kOrigin + kUsed - 2 * 3600);
    useEditor(fixture, *tracker, kUsed);
    EXPECT_EQ(tracker->errorNotices(), QStringList{setBackNotice(QStringLiteral("2m"))});
    tracker->dismissErrorBanner();
    useEditor(fixture, *tracker, 22 * 60);
    EXPECT_EQ(fixture.clock->now(), TrackerFixture::utc(2024, 6, 11, 11, 5));
    EXPECT_TRUE(tracker->errorNotices().isEmpty());

    // Set forward past the stored time, the clock no longer stands behind it; set back again, it is said again.
    fixture.clock->jump(kOrigin + 400);
    useEditor(fixture, *tracker, 60);
    fixture.clock->jump(kOrigin + 280);
    useEditor(fixture, *tracker, 60);
    EXPECT_EQ(tracker->errorNotices(), QStringList{setBackNotice(QStringLiteral("20s"))});

    const QList<StoredRow> after = storedRows(fixture.databasePath);
    EXPECT_EQ(lostRows(before, after), 0);
    EXPECT_EQ(overlappingPairs(after), 0);
}

namespace {

/// SQLite's own file system, with each write that reaches a file counted (a write, a truncation, a sync): at the
/// chosen one the process is killed before it happens, as a kill or a power cut at that instant would.
namespace killing {

sqlite3_vfs* g_system = nullptr;
sqlite3_vfs g_counting;
long g_writes = 0;
long g_killAt = -1;

void countWrite()
{
    if (++g_writes == g_killAt)
        ::raise(SIGKILL);
}

struct File
{
    sqlite3_file base;
    sqlite3_file* system;
};

sqlite3_file* systemFile(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file)->system;
}

const sqlite3_io_methods kMethods = {
    3,
    [](sqlite3_file* f) { return systemFile(f)->pMethods->xClose(systemFile(f)); },
    [](sqlite3_file* f, void* buffer, int size, sqlite3_int64 offset) {
        return systemFile(f)->pMethods->xRead(systemFile(f), buffer, size, offset);
    },
    [](sqlite3_file* f, const void* buffer, int size, sqlite3_int64 offset) {
        countWrite();
        return systemFile(f)->pMethods->xWrite(systemFile(f), buffer, size, offset);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
        countWrite();
        return systemFile(f)->pMethods->xTruncate(systemFile(f), size);
    },
    [](sqlite3_file* f, int flags) {
        countWrite();
        return systemFile(f)->pMethods->xSync(systemFile(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return systemFile(f)->pMethods->xFileSize(systemFile(f), size); },
    [](sqlite3_file* f, int lock) { return systemFile(f)->pMethods->xLock(systemFile(f), lock); },
    [](sqlite3_file* f, int lock) { return systemFile(f)->pMethods->xUnlock(systemFile(f), lock); },
    [](sqlite3_file* f, int* out) { return systemFile(f)->pMethods->xCheckReservedLock(systemFile(f), out); },
    [](sqlite3_file* f, int op, void* argument) {
        return systemFile(f)->pMethods->xFileControl(systemFile(f), op, argument);
    },
    [](sqlite3_file* f) { return systemFile(f)->pMethods->xSectorSize(systemFile(f)); },
    [](sqlite3_file* f) { return systemFile(f)->pMethods->xDeviceCharacteristics(systemFile(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** memory) {
        return systemFile(f)->pMethods->xShmMap(systemFile(f), region, size, extend, memory);
    },
    [](sqlite3_file* f, int offset, int count, int flags) {
        return systemFile(f)->pMethods->xShmLock(systemFile(f), offset, count, flags);
    },
    [](sqlite3_file* f) { systemFile(f)->pMethods->xShmBarrier(systemFile(f)); },
    [](sqlite3_file* f, int remove) { return systemFile(f)->pMethods->xShmUnmap(systemFile(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 offset, int size, void** pages) {
        return systemFile(f)->pMethods->xFetch(systemFile(f), offset, size, pages);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* pages) {
        return systemFile(f)->pMethods->xUnfetch(systemFile(f), offset, pages);
    },
};

/// Every file opened from now on, in this process, goes through the count.
void install()
{
    g_system = sqlite3_vfs_find(nullptr);
    g_counting = *g_system;
    g_counting.zName = "counting";
    g_counting.szOsFile = int(sizeof(File)) + g_system->szOsFile;
    g_counting.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        File* file = reinterpret_cast<File*>(f);
        file->system = reinterpret_cast<sqlite3_file*>(file + 1);
        file->base.pMethods = nullptr;
        const int result = g_system->xOpen(g_system, name, file->system, flags, outFlags);
        if (file->system->pMethods)
            file->base.pMethods = &kMethods;
        return result;
    };
    sqlite3_vfs_register(&g_counting, 1);
}

} // namespace killing

} // namespace

TEST(ClockSetBack, AKillAtAnyWriteAfterTheClockWasSetBackLosesNoRowAndLeavesNoOverlap)
{
    // The history the clock goes back over, closed as a stopped Vesperan leaves it.
    TrackerFixture prepared;
    startWithHistory(prepared).reset();
    const QList<StoredRow> history = storedRows(prepared.databasePath);
    const Date resumed = kOrigin + kUsed - 120;

    int kills = 0;
    for (long killAt = 1;; ++killAt) {
        SCOPED_TRACE(testing::Message() << "killed at write " << killAt);
        TrackerFixture fixture;
        ASSERT_TRUE(QFile::copy(prepared.databasePath, fixture.databasePath));
        fixture.clock->set(kOrigin + kUsed);
        fixture.workspace->addRunning(kEditor);
        fixture.workspace->addRunning(kMail);
        fixture.workspace->setFrontmost(kEditor.processIdentifier);

        // Vesperan runs, the clock is set back 2 minutes, and the editor stays 5 minutes: killed at the write chosen.
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            killing::install();
            const auto tracker = fixture.makeTracker(true);
            killing::g_killAt = killing::g_writes + killAt;
            fixture.clock->jump(resumed);
            useEditor(fixture, *tracker, kUsed);
            fixture.workspace->activate(kMail);
            ::_exit(0);
        }
        int status = 0;
        QElapsedTimer waited;
        waited.start();
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (waited.elapsed() > test::scaledMilliseconds(30'000)) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                FAIL() << "the run did not end";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Past its last write, the run ends on its own.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            break;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ++kills;

        const QList<StoredRow> afterKill = storedRows(fixture.databasePath);
        EXPECT_EQ(lostRows(history, afterKill), 0);
        EXPECT_EQ(overlappingPairs(afterKill), 0);
        EXPECT_EQ(integrityOf(fixture.databasePath), QStringLiteral("ok"));

        // Started again with the clock still behind, Vesperan records the same 5 minutes where nothing lies.
        const DateInterval again{resumed, resumed + kUsed};
        const double alreadyStored = storedSeconds(afterKill, again);
        fixture.clock->set(resumed);
        const auto tracker = fixture.makeTracker(true);
        useEditor(fixture, *tracker, kUsed);
        fixture.workspace->activate(kMail);
        const QList<StoredRow> after = storedRows(fixture.databasePath);
        EXPECT_EQ(lostRows(afterKill, after), 0);
        EXPECT_EQ(overlappingPairs(after), 0);
        EXPECT_EQ(integrityOf(fixture.databasePath), QStringLiteral("ok"));
        EXPECT_EQ(storedSeconds(after, again), kUsed);
        EXPECT_EQ(tracker->errorNotices(), QStringList{setBackNotice(formatDurationText(alreadyStored))});
    }
    // Every write of the run was a point of a kill.
    std::cout << "killed at each of " << kills << " writes\n";
    EXPECT_GT(kills, 10);
}
