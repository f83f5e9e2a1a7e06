/*
 * Runs the usage store against real SQLite files in temporary folders and checks both what its
 * calls return and what lands in the file. Many tests go through a fixture whose open() makes a
 * new store on one path and whose raw() makes a separate connection to the same path, so that rows
 * and schema are read without the store's help. Several shape the file first, with an early
 * schema, a refusing trigger or a long history, because opening also creates the schema, tightens
 * the mode and migrates URLs. Failures are forced with triggers and file modes and then compared
 * with a copy of the rows taken before. The memory tests subtract process-wide counters, so
 * whatever else allocates between the two readings counts too.
 */
#include "tracking/UsageDatabase.h"

#include "platform/testing/ManualClock.h"
#include "support/TemporaryHome.h"
#include "tracking/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

#include <csignal>
#include <malloc.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesper;

// Readable failure output for texts.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The manual clock starts here, so a migration done at the first opening is stamped 1700000000.0.
// Tests advance the clock before reopening to show that this stamp is not renewed.
constexpr double kFirstOpen = 1'700'000'000.0;

/// Rows of a query as "a|b|NULL" lines, so that a whole table compares in one assertion.
QStringList dump(const sqlite::Connection& connection, const char* sql)
{
    sqlite::Statement query(connection, sql);
    QStringList rows;
    while (query.step()) {
        QStringList cells;
        // A missing value becomes the word NULL while an empty text stays empty: a row with id 4
        // and an empty URL dumps as "4|", one with id 1 and no URL as "1|NULL". Whole REAL values
        // come out of SQLite with a decimal, such as 10.0.
        for (int column = 0; column < query.columnCount(); ++column)
            cells.append(query.columnText(column).value_or(QStringLiteral("NULL")));
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

/// Everything a transaction may touch, for "the file is as it was" checks.
QStringList snapshot(const sqlite::Connection& connection)
{
    // Each query names its order because SQLite promises none without it, and two snapshots are
    // compared as lists, row by row. A table added to the store's transactions has to be added
    // here to be covered by the rollback checks.
    return dump(connection, "SELECT * FROM usage_sessions ORDER BY id;") +
           dump(connection, "SELECT * FROM usage_database_migrations ORDER BY identifier;") +
           dump(connection, "SELECT * FROM timeline_cache_metadata ORDER BY day_key;") +
           dump(connection, "SELECT * FROM timeline_blocks_cache ORDER BY day_key, algorithm_version, block_index;");
}

// Gives the permission bits alone: a regular file with st_mode 0100600 gives 0600. A path that
// cannot be examined gives -1, which equals no mode a test expects, so a missing file fails the
// comparison.
int fileMode(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// A file that cannot be opened gives the same empty result as an empty file. Comparing with
// non-empty content therefore also shows that the file is still there.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bundle identifier is com.apple.Safari whatever the app name is, and the text-sharing test
// relies on that: its Safari and Mail rows have one identifier in common. The id is new on each
// call, so two sessions made from the same arguments still differ.
AppUsageSession session(double start, double end, std::optional<QString> focusedURL = std::nullopt,
                        const QString& appName = QStringLiteral("Safari"))
{
    return {.id = QUuid::createUuid(),
            .appName = appName,
            .bundleIdentifier = QStringLiteral("com.apple.Safari"),
            .focusedURL = std::move(focusedURL),
            .start = Date(start),
            .end = Date(end)};
}

/// Start and end of each session, which is what identifies a row across reads (ids are new on every read).
QList<QPair<double, double>> spans(const QList<AppUsageSession>& sessions)
{
    QList<QPair<double, double>> result;
    for (const AppUsageSession& each : sessions)
        result.append({each.start.secondsSince1970(), each.end.secondsSince1970()});
    return result;
}

// gtest builds a new fixture object for each test, so no file, clock or store passes from one test
// to the next.
class UsageDatabaseTest : public ::testing::Test
{
protected:
    // Nothing is created by asking for the path. The file comes into being with the first store or
    // connection opened on it, which lets a test put its own content there beforehand.
    QString path() const { return m_dir.filePath(QStringLiteral("usage.sqlite")); }

    // A call whose result is dropped, as in a bare open(), sets up or migrates the file and closes
    // the store again within that statement. A test that needs the store afterwards has to keep
    // the pointer.
    std::unique_ptr<UsageDatabase> open() { return std::make_unique<UsageDatabase>(path(), m_clock); }

    /// A second connection to the file, to look at it or shape it outside the store.
    sqlite::Connection raw() const { return sqlite::Connection(path()); }

    /// A year of sessions with their pages, several megabytes.
    void writeLongHistory()
    {
        // Sessions start every 600 seconds and last 300, so a day of 86,400 seconds holds 144 of
        // them, and the 40,000 reach into day 277 counted from 0. Tests that read days by number
        // depend on both figures. Row ids start at 1, so index 19,999 is row 20,000.
        const auto database = open();
        // One transaction around the loop means one commit instead of 40,000.
        database->execute("BEGIN IMMEDIATE TRANSACTION;");
        for (int index = 0; index < 40'000; ++index) {
            database->insertSession(
                session(index * 600.0, index * 600.0 + 300, QStringLiteral("https://site-%1.example").arg(index % 97)));
        }
        database->execute("COMMIT;");
    }

    /// A store as an early version wrote it: no focused_url column, nullable texts, no other table.
    void writeLegacyFile(const QList<const char*>& statements)
    {
        // The connection is local, so it is closed before the caller opens the store on the file.
        // CREATE TABLE fails if the table is already there, so this has to come before the first
        // open().
        const sqlite::Connection connection(path());
        connection.execute("CREATE TABLE usage_sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, app_name TEXT, "
                           "bundle_identifier TEXT, start_time REAL NOT NULL, end_time REAL NOT NULL);");
        for (const char* statement : statements)
            connection.execute(statement);
    }

    // Members of a derived fixture are destroyed before those of this base, so a store kept in a
    // derived fixture closes its file before the folder is removed.
    QTemporaryDir m_dir;
    platform::doubles::ManualClock m_clock{Date(kFirstOpen)};
};

// ---- Schema and location ----

TEST_F(UsageDatabaseTest, NewFileGetsTheExactSchemaAndReopeningLeavesItAlone)
{
    // sqlite_master keeps the text of CREATE statements with their line breaks, so a change of
    // spacing in the store's SQL fails here as well as a change of meaning. sqlite_sequence is
    // SQLite's own table, made along with the first AUTOINCREMENT table.
    const QStringList expected = {
        "table|usage_sessions|CREATE TABLE usage_sessions (\n"
        "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    app_name TEXT NOT NULL,\n"
        "    bundle_identifier TEXT NOT NULL,\n"
        "    focused_url TEXT,\n"
        "    start_time REAL NOT NULL,\n"
        "    end_time REAL NOT NULL\n"
        ")",
        "table|sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)",
        "table|usage_database_migrations|CREATE TABLE usage_database_migrations (\n"
        "    identifier TEXT PRIMARY KEY,\n"
        "    completed_at REAL NOT NULL\n"
        ")",
        "index|idx_usage_sessions_out_of_form|CREATE INDEX idx_usage_sessions_out_of_form\n"
        "ON usage_sessions(id)\n"
        "WHERE focused_url IS NOT NULL\n"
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
        "      )",
        "index|idx_usage_sessions_time|CREATE INDEX idx_usage_sessions_time\n"
        "ON usage_sessions(start_time, end_time)",
        "table|timeline_cache_metadata|CREATE TABLE timeline_cache_metadata (\n"
        "    day_key TEXT PRIMARY KEY,\n"
        "    algorithm_version INTEGER NOT NULL,\n"
        "    raw_session_count INTEGER NOT NULL,\n"
        "    raw_latest_end_time REAL NOT NULL,\n"
        "    raw_total_duration REAL NOT NULL,\n"
        "    updated_at REAL NOT NULL\n"
        ")",
        "table|timeline_blocks_cache|CREATE TABLE timeline_blocks_cache (\n"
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
        ")",
        "index|idx_usage_sessions_duration|CREATE INDEX idx_usage_sessions_duration\n"
        "ON usage_sessions(end_time - start_time)",
    };
    // Rows without SQL text are the indexes SQLite makes by itself for the text and compound
    // primary keys, so they are left out. Ordering by rowid lists the entries as they were
    // created, which makes the order of creation part of the expectation.
    const char* const schemaQuery = "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid;";

    open();
    EXPECT_EQ(dump(raw(), schemaQuery), expected);
    EXPECT_EQ(fileMode(path()), 0600);
    // Commits go to a write-ahead log that is synced at checkpoints only: a window switch costs no fsync, and a
    // committed row still survives the process being killed.
    EXPECT_EQ(dump(raw(), "PRAGMA journal_mode;"), QStringList{"wal"});
    // The migration is recorded as done even though a new file has no URL to rewrite.
    EXPECT_EQ(dump(raw(), "SELECT identifier, completed_at FROM usage_database_migrations;"),
              QStringList{"focused-url-host-only-v1|1700000000.0"});

    // An hour later the schema statements must find everything in place and the stamp must stay. A
    // migration row written anew would read 1700003600.0.
    m_clock.advance(3600);
    open();
    EXPECT_EQ(dump(raw(), schemaQuery), expected);
    EXPECT_EQ(dump(raw(), "SELECT identifier, completed_at FROM usage_database_migrations;"),
              QStringList{"focused-url-host-only-v1|1700000000.0"});
}

TEST_F(UsageDatabaseTest, ExistingFileIsMadeOwnerOnlyAndKeepsItsRows)
{
    // The store exists for this statement alone, so the mode below is changed while no connection
    // has the file open.
    open()->insertSession(session(10, 20));
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);

    // Kept open while the modes are read, because SQLite removes the write-ahead log when the last
    // connection closes and there would be no -wal file to look at.
    const auto database = open();
    EXPECT_EQ(fileMode(path()), 0600);
    // The write-ahead log holds the same rows as the file itself.
    EXPECT_EQ(fileMode(path() + QStringLiteral("-wal")), 0600);
    EXPECT_EQ(spans(database->fetchSessions({Date(0), Date(100)})), (QList<QPair<double, double>>{{10, 20}}));
}

TEST(UsageDatabase, CreatesAnOwnerOnlyVesperFolderInTheDataFolder)
{
    test::TemporaryHome home;
    const QString folder = home.path() + QStringLiteral("/.local/share/Vesper");
    platform::doubles::ManualClock clock{Date(kFirstOpen)};

    // Asking for the path is enough to create the folder: its mode is checked on the next line,
    // before a store has been opened.
    EXPECT_EQ(UsageDatabase::databasePath(), folder + QStringLiteral("/usage.sqlite"));
    EXPECT_EQ(fileMode(folder), 0700);

    // Without a path argument the store goes to the location databasePath() gives, so the file
    // appears in the folder just made.
    UsageDatabase database(clock);
    EXPECT_EQ(fileMode(folder + QStringLiteral("/usage.sqlite")), 0600);
    // An existing folder is no failure, and its mode is the user's.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    EXPECT_EQ(UsageDatabase::databasePath(), folder + QStringLiteral("/usage.sqlite"));
    EXPECT_EQ(fileMode(folder), 0750);
}

// Covers two ways the folder can be impossible: an ancestor that is a plain file, and a plain file
// where the folder itself should be. Both have to surface as the location error rather than as a
// failed opening of the database.
TEST(UsageDatabase, AFolderThatCannotBeMadeIsALocationError)
{
    struct Case
    {
        const char* name;
        const char* dataHome; // relative to the temporary home; a plain file is put at "blocker"
        const char* expectedStart;
        const char* expectedEnd;
    };
    // In the first case the store's folder would be blocker/share/Vesper, and the message names
    // blocker/share, the part that could not be made. In the second, data exists and the obstacle
    // is data/Vesper itself, so the message names that file.
    const Case cases[] = {
        {"data folder below a file", "blocker/share", "Could not create the folder \"", "/blocker/share\": "},
        {"Vesper is a file", "data", "\"", "/data/Vesper\" exists but is not a folder."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        test::TemporaryHome home;
        QFile blocker(home.path() + QStringLiteral("/blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("data")));
        QFile vesperFile(home.path() + QStringLiteral("/data/Vesper"));
        ASSERT_TRUE(vesperFile.open(QIODevice::WriteOnly));
        vesperFile.write("mine");
        vesperFile.close();
        // XDG_DATA_HOME replaces the default .local/share as the base for user data, so it decides
        // which of the two obstacles the store meets. It needs the temporary home's path and must
        // be set before the store is constructed.
        qputenv("XDG_DATA_HOME", (home.path() + QLatin1Char('/') + QLatin1String(each.dataHome)).toUtf8());

        platform::doubles::ManualClock clock{Date(kFirstOpen)};
        // Other exception types are not caught here. They leave the test body, and gtest reports
        // them as a failure of the test.
        try {
            UsageDatabase database(clock);
            ADD_FAILURE() << "no error";
        } catch (const UsageDatabaseLocationError& error) {
            EXPECT_TRUE(error.description().startsWith(QLatin1String(each.expectedStart))) << error.what();
            // Looked for anywhere after the start, since the first message goes on after its colon
            // with a reason that is not spelled out here.
            EXPECT_TRUE(error.description().contains(QLatin1String(each.expectedEnd))) << error.what();
        }
        // Whichever obstacle applied, the file named Vesper belongs to the user and must keep its
        // content: it may be neither replaced by a folder nor truncated.
        EXPECT_EQ(fileBytes(vesperFile.fileName()), QByteArray("mine"));
    }
}

// ---- Bad files ----

TEST_F(UsageDatabaseTest, BadFilesFailWithTheStoreErrorAndStayUntouched)
{
    // Not a database: text, and a page-sized blob whose header is wrong.
    const QByteArray notADatabase[] = {QByteArrayLiteral("These are my notes, not a database.\n"),
                                       QByteArray(4096, 'x')};
    for (const QByteArray& content : notADatabase) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // A mode other than 0600 is set on purpose. A store that tightened permissions before it
        // knew the file to be a database would be caught by the mode check below.
        ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);

        try {
            open();
            ADD_FAILURE() << "no error";
        } catch (const UsageDatabaseError& error) {
            // SQLite reads the header only when a statement first needs it, so opening such a file
            // succeeds and the error comes from preparing the first statement.
            EXPECT_EQ(error.kind(), UsageDatabaseError::Kind::CannotPrepareStatement);
            EXPECT_EQ(error.description(), QStringLiteral("Prepare statement failed: file is not a database"));
        }
        EXPECT_EQ(fileBytes(path()), content);
        EXPECT_EQ(fileMode(path()), 0644);
        // The refused file must stay alone in the folder, with no journal or write-ahead log
        // beside it.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"usage.sqlite"});
    }
}

TEST_F(UsageDatabaseTest, PathsThatCannotBeOpenedFailToOpen)
{
    // The first path lies in a folder that does not exist, the second is a folder itself. SQLite
    // creates a missing file but no missing folder.
    const QString paths[] = {m_dir.filePath(QStringLiteral("missing/usage.sqlite")), m_dir.path()};
    for (const QString& each : paths) {
        SCOPED_TRACE(each.toStdString());
        try {
            UsageDatabase database(each, m_clock);
            ADD_FAILURE() << "no error";
        } catch (const UsageDatabaseError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("Open database failed: unable to open database file"));
        }
    }
    // A store given an explicit path does not create folders, unlike databasePath(), which makes
    // the standard one.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("missing"))));
}

TEST_F(UsageDatabaseTest, ReadOnlyFileOpensForReadingAndRefusesWrites)
{
    // Sets up the schema and the migration row while the file is still writable, so that the later
    // opening has nothing left to write.
    open()->insertSession(session(10, 20));
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0400), 0);
    if (::access(QFile::encodeName(path()).constData(), W_OK) == 0)
        GTEST_SKIP() << "this user may write to any file (root), so no file is read-only";
    // Read after the first store has closed. Closing the last connection copies the log back, so
    // these bytes already contain the session.
    const QByteArray before = fileBytes(path());

    const auto database = open();
    EXPECT_EQ(database->fetchSessions({Date(0), Date(100)}).size(), 1);
    try {
        // The refusal has to come from the write itself and as the store's own error type, while
        // the fetch just before it succeeded on the same connection.
        database->insertSession(session(30, 40));
        ADD_FAILURE() << "no error";
    } catch (const UsageDatabaseError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("SQLite execution failed: attempt to write a readonly database"));
    }
    EXPECT_EQ(fileBytes(path()), before);
    // 0400 is already owner-only. Making the file private must not hand back the write permission
    // that the user took away.
    EXPECT_EQ(fileMode(path()), 0400);

    // A read-only file that still needs its schema cannot be set up.
    const QString emptyPath = m_dir.filePath(QStringLiteral("empty.sqlite"));
    // SQLite takes a file of zero length for an empty database, so it is not refused as a bad
    // file. The failure comes later, when the schema has to be written.
    QFile empty(emptyPath);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    ASSERT_EQ(::chmod(QFile::encodeName(emptyPath).constData(), 0400), 0);
    try {
        UsageDatabase readOnly(emptyPath, m_clock);
        ADD_FAILURE() << "no error";
    } catch (const UsageDatabaseError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("SQLite execution failed: attempt to write a readonly database"));
    }
    EXPECT_EQ(fileBytes(emptyPath), QByteArray());
}

