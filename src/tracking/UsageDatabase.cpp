#include "tracking/UsageDatabase.h"

#include "platform/Clock.h"
#include "tracking/ApplicationIdentity.h"

#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesper {

namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;
const char* const kHostOnlyMigration = "focused-url-host-only-v1";

const char* const kCreateSessionsTable = "CREATE TABLE IF NOT EXISTS usage_sessions (\n"
                                         "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                         "    app_name TEXT NOT NULL,\n"
                                         "    bundle_identifier TEXT NOT NULL,\n"
                                         "    focused_url TEXT,\n"
                                         "    start_time REAL NOT NULL,\n"
                                         "    end_time REAL NOT NULL\n"
                                         ");";

const char* const kCreateMigrationsTable = "CREATE TABLE IF NOT EXISTS usage_database_migrations (\n"
                                           "    identifier TEXT PRIMARY KEY,\n"
                                           "    completed_at REAL NOT NULL\n"
                                           ");";

const char* const kCreateTimeIndex = "CREATE INDEX IF NOT EXISTS idx_usage_sessions_time\n"
                                     "ON usage_sessions(start_time, end_time);";

const char* const kCreateCacheMetadataTable = "CREATE TABLE IF NOT EXISTS timeline_cache_metadata (\n"
                                              "    day_key TEXT PRIMARY KEY,\n"
                                              "    algorithm_version INTEGER NOT NULL,\n"
                                              "    raw_session_count INTEGER NOT NULL,\n"
                                              "    raw_latest_end_time REAL NOT NULL,\n"
                                              "    raw_total_duration REAL NOT NULL,\n"
                                              "    updated_at REAL NOT NULL\n"
                                              ");";

const char* const kCreateCacheBlocksTable = "CREATE TABLE IF NOT EXISTS timeline_blocks_cache (\n"
                                            "    day_key TEXT NOT NULL,\n"
                                            "    algorithm_version INTEGER NOT NULL,\n"
                                            "    block_index INTEGER NOT NULL,\n"
                                            "    start_time REAL NOT NULL,\n"
                                            "    end_time REAL NOT NULL,\n"
                                            "    primary_title TEXT NOT NULL,\n"
                                            "    primary_identifier TEXT NOT NULL,\n"
                                            "    primary_duration REAL NOT NULL,\n"
                                            "    secondary_title TEXT,\n"
                                            "    secondary_identifier TEXT,\n"
                                            "    secondary_duration REAL,\n"
                                            "    PRIMARY KEY (day_key, algorithm_version, block_index)\n"
                                            ");";

// Lets the day query find the longest stored session without a scan; see kFetchSessions.
const char* const kCreateDurationIndex = "CREATE INDEX IF NOT EXISTS idx_usage_sessions_duration\n"
                                         "ON usage_sessions(end_time - start_time);";

const char* const kCountHostOnlyMigration =
    "SELECT COUNT(*) FROM usage_database_migrations WHERE identifier = 'focused-url-host-only-v1';";

// A stored address out of the host-only form: not http or https, or with a path, query, fragment or user part.
const char* const kFocusedURLOutOfForm = "focused_url IS NOT NULL\n"
                                         "      AND (\n"
                                         "        (lower(focused_url) NOT LIKE 'http://%'\n"
                                         "          AND lower(focused_url) NOT LIKE 'https://%')\n"
                                         "        OR instr(\n"
                                         "            substr(focused_url, instr(focused_url, '://') + 3),\n"
                                         "            '/'\n"
                                         "        ) > 0\n"
                                         "        OR instr(focused_url, '?') > 0\n"
                                         "        OR instr(focused_url, '#') > 0\n"
                                         "        OR instr(\n"
                                         "            substr(focused_url, instr(focused_url, '://') + 3),\n"
                                         "            '@'\n"
                                         "        ) > 0\n"
                                         "      )";

QByteArray anyFocusedURLOutOfForm()
{
    return QByteArray("SELECT EXISTS (\n    SELECT 1\n    FROM usage_sessions\n    WHERE ") + kFocusedURLOutOfForm +
           "\n    LIMIT 1\n);";
}

// The rows out of form, normally none: the check at each start reads this index instead of every session. It
// serves the check because its condition is the check's own text.
QByteArray createOutOfFormIndex()
{
    return QByteArray("CREATE INDEX IF NOT EXISTS idx_usage_sessions_out_of_form\nON usage_sessions(id)\nWHERE ") +
           kFocusedURLOutOfForm + ';';
}

