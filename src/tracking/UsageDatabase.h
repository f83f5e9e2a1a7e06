#pragma once

#include "platform/Date.h"
#include "tracking/AppUsageSession.h"
#include "tracking/CachedTimelineBlock.h"
#include "tracking/SessionPlacement.h"
#include "tracking/Sqlite.h"
#include "tracking/TargetUsage.h"
#include "tracking/TimelineCacheFingerprint.h"
#include "tracking/UsageDatabaseError.h"
#include "tracking/WebsiteAddress.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vesper::platform {
class Clock;
}

namespace vesper {

namespace detail {
/// A session as the store keeps a read it may give again: its texts by their place among the read's texts (kNoText
/// for NULL), and its times.
struct KeptSession
{
    static constexpr quint16 kNoText = 0xffff;
    quint16 appName = kNoText;
    quint16 bundleIdentifier = kNoText;
    quint16 focusedURL = kNoText;
    double start = 0;
    double end = 0;
};
} // namespace detail

/// The local SQLite store of the usage history: finished sessions, the per-day timeline cache and the record
/// of one-time data migrations. It keeps no state besides its one connection; every operation prepares, runs
/// and finalizes its statements before it returns. Failures are thrown as UsageDatabaseError.
class UsageDatabase final
{
public:
    /// Opens the store at databasePath(). Throws UsageDatabaseLocationError when the folder cannot be had,
    /// UsageDatabaseError when the file cannot be opened or its schema set up.
    explicit UsageDatabase(const platform::Clock& clock);
    /// Opens (creating when missing) the store at this path and sets up its schema. The clock dates the
    /// record of a migration that runs now.
    UsageDatabase(const QString& path, const platform::Clock& clock);
    /// Opens an existing store at this path for reading only, as it is: for a reader beside the store's writer
    /// (the write-ahead log lets both work at once). Throws UsageDatabaseError when the file cannot be opened.
    static std::unique_ptr<UsageDatabase> openForReading(const QString& path);
    UsageDatabase(const UsageDatabase&) = delete;
    UsageDatabase& operator=(const UsageDatabase&) = delete;

    /// "<data folder>/Vesper/usage.sqlite". Creates the "Vesper" folder owner-only when it is missing;
    /// throws UsageDatabaseLocationError when there is no data folder or the folder cannot be created.
    static QString databasePath();
    /// The file this store was opened at.
    const QString& path() const { return m_path; }

    /// Prepares, steps once to "done" and finalizes.
    void execute(const char* sql);
    /// The same, with the values bound by position 1, 2, ...
    void execute(const char* sql, const QList<sqlite::BoundValue>& bindings);
    /// Column 0 of the first row as a 64-bit integer; a statement without a row is a failure.
    qint64 queryInt(const char* sql);

    /// Writes one finished session as it is, whatever it overlaps: for sessions written in bulk. Its focused URL is
    /// expected in the stored host-only form already.
    void insertSession(const AppUsageSession& session);
    /// Writes the parts of one finished session where no stored session lies, in one transaction with the read of those
    /// it meets: no stored session changes, none is overlapped, and a kill at any point leaves the store as it was or
    /// with the whole save. A session that starts at the end of the stored time is written whole. Its focused URL is
    /// expected in the stored host-only form already.
    SessionPlacement insertSessionWhereFree(const AppUsageSession& session);
    /// Every session that overlaps the interval by more than an instant, unclipped, oldest start first,
    /// each with a new id. The last few reads of a day or less are kept and given again while no write touched them
    /// (a past day never changes, and browsing back reads the same days again).
    QList<AppUsageSession> fetchSessions(const DateInterval& interval);
    /// Makes ready, written once, the memory that the next day read takes: a list with room for about a day that no
    /// reader holds, the room to keep the read, and a full page cache. Memory written for the first time costs a read
    /// more than the read itself (on a virtual machine many times more); this pays it at a moment when nothing waits.
    void prepareDayReadMemory();
    /// The stored use inside the interval added up per application name, bundle identifier and focused URL, in one
    /// aggregate query: the same totals as totalTargetUsage over fetchSessions(interval), without reading each
    /// session out of the store.
    QList<TargetUsageTotal> fetchTargetUsageTotals(const DateInterval& interval);
    /// The sessions stored in rows after the given row id, in row order, each with a new id; and the last row id
    /// read (the given one when there is none). For readers that keep the history and read only what is new.
    QList<AppUsageSession> fetchSessionsAfterRow(qint64 rowId, qint64& lastRowId);
    /// How many sessions are stored.
    qint64 sessionCount();
    /// How many reads of sessions (a period's, a period's totals, those after a row) this store has served: a
    /// window switch should need none.
    qint64 sessionReads() const { return m_sessionReads; }
    /// A number that changes whenever the stored sessions may have changed since it was last asked: with every write
    /// of this store (a save, a deletion, any statement) and with every commit of another connection. Figures made
    /// from the sessions at one value hold while it stays.
    qint64 sessionsVersion();
    /// How many times the store was asked whether another connection committed (each time a read transaction of its
    /// own, i.e. a lock taken and released).
    qint64 otherCommitLooks() const { return m_otherCommitLooks; }