// ---- Focused URL column and host-only migration ----

TEST_F(UsageDatabaseTest, LegacyTableGainsTheFocusedURLColumnAndKeepsItsRows)
{
    writeLegacyFile({"INSERT INTO usage_sessions (app_name, bundle_identifier, start_time, end_time) "
                     "VALUES ('Mail', 'com.apple.mail', 10, 20);"});

    const auto database = open();
    // ADD COLUMN appends, so focused_url comes last here but fourth in a new file, and the two
    // texts stay nullable. Statements of the store must therefore name their columns rather than
    // count on positions. The word notnull is quoted because it is an operator in SQLite.
    EXPECT_EQ(dump(raw(), "SELECT name, type, \"notnull\" FROM pragma_table_info('usage_sessions') ORDER BY cid;"),
              (QStringList{"id|INTEGER|0", "app_name|TEXT|0", "bundle_identifier|TEXT|0", "start_time|REAL|1",
                           "end_time|REAL|1", "focused_url|TEXT|0"}));
    const QList<AppUsageSession> sessions = database->fetchSessions({Date(0), Date(100)});
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].appName, QStringLiteral("Mail"));
    EXPECT_EQ(sessions[0].focusedURL, std::nullopt);
}

TEST_F(UsageDatabaseTest, MigrationRewritesStoredURLsToHostOnlyFormOnce)
{
    struct Row
    {
        const char* name;
        std::optional<QString> stored;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {"path, query, fragment, port, upper-case scheme and www", "HTTPS://www.Example.COM:8443/a/b?q=1#top",
         "https://example.com"},
        {"user part", "http://someone@news.example.org", "http://news.example.org"},
        {"trailing slash", "http://example.com/", "http://example.com"},
        {"already host-only", "https://example.com", "https://example.com"},
        {"another scheme", "ftp://files.example.com/x", std::nullopt},
        {"no scheme", "example.com/path", std::nullopt},
        {"browser placeholder host", "http://newtab", std::nullopt},
        {"empty text stays", "", ""},
        {"NULL stays", std::nullopt, std::nullopt},
    };
    {
        // The surrounding block closes this connection before the store opens the file.
        const sqlite::Connection connection(path());
        connection.execute(
            "CREATE TABLE usage_sessions (\n    id INTEGER PRIMARY KEY AUTOINCREMENT,\n    app_name TEXT NOT NULL,\n"
            "    bundle_identifier TEXT NOT NULL,\n    focused_url TEXT,\n    start_time REAL NOT NULL,\n"
            "    end_time REAL NOT NULL\n);");
        // Which rows the migration writes, to tell "left alone" from "written with the same value".
        connection.execute("CREATE TABLE written (id INTEGER);");
        // An ordinary trigger is stored in the file, so it also fires for the store's connection
        // later on. A TEMP trigger would see the writes of this connection alone. It fires even
        // when an UPDATE leaves the value as it was.
        connection.execute("CREATE TRIGGER record_write AFTER UPDATE ON usage_sessions "
                           "BEGIN INSERT INTO written VALUES (new.id); END;");
        for (const Row& row : rows) {
            // The URL is bound as a parameter so that an absent one arrives as a real NULL and not
            // as a text.
            connection.execute("INSERT INTO usage_sessions (app_name, bundle_identifier, focused_url, start_time, "
                               "end_time) VALUES ('Safari', 'com.apple.Safari', ?, 10, 20);",
                               {sqlite::textOrNull(row.stored)});
        }
    }

    open();
    QStringList expectedValues;
    QStringList expectedWrites;
    for (qsizetype i = 0; i < qsizetype(std::size(rows)); ++i) {
        expectedValues.append(rows[i].expected.value_or(QStringLiteral("NULL")));
        // The comparison is between optionals, so an absent value and an empty text count as
        // different. Rows 1, 2, 3, 5, 6 and 7 change; 4, 8 and 9 do not, and a needless rewrite of
        // one of them would show up as an extra id.
        if (rows[i].expected != rows[i].stored)
            expectedWrites.append(QString::number(i + 1));
    }
    EXPECT_EQ(dump(raw(), "SELECT focused_url FROM usage_sessions ORDER BY id;"), expectedValues);
    EXPECT_EQ(dump(raw(), "SELECT id FROM written ORDER BY rowid;"), expectedWrites);
    EXPECT_EQ(dump(raw(), "SELECT identifier, completed_at FROM usage_database_migrations;"),
              QStringList{"focused-url-host-only-v1|1700000000.0"});

    // Nothing out of form: the next start writes nothing.
    raw().execute("DELETE FROM written;");
    // Time moves on so that a completion row written again at this opening would carry a different
    // stamp.
    m_clock.advance(60);
    open();
    EXPECT_TRUE(dump(raw(), "SELECT id FROM written;").isEmpty());

    // An out-of-form value turns up: the migration runs again and keeps its first completion time.
    raw().execute("UPDATE usage_sessions SET focused_url = 'https://www.late.example/page' WHERE id = 4;");
    // The UPDATE above fired the trigger as well. Its record is removed here, so what is found
    // after the opening comes from the store.
    raw().execute("DELETE FROM written;");
    m_clock.advance(60);
    open();
    EXPECT_EQ(dump(raw(), "SELECT focused_url FROM usage_sessions WHERE id = 4;"), QStringList{"https://late.example"});
    // Row 4 alone: rows already in form, and the empty text of row 8, must not be written along
    // with it.
    EXPECT_EQ(dump(raw(), "SELECT id FROM written;"), QStringList{"4"});
    EXPECT_EQ(dump(raw(), "SELECT identifier, completed_at FROM usage_database_migrations;"),
              QStringList{"focused-url-host-only-v1|1700000000.0"});
}

