/*
 * Wraps the SQLite C interface in objects that prepare, bind, step and release statements. A
 * Connection owns the database handle and a cache of prepared statements; every Statement refers
 * back to its Connection, for the handle when preparing and for the error text when a call fails,
 * so it must not outlive it. Result codes that signal failure mostly become a thrown
 * UsageDatabaseError, while a Transaction rolls back on destruction unless its commit succeeded.
 * Text columns can pass through a TextInterner, which maps equal bytes to one shared string.
 */
#include "tracking/Sqlite.h"

#include "tracking/UsageDatabaseError.h"

#include <QFile>

#include <sqlite3.h>

#include <cstring>

namespace vesper::sqlite {

// A present but empty string stays text; only an absent one becomes NULL.
BoundValue textOrNull(const std::optional<QString>& text)
{
    return text ? BoundValue(*text) : BoundValue(Null());
}

BoundValue realOrNull(const std::optional<double>& value)
{
    return value ? BoundValue(*value) : BoundValue(Null());
}

namespace {

QString errorMessage(sqlite3* handle)
{
    // The handle is null when opening could not even allocate a connection.
    const char* message = handle ? sqlite3_errmsg(handle) : nullptr;
    if (message == nullptr || *message == '\0')
        return QStringLiteral("Unknown SQLite error");
    return QString::fromUtf8(message);
}

} // namespace

namespace {

/// A slot among kRecent from the text's length and its first, middle and last eight bytes (all of a short text's).
std::size_t recentSlot(QByteArrayView utf8)
{
    const auto size = std::size_t(utf8.size());
    const char* bytes = utf8.data();
    quint64 head = 0;
    quint64 middle = 0;
    quint64 tail = 0;
    // From eight bytes on, the three windows stay inside the text and may overlap: with size 10
    // they start at 0, 1 and 2, with size 8 all at 0.
    if (size >= 8) {
        std::memcpy(&head, bytes, 8);
        std::memcpy(&middle, bytes + size / 2 - 4, 8);
        std::memcpy(&tail, bytes + size - 8, 8);
    } else {
        // Shorter texts are packed whole into head, so "ab" gives 0x6162, while middle and tail
        // stay 0.
        for (std::size_t index = 0; index < size; ++index)
            head = (head << 8) | quint8(bytes[index]);
    }
    const quint64 mixed =
        ((head * 0x9e3779b97f4a7c15ULL) ^ (middle * 0xc2b2ae3d27d4eb4fULL) ^ tail ^ size) * 0xff51afd7ed558ccdULL;
    // Shifting 64 bits right by 58 leaves the top six, a slot from 0 to 63.
    return std::size_t(mixed >> 58);
}

} // namespace

qsizetype TextInterner::place(QByteArrayView utf8)
{
    static_assert(kRecent == 64, "recentSlot takes six bits");
    Recent& recent = m_recent[recentSlot(utf8)];
    // The slot is only a hint, so length and all bytes are compared before its place is trusted.
    // An unfilled slot has size -1 and matches nothing, not even an empty text.
    if (recent.size == utf8.size() &&
        (utf8.isEmpty() || std::memcmp(recent.bytes, utf8.data(), std::size_t(utf8.size())) == 0))
        return recent.place;
    qsizetype place = 0;
    if (const auto found = m_places.constFind(utf8); found != m_places.cend()) {
        place = *found;
    } else {
        // The map's key must view this stored copy, not the caller's bytes, which may vanish after
        // the call. m_bytes and m_texts grow together, so one place indexes both.
        const QByteArray& bytes = m_bytes.emplace_back(utf8.data(), utf8.size());
        m_texts.append(QString::fromUtf8(bytes));
        place = *m_places.insert(QByteArrayView(bytes), m_texts.size() - 1);
    }
    // Replaces whatever text held the slot. That text is still found through m_places, so a
    // collision costs a hash lookup and never changes a place.
    recent = {m_bytes[std::size_t(place)].constData(), utf8.size(), place};
    return place;
}

Connection::Connection(const QString& path, Access access)
{
    sqlite3* handle = nullptr;
    const int flags = (access == Access::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. Its message is read before
        // closing frees it, and it is closed here because the destructor does not run for a
        // constructor that throws.
        const QString message = sqlite::errorMessage(handle);
        sqlite3_close(handle);
        throw UsageDatabaseError::cannotOpenDatabase(message);
    }
    m_handle = handle;
}

Connection::~Connection()
{
    // Every statement is finalized before the connection can close.
    m_statements.clear();
    // SQLite refuses this close while statements remain, and members are destroyed only after this
    // body, too late for the kept ones.
    sqlite3_close(m_handle);
}

Statement& Connection::cachedStatement(const char* sql) const
{
    // If preparing throws, the empty entry stays and the next call tries again. The map holds
    // pointers, so a returned reference survives later insertions, but not a clearing of the map.
    std::unique_ptr<Statement>& statement = m_statements[std::string(sql)];
    if (!statement)
        statement = std::make_unique<Statement>(*this, sql);
    return *statement;
}

CachedStatement::CachedStatement(const Connection& connection, const char* sql)
    : m_statement(connection.cachedStatement(sql))
{
}

CachedStatement::~CachedStatement()
{
    // Resetting ends the read but keeps the bound values; clearing them makes a parameter the next
    // user leaves unbound NULL instead of a leftover.
    m_statement.reset();
    m_statement.clearBindings();
}

QString Connection::errorMessage() const
{
    return sqlite::errorMessage(m_handle);
}

void Connection::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_handle, milliseconds);
}