const char* const kInsertSession = "INSERT INTO usage_sessions (\n"
                                   "    app_name,\n"
                                   "    bundle_identifier,\n"
                                   "    focused_url,\n"
                                   "    start_time,\n"
                                   "    end_time\n"
                                   ")\n"
                                   "VALUES (?, ?, ?, ?, ?);";

// The stored sessions a new session starting at ?1 may meet: those that end after ?1, oldest start first, so that a
// reader stops at the first one that starts past the new session's end. Bounded below as kFetchSessions is (below),
// the walk of idx_usage_sessions_time starts about one session before ?1; at the end of the stored time, where a
// session is normally saved, it finds nothing.
const char* const kFetchSessionsEndingAfter =
    "SELECT start_time, end_time\n"
    "FROM usage_sessions\n"
    "WHERE end_time > ?1\n"
    "  AND start_time >= ?1 - 1.0 - (SELECT MAX(end_time - start_time) FROM usage_sessions)\n"
    "ORDER BY start_time ASC;";

// The overlap test alone, served by idx_usage_sessions_time, walks every session that starts before the
// interval's end: for today that is the whole history. No session that overlaps the interval can start
// earlier than the interval's start minus the longest stored session, so that bound turns the walk into a
// range of about one interval. The second of slack absorbs the rounding of the subtractions; an empty table
// gives NULL and no rows, as it should.
const char* const kFetchSessions =
    "SELECT app_name, bundle_identifier, focused_url, start_time, end_time\n"
    "FROM usage_sessions\n"
    "WHERE end_time > ?1 AND start_time < ?2\n"
    "  AND start_time >= ?1 - 1.0 - (SELECT MAX(end_time - start_time) FROM usage_sessions)\n"
    "ORDER BY start_time ASC;";

// The rows of kFetchSessions, each clipped to the interval and added up per target; the earliest start keeps the
// order in which the targets were first used. The row id breaks ties of equal starts as the insertion order did.
const char* const kFetchTargetUsageTotals =
    "SELECT app_name, bundle_identifier, NULLIF(focused_url, ''),\n"
    "       SUM(MAX(0.0, MIN(end_time, ?2) - MAX(start_time, ?1))),\n"
    "       MIN(start_time)\n"
    "FROM usage_sessions\n"
    "WHERE end_time > ?1 AND start_time < ?2\n"
    "  AND start_time >= ?1 - 1.0 - (SELECT MAX(end_time - start_time) FROM usage_sessions)\n"
    "GROUP BY app_name, bundle_identifier, NULLIF(focused_url, '')\n"
    "ORDER BY MIN(start_time) ASC, MIN(id) ASC;";

const char* const kFetchSessionsAfterRow = "SELECT id, app_name, bundle_identifier, focused_url, start_time, end_time\n"
                                           "FROM usage_sessions\nWHERE id > ?\nORDER BY id ASC;";

const char* const kFetchCacheMetadata = "SELECT raw_session_count, raw_latest_end_time, raw_total_duration\n"
                                        "FROM timeline_cache_metadata\n"
                                        "WHERE day_key = ? AND algorithm_version = ?;";

const char* const kFetchCachedBlocks = "SELECT\n"
                                       "    start_time,\n"
                                       "    end_time,\n"
                                       "    primary_title,\n"
                                       "    primary_identifier,\n"
                                       "    primary_duration,\n"
                                       "    secondary_title,\n"
                                       "    secondary_identifier,\n"
                                       "    secondary_duration\n"
                                       "FROM timeline_blocks_cache\n"
                                       "WHERE day_key = ? AND algorithm_version = ?\n"
                                       "ORDER BY block_index ASC;";

const char* const kInsertCacheMetadata = "INSERT INTO timeline_cache_metadata (\n"
                                         "    day_key,\n"
                                         "    algorithm_version,\n"
                                         "    raw_session_count,\n"
                                         "    raw_latest_end_time,\n"
                                         "    raw_total_duration,\n"
                                         "    updated_at\n"
                                         ")\n"
                                         "VALUES (?, ?, ?, ?, ?, ?);";

const char* const kInsertCachedBlock = "INSERT INTO timeline_blocks_cache (\n"
                                       "    day_key,\n"
                                       "    algorithm_version,\n"
                                       "    block_index,\n"
                                       "    start_time,\n"
                                       "    end_time,\n"
                                       "    primary_title,\n"
                                       "    primary_identifier,\n"
                                       "    primary_duration,\n"
                                       "    secondary_title,\n"
                                       "    secondary_identifier,\n"
                                       "    secondary_duration\n"
                                       ")\n"
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