TEST_F(UsageDatabaseTest, FailedMigrationLeavesTheFileAsItWasAndFailsTheOpen)
{
    // This becomes row 1, without a URL. The two rows added below are 2 and 3, both in need of a
    // rewrite, and the trigger refuses row 3.
    writeLegacyFile({"INSERT INTO usage_sessions (app_name, bundle_identifier, start_time, end_time) "
                     "VALUES ('Safari', 'com.apple.Safari', 10, 20);"});
    raw().execute("ALTER TABLE usage_sessions ADD COLUMN focused_url TEXT;");
    raw().execute("INSERT INTO usage_sessions (app_name, bundle_identifier, focused_url, start_time, end_time) "
                  "VALUES ('Safari', 'com.apple.Safari', 'https://a.example/x', 30, 40), "
                  "('Safari', 'com.apple.Safari', 'https://b.example/y', 50, 60);");
    // The second rewrite fails.
    raw().execute("CREATE TRIGGER refuse_second BEFORE UPDATE ON usage_sessions WHEN old.id = 3 "
                  "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    const QStringList before = dump(raw(), "SELECT * FROM usage_sessions ORDER BY id;");

    try {
        open();
        ADD_FAILURE() << "no error";
    } catch (const UsageDatabaseError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("SQLite execution failed: refused by test"));
    }
    EXPECT_EQ(dump(raw(), "SELECT * FROM usage_sessions ORDER BY id;"), before);
    // The completion row belongs to the same unit of work as the rewrites. Left behind, it would
    // declare a migration done that had been undone.
    EXPECT_TRUE(dump(raw(), "SELECT * FROM usage_database_migrations;").isEmpty());
}

// ---- Sessions ----

TEST_F(UsageDatabaseTest, FetchReturnsOverlappingSessionsOldestFirstWithNewIds)
{
    const auto database = open();
    // A session is returned where its start is below 2000 and its end above 1000, both strictly.
    // One from 500 to 1000 merely touches the interval and is left out; one from 500 to 1000.5 is
    // in. Returned sessions keep their stored times and are not cut to the interval.
    struct Stored
    {
        const char* name;
        double start;
        double end;
        bool returned;
    };
    // The interval is [1000, 2000].
    const Stored stored[] = {
        {"ends exactly at the start", 500, 1000, false},
        {"starts exactly at the end", 2000, 2500, false},
        {"wholly before", 100, 200, false},
        {"wholly after", 3000, 3100, false},
        {"starts inside, ends after", 1990, 2100, true},
        {"inside", 1200, 1300, true},
        {"ends just after the start", 500, 1000.5, true},
        {"spans the whole interval", 900, 2100, true},
        {"began long before, ends inside", -1'000'000, 1500, true},
        {"same start, later end", 1200, 1400, true},
    };
    QList<QPair<double, double>> expected;
    for (const Stored& each : stored) {
        database->insertSession(session(each.start, each.end, QStringLiteral("https://example.com")));
        if (each.returned)
            expected.append({each.start, each.end});
    }
    // Pairs compare by start and then by end. The expected order is -1,000,000 to 1500, 500 to
    // 1000.5, 900 to 2100, 1200 to 1300, 1200 to 1400, and 1990 to 2100, which differs from the
    // order of insertion.
    std::stable_sort(expected.begin(), expected.end());

    const QList<AppUsageSession> first = database->fetchSessions({Date(1000), Date(2000)});
    const QList<AppUsageSession> second = database->fetchSessions({Date(1000), Date(2000)});
    EXPECT_EQ(spans(first), expected);
    ASSERT_EQ(second.size(), first.size());
    // Ids of both reads go into one set. If a second read gave out the ids of the first again, the
    // set would hold fewer than twice the number of sessions.
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < first.size(); ++i) {
        ids << first[i].id << second[i].id;
        EXPECT_EQ(first[i].focusedURL, QStringLiteral("https://example.com"));
        EXPECT_EQ(first[i].bundleIdentifier, QStringLiteral("com.apple.Safari"));
    }
    EXPECT_EQ(ids.size(), 2 * first.size());
    EXPECT_FALSE(ids.contains(QUuid()));
}

TEST_F(UsageDatabaseTest, ADayReadAgainEqualsAFreshReadWhateverChangedTheStoreInBetween)
{
    // Reads of a day are kept and given again; every way the sessions can change in between must show, as a new
    // connection reading the file sees it, each read with ids of its own.
    const auto database = open();
    // Two neighbouring days are followed, because a session saved near their border may belong to
    // one, the other or both.
    const DateInterval day{Date(86'400), Date(2 * 86'400)};
    const DateInterval nextDay{Date(2 * 86'400), Date(3 * 86'400)};
    // Indexes 0, 3, 6 and so on up to 18 get a page, seven of the twenty. Those are the rows the
    // step that deletes the adult history can reach.
    for (int index = 0; index < 20; ++index) {
        const std::optional<QString> page =
            index % 3 == 0 ? std::optional(QStringLiteral("https://adult.example")) : std::nullopt;
        database->insertSession(session(86'400 + index * 600, 86'400 + index * 600 + 300, page));
    }
    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on one another and none is undone. The deletion below 87,000, for example,
    // removes the session saved from before the day and the first of the twenty, and the UPDATE
    // after it works on what is left.
    const QList<Step> steps = {
        {"nothing", [] {}},
        {"a session saved inside the day", [&] { database->insertSession(session(86'400 + 50'000, 86'400 + 50'100)); }},
        {"a session saved that reaches into the day from before",
         [&] { database->insertSession(session(86'000, 86'500)); }},
        {"a session saved the next day", [&] { database->insertSession(session(2 * 86'400 + 10, 2 * 86'400 + 20)); }},
        {"another connection's session",
         [&] {
             // Written past the store, which gets no call that would tell it. It has to notice the
             // commit by itself at the next read.
             raw().execute("INSERT INTO usage_sessions (app_name, bundle_identifier, start_time, end_time) "
                           "VALUES ('Elsewhere', 'org.elsewhere', 90000, 90100);");
         }},
        {"another connection's deletion",
         [&] { raw().execute("DELETE FROM usage_sessions WHERE start_time < 87000;"); }},
        {"a statement of the store's own",
         [&] { database->execute("UPDATE usage_sessions SET end_time = end_time + 5 WHERE start_time < 100000;"); }},
        {"the adult history deleted", [&] { database->deleteSessions([](const QString&) { return true; }); }},
        {"many other days read in between",
         [&] {
             // Nine other reads may push the two days out of whatever the store keeps. Kept or
             // not, they must come back the same.
             for (int other = 3; other < 12; ++other)
                 database->fetchSessions({Date(other * 86'400.0), Date((other + 1) * 86'400.0)});
         }},
    };
    // Both days are read once beforehand, so that even the step that changes nothing tests a
    // repeated read.
    for (const DateInterval& read : {day, nextDay})
        database->fetchSessions(read);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (const DateInterval& read : {day, nextDay}) {
            const QList<AppUsageSession> again = database->fetchSessions(read);
            // The temporary store is built for this one read and has nothing kept from earlier, so
            // its result stands for what the file really holds.
            const QList<AppUsageSession> fresh = UsageDatabase(path(), m_clock).fetchSessions(read);
            EXPECT_EQ(spans(again), spans(fresh));
            QSet<QUuid> ids;
            for (qsizetype i = 0; i < again.size(); ++i) {
                // Every field as read fresh, but the id.
                AppUsageSession sameId = fresh[i];
                sameId.id = again[i].id;
                EXPECT_EQ(again[i], sameId);
                ids << again[i].id << fresh[i].id;
            }
            // A third read follows with no change in between, the case where kept data is most
            // likely to be given again. Its ids must be new too, which makes three different ids
            // for each session.
            const QList<AppUsageSession> third = database->fetchSessions(read);
            for (const AppUsageSession& session : third)
                ids << session.id;
            EXPECT_EQ(ids.size(), 3 * again.size());
        }
    }
}