// Uses sqlite3_exec because the string holds two statements, and a Statement prepares only the
// first.
void Connection::useWriteAheadLog() const
{
    // A file that cannot take the log (read-only, or a file system without shared memory) keeps its journal: the
    // store works the same, only slower, so a refusal here is no error.
    sqlite3_exec(m_handle, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
}

void Connection::limitPageCache(int kibibytes) const
{
    // A negative size is in KiB rather than in pages.
    execute(QStringLiteral("PRAGMA cache_size = %1;").arg(-kibibytes).toUtf8().constData());
}

void Connection::releaseCachedPages() const
{
    sqlite3_db_release_memory(m_handle);
}

namespace {

qint64 databaseStatus(sqlite3* handle, int counter)
{
    int current = 0;
    int highest = 0;
    // The final 0 leaves the counter running, so callers can compare successive readings.
    sqlite3_db_status(handle, counter, &current, &highest, 0);
    return current;
}

} // namespace

void Connection::fillPageCache(const char* sql) const
{
    Statement rows(*this, sql);
    // The baselines are taken after preparing, which may itself read pages for the schema.
    qint64 read = pagesRead();
    qint64 cached = cachedPagesSize();
    while (rows.step()) {
        // Several rows can come from one page; only a row that caused a read says anything about
        // the cache.
        if (pagesRead() == read)
            continue;
        // A page was read yet the memory did not grow, so it took the place of another. If reads
        // go from 10 to 11 and the size stays the same, the cache is full.
        if (cachedPagesSize() <= cached)
            return;
        read = pagesRead();
        cached = cachedPagesSize();
    }
}

qint64 Connection::pagesRead() const
{
    return databaseStatus(m_handle, SQLITE_DBSTATUS_CACHE_MISS);
}

qint64 Connection::cachedPagesSize() const
{
    return databaseStatus(m_handle, SQLITE_DBSTATUS_CACHE_USED);
}

void Connection::execute(const char* sql) const
{
    dropKeptStatementsForSchemaChange(sql);
    Statement(*this, sql).stepToDone();
}

void Connection::execute(const char* sql, const QList<BoundValue>& bindings) const
{
    dropKeptStatementsForSchemaChange(sql);
    Statement statement(*this, sql);
    statement.bindAll(bindings);
    statement.stepToDone();
}

// Clearing destroys the kept statements, so no CachedStatement may be in use when a schema change
// is executed.
void Connection::dropKeptStatementsForSchemaChange(const char* sql) const
{
    if (m_statements.empty())
        return;
    // Six characters cover the longest verb: "  drop table t" becomes "DROP T", which still starts
    // with "DROP".
    const QByteArray verb = QByteArray(sql).trimmed().left(6).toUpper();
    if (verb.startsWith("CREATE") || verb.startsWith("ALTER") || verb.startsWith("DROP"))
        m_statements.clear();
}

qint64 Connection::queryInt(const char* sql) const
{
    Statement statement(*this, sql);
    if (!statement.step())
        throw UsageDatabaseError::cannotExecuteStatement(errorMessage());
    return statement.columnInt64(0);
}

Statement::Statement(const Connection& connection, const char* sql) : m_connection(connection)
{
    const int result = sqlite3_prepare_v2(connection.handle(), sql, -1, &m_statement, nullptr);
    // SQL with nothing to run, such as an empty string, prepares successfully but yields a null
    // statement, which is treated as a failure too.
    if (result != SQLITE_OK || m_statement == nullptr) {
        // A failed prepare leaves no statement behind, but finalizing a null one is harmless.
        sqlite3_finalize(m_statement);
        throw UsageDatabaseError::cannotPrepareStatement(connection.errorMessage());
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

void Statement::check(int resultCode) const
{
    if (resultCode != SQLITE_OK)
        throw UsageDatabaseError::cannotExecuteStatement(m_connection.errorMessage());
}

void Statement::bindText(int position, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The copy is needed because utf8 is gone when this method returns, before the statement is
    // stepped.
    check(sqlite3_bind_text(m_statement, position, utf8.constData(), -1, SQLITE_TRANSIENT));
}

void Statement::bindInt64(int position, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, position, value));
}

void Statement::bindInt32(int position, int value)
{
    check(sqlite3_bind_int(m_statement, position, value));
}

void Statement::bindDouble(int position, double value)
{
    check(sqlite3_bind_double(m_statement, position, value));
}

void Statement::bindNull(int position)
{
    check(sqlite3_bind_null(m_statement, position));
}

void Statement::bind(int position, const BoundValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        bindText(position, *text);
    else if (const auto* integer = std::get_if<qint64>(&value))
        bindInt64(position, *integer);
    else if (const auto* real = std::get_if<double>(&value))
        bindDouble(position, *real);
    else
        bindNull(position);
}

void Statement::bindAll(const QList<BoundValue>& values)
{
    // More values than the SQL has parameters makes a bind fail and throw; with fewer, the
    // remaining parameters keep what they had.
    for (qsizetype i = 0; i < values.size(); ++i)
        bind(int(i + 1), values.at(i));
}

bool Statement::step()
{
    switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        throw UsageDatabaseError::cannotExecuteStatement(m_connection.errorMessage());
    }
}