/// Texts that are NULL or empty read as absent.
std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

/// New ids for the sessions of one read: one random id of the read with a count in its last six bytes, unique as
/// well, without a draw from the system's random source per session. The version and variant bits stay as drawn.
class ReadIds
{
public:
    QUuid next()
    {
        QUuid id = m_base;
        quint64 low = 0;
        for (int byte = 2; byte < 8; ++byte)
            low = (low << 8) | id.data4[byte];
        low += ++m_count;
        for (int byte = 7; byte >= 2; --byte) {
            id.data4[byte] = static_cast<uchar>(low & 0xff);
            low >>= 8;
        }
        return id;
    }

private:
    QUuid m_base = QUuid::createUuid();
    quint64 m_count = 0;
};

/// A row of the session queries: its texts by their place among the read's texts (-1 for NULL), then two numbers.
struct SessionRow
{
    qsizetype appName = -1;
    qsizetype bundleIdentifier = -1;
    qsizetype focusedURL = -1;
    double first = 0;
    double second = 0;
};

/// The texts of a row by their places among the read's texts: NULL names read as placeholders, a NULL or empty URL
/// as absent.
QString appNameAt(const QList<QString>& texts, qsizetype place)
{
    return place < 0 ? QStringLiteral("Unknown App") : texts[place];
}
QString bundleIdentifierAt(const QList<QString>& texts, qsizetype place)
{
    return place < 0 ? kUnknownBundleIdentifier : texts[place];
}
std::optional<QString> focusedURLAt(const QList<QString>& texts, qsizetype place)
{
    if (place < 0 || texts[place].isEmpty())
        return std::nullopt;
    return texts[place];
}

/// The session of a row, or of a kept session, whose texts stand among these.
AppUsageSession sessionOf(const SessionRow& row, const QList<QString>& texts, QUuid id)
{
    return {
        .id = id,
        .appName = appNameAt(texts, row.appName),
        .bundleIdentifier = bundleIdentifierAt(texts, row.bundleIdentifier),
        .focusedURL = focusedURLAt(texts, row.focusedURL),
        .start = Date(row.first),
        .end = Date(row.second),
    };
}

SessionRow rowOf(const detail::KeptSession& kept)
{
    const auto place = [](quint16 stored) {
        return stored == detail::KeptSession::kNoText ? qsizetype(-1) : qsizetype(stored);
    };
    return {place(kept.appName), place(kept.bundleIdentifier), place(kept.focusedURL), kept.start, kept.end};
}

/// The row as a kept session; nothing when a place is beyond what one holds.
std::optional<detail::KeptSession> keptOf(const SessionRow& row)
{
    constexpr qsizetype kPlaces = detail::KeptSession::kNoText;
    if (row.appName >= kPlaces || row.bundleIdentifier >= kPlaces || row.focusedURL >= kPlaces)
        return std::nullopt;
    const auto place = [](qsizetype read) { return read < 0 ? detail::KeptSession::kNoText : quint16(read); };
    return detail::KeptSession{place(row.appName), place(row.bundleIdentifier), place(row.focusedURL), row.first,
                               row.second};
}

/// Reads the rows of the session queries: the application name, bundle identifier and focused URL from a first
/// column on, then the two numbers. The texts, which repeat from row to row, are decoded and stored once per query,
/// and each session's new id comes from the query's ReadIds.
class SessionRowReader
{
public:
    explicit SessionRowReader(int firstColumn) : m_first(firstColumn) {}

    SessionRow row(const sqlite::Statement& row)
    {
        return {
            .appName = row.columnTextPlace(m_first, m_texts),
            .bundleIdentifier = row.columnTextPlace(m_first + 1, m_texts),
            .focusedURL = row.columnTextPlace(m_first + 2, m_texts),
            .first = row.columnDouble(m_first + 3),
            .second = row.columnDouble(m_first + 4),
        };
    }

    /// The row as a session: its target, then start and end.
    AppUsageSession session(const SessionRow& row) { return sessionOf(row, m_texts.texts(), m_ids.next()); }
    AppUsageSession session(const sqlite::Statement& statement) { return session(row(statement)); }