TEST_F(UsageDatabaseTest, UnderAHoldTheVersionLooksForOtherWritersOnceAndSeesThemOnceTheLastHoldEnds)
{
    // A handler that asks the version many times pays for one look at other writers; its own writes move the version
    // at once, another connection's commit shows once the last (outer) hold ends, and without a hold at every ask.
    const auto database = open();
    const auto elsewhere = [&](double start) {
        // The byte array made by toUtf8() lives until the whole expression ends, so the pointer
        // stays valid while execute() runs. Storing that pointer in a variable first would leave
        // it dangling.
        raw().execute(QStringLiteral("INSERT INTO usage_sessions (app_name, bundle_identifier, start_time, end_time) "
                                     "VALUES ('Elsewhere', 'org.elsewhere', %1, %2);")
                          .arg(start)
                          .arg(start + 60)
                          .toUtf8()
                          .constData());
    };
    qint64 version = database->sessionsVersion();
    {
        const UsageDatabase::OtherCommitsLookedForOnce outer(database.get());
        // Read after the hold has begun. The single look counted at the end must therefore happen
        // among the questions that follow and not in the hold's constructor.
        const qint64 looks = database->otherCommitLooks();
        EXPECT_EQ(database->sessionsVersion(), version);
        elsewhere(1000);
        {
            const UsageDatabase::OtherCommitsLookedForOnce inner(database.get());
            // The other connection's row is already committed, but the hold has had its look, so
            // the version stays. Entering a nested hold must not cause a second look.
            EXPECT_EQ(database->sessionsVersion(), version);
            database->insertSession(session(2000, 2060));
            // Exactly one step: the store's own write counts, and the foreign commit made before
            // it must not slip in with it.
            EXPECT_EQ(database->sessionsVersion(), version + 1) << "its own write";
        }
        EXPECT_EQ(database->sessionsVersion(), version + 1) << "the outer hold still lasts";
        EXPECT_EQ(database->otherCommitLooks() - looks, 1);
    }
    {
        const UsageDatabase::OtherCommitsLookedForOnce next(database.get());
        // Greater, not equal to a fixed number, because how far a foreign commit moves the version
        // is not part of the promise.
        EXPECT_GT(database->sessionsVersion(), version + 1) << "the other connection's commit, in the next hold";
    }
    version = database->sessionsVersion();
    EXPECT_EQ(database->sessionsVersion(), version);
    elsewhere(3000);
    EXPECT_GT(database->sessionsVersion(), version) << "without a hold";
    // A hold may be given no store at all. Constructing it and letting it go must then do nothing.
    const UsageDatabase::OtherCommitsLookedForOnce nothing(nullptr);
}

TEST_F(UsageDatabaseTest, EveryReadSharesRepeatedTextsAndLeavesNoReadOpen)
{
    const auto database = open();
    for (int i = 0; i < 4; ++i)
        database->insertSession(session(100 * i, 100 * i + 50, QStringLiteral("https://example.com"),
                                        i % 2 == 0 ? QStringLiteral("Safari") : QStringLiteral("Mail")));
    // Equal content is not enough here. Copies of a QString that share one buffer have the same
    // data pointer, so comparing pointers tells a shared text from a second allocation with the
    // same letters.
    const auto sameText = [](const QString& a, const QString& b) { return a == b && a.constData() == b.constData(); };
    // The sessions of each read: the same bytes give one shared text, different bytes their own.
    qint64 lastRow = 0;
    // Two different reading paths are held to the same rule: a read by interval and a read of the
    // rows after a given row id.
    const QList<QList<AppUsageSession>> reads{database->fetchSessions({Date(0), Date(1000)}),
                                              database->fetchSessionsAfterRow(0, lastRow)};
    for (const QList<AppUsageSession>& read : reads) {
        ASSERT_EQ(read.size(), 4);
        EXPECT_TRUE(sameText(read[0].appName, read[2].appName));
        EXPECT_TRUE(sameText(read[1].appName, read[3].appName));
        EXPECT_FALSE(sameText(read[0].appName, read[1].appName));
        // Rows 0 and 3 have different app names, so the sharing of their identifier and URL cannot
        // depend on the whole row being alike.
        EXPECT_TRUE(sameText(read[0].bundleIdentifier, read[3].bundleIdentifier));
        EXPECT_TRUE(sameText(*read[0].focusedURL, *read[3].focusedURL));
        QSet<QUuid> ids;
        for (const AppUsageSession& each : read)
            ids << each.id;
        EXPECT_EQ(ids.size(), 4);
    }
    // The four sessions have one identifier and one URL in common and still give two totals, so
    // here the app name is what separates them. The identifier text must be shared between the
    // totals as well.
    const QList<TargetUsageTotal> totals = database->fetchTargetUsageTotals({Date(0), Date(1000)});
    ASSERT_EQ(totals.size(), 2);
    EXPECT_TRUE(sameText(totals[0].bundleIdentifier, totals[1].bundleIdentifier));

    // A statement kept between reads is reset after each: no read holds the log, so a checkpoint completes.
    const sqlite::Connection other(path());
    other.execute("INSERT INTO usage_sessions (app_name, bundle_identifier, start_time, end_time) "
                  "VALUES ('Files', 'org.gnome.Nautilus', 5000, 5010);");
    // A TRUNCATE checkpoint has to wait until no reader uses the log. It answers with a row whose
    // first column is 0 when it completed and 1 when it was blocked, so an unfinished read of the
    // store shows up there instead of as an error.
    sqlite::Statement checkpoint(other, "PRAGMA wal_checkpoint(TRUNCATE);");
    ASSERT_TRUE(checkpoint.step());
    EXPECT_EQ(checkpoint.columnInt64(0), 0) << "the checkpoint was blocked by a read left open";
    // The store was open during the checkpoint and must find the row that has just moved from the
    // log into the file.
    EXPECT_EQ(database->fetchSessions({Date(4000), Date(6000)}).size(), 1);
}

TEST_F(UsageDatabaseTest, ACommittedSessionSurvivesTheProcessBeingKilled)
{
    open(); // the schema and the write-ahead log, set up before the writer starts
    // No connection is open at this point, as the store above closed with its statement. SQLite
    // connections must not be carried across a fork, so the child opens one of its own.
    const pid_t writer = ::fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        // The writer records one session and is killed with its connection open and the log not copied back.
        platform::doubles::ManualClock clock{Date(kFirstOpen)};
        UsageDatabase database(path(), clock);
        database.insertSession(session(10, 20));
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    // Checks that the writer really died by the signal. SIGKILL cannot be caught, so no destructor
    // ran and no closing connection copied the log back. A child that ended in another way would
    // prove nothing about the row.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(spans(open()->fetchSessions({Date(0), Date(100)})), (QList<QPair<double, double>>{{10, 20}}));
}

