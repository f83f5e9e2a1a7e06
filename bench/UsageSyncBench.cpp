// How often the usage store makes the disk sync its writes: the fsyncs (and fdatasyncs) per application switch,
// counted by a file-system layer of SQLite's own kind that wraps the default one and counts its syncs. A switch
// writes the finished session; with the write-ahead log and normal syncing, a commit costs no sync and the log is
// synced only when it is copied into the file.

#include "DoublePlatform.h"
#include "QtBenchmarkMain.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <atomic>

using namespace vesper;

namespace {

std::atomic<qint64> syncCount = 0;
sqlite3_vfs* realVfs = nullptr;

/// An open file of the counting layer: its own methods first, the real file's storage after it.
struct CountingFile
{
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file)
{
    return reinterpret_cast<CountingFile*>(file)->real;
}

int countingClose(sqlite3_file* file)
{
    return real(file)->pMethods ? real(file)->pMethods->xClose(real(file)) : SQLITE_OK;
}
int countingRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int countingWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int countingTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int countingSync(sqlite3_file* f, int flags)
{
    ++syncCount;
    return real(f)->pMethods->xSync(real(f), flags);
}
int countingFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int countingLock(sqlite3_file* f, int lock)
{
    return real(f)->pMethods->xLock(real(f), lock);
}
int countingUnlock(sqlite3_file* f, int lock)
{
    return real(f)->pMethods->xUnlock(real(f), lock);
}
int countingCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int countingFileControl(sqlite3_file* f, int op, void* argument)
{
    return real(f)->pMethods->xFileControl(real(f), op, argument);
}
int countingSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int countingDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int countingShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int countingShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void countingShmBarrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int countingShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int countingFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int countingUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, page);
}

const sqlite3_io_methods countingMethods = {
    3,
    countingClose,
    countingRead,
    countingWrite,
    countingTruncate,
    countingSync,
    countingFileSize,
    countingLock,
    countingUnlock,
    countingCheckReservedLock,
    countingFileControl,
    countingSectorSize,
    countingDeviceCharacteristics,
    countingShmMap,
    countingShmLock,
    countingShmBarrier,
    countingShmUnmap,
    countingFetch,
    countingUnfetch,
};

int countingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* counting = reinterpret_cast<CountingFile*>(file);
    counting->real = reinterpret_cast<sqlite3_file*>(counting + 1);
    counting->real->pMethods = nullptr;
    const int result = realVfs->xOpen(realVfs, name, counting->real, flags, outFlags);
    counting->base.pMethods = counting->real->pMethods ? &countingMethods : nullptr;
    return result;
}

int countingDirectorySync(sqlite3_vfs*, const char* name, int syncDirectory)
{
    // Deleting a rollback journal syncs its folder: a sync like any other.
    if (syncDirectory)
        ++syncCount;
    return realVfs->xDelete(realVfs, name, syncDirectory);
}

/// Becomes SQLite's default file system: every connection opened after this counts its syncs.
void registerCountingVfs()
{
    static sqlite3_vfs counting;
    if (realVfs)
        return;
    realVfs = sqlite3_vfs_find(nullptr);
    counting = *realVfs;
    counting.zName = "vesper-counting";
    counting.szOsFile = static_cast<int>(sizeof(CountingFile)) + realVfs->szOsFile;
    counting.xOpen = countingOpen;
    counting.xDelete = countingDirectorySync;
    sqlite3_vfs_register(&counting, 1);
}

/// A switch a second between two applications, the fifteen-second checkpoint on its own timer, for `switches`
/// switches on a tracker over a store of its own; the syncs per switch. For comparison, the store can be put back
/// on SQLite's defaults (the rollback journal, full syncing).
double syncsPerSwitch(int switches, bool rollbackJournal)
{
    registerCountingVfs();
    QTemporaryDir directory;
    const Date start(1.8e9);
    const auto clock = std::make_shared<platform::doubles::ManualClock>(start);
    const auto workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
    AdultSiteBlocklist adultSites{std::nullopt};
    AppUsageTracker::Configuration configuration;
    configuration.database =
        std::make_unique<UsageDatabase>(directory.filePath(QStringLiteral("usage.sqlite")), *clock);
    configuration.calendar = Calendar(QTimeZone::utc());
    configuration.shouldApplySystemWebsiteBlocking = false;
    configuration.shouldManageSystemLoginItem = false;
    configuration.startTracking = true;
    configuration.platform = doublePlatform(clock, workspace);
    configuration.adultSiteBlocklist = &adultSites;
    UsageDatabase& database = *configuration.database;
    if (rollbackJournal) {
        database.queryInt("PRAGMA journal_mode=DELETE;");
        database.execute("PRAGMA synchronous=FULL;");
    }
    AppUsageTracker tracker(std::move(configuration));

    const qint64 before = syncCount;
    for (int i = 0; i < switches; ++i) {
        clock->advance(1);
        const QString id = i % 2 == 0 ? QStringLiteral("org.editor") : QStringLiteral("org.mail");
        workspace->activate({.processIdentifier = 10 + i % 2, .bundleIdentifier = id, .localizedName = id});
        if (i % 15 == 14)
            tracker.loop().performCheckpoint();
    }
    return double(syncCount - before) / switches;
}

void BM_SyncsPerApplicationSwitch(benchmark::State& state)
{
    double perSwitch = 0;
    for (auto _ : state)
        perSwitch = syncsPerSwitch(3000, false);
    state.counters["fsyncs_per_switch"] = perSwitch;
}
BENCHMARK(BM_SyncsPerApplicationSwitch)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The same on the rollback journal with full syncing, as the store was kept before.
void BM_SyncsPerApplicationSwitchOnTheRollbackJournal(benchmark::State& state)
{
    double perSwitch = 0;
    for (auto _ : state)
        perSwitch = syncsPerSwitch(300, true);
    state.counters["fsyncs_per_switch"] = perSwitch;
}
BENCHMARK(BM_SyncsPerApplicationSwitchOnTheRollbackJournal)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