    /// The row as a target's total: its target, then the duration and the first start.
    TargetUsageTotal total(const sqlite::Statement& statement)
    {
        const SessionRow read = row(statement);
        return {
            .appName = appNameAt(m_texts.texts(), read.appName),
            .bundleIdentifier = bundleIdentifierAt(m_texts.texts(), read.bundleIdentifier),
            .focusedURL = focusedURLAt(m_texts.texts(), read.focusedURL),
            .duration = read.first,
            .firstStart = Date(read.second),
        };
    }

    const QList<QString>& texts() const { return m_texts.texts(); }

private:
    int m_first = 0;
    ReadIds m_ids;
    sqlite::TextInterner m_texts;
};

/// A new database file is created owner-only before SQLite opens it, so the history is never readable by
/// others, not even for a moment. An existing file is left as it is here.
const QString& withOwnerOnlyFileCreated(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        ::close(descriptor);
    return path;
}

/// Takes the group's and others' access away from an existing database file. Best effort: a file that
/// belongs to someone else keeps its mode and still works.
void restrictToOwner(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        ::chmod(encoded.constData(), info.st_mode & 0700);
}

} // namespace

UsageDatabase::UsageDatabase(const platform::Clock& clock) : UsageDatabase(databasePath(), clock) {}

UsageDatabase::UsageDatabase(const QString& path, const platform::Clock& clock)
    : m_path(path), m_connection(withOwnerOnlyFileCreated(path))
{
    m_connection.setBusyTimeout(kBusyTimeoutMilliseconds);
    m_connection.limitPageCache(kPageCacheKiB);
    createSchema(clock.now());
    // Only once the file has proved to be a usage database: a file that is not one stays untouched.
    restrictToOwner(path);
    // The log and its index take the file's own permissions when SQLite creates them.
    m_connection.useWriteAheadLog();
    restrictToOwner(path + QStringLiteral("-wal"));
    restrictToOwner(path + QStringLiteral("-shm"));
}

UsageDatabase::UsageDatabase(const QString& path, ReadOnly)
    : m_path(path), m_connection(path, sqlite::Connection::Access::readOnly)
{
    m_connection.setBusyTimeout(kBusyTimeoutMilliseconds);
}

std::unique_ptr<UsageDatabase> UsageDatabase::openForReading(const QString& path)
{
    return std::unique_ptr<UsageDatabase>(new UsageDatabase(path, ReadOnly()));
}