TEST_F(UsageDatabaseTest, ASessionIsWrittenOnlyWhereNoStoredSessionLiesAndNoStoredRowChanges)
{
    struct Case
    {
        const char* name;
        std::pair<double, double> session;
        /// The rows written, and the placement returned.
        QStringList written;
        // Seconds of the offered session that were not written because stored sessions already
        // cover them.
        double leftOut;
        // In these cases true exactly where a stored session ends later than the offered one. With
        // stored time up to 5000, a session ending at 4200 has some ahead, while one ending at
        // 5100 has none even though they overlap.
        bool storedTimeAhead;
    };
    // A long session that began far before the saves is found all the same.
    const QList<QPair<double, double>> stored = {{100, 200}, {300, 400}, {500, 600}, {1000, 5000}};
    // Offered 150 to 550, the store already holds 150 to 200, 300 to 400 and 500 to 550, together
    // 200 seconds. The gaps 200 to 300 and 400 to 500 are written as two rows. A session that only
    // touches stored time, such as 5000 to 5030 after 1000 to 5000, goes in whole.
    const Case cases[] = {
        {"at the end of the stored time", {5000, 5030}, {"Mail|5000.0|5030.0"}, 0, false},
        {"across stored sessions", {150, 550}, {"Mail|200.0|300.0", "Mail|400.0|500.0"}, 200, true},
        {"inside a long stored session", {4000, 4200}, {}, 200, true},
        {"in a gap", {210, 290}, {"Mail|210.0|290.0"}, 0, true},
        {"over the end of the stored time", {4900, 5100}, {"Mail|5000.0|5100.0"}, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new file so that the stored sessions get ids 1 to 4. The
        // previous store was closed at the end of its round, before its file is removed here.
        QFile::remove(path());
        const auto database = open();
        for (const auto& [start, end] : stored)
            database->insertSession(session(start, end));
        const QStringList before = dump(raw(), "SELECT * FROM usage_sessions ORDER BY id;");

        // The name Mail sets the new rows apart from the stored ones, which are named Safari.
        const SessionPlacement placement = database->insertSessionWhereFree(
            session(c.session.first, c.session.second, std::nullopt, QStringLiteral("Mail")));
        EXPECT_DOUBLE_EQ(placement.leftOut, c.leftOut);
        EXPECT_EQ(placement.storedTimeAhead, c.storedTimeAhead);
        EXPECT_EQ(dump(raw(), "SELECT * FROM usage_sessions WHERE id <= 4 ORDER BY id;"), before);
        EXPECT_EQ(dump(raw(), "SELECT app_name, start_time, end_time FROM usage_sessions WHERE id > 4 ORDER BY id;"),
                  c.written);
        // The store's readers see the write.
        EXPECT_EQ(database->fetchSessions({Date(0), Date(6000)}).size(), before.size() + c.written.size());
    }

    // A save that fails part way writes none of its parts.
    QFile::remove(path());
    const auto database = open();
    for (const auto& [start, end] : stored)
        database->insertSession(session(start, end));
    // A TEMP trigger exists only for the connection that made it, so it has to be created through
    // the store. The part from 200 to 300 is accepted first; the part starting at 400 is refused,
    // and the first must then disappear again.
    database->execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON usage_sessions WHEN new.start_time = 400 "
                      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    const QStringList before = snapshot(raw());
    EXPECT_THROW(database->insertSessionWhereFree(session(150, 550, std::nullopt, QStringLiteral("Mail"))),
                 UsageDatabaseError);
    EXPECT_EQ(snapshot(raw()), before);
}

TEST_F(UsageDatabaseTest, FetchFindsEveryDayOfALongHistory)
{
    // A history of short sessions plus one long one: the first day, a middle day and the last day.
    const auto database = open();
    constexpr double kDay = 86'400;
    constexpr int kDays = 40;
    database->execute("BEGIN IMMEDIATE TRANSACTION;");
    for (int day = 0; day < kDays; ++day) {
        for (int hour = 0; hour < 24; ++hour)
            database->insertSession(session(day * kDay + hour * 3600, day * kDay + hour * 3600 + 1800));
    }
    // Twenty days long and started fifteen days before the day that must return it. A search that
    // looks back only a limited time from the day would miss it. It covers day 20 but neither day
    // 0 nor day 39.
    database->insertSession(session(5 * kDay + 100, 25 * kDay + 100, std::nullopt, QStringLiteral("Long")));
    database->execute("COMMIT;");

    for (int day : {0, 20, kDays - 1}) {
        SCOPED_TRACE(day);
        const QList<AppUsageSession> sessions = database->fetchSessions({Date(day * kDay), Date((day + 1) * kDay)});
        const qsizetype longOnes = (day == 20) ? 1 : 0;
        ASSERT_EQ(sessions.size(), 24 + longOnes);
        if (longOnes) {
            // First, because sessions are ordered by start and this one began on day 5, before the
            // sessions of day 20.
            EXPECT_EQ(sessions.first().appName, QStringLiteral("Long"));
        }
        EXPECT_EQ(sessions.last().start, Date(day * kDay + 23 * 3600));
    }
    // The last session ends at half past eleven in the evening of day 39, so nothing reaches into
    // the day after.
    EXPECT_TRUE(database->fetchSessions({Date(kDays * kDay), Date((kDays + 1) * kDay)}).isEmpty());
}

TEST_F(UsageDatabaseTest, OpeningALongHistoryKeepsLittleOfItInMemory)
{
    writeLongHistory();
    // The count covers all SQLite memory of the process. It is taken after the writing store has
    // closed, so its caches are not part of the baseline.
    const sqlite3_int64 before = sqlite3_memory_used();
    const auto reopened = open();
    EXPECT_LT(sqlite3_memory_used() - before, 512 * 1024);
    // What is read afterwards is read as before.
    EXPECT_EQ(reopened->fetchSessions({Date(600 * 100), Date(600 * 103)}).size(), 3);
}

TEST_F(UsageDatabaseTest, OpeningALongHistoryReadsOnlyWhatIsOutOfForm)
{
    writeLongHistory();
    // What SQLite held at most while the store opened: a check that read every session would fill the page cache.
    sqlite3_int64 current = 0;
    sqlite3_int64 highest = 0;
    // The last argument resets the high-water mark to the present use. Without it, the peak from
    // writing the history would hide the peak of the opening.
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, 1);
    const sqlite3_int64 before = current;
    {
        const auto reopened = open();
        // Read without a reset. The difference is the highest use while the store opened,
        // including memory given back before the opening ended, which a plain before-and-after
        // reading does not see.
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, 0);
        EXPECT_LT(highest - before, 512 * 1024);
    }

    // A value out of form written behind the store's back is still found at the next opening, and rewritten.
    raw().execute("UPDATE usage_sessions SET focused_url = 'https://www.late.example/page' WHERE id = 20000;");
    // The small memory bound must not be bought by skipping the check: one changed row among
    // 40,000 is still found.
    open();
    EXPECT_EQ(dump(raw(), "SELECT focused_url FROM usage_sessions WHERE id = 20000;"),
              QStringList{"https://late.example"});
}

TEST_F(UsageDatabaseTest, HoursOfSavesKeepFewOfTheirPagesInMemory)
{
    // Hours of a window switch a second, each session saved as it ends: the pages written stay cached only up to a
    // small bound, so that memory stops growing early in a long run.
    const auto database = open();
    // Taken with the store already open, so the cost of the connection and its schema is not
    // charged to the saves.
    const sqlite3_int64 before = sqlite3_memory_used();
    database->execute("BEGIN IMMEDIATE TRANSACTION;");
    // One session a second for 30,000 seconds, a little over eight hours. Every third has a page
    // and the app names alternate, so the indexes get varied entries too.
    for (int index = 0; index < 30'000; ++index) {
        database->insertSession(
            session(index, index + 1,
                    index % 3 ? std::optional<QString>() : QStringLiteral("https://site-%1.example").arg(index % 97),
                    index % 2 ? QStringLiteral("Terminal") : QStringLiteral("Editor")));
    }
    database->execute("COMMIT;");
    EXPECT_LT(sqlite3_memory_used() - before, 768 * 1024);
    // The last hour reads back whole.
    EXPECT_EQ(database->fetchSessions({Date(26'400), Date(30'000)}).size(), 3600);
}

TEST_F(UsageDatabaseTest, DaysReadOneAfterAnotherKeepFewOfTheirPagesInMemory)
{
    // Browsing back through the history: each day not read before brings its pages. The page cache stays small
    // enough that the first days read fill it, and later days reuse its pages rather than taking new memory.
    writeLongHistory();
    const auto database = open();
    constexpr double kDay = 86'400;
    const auto day = [&](int index) { return DateInterval{Date(index * kDay), Date((index + 1) * kDay)}; };
    // Serves as a warm-up: what is allocated once for the first read falls before the baseline.
    ASSERT_EQ(database->fetchSessions(day(0)).size(), 144); // the day query is prepared
    const sqlite3_int64 before = sqlite3_memory_used();
    // Thirty days that have not been read before, so their pages are new to the connection. Days
    // 100 to 129 lie well inside the history, which reaches day 277.
    for (int index = 100; index < 130; ++index)
        ASSERT_EQ(database->fetchSessions(day(index)).size(), 144);
    EXPECT_LT(sqlite3_memory_used() - before, 192 * 1024);
}

TEST_F(UsageDatabaseTest, ADayReadGoesIntoTheMemoryOfAListLetGoUnlessSomeoneStillHoldsIt)
{
    // Browsing back day by day: each day read, first or again, goes into the list of a day read before that its
    // reader has let go, memory already written, rather than into new memory. A list that its reader still holds is
    // left whole.
    writeLongHistory();
    const auto database = open();
    constexpr double kDay = 86'400;
    const auto day = [&](int index) { return DateInterval{Date(index * kDay), Date((index + 1) * kDay)}; };
    const auto readFresh = [&](int index) { return spans(UsageDatabase(path(), m_clock).fetchSessions(day(index))); };
    // Held to the end of the test. Its spans are copied separately, so that a later read writing
    // into this list's memory would show as a difference.
    const QList<AppUsageSession> held = database->fetchSessions(day(10));
    const QList<QPair<double, double>> heldSpans = spans(held);
    // Kept as an address to compare, not to read through. The list it belonged to is let go at the
    // end of its round, which is what permits the store to reuse the memory.
    const AppUsageSession* previous = nullptr;
    // Days read first, then the last ones again (kept), then one read first again after many others.
    for (int index : {11, 12, 13, 14, 15, 16, 14, 15, 11}) {
        SCOPED_TRACE(index);
        // Local to the round on purpose. Declared outside the loop, it would still hold the
        // previous day's list when the next read starts, and that memory could not be reused.
        const QList<AppUsageSession> sessions = database->fetchSessions(day(index));
        EXPECT_EQ(spans(sessions), readFresh(index));
        EXPECT_NE(sessions.constData(), held.constData());
        if (previous) {
            EXPECT_EQ(sessions.constData(), previous);
        }
        previous = sessions.constData();
    }
    // Two lists held: the next read takes memory of its own, and neither held list changes.
    const QList<AppUsageSession> alsoHeld = database->fetchSessions(day(12));
    const QList<QPair<double, double>> alsoHeldSpans = spans(alsoHeld);
    // With two lists held outside, a store that kept handing out one and the same buffer would
    // overwrite one of them here.
    const QList<AppUsageSession> third = database->fetchSessions(day(13));
    EXPECT_NE(third.constData(), held.constData());
    EXPECT_NE(third.constData(), alsoHeld.constData());
    EXPECT_EQ(spans(third), readFresh(13));
    EXPECT_EQ(spans(held), heldSpans);
    EXPECT_EQ(spans(alsoHeld), alsoHeldSpans);
    // Reading the held day itself again is the remaining case: same content as before, whatever
    // memory it is given.
    EXPECT_EQ(spans(database->fetchSessions(day(10))), heldSpans);
}