void Statement::stepToDone()
{
    // A row counts as a failure here too, so a query that returns rows cannot go through
    // execute().
    if (sqlite3_step(m_statement) != SQLITE_DONE)
        throw UsageDatabaseError::cannotExecuteStatement(m_connection.errorMessage());
}

void Statement::reset()
{
    // The answer repeats the last step's failure, which was already thrown.
    sqlite3_reset(m_statement);
}

void Statement::clearBindings()
{
    sqlite3_clear_bindings(m_statement);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::optional<QString> Statement::columnText(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (text == nullptr)
        return std::nullopt;
    // The length is asked for after the text, since fetching the text may convert the value to
    // UTF-8 and change its size.
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

std::optional<QString> Statement::columnText(int column, TextInterner& texts) const
{
    const qsizetype place = columnTextPlace(column, texts);
    if (place < 0)
        return std::nullopt;
    return texts.texts().at(place);
}

qsizetype Statement::columnTextPlace(int column, TextInterner& texts) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (text == nullptr)
        return -1;
    // SQLite owns these bytes only until the statement moves on; the interner copies any text it
    // has not met.
    return texts.place(QByteArrayView(text, sqlite3_column_bytes(m_statement, column)));
}

qint64 Statement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double Statement::columnDouble(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

Transaction::Transaction(const Connection& connection) : m_connection(connection)
{
    // IMMEDIATE takes the write lock now, so a competing writer makes this line fail rather than a
    // later write.
    m_connection.execute("BEGIN IMMEDIATE TRANSACTION;");
}

Transaction::~Transaction()
{
    if (m_finished)
        return;
    // An exception leaving a destructor would end the program.
    try {
        m_connection.execute("ROLLBACK;");
    } catch (...) {
        // The error that brought us here is the one worth reporting.
    }
}

void Transaction::commit()
{
    m_connection.execute("COMMIT;");
    // Set only after COMMIT succeeded; if it throws, the destructor still sees an unfinished
    // transaction.
    m_finished = true;
}

} // namespace vesper::sqlite