QString UsageDatabase::databasePath()
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty())
        throw UsageDatabaseLocationError(QStringLiteral("No folder for application data is known for this user."));

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dataFolder).toStdString()), error);
    if (error) {
        throw UsageDatabaseLocationError(QStringLiteral("Could not create the folder \"%1\": %2.")
                                             .arg(dataFolder, QString::fromLocal8Bit(error.message())));
    }

    const QString folder = dataFolder + QStringLiteral("/Vesper");
    const QByteArray encodedFolder = QFile::encodeName(folder);
    if (::mkdir(encodedFolder.constData(), 0700) != 0) {
        const int mkdirError = errno;
        struct stat info = {};
        if (mkdirError != EEXIST) {
            throw UsageDatabaseLocationError(QStringLiteral("Could not create the folder \"%1\": %2.")
                                                 .arg(folder, QString::fromLocal8Bit(std::strerror(mkdirError))));
        }
        if (::stat(encodedFolder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw UsageDatabaseLocationError(QStringLiteral("\"%1\" exists but is not a folder.").arg(folder));
    }
    return folder + QStringLiteral("/usage.sqlite");
}

void UsageDatabase::execute(const char* sql)
{
    // Any statement may change the sessions.
    sessionsMayHaveChanged();
    m_connection.execute(sql);
}

void UsageDatabase::execute(const char* sql, const QList<sqlite::BoundValue>& bindings)
{
    sessionsMayHaveChanged();
    m_connection.execute(sql, bindings);
}

void UsageDatabase::sessionsMayHaveChanged()
{
    ++m_sessionsVersion;
    m_keptReads.clear();
}

qint64 UsageDatabase::queryInt(const char* sql)
{
    return m_connection.queryInt(sql);
}

void UsageDatabase::createSchema(Date now)
{
    execute(kCreateSessionsTable);
    addFocusedURLColumnIfNeeded();
    execute(kCreateMigrationsTable);
    execute(createOutOfFormIndex().constData());
    migrateFocusedURLsToHostOnly(now);
    execute(kCreateTimeIndex);
    execute(kCreateCacheMetadataTable);
    execute(kCreateCacheBlocksTable);
    execute(kCreateDurationIndex);
    // The migration's check read every session: its pages would otherwise stay in the page cache for the life of the
    // process, though from here on only a few days are read at a time.
    m_connection.releaseCachedPages();
}

void UsageDatabase::addFocusedURLColumnIfNeeded()
{
    sqlite::Statement columns(m_connection, "PRAGMA table_info(usage_sessions);");
    while (columns.step()) {
        if (columns.columnText(1) == QStringLiteral("focused_url"))
            return;
    }
    execute("ALTER TABLE usage_sessions ADD COLUMN focused_url TEXT;");
}

void UsageDatabase::migrateFocusedURLsToHostOnly(Date now)
{
    // Once recorded, the migration runs again only when a value out of the host-only form turns up.
    if (queryInt(kCountHostOnlyMigration) >= 1 && queryInt(anyFocusedURLOutOfForm().constData()) < 1)
        return;

    QList<FocusedURLUpdate> updates;
    {
        sqlite::Statement rows(m_connection,
                               "SELECT id, focused_url FROM usage_sessions WHERE focused_url IS NOT NULL;");
        while (rows.step()) {
            const std::optional<QString> stored = rows.columnText(1);
            if (!stored || stored->isEmpty())
                continue;
            std::optional<QString> hostOnly = hostOnlyURLString(stored);
            if (hostOnly != stored)
                updates.append({rows.columnInt64(0), std::move(hostOnly)});
        }
    }

    // Runs also without updates, so that a first run always records itself.
    sqlite::Transaction transaction(m_connection);
    updateFocusedURLs(updates);
    execute("INSERT OR IGNORE INTO usage_database_migrations (identifier, completed_at) VALUES (?, ?);",
            {QString::fromLatin1(kHostOnlyMigration), now.secondsSince1970()});
    transaction.commit();
}

void UsageDatabase::updateFocusedURLs(const QList<FocusedURLUpdate>& updates)
{
    if (updates.isEmpty())
        return;
    sqlite::Statement update(m_connection, "UPDATE usage_sessions SET focused_url = ? WHERE id = ?;");
    for (const FocusedURLUpdate& entry : updates) {
        update.reset();
        update.clearBindings();
        update.bind(1, sqlite::textOrNull(entry.focusedURL));
        update.bindInt64(2, entry.rowId);
        update.stepToDone();
    }
}

void UsageDatabase::insertSession(const AppUsageSession& session)
{
    const sqlite::CachedStatement insert(m_connection, kInsertSession);
    insert->bindText(1, session.appName);
    insert->bindText(2, session.bundleIdentifier);
    insert->bind(3, sqlite::textOrNull(session.focusedURL));
    insert->bindDouble(4, session.start.secondsSince1970());
    insert->bindDouble(5, session.end.secondsSince1970());
    ++m_sessionsVersion;
    m_keptReads.removeIf(
        [&](const KeptRead& kept) { return session.end > kept.interval.start && session.start < kept.interval.end; });
    insert->stepToDone();
}

SessionPlacement UsageDatabase::insertSessionWhereFree(const AppUsageSession& session)
{
    sqlite::Transaction transaction(m_connection);
    QList<DateInterval> stored;
    {
        const sqlite::CachedStatement query(m_connection, kFetchSessionsEndingAfter);
        query->bindDouble(1, session.start.secondsSince1970());
        while (query->step()) {
            const DateInterval interval{Date(query->columnDouble(0)), Date(query->columnDouble(1))};
            stored.append(interval);
            // Past the session's end, one that reaches beyond it tells all there is to know.
            if (interval.start >= session.end && interval.end > session.end)
                break;
        }
    }
    const SessionPlacement placement = placeBesideStored({session.start, session.end}, std::move(stored));
    ++m_sessionsVersion;
    m_keptReads.removeIf(
        [&](const KeptRead& kept) { return session.end > kept.interval.start && session.start < kept.interval.end; });
    for (const DateInterval& part : placement.parts) {
        const sqlite::CachedStatement insert(m_connection, kInsertSession);
        insert->bindText(1, session.appName);
        insert->bindText(2, session.bundleIdentifier);
        insert->bind(3, sqlite::textOrNull(session.focusedURL));
        insert->bindDouble(4, part.start.secondsSince1970());
        insert->bindDouble(5, part.end.secondsSince1970());
        insert->stepToDone();
    }
    transaction.commit();
    return placement;
}

QList<AppUsageSession> UsageDatabase::fetchSessions(const DateInterval& interval)
{
    ++m_sessionReads;
    const bool keeps = interval.end - interval.start <= kLongestKeptRead;
    if (keeps) {
        forgetKeptReadsChangedElsewhere();
        const auto kept = std::ranges::find(m_keptReads, interval, &KeptRead::interval);
        if (kept != m_keptReads.end()) {
            std::rotate(m_keptReads.begin(), kept, kept + 1);
            const KeptRead& read = m_keptReads.constFirst();
            QList<AppUsageSession> sessions = listForDayRead();
            ReadIds ids;
            for (const detail::KeptSession& session : read.sessions)
                sessions.append(sessionOf(rowOf(session), read.texts, ids.next()));
            rememberGivenList(sessions);
            return sessions;
        }
    }

    const sqlite::CachedStatement query(m_connection, kFetchSessions);
    query->bindDouble(1, interval.start.secondsSince1970());
    query->bindDouble(2, interval.end.secondsSince1970());
    SessionRowReader reader(0);
    if (!keeps) {
        QList<AppUsageSession> sessions;
        while (query->step())
            sessions.append(reader.session(*query));
        return sessions;
    }

    QList<AppUsageSession> sessions = listForDayRead();
    // The read that goes leaves its memory to this one.
    KeptRead read{interval, {}, {}};
    if (m_keptReads.size() >= kKeptReads) {
        read.sessions = std::move(m_keptReads.last().sessions);
        read.sessions.clear();
        m_keptReads.removeLast();
    } else if (!m_spareKeptRooms.empty()) {
        read.sessions = std::move(m_spareKeptRooms.back());
        m_spareKeptRooms.pop_back();
    }
    read.sessions.reserve(std::size_t(sessions.capacity()));
    bool keptWhole = true;
    while (query->step()) {
        const SessionRow row = reader.row(*query);
        sessions.append(reader.session(row));
        if (const std::optional<detail::KeptSession> kept = keptOf(row))
            read.sessions.push_back(*kept);
        else
            keptWhole = false;
    }
    m_lastKeptReadSize = sessions.size();
    if (keptWhole) {
        read.texts = reader.texts();
        m_keptReads.prepend(std::move(read));
    }
    rememberGivenList(sessions);
    return sessions;
}

qsizetype UsageDatabase::expectedDaySize(const KeptRead& kept)
{
    const auto size = qsizetype(kept.sessions.size());
    if (size == 0)
        return 0;
    const double length = kept.interval.end - kept.interval.start;
    const double covered = std::max(kept.sessions.back().end - kept.interval.start.secondsSince1970(), 3600.0);
    if (covered >= length)
        return size;
    return qsizetype(std::ceil(double(size) * length / covered));
}

QList<AppUsageSession> UsageDatabase::listForDayRead()
{
    // Memory written for the first time costs more than the read itself (on a virtual machine many times more): a
    // list given out before, once its reader has let it go, takes the new read in the memory it has.
    QList<AppUsageSession> list;
    for (qsizetype i = 0; i < m_givenLists.size(); ++i) {
        // Held here and nowhere else.
        if (m_givenLists.at(i).isDetached()) {
            list = m_givenLists.takeAt(i);
            list.clear();
            break;
        }
    }
    makeRoomForDay(list);
    return list;
}

bool UsageDatabase::makeRoomForDay(QList<AppUsageSession>& list) const
{
    // One day holds about as many sessions as another: room for a little more than the longest day kept (or the last
    // read) is made, since a day only slightly longer would otherwise grow the list to twice its size (new memory,
    // and every session moved) and keep it so. A day read while it goes on (today) counts at the rate it has had.
    qsizetype expected = m_lastKeptReadSize;
    for (const KeptRead& kept : std::as_const(m_keptReads))
        expected = std::max(expected, expectedDaySize(kept));
    if (list.capacity() < expected)
        list.reserve(expected + expected / 8 + 8);
    return expected > 0;
}

void UsageDatabase::prepareDayReadMemory()
{
    const auto letGo = std::ranges::find_if(m_givenLists, &QList<AppUsageSession>::isDetached);
    QList<AppUsageSession> made;
    QList<AppUsageSession>& spare = letGo != m_givenLists.end() ? *letGo : made;
    spare.clear();
    if (!makeRoomForDay(spare))
        return;
    // Written through once: filled to its room and emptied, the list keeps its memory.
    spare.resize(spare.capacity());
    spare.clear();
    const qsizetype room = spare.capacity();
    // Taken by the next read before it remembers its own list, so the lists remembered stay as many.
    if (letGo == m_givenLists.end())
        m_givenLists.append(std::move(made));
    // A kept read takes room for as many sessions as the list it fills: room for each read that may still be kept, and
    // in each kept read, whose room the read that puts it out takes.
    const auto writeRoom = [room = std::size_t(room)](std::vector<detail::KeptSession>& sessions) {
        const std::size_t used = sessions.size();
        sessions.reserve(room);
        sessions.resize(sessions.capacity());
        sessions.resize(used);
    };
    m_spareKeptRooms.resize(std::size_t(std::max(kKeptReads - m_keptReads.size(), qsizetype(0))));
    std::ranges::for_each(m_spareKeptRooms, writeRoom);
    for (KeptRead& kept : m_keptReads)
        writeRoom(kept.sessions);
    // The newest sessions' pages, from the last back: those a save reads too.
    m_connection.fillPageCache("SELECT id FROM usage_sessions ORDER BY id DESC;");
}

void UsageDatabase::rememberGivenList(const QList<AppUsageSession>& list)
{
    m_givenLists.prepend(list);
    if (m_givenLists.size() > kGivenLists)
        m_givenLists.removeLast();
}

qint64 UsageDatabase::sessionsVersion()
{
    if (m_otherCommitHolds == 0 || !m_otherCommitsLookedForInHold) {
        forgetKeptReadsChangedElsewhere();
        m_otherCommitsLookedForInHold = m_otherCommitHolds > 0;
    }
    return m_sessionsVersion;
}

UsageDatabase::OtherCommitsLookedForOnce::OtherCommitsLookedForOnce(UsageDatabase* database) : m_database(database)
{
    if (m_database)
        ++m_database->m_otherCommitHolds;
}

UsageDatabase::OtherCommitsLookedForOnce::~OtherCommitsLookedForOnce()
{
    if (m_database && --m_database->m_otherCommitHolds == 0)
        m_database->m_otherCommitsLookedForInHold = false;
}

void UsageDatabase::forgetKeptReadsChangedElsewhere()
{
    ++m_otherCommitLooks;
    // Another connection's commit changes the count; this connection's own writes count themselves.
    const sqlite::CachedStatement version(m_connection, "PRAGMA data_version;");
    const qint64 current = version->step() ? version->columnInt64(0) : -1;
    if (current != m_keptDataVersion || current < 0)
        sessionsMayHaveChanged();
    m_keptDataVersion = current;
}

QList<TargetUsageTotal> UsageDatabase::fetchTargetUsageTotals(const DateInterval& interval)
{
    ++m_sessionReads;
    const sqlite::CachedStatement query(m_connection, kFetchTargetUsageTotals);
    query->bindDouble(1, interval.start.secondsSince1970());
    query->bindDouble(2, interval.end.secondsSince1970());
    SessionRowReader reader(0);
    QList<TargetUsageTotal> totals;
    while (query->step())
        totals.append(reader.total(*query));
    return totals;
}

QList<AppUsageSession> UsageDatabase::fetchSessionsAfterRow(qint64 rowId, qint64& lastRowId)
{
    ++m_sessionReads;
    const sqlite::CachedStatement query(m_connection, kFetchSessionsAfterRow);
    query->bindInt64(1, rowId);
    lastRowId = rowId;
    SessionRowReader reader(1);
    QList<AppUsageSession> sessions;
    while (query->step()) {
        lastRowId = query->columnInt64(0);
        sessions.append(reader.session(*query));
    }
    return sessions;
}

qint64 UsageDatabase::sessionCount()
{
    return queryInt("SELECT COUNT(*) FROM usage_sessions;");
}

qint64 UsageDatabase::deleteSessions(const HostPredicate& isListedHost)
{
    QList<qint64> listedRows;
    {
        sqlite::Statement rows(m_connection,
                               "SELECT id, focused_url\nFROM usage_sessions\nWHERE focused_url IS NOT NULL;");
        while (rows.step()) {
            const std::optional<QString> stored = rows.columnText(1);
            if (!stored || stored->isEmpty())
                continue;
            const std::optional<QString> host = websiteHost(stored);
            if (host && isListedHost && isListedHost(host->toLower()))
                listedRows.append(rows.columnInt64(0));
        }
    }

    // Runs also when nothing is listed: the cache is emptied all the same.
    sessionsMayHaveChanged();
    sqlite::Transaction transaction(m_connection);
    {
        sqlite::Statement deletion(m_connection, "DELETE FROM usage_sessions WHERE id = ?;");
        for (qint64 rowId : listedRows) {
            deletion.reset();
            deletion.clearBindings();
            deletion.bindInt64(1, rowId);
            deletion.stepToDone();
        }
    }
    deleteTimelineCacheRows();
    transaction.commit();
    return listedRows.size();
}

void UsageDatabase::clearTimelineCache()
{
    sqlite::Transaction transaction(m_connection);
    deleteTimelineCacheRows();
    transaction.commit();
}

void UsageDatabase::deleteTimelineCacheRows()
{
    m_connection.execute("DELETE FROM timeline_cache_metadata;");
    m_connection.execute("DELETE FROM timeline_blocks_cache;");
}

std::optional<TimelineCacheFingerprint> UsageDatabase::fetchCacheMetadata(const QString& dayKey, int algorithmVersion)
{
    const sqlite::CachedStatement query(m_connection, kFetchCacheMetadata);
    query->bindText(1, dayKey);
    query->bindInt32(2, algorithmVersion);
    if (!query->step())
        return std::nullopt;
    return TimelineCacheFingerprint{
        .rawSessionCount = query->columnInt64(0),
        .rawLatestEndTime = query->columnDouble(1),
        .rawTotalDuration = query->columnDouble(2),
    };
}

std::optional<QList<CachedTimelineBlock>> UsageDatabase::loadCachedTimeline(const QString& dayKey, int algorithmVersion,
                                                                            const TimelineCacheFingerprint& fingerprint)
{
    // Exact comparison: any change in the day's sessions must miss.
    if (fetchCacheMetadata(dayKey, algorithmVersion) != fingerprint)
        return std::nullopt;

    sqlite::Statement query(m_connection, kFetchCachedBlocks);
    query.bindText(1, dayKey);
    query.bindInt32(2, algorithmVersion);
    QList<CachedTimelineBlock> blocks;
    while (query.step()) {
        blocks.append({
            .id = QUuid::createUuid(),
            .start = Date(query.columnDouble(0)),
            .end = Date(query.columnDouble(1)),
            .primaryTitle = query.columnText(2).value_or(QStringLiteral("Unknown")),
            .primaryIdentifier = query.columnText(3).value_or(QStringLiteral("unknown")),
            .primaryDuration = query.columnDouble(4),
            .secondaryTitle = nonEmpty(query.columnText(5)),
            .secondaryIdentifier = nonEmpty(query.columnText(6)),
            .secondaryDuration = query.isNull(7) ? std::nullopt : std::optional<double>(query.columnDouble(7)),
        });
    }
    return blocks;
}

void UsageDatabase::deleteCachedDay(const QString& dayKey)
{
    m_connection.execute("DELETE FROM timeline_cache_metadata WHERE day_key = ?;", {dayKey});
    m_connection.execute("DELETE FROM timeline_blocks_cache WHERE day_key = ?;", {dayKey});
}

void UsageDatabase::saveCachedTimeline(const QString& dayKey, int algorithmVersion,
                                       const TimelineCacheFingerprint& fingerprint,
                                       const QList<CachedTimelineBlock>& blocks, Date updatedAt)
{
    const qint64 version = algorithmVersion;
    sqlite::Transaction transaction(m_connection);
    deleteCachedDay(dayKey);
    m_connection.execute(kInsertCacheMetadata,
                         {dayKey, version, fingerprint.rawSessionCount, fingerprint.rawLatestEndTime,
                          fingerprint.rawTotalDuration, updatedAt.secondsSince1970()});
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const CachedTimelineBlock& block = blocks.at(index);
        m_connection.execute(kInsertCachedBlock,
                             {dayKey, version, qint64(index), block.start.secondsSince1970(),
                              block.end.secondsSince1970(), block.primaryTitle, block.primaryIdentifier,
                              block.primaryDuration, sqlite::textOrNull(block.secondaryTitle),
                              sqlite::textOrNull(block.secondaryIdentifier),
                              sqlite::realOrNull(block.secondaryDuration)});
    }
    transaction.commit();
}

} // namespace vesper