TEST_F(UsageDatabaseTest, ADayReadAfterItsMemoryIsPreparedTakesTheListAndRoomMadeReady)
{
    // The window holds the day it shows; the first other day it reads goes into memory made ready while nothing
    // waited, the same memory however often it was made ready. Whether the day read first is still held or not,
    // every day read afterwards is what a fresh store reads, and a held list stays whole.
    writeLongHistory();
    constexpr double kDay = 86'400;
    const auto day = [&](int index) { return DateInterval{Date(index * kDay), Date((index + 1) * kDay)}; };
    const auto readFresh = [&](int index) { return spans(UsageDatabase(path(), m_clock).fetchSessions(day(index))); };
    // The C library's count of heap bytes in use. Only differences between two readings mean
    // something, and other threads can change it in between.
    const auto heapInUse = [] { return qint64(::mallinfo2().uordblks); };
    struct Case
    {
        const char* name;
        // Whether the caller still has the list of the first day when the next day is read, as a
        // window does that is showing it. If not, its memory is free to be reused.
        bool firstDayHeld;
        // 0 gives the baseline to compare with, 1 the ordinary use, and 2 tests that a repeated
        // preparation takes nothing more.
        int preparations;
    };
    // The heap the next day read takes, after the day read first.
    const auto heapOfNextRead = [&](const Case& each) {
        SCOPED_TRACE(each.name);
        // A new store for each measurement, so that no memory prepared or let go in one case can
        // help the next.
        const auto database = open();
        QList<AppUsageSession> first = database->fetchSessions(day(200));
        const QList<QPair<double, double>> firstSpans = spans(first);
        // Assigning an empty list lets go of the day's data, while firstSpans keeps its own copy
        // of the times.
        if (!each.firstDayHeld)
            first = {};
        // The first preparation may allocate and is not measured. From the second on, the heap in
        // use has to stay the same.
        for (int preparation = 0; preparation < each.preparations; ++preparation) {
            if (preparation == 0) {
                database->prepareDayReadMemory();
                continue;
            }
            // Made ready once, the memory is there for the next time. Another thread of the process may take from
            // the same heap at that very moment: only a growth seen on every try is the store's.
            bool unchanged = false;
            for (int attempt = 0; attempt < 3 && !unchanged; ++attempt) {
                const qint64 before = heapInUse();
                database->prepareDayReadMemory();
                unchanged = heapInUse() == before;
            }
            EXPECT_TRUE(unchanged);
        }
        const qint64 before = heapInUse();
        const QList<AppUsageSession> next = database->fetchSessions(day(100));
        // Computed at once, before the comparisons below open another store and allocate on their
        // own account.
        const qint64 taken = heapInUse() - before;
        EXPECT_EQ(spans(next), readFresh(100));
        EXPECT_NE(next.constData(), first.constData());
        // Mixes neighbours, repeats and day 200, the day read first, so that prepared, reused and
        // kept memory are each followed by a correctness check.
        for (int index : {101, 100, 99, 200, 98, 101})
            EXPECT_EQ(spans(database->fetchSessions(day(index))), readFresh(index)) << index;
        // A list that was let go is empty by now, so its expected spans are empty too.
        const QList<QPair<double, double>> firstSpansNow = each.firstDayHeld ? firstSpans : spans({});
        EXPECT_EQ(spans(first), firstSpansNow);
        return taken;
    };
    for (const bool firstDayHeld : {true, false}) {
        const qint64 unprepared = heapOfNextRead({"not prepared", firstDayHeld, 0});
        for (const Case& each : {Case{"prepared", firstDayHeld, 1}, Case{"prepared twice", firstDayHeld, 2}}) {
            const qint64 prepared = heapOfNextRead(each);
            // The saving is demanded only where the first day is held. Otherwise the next read can
            // go into the list just let go even without preparation, and there may be nothing left
            // to save.
            if (firstDayHeld) {
                // Without, a list of its own for the day's 144 sessions; with, only what the day's texts take.
                EXPECT_GE(unprepared - prepared, qint64(144 * sizeof(AppUsageSession))) << each.name;
            }
        }
    }
}

TEST(UsageDatabase, ReadTextsOfTheSameBytesTakeTheSamePlaceAndOthersTheirOwn)
{
    // Texts that share their length and their first, middle and last bytes, short ones, an empty one and non-ASCII
    // ones, met again in another order: each keeps the place it was first given, and reads as its own text.
    const QByteArray longA = QByteArray(40, 'a');
    QByteArray longB = longA;
    longB[9] = 'b';
    QByteArray longC = longA;
    longC[30] = 'c';
    // The two addresses at the end have the same length and differ in their last byte only. The
    // empty text is an entry like the others and gets a place of its own.
    const QList<QByteArray> texts = {
        longA, longB, "", "x", "xy", longC, "https://www.example", "Zo\xc3\xab", "https://www.exampl2"};
    sqlite::TextInterner interner;
    for (const QByteArray& text : texts)
        interner.place(text);
    // Nine different texts must give nine entries. It is an ASSERT because the loop below indexes
    // texts() up to that size.
    ASSERT_EQ(interner.texts().size(), texts.size());
    for (int round = 0; round < 3; ++round) {
        // Backwards, so that a text is not met again in the order it was placed. A place is the
        // position in texts(), which is why the index itself is the expected answer.
        for (qsizetype index = texts.size() - 1; index >= 0; --index) {
            EXPECT_EQ(interner.place(texts[index]), index) << texts[index].constData();
            EXPECT_EQ(interner.texts()[index], QString::fromUtf8(texts[index]));
        }
    }
    EXPECT_EQ(interner.texts().size(), texts.size());
}

TEST_F(UsageDatabaseTest, FillingThePageCacheReadsUntilItIsFullOrTheRowsEnd)
{
    writeLongHistory();
    const sqlite::Connection connection = raw();
    // The limit counts in KiB, as the bound of 80 * 1024 bytes below shows. It is set before the
    // first query so that no larger cache builds up.
    connection.limitPageCache(80);
    // Brings in a handful of pages, which gives a starting size above nothing but far below the
    // limit.
    connection.queryInt("SELECT COUNT(*) FROM usage_sessions WHERE id < 10;");
    const qint64 partly = connection.cachedPagesSize();
    // Rows that end before the cache is full: read to their end.
    connection.fillPageCache("SELECT id FROM usage_sessions WHERE id BETWEEN 100 AND 120;");
    const qint64 few = connection.cachedPagesSize();
    EXPECT_GT(few, partly);
    // Starts from the far end of 40,000 rows, much more than 80 KiB can hold, so here the cache
    // fills before the rows run out.
    connection.fillPageCache("SELECT id FROM usage_sessions ORDER BY id DESC;");
    const qint64 full = connection.cachedPagesSize();
    EXPECT_GT(full, few);
    // Leaves 16 KiB above the limit, so the size need not match the page budget to the byte.
    EXPECT_LE(full, 80 * 1024 + 16 * 1024);
    // Pages read afterwards, elsewhere in the file, take the memory of pages read before.
    const qint64 read = connection.pagesRead();
    EXPECT_GT(
        connection.queryInt("SELECT SUM(length(focused_url)) FROM usage_sessions WHERE id BETWEEN 20000 AND 21000;"),
        0);
    EXPECT_GT(connection.pagesRead(), read + 10);
    EXPECT_EQ(connection.cachedPagesSize(), full);
}