    /// While one lasts, sessionsVersion() asks the store whether another connection committed only the first time:
    /// a handler that asks many times pays for one read transaction, and what others commit meanwhile is seen once
    /// the last hold ends. This connection's own writes count at once all the same. Holds nest; a null store is
    /// held by nothing.
    class OtherCommitsLookedForOnce
    {
    public:
        explicit OtherCommitsLookedForOnce(UsageDatabase* database);
        ~OtherCommitsLookedForOnce();
        OtherCommitsLookedForOnce(const OtherCommitsLookedForOnce&) = delete;
        OtherCommitsLookedForOnce& operator=(const OtherCommitsLookedForOnce&) = delete;

    private:
        UsageDatabase* m_database;
    };
    /// Deletes every session whose website host is listed, and empties the whole timeline cache in the same
    /// transaction. Returns the number of sessions deleted. An empty predicate lists nothing.
    qint64 deleteSessions(const HostPredicate& isListedHost);

    void clearTimelineCache();
    /// The stored fingerprint of the day's cached timeline of this version, or nothing.
    std::optional<TimelineCacheFingerprint> fetchCacheMetadata(const QString& dayKey, int algorithmVersion);
    /// The cached blocks of the day (new ids, in their stored order) when the day was cached with this version
    /// and exactly this fingerprint; nothing otherwise.
    std::optional<QList<CachedTimelineBlock>> loadCachedTimeline(const QString& dayKey, int algorithmVersion,
                                                                 const TimelineCacheFingerprint& fingerprint);
    /// Removes the day's cached rows of every version. Opens no transaction of its own.
    void deleteCachedDay(const QString& dayKey);
    /// Replaces the day's cached timeline as a whole, in one transaction.
    void saveCachedTimeline(const QString& dayKey, int algorithmVersion, const TimelineCacheFingerprint& fingerprint,
                            const QList<CachedTimelineBlock>& blocks, Date updatedAt);

private:
    struct ReadOnly
    {
    };
    UsageDatabase(const QString& path, ReadOnly);

    struct FocusedURLUpdate
    {
        qint64 rowId = 0;
        std::optional<QString> focusedURL;
    };

    void createSchema(Date now);
    void addFocusedURLColumnIfNeeded();
    void migrateFocusedURLsToHostOnly(Date now);
    void updateFocusedURLs(const QList<FocusedURLUpdate>& updates);
    void deleteTimelineCacheRows();
    /// Empties the kept reads when another connection has changed the store since they were read.
    void forgetKeptReadsChangedElsewhere();
    /// Counts a write that may change any session, and forgets the kept reads.
    void sessionsMayHaveChanged();

    QString m_path;
    sqlite::Connection m_connection;
    qint64 m_sessionReads = 0;
    qint64 m_sessionsVersion = 0;
    qint64 m_otherCommitLooks = 0;
    /// The holds of OtherCommitsLookedForOnce that last, and whether one of them already looked.
    int m_otherCommitHolds = 0;
    bool m_otherCommitsLookedForInHold = false;

    /// A read of a day's sessions, as read, held compactly (a fifth of the sessions' own size).
    struct KeptRead
    {
        DateInterval interval;
        QList<QString> texts;
        std::vector<detail::KeptSession> sessions;
    };
    /// About how many sessions the whole day of a kept read holds: as many as it holds, or for a day read while it
    /// went on, as many at the rate it had (over an hour at least).
    static qsizetype expectedDaySize(const KeptRead& kept);
    /// An empty list for reading a day into: a list given out before that no one holds any more, with room for about
    /// a day's sessions.
    QList<AppUsageSession> listForDayRead();
    /// Gives the list room for about a day's sessions unless it has it; false when no day read tells how many.
    bool makeRoomForDay(QList<AppUsageSession>& list) const;
    /// Remembers a list given out, so that its memory takes a later read once its reader lets it go.
    void rememberGivenList(const QList<AppUsageSession>& list);
    /// The longest interval kept: a day that a change of the clocks lengthened.
    static constexpr double kLongestKeptRead = 26 * 3600.0;
    static constexpr qsizetype kKeptReads = 4;
    /// The pages the store's connection keeps cached, in KiB. The days read most are kept whole above; what stays
    /// is what a save touches (the table's last pages and the index's). SQLite's default of 2 MiB would fill, over
    /// hours of a session saved at each window switch, with the pages written. No more than the 20 pages' memory
    /// SQLite takes in one piece, and writes, at the connection's first read (19 pages of 4 KiB with what it keeps
    /// beside each): a cache that grows past that piece takes new memory for each page, which costs a day read more
    /// than reading the page (on a virtual machine many times more), while a full one reuses its pages. A save and a
    /// day read (some 10 pages each) fit together; a longer day reads its pages through the cache all the same.
    static constexpr int kPageCacheKiB = 80;
    /// Most recently read first.
    QList<KeptRead> m_keptReads;
    /// The lists last given out for a day, most recent first; two, since a reader holds a day's list until the
    /// next has been read.
    static constexpr qsizetype kGivenLists = 2;
    QList<QList<AppUsageSession>> m_givenLists;
    /// Room, already written, for keeping each of the next reads while fewer than kKeptReads are kept (see
    /// prepareDayReadMemory).
    std::vector<std::vector<detail::KeptSession>> m_spareKeptRooms;
    /// The store's data version when the kept reads were last known to hold.
    qint64 m_keptDataVersion = -1;
    qsizetype m_lastKeptReadSize = 0;
};

} // namespace vesper