TEST_F(UsageDatabaseTest, ADayOfMoreTextsThanAKeptReadHoldsIsReadAgainAsRead)
{
    // A kept read holds its texts' places in 16 bits; a day with more distinct texts than that is read again from
    // the store, the same.
    const auto database = open();
    // Sixteen bits number 65,536 texts, 0 to 65,535. Every session here has an app name of its
    // own, so 70,000 go past that limit by a clear margin.
    constexpr int kSessions = 70'000;
    database->execute("BEGIN IMMEDIATE TRANSACTION;");
    for (int index = 0; index < kSessions; ++index)
        database->insertSession(session(index, index + 0.5, std::nullopt, QStringLiteral("App %1").arg(index)));
    database->execute("COMMIT;");
    // One session a second puts the last end at 69,999.5, so the whole set lies inside a single
    // day.
    const DateInterval day{Date(0), Date(86'400)};
    for (const char* read : {"first", "again"}) {
        SCOPED_TRACE(read);
        const QList<AppUsageSession> sessions = database->fetchSessions(day);
        ASSERT_EQ(sessions.size(), kSessions);
        // The positions around the limit are the telling ones. A place cut to 16 bits would turn
        // 65,536 into 0 and give that session the name of another.
        for (int index : {0, 1, 65'534, 65'535, 65'536, kSessions - 1}) {
            EXPECT_EQ(sessions[index].appName, QStringLiteral("App %1").arg(index));
            EXPECT_EQ(sessions[index].start, Date(index));
        }
    }
}

TEST_F(UsageDatabaseTest, FetchOnAnEmptyStoreGivesNothing)
{
    EXPECT_TRUE(open()->fetchSessions({Date::distantPast(), Date::distantFuture()}).isEmpty());
}

TEST_F(UsageDatabaseTest, NullTextsReadAsPlaceholdersAndAnEmptyURLAsAbsent)
{
    // Needs the early table, because a new one declares both texts NOT NULL and would refuse the
    // row.
    writeLegacyFile({"INSERT INTO usage_sessions (app_name, bundle_identifier, start_time, end_time) "
                     "VALUES (NULL, NULL, 10, 20);"});
    const auto database = open();
    // Added after the opening, since the early table has no focused_url column until the store has
    // added it.
    raw().execute("INSERT INTO usage_sessions (app_name, bundle_identifier, focused_url, start_time, end_time) "
                  "VALUES ('Safari', 'com.apple.Safari', '', 30, 40);");

    // Read first, and given again from what the store kept of the first read.
    for (const char* read : {"first", "again"}) {
        SCOPED_TRACE(read);
        const QList<AppUsageSession> sessions = database->fetchSessions({Date(0), Date(100)});
        ASSERT_EQ(sessions.size(), 2);
        EXPECT_EQ(sessions[0].appName, QStringLiteral("Unknown App"));
        EXPECT_EQ(sessions[0].bundleIdentifier, QStringLiteral("unknown.bundle"));
        EXPECT_EQ(sessions[0].focusedURL, std::nullopt);
        EXPECT_EQ(sessions[1].appName, QStringLiteral("Safari"));
        EXPECT_EQ(sessions[1].bundleIdentifier, QStringLiteral("com.apple.Safari"));
        // The file holds an empty text here and not NULL, but a reader is told in both cases that
        // there is no URL.
        EXPECT_EQ(sessions[1].focusedURL, std::nullopt);
    }
}

TEST_F(UsageDatabaseTest, InsertStoresTheSessionAsGiven)
{
    const auto database = open();
    // The quotes, the semicolon and the SQL in the name must arrive as plain text, as they do when
    // values are bound and not pasted into the statement. The fractions .25 and .5 are exact in
    // binary, so they can be compared as text below.
    database->insertSession(session(1'700'000'000.25, 1'700'000'030.5, QStringLiteral("https://example.com"),
                                    QStringLiteral("Naïve \"App\"; DROP TABLE usage_sessions;")));
    database->insertSession(session(1'700'000'040, 1'700'000'050));

    // The first column is the table's own running number. The session's QUuid is not stored, which
    // is why reads make new ids.
    EXPECT_EQ(dump(raw(), "SELECT * FROM usage_sessions ORDER BY id;"),
              (QStringList{"1|Naïve \"App\"; DROP TABLE usage_sessions;|com.apple.Safari|https://example.com|"
                           "1700000000.25|1700000030.5",
                           "2|Safari|com.apple.Safari|NULL|1700000040.0|1700000050.0"}));
}

// ---- Deleting listed sessions ----

class UsageDatabaseDeletionTest : public UsageDatabaseTest
{
protected:
    void SetUp() override
    {
        // Row 1 gets no URL, and urls[i] goes to row i + 2. So adult.example is in rows 2 and 6,
        // the empty text in row 4, the ftp address in row 5 and localhost in row 7. The tests
        // below name rows by these ids.
        m_database = open();
        const char* const urls[] = {"https://adult.example", "https://news.example",  "",
                                    "ftp://adult.example",   "https://adult.example", "https://localhost"};
        m_database->insertSession(session(0, 10));
        for (int i = 0; i < int(std::size(urls)); ++i)
            m_database->insertSession(session(10 * (i + 1), 10 * (i + 2), QString::fromUtf8(urls[i])));
        // Two cached days, so that clearing just one of them would be noticed. The fingerprint
        // need not match the sessions, because these tests look only at whether the rows are
        // there.
        m_database->saveCachedTimeline(QStringLiteral("2024-01-01"), 304, {3, 30, 30}, {block(0)}, Date(1));
        m_database->saveCachedTimeline(QStringLiteral("2024-01-02"), 304, {3, 30, 30}, {block(0)}, Date(1));
    }

    static CachedTimelineBlock block(double start)
    {
        return {.id = QUuid::createUuid(),
                .start = Date(start),
                .end = Date(start + 60),
                .primaryTitle = QStringLiteral("Safari"),
                .primaryIdentifier = QStringLiteral("com.apple.Safari"),
                .primaryDuration = 60,
                .secondaryTitle = std::nullopt,
                .secondaryIdentifier = std::nullopt,
                .secondaryDuration = std::nullopt};
    }

    // Destroyed before the base fixture's temporary folder, so the file is closed when the folder
    // goes.
    std::unique_ptr<UsageDatabase> m_database;
};

TEST_F(UsageDatabaseDeletionTest, DeletesListedHostsAndEmptiesTheWholeCache)
{
    // Records each question in order, which shows which sessions are judged at all and not just
    // which ones disappear.
    QStringList asked;
    const HostPredicate isListed = [&asked](const QString& host) {
        asked.append(host);
        return host == QStringLiteral("adult.example");
    };

    EXPECT_EQ(m_database->deleteSessions(isListed), 2);
    // Rows without a URL, with an empty one or with another scheme are not asked about, so row 5
    // stays although its host is on the list. The predicate gets the bare host without a scheme
    // and is asked again for a host it has already seen.
    EXPECT_EQ(asked, (QStringList{"adult.example", "news.example", "adult.example", "localhost"}));
    EXPECT_EQ(dump(raw(), "SELECT id, focused_url FROM usage_sessions ORDER BY id;"),
              (QStringList{"1|NULL", "3|https://news.example", "4|", "5|ftp://adult.example", "7|https://localhost"}));
    EXPECT_TRUE(dump(raw(), "SELECT * FROM timeline_cache_metadata;").isEmpty());
    EXPECT_TRUE(dump(raw(), "SELECT * FROM timeline_blocks_cache;").isEmpty());
}

TEST_F(UsageDatabaseDeletionTest, AListThatMatchesNothingStillEmptiesTheCache)
{
    const QStringList sessionsBefore = dump(raw(), "SELECT * FROM usage_sessions ORDER BY id;");
    const HostPredicate unloadable = [](const QString&) { return false; };
    // Besides a predicate that refuses each host, a default-made one is passed. It holds no
    // function to call and must count as a list that matches nothing.
    for (const HostPredicate& predicate : {unloadable, HostPredicate()}) {
        // Saved again in each round because the deletion before it emptied the cache, and an empty
        // cache would make the checks below pass without proof.
        m_database->saveCachedTimeline(QStringLiteral("2024-01-01"), 304, {3, 30, 30}, {block(0)}, Date(1));
        EXPECT_EQ(m_database->deleteSessions(predicate), 0);
        EXPECT_EQ(dump(raw(), "SELECT * FROM usage_sessions ORDER BY id;"), sessionsBefore);
        EXPECT_TRUE(dump(raw(), "SELECT * FROM timeline_cache_metadata;").isEmpty());
        EXPECT_TRUE(dump(raw(), "SELECT * FROM timeline_blocks_cache;").isEmpty());
    }
}

TEST_F(UsageDatabaseDeletionTest, AFailureInsideTheDeletionLeavesEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        const char* sabotage;
        const char* description;
    };
    // The first case stops at row 6, the second of the two listed sessions. The other two fail in
    // the cache instead, so deleted sessions and cache rows must stand or fall together. Dropping
    // the table is not undone, which is why that case comes last.
    const Case cases[] = {
        {"second row refused",
         "CREATE TEMP TRIGGER refuse BEFORE DELETE ON usage_sessions WHEN old.id = 6 "
         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;",
         "SQLite execution failed: refused by test"},
        {"block cache refuses",
         "CREATE TEMP TRIGGER refuse BEFORE DELETE ON timeline_blocks_cache "
         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;",
         "SQLite execution failed: refused by test"},
        {"block cache dropped", "DROP TABLE timeline_blocks_cache;",
         "Prepare statement failed: no such table: timeline_blocks_cache"},
    };
    const HostPredicate isListed = [](const QString& host) { return host == QStringLiteral("adult.example"); };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        m_database->execute(each.sabotage);
        // Taken after the sabotage and through separate connections. The block cache is not
        // included because the last case has dropped its table and a query on it would fail.
        const QStringList before = dump(raw(), "SELECT * FROM usage_sessions ORDER BY id;") +
                                   dump(raw(), "SELECT * FROM timeline_cache_metadata ORDER BY day_key;");
        try {
            m_database->deleteSessions(isListed);
            ADD_FAILURE() << "no error";
        } catch (const UsageDatabaseError& error) {
            EXPECT_EQ(error.description(), QString::fromUtf8(each.description));
        }
        EXPECT_EQ(dump(raw(), "SELECT * FROM usage_sessions ORDER BY id;") +
                      dump(raw(), "SELECT * FROM timeline_cache_metadata ORDER BY day_key;"),
                  before);
        // The trigger's name is used again by the next case, so it has to go first. The case that
        // drops the table has no trigger to remove.
        if (QString::fromUtf8(each.sabotage).startsWith(QLatin1String("CREATE")))
            m_database->execute("DROP TRIGGER temp.refuse;");
    }
    // The connection is usable afterwards: no transaction was left open.
    m_database->execute("BEGIN IMMEDIATE TRANSACTION;");
    m_database->execute("COMMIT;");
}

// ---- Timeline cache ----

class UsageDatabaseCacheTest : public UsageDatabaseTest
{
protected:
    void SetUp() override { m_database = open(); }

    // One block with a secondary entry and one without, so that both the filled and the NULL form
    // of those three columns are written and read.
    static QList<CachedTimelineBlock> blocks()
    {
        return {
            {.id = QUuid::createUuid(),
             .start = Date(1'700'000'000),
             .end = Date(1'700'000'900.5),
             .primaryTitle = QStringLiteral("Safari"),
             .primaryIdentifier = QStringLiteral("com.apple.Safari"),
             .primaryDuration = 700.25,
             .secondaryTitle = QStringLiteral("example.com"),
             .secondaryIdentifier = QStringLiteral("web:example.com"),
             .secondaryDuration = 200.25},
            {.id = QUuid::createUuid(),
             .start = Date(1'700'000'900.5),
             .end = Date(1'700'001'000),
             .primaryTitle = QStringLiteral("Terminal"),
             .primaryIdentifier = QStringLiteral("org.gnome.Terminal"),
             .primaryDuration = 99.5,
             .secondaryTitle = std::nullopt,
             .secondaryIdentifier = std::nullopt,
             .secondaryDuration = std::nullopt},
        };
    }

    /// The blocks with the ids that a read replaces taken out.
    static QList<CachedTimelineBlock> withoutIds(QList<CachedTimelineBlock> list)
    {
        // The list was taken by value, so clearing ids here leaves the caller's list alone and it
        // can still be compared by id afterwards.
        for (CachedTimelineBlock& each : list)
            each.id = QUuid();
        return list;
    }

    const QString m_day = QStringLiteral("2023-11-14");
    // Session count, latest end and total duration. It describes no stored sessions in these
    // tests: the cache has only to store the three values and compare them on loading.
    const TimelineCacheFingerprint m_fingerprint{12, 1'700'001'000.0, 3600.125};
    std::unique_ptr<UsageDatabase> m_database;
};

TEST_F(UsageDatabaseCacheTest, SavedDayRoundTripsWithNewIds)
{
    const QList<CachedTimelineBlock> saved = blocks();
    m_database->saveCachedTimeline(m_day, 304, m_fingerprint, saved, Date(1'700'002'000));

    EXPECT_EQ(m_database->fetchCacheMetadata(m_day, 304), m_fingerprint);
    const std::optional<QList<CachedTimelineBlock>> loaded = m_database->loadCachedTimeline(m_day, 304, m_fingerprint);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(withoutIds(*loaded), withoutIds(saved));
    for (qsizetype i = 0; i < loaded->size(); ++i) {
        EXPECT_NE(loaded->at(i).id, saved.at(i).id);
        EXPECT_FALSE(loaded->at(i).id.isNull());
    }
    // The last value is the date passed to the save, 1,700,002,000, and not the store's clock,
    // which stands at 1,700,000,000.
    EXPECT_EQ(dump(raw(), "SELECT * FROM timeline_cache_metadata;"),
              QStringList{"2023-11-14|304|12|1700001000.0|3600.125|1700002000.0"});
    // A block's position in the saved list becomes its block_index, which is how the order
    // survives in the table.
    EXPECT_EQ(dump(raw(), "SELECT block_index, secondary_title, secondary_identifier, secondary_duration "
                          "FROM timeline_blocks_cache ORDER BY block_index;"),
              (QStringList{"0|example.com|web:example.com|200.25", "1|NULL|NULL|NULL"}));
}

TEST_F(UsageDatabaseCacheTest, AnyChangedFingerprintValueOrVersionOrDayMisses)
{
    m_database->saveCachedTimeline(m_day, 304, m_fingerprint, blocks(), Date(1));
    struct Case
    {
        const char* name;
        QString day;
        int version;
        TimelineCacheFingerprint fingerprint;
    };
    const TimelineCacheFingerprint f = m_fingerprint;
    // Each case differs from what was saved in a single value. The two made with nextafter differ
    // by the smallest step a double can take, under a millionth of a second for the end time, so a
    // comparison with a tolerance would wrongly hit.
    const Case cases[] = {
        {"one more session", m_day, 304, {f.rawSessionCount + 1, f.rawLatestEndTime, f.rawTotalDuration}},
        {"latest end a hair later",
         m_day,
         304,
         {f.rawSessionCount, std::nextafter(f.rawLatestEndTime, 2e9), f.rawTotalDuration}},
        {"total a hair shorter",
         m_day,
         304,
         {f.rawSessionCount, f.rawLatestEndTime, std::nextafter(f.rawTotalDuration, 0.0)}},
        {"another version", m_day, 306, f},
        {"another day", QStringLiteral("2023-11-15"), 304, f},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(m_database->loadCachedTimeline(each.day, each.version, each.fingerprint), std::nullopt);
    }
    // Still a hit after five misses: a failed lookup must not remove the cached day.
    EXPECT_TRUE(m_database->loadCachedTimeline(m_day, 304, f).has_value());
}

TEST_F(UsageDatabaseCacheTest, AHitWithoutBlocksIsAnEmptyList)
{
    // A day without blocks still gets its metadata row, and that row alone makes a hit. It keeps a
    // day known to be empty apart from one not cached, which gives no value.
    m_database->saveCachedTimeline(m_day, 304, {}, {}, Date(1));
    const auto loaded = m_database->loadCachedTimeline(m_day, 304, {});
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->isEmpty());
}

TEST_F(UsageDatabaseCacheTest, SavingADayReplacesEveryVersionOfItOnly)
{
    const QString otherDay = QStringLiteral("2023-11-13");
    m_database->saveCachedTimeline(otherDay, 304, m_fingerprint, blocks(), Date(1));
    m_database->saveCachedTimeline(m_day, 304, m_fingerprint, blocks(), Date(1));
    // Saves the same day with another version and one block fewer, so leftovers of the earlier
    // save would stand out by version as well as by index.
    m_database->saveCachedTimeline(m_day, 306, m_fingerprint, blocks().mid(1), Date(2));

    EXPECT_EQ(m_database->fetchCacheMetadata(m_day, 304), std::nullopt);
    // The metadata table is keyed by day alone, but the blocks are keyed by day and version.
    // Writing version 306 would therefore not collide with the blocks of 304, so they have to be
    // deleted expressly. The neighbouring day keeps both of its rows.
    EXPECT_EQ(dump(raw(), "SELECT day_key, algorithm_version, block_index FROM timeline_blocks_cache "
                          "ORDER BY day_key, block_index;"),
              (QStringList{"2023-11-13|304|0", "2023-11-13|304|1", "2023-11-14|306|0"}));

    m_database->deleteCachedDay(m_day);
    EXPECT_EQ(dump(raw(), "SELECT day_key FROM timeline_cache_metadata;"), QStringList{otherDay});
    EXPECT_EQ(dump(raw(), "SELECT DISTINCT day_key FROM timeline_blocks_cache;"), QStringList{otherDay});

    m_database->clearTimelineCache();
    EXPECT_TRUE(dump(raw(), "SELECT * FROM timeline_cache_metadata;").isEmpty());
    EXPECT_TRUE(dump(raw(), "SELECT * FROM timeline_blocks_cache;").isEmpty());
}

TEST_F(UsageDatabaseCacheTest, AFailedSaveOrClearRestoresTheCachedRows)
{
    m_database->saveCachedTimeline(m_day, 304, m_fingerprint, blocks(), Date(1));
    m_database->insertSession(session(10, 20));
    // Taken once for all cases. Each failed write must lead back to this very state, which is also
    // where the next case begins.
    const QStringList before = snapshot(raw());
    struct Case
    {
        const char* name;
        const char* sabotage;
        std::function<void(UsageDatabase&)> write;
        const char* description;
    };
    // The refusals strike at different depths: after the old rows of the day have gone, after
    // block 0 of the new list has been written, and during a clearing. Two of the writes carry a
    // different fingerprint or version, so a partial save could not pass for the old one.
    const Case cases[] = {
        {"metadata insert refused after the day's rows were deleted",
         "CREATE TEMP TRIGGER refuse BEFORE INSERT ON timeline_cache_metadata "
         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;",
         [this](UsageDatabase& database) { database.saveCachedTimeline(m_day, 306, {}, blocks(), Date(2)); },
         "SQLite execution failed: refused by test"},
        {"second block insert refused",
         "CREATE TEMP TRIGGER refuse BEFORE INSERT ON timeline_blocks_cache WHEN new.block_index = 1 "
         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;",
         [this](UsageDatabase& database) { database.saveCachedTimeline(m_day, 304, {}, blocks(), Date(2)); },
         "SQLite execution failed: refused by test"},
        {"block rows refuse to go",
         "CREATE TEMP TRIGGER refuse BEFORE DELETE ON timeline_blocks_cache "
         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;",
         [](UsageDatabase& database) { database.clearTimelineCache(); }, "SQLite execution failed: refused by test"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        m_database->execute(each.sabotage);
        try {
            each.write(*m_database);
            ADD_FAILURE() << "no error";
        } catch (const UsageDatabaseError& error) {
            EXPECT_EQ(error.description(), QString::fromUtf8(each.description));
        }
        EXPECT_EQ(snapshot(raw()), before);
        // The trigger lives on the store's connection, which is used for the next case too, so it
        // would otherwise go on refusing there.
        m_database->execute("DROP TRIGGER temp.refuse;");
    }
}

TEST_F(UsageDatabaseCacheTest, AWriteInsideAnOpenTransactionFailsWithoutEndingIt)
{
    m_database->execute("BEGIN;");
    m_database->execute("INSERT INTO usage_database_migrations (identifier, completed_at) VALUES ('outer', 1);");
    try {
        // The method starts a transaction of its own, and SQLite does not nest them. The error
        // path must not roll back, since that would end the caller's transaction and lose the row
        // inserted above.
        m_database->clearTimelineCache();
        ADD_FAILURE() << "no error";
    } catch (const UsageDatabaseError& error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("SQLite execution failed: cannot start a transaction within a transaction"));
    }
    // The outer transaction is still open and its work still there.
    m_database->execute("COMMIT;");
    // Finds the row after the COMMIT, which itself would have failed had the transaction been
    // ended. COUNT gives a row even for no match, as queryInt needs one.
    EXPECT_EQ(m_database->queryInt("SELECT COUNT(*) FROM usage_database_migrations WHERE identifier = 'outer';"), 1);
}

TEST_F(UsageDatabaseCacheTest, StatementFailuresCarryTheirPrefixes)
{
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* description;
    };
    // The prefix tells where a statement failed: bad syntax when it is prepared, a broken
    // constraint when it is run. A queryInt without a result row is an error and not 0, reported
    // with SQLite's text for a finished statement.
    const Case cases[] = {
        {"prepare", [this] { m_database->execute("SELEC 1;"); },
         "Prepare statement failed: near \"SELEC\": syntax error"},
        {"step", [this] { m_database->execute("INSERT INTO usage_database_migrations VALUES ('x', NULL);"); },
         "SQLite execution failed: NOT NULL constraint failed: usage_database_migrations.completed_at"},
        {"query without a row",
         [this] { m_database->queryInt("SELECT 1 FROM usage_database_migrations WHERE identifier = 'none';"); },
         "SQLite execution failed: no more rows available"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        try {
            each.call();
            ADD_FAILURE() << "no error";
        } catch (const UsageDatabaseError& error) {
            EXPECT_EQ(error.description(), QString::fromUtf8(each.description));
            // what() must carry the same text as description(), so a handler that knows only
            // std::exception loses nothing.
            EXPECT_STREQ(error.what(), each.description);
        }
    }
}

} // namespace
